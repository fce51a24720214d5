// Test entry point for everything built on JUCE: a fresh HOME first, then
// JUCE's GUI support on this thread, which becomes the message thread.

#include "support/GlDrivers.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    kesta::test::useFreshHome();
    kesta::test::pinGlDrivers();
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
