// Measures what the built plug-in's open editor costs the host process: the
// instance processes audio on a thread of its own throughout; the process's
// CPU time is taken over a stretch with the editor closed, then over one with
// it open at 1000 pixels (after a warm-up), and the difference is printed as
// a share of one core:
//   "closed C % open O % editor adds A % of a core"
// followed by the bundle's renderer lines. Run by hand under xvfb-run, with
// or without KESTA_RENDERER; KESTA_PROBE_SECONDS sets each stretch (10 s),
// KESTA_PROBE_WIDTH the editor's width (1000).
// Not a test: speed is measured, not asserted.

#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "host/StderrCapture.h"
#include "host/probe/ProbeSupport.h"
#include "support/GlDrivers.h"
#include "support/XTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The share of one core the process used while the message loop ran for
// this long.
double coreShareOver(double seconds)
{
    const double cpu = processCpuSeconds();
    const double wall = juce::Time::getMillisecondCounterHiRes();
    kesta::test::pumpMessages(static_cast<int>(seconds * 1000.0));
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - wall) * 0.001;
    return (processCpuSeconds() - cpu) / elapsed * 100.0;
}
} // namespace

int main()
{
    const char* secondsText = std::getenv("KESTA_PROBE_SECONDS");
    const double seconds = secondsText != nullptr && std::atof(secondsText) > 0.0 ? std::atof(secondsText) : 10.0;
    const char* widthText = std::getenv("KESTA_PROBE_WIDTH");
    const int requested = widthText != nullptr && std::atoi(widthText) > 0 ? std::atoi(widthText) : 1000;
    return kesta::test::runProbe(
        "1000",
        [seconds, requested](const kesta::x::Connection& x, juce::AudioPluginInstance& plugin)
        {
            int result = 1;
            plugin.prepareToPlay(48000.0, 512);
            kesta::test::AudioThread audio(plugin, 512);
            kesta::test::pumpMessages(2000);
            const double closed = coreShareOver(seconds);

            juce::String log;
            double open = 0.0;
            int width = 0;
            {
                kesta::test::StderrCapture capture;
                kesta::test::HostEditorWindow window(x);
                if (window.open(plugin))
                {
                    window.resizeTo(requested, requested * 560 / 1000);
                    width = window.settledGeometry().width;
                    kesta::test::pumpMessages(3000);
                    open = coreShareOver(seconds);
                    result = 0;
                }
                kesta::test::keepGlDriversLoaded();
                window.close();
                log = capture.text();
            }
            audio.stop();
            plugin.releaseResources();
            std::printf("width %d, %.0f s each\nclosed %.1f %% open %.1f %% editor adds %.1f %% of a core\n", width,
                        seconds, closed, open, open - closed);
            for (const auto& line : juce::StringArray::fromLines(log))
                if (line.startsWith("[Scene] "))
                    std::printf("%s\n", line.toRawUTF8());
            return result;
        });
}
