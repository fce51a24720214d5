// Benchmarks run against a throw-away HOME, so that a user's default preset
// cannot change what is measured and no start-up line lands in their log, and
// inside JUCE's GUI support (the parameter tree and the editor's panels need it).

#include "support/TestHome.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    kesta::test::useFreshHome();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        // JUCE's GUI support for the whole run, ended here rather than in
        // static destruction, where JUCE's own statics may already be gone.
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
        juce::DeletedAtShutdown::deleteAll();
    }
    benchmark::Shutdown();
    return 0;
}
