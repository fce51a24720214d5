#pragma once

// The set-up the probes of the built plug-in share: a fresh home whose
// settings folder has the first-run card dismissed and a remembered window
// width, the GL drivers pinned, JUCE's GUI, an X connection, and an instance
// loaded as a host loads it.

#include "host/HostFixture.h"
#include "support/GlDrivers.h"
#include "support/TestHome.h"
#include "support/XTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <functional>

namespace kesta::test
{
// Runs the probe's body on the X connection and the loaded instance and
// returns its exit code; prints "could not load: ..." and returns 1 when
// either is missing. The instance, and JUCE's singletons after it, go before
// the GUI shuts down.
inline int runProbe(const char* rememberedWidth,
                    const std::function<int(const kesta::x::Connection&, juce::AudioPluginInstance&)>& body)
{
    useFreshHome();
    pinGlDrivers();
    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        kesta::x::installHostErrorHandler();
        kesta::x::Connection x;
        settingsFolder().createDirectory();
        settingsFolder().getChildFile("quickstart.seen").replaceWithText("1");
        settingsFolder().getChildFile("window.size").replaceWithText(rememberedWidth);

        juce::String error;
        auto plugin = loadPlugin(48000.0, 512, &error);
        if (x.isOpen() && plugin != nullptr)
            result = body(x, *plugin);
        else
            std::printf("could not load: %s\n", error.toRawUTF8());
        plugin.reset();
        juce::DeletedAtShutdown::deleteAll();
    }
    std::fflush(stdout);
    return result;
}
} // namespace kesta::test
