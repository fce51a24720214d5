// Clicks on the hosted editor while the machine is busy. The host sends the
// plug-in's window no traffic of its own and every click is made once: input
// that the bundle's Xlib already read into its queue must be handled within
// an editor tick, not when the next X event happens to arrive. Run once with
// the default renderer (software on the test server's llvmpipe) and once in a
// CTest entry of its own with KESTA_RENDERER=opengl (tests/CMakeLists.txt).

#include "host/HostEditorFixture.h"
#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "host/StderrCapture.h"
#include "support/GlDrivers.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using kesta::test::AudioThread;
using kesta::test::HostEditorWindow;
using kesta::test::StderrCapture;

// Threads that keep every core busy until stopped, and never longer than the
// bound given, whatever becomes of the test.
class BusyMachine
{
  public:
    BusyMachine(unsigned threads, std::chrono::seconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back(
                [this, end]
                {
                    volatile unsigned long sink = 0;
                    while (!stopped.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
                        for (int k = 0; k < 100000; ++k)
                            sink = sink + static_cast<unsigned long>(k);
                });
    }
    ~BusyMachine()
    {
        stopped.store(true);
        for (auto& t : workers)
            t.join();
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

  private:
    std::atomic<bool> stopped{false};
    std::vector<std::thread> workers;
};

// Under a sanitizer the bundle's own code runs several times slower, and the
// software renderer's painting alone, on the message thread, can then outrun
// a busy machine's share of it: the bound is a user's only in an optimised
// build. A sanitized build still wants each click handled, once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double boundMs = 10000.0;
#else
constexpr double boundMs = 300.0;
#endif

juce::String rendererVariable()
{
    const char* value = std::getenv("KESTA_RENDERER");
    return value != nullptr ? juce::String(value).trim().toLowerCase() : juce::String();
}

class HostClicksUnderLoad : public kesta::test::HostEditorFixture
{
};

TEST_F(HostClicksUnderLoad, EachOfTwentyBypassClicksTakesEffectWithin300Milliseconds)
{
    const auto variable = rendererVariable();
    const bool openGL = variable == "opengl";
    std::printf("KESTA_RENDERER: %s\n", variable.isEmpty() ? "(unset)" : variable.toRawUTF8());
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    ASSERT_LT(bypass->getValue(), 0.5f);
    AudioThread audio(*plugin, 512);

    StderrCapture log;
    HostEditorWindow window(x);
    kesta::x::Geometry g;
    ASSERT_TRUE(kesta::test::openAtWidth(window, *plugin, 1000, g));
    const auto id = window.pluginWindow();
    // The renderer the test is about is the one drawing.
    const juce::String drawing = openGL ? "[Scene] opengl "
                                 : variable == "software"
                                     ? "[Scene] renderer: software (KESTA_RENDERER=software)"
                                     : "[Scene] renderer: software (OpenGL is a software rasteriser";
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return log.count(drawing) > 0; }, 10000))
        << "the renderer did not start within 10 s:\n"
        << log.text();
    // Past the first frames, which with OpenGL build JUCE's shaders for the
    // editor's painting.
    kesta::test::pumpMessages(1000);

    const auto button = kesta::x::canvasToWindow(g, {915.0f, 520.0f});
    // Two busy threads a core. OpenGL on llvmpipe gets one: its render thread
    // paints the whole editor on the CPU while it holds the message lock (the
    // cost that makes the default leave llvmpipe), and beside two a core that
    // alone keeps a click waiting past the bound in about one run of three,
    // whatever the X queue holds.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    {
        BusyMachine busy(openGL ? cores : 2 * cores, std::chrono::seconds(60));
        // The clicks begin once the load has taken the machine.
        kesta::test::pumpMessages(1000);
        for (int click = 0; click < 20; ++click)
        {
            SCOPED_TRACE(click);
            const bool wasOn = bypass->getValue() > 0.5f;
            kesta::x::click(x, id, button.x, button.y);
            const double start = juce::Time::getMillisecondCounterHiRes();
            // Waits longer than the bound only to tell a late click from a lost one.
            const bool handled = kesta::test::pumpUntil([&] { return (bypass->getValue() > 0.5f) != wasOn; },
                                                        static_cast<int>(boundMs) + 3000);
            const double took = juce::Time::getMillisecondCounterHiRes() - start;
            std::printf("click %d took effect after %.0f ms\n", click, took);
            ASSERT_TRUE(handled) << "the click was not handled";
            EXPECT_LE(took, boundMs) << "the click took " << took << " ms";
            // Apart by more than a double click, as separate clicks are.
            kesta::test::pumpMessages(500);
        }
    }
    EXPECT_LT(bypass->getValue(), 0.5f) << "twenty clicks leave it off";

    EXPECT_EQ(log.count("[Scene] falling back"), 0);
    EXPECT_EQ(log.count("[Scene] opengl renderer failed"), 0);
    if (openGL)
    {
        EXPECT_EQ(log.count("[Scene] renderer: software"), 0) << "OpenGL drew throughout";
    }
    kesta::test::keepGlDriversLoaded();
    window.close();
    audio.stop();
    plugin->releaseResources();
}
} // namespace
