// The live horizon as a user sees it: the built bundle's editor in a host
// window while a host audio thread plays the resonant programme, judged from
// pictures that the X server holds of the plug-in's window.

#include "horizon/HorizonAxis.h"
#include "host/HostEditorFixture.h"
#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "support/ResonantProgramme.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>
#include <unistd.h>

namespace
{
using kesta::test::HostEditorWindow;
using kesta::test::settingsFolder;

// A host audio thread playing the resonant programme in a loop, in blocks of
// 512 at roughly real time; while hostile is set it plays not-a-number,
// infinities, huge and denormal values instead.
class ProgrammeThread
{
  public:
    explicit ProgrammeThread(juce::AudioPluginInstance& p)
        : plugin(p), signal(kesta::test::resonantSignal(2 * 48000, true, true))
    {
        thread = std::thread([this] { run(); });
    }
    ~ProgrammeThread() { stop(); }

    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> hostile{false};

    long blocks() const { return blockCount.load(); }

    // Pumps the message loop until the thread has played the given stretch of
    // audio from now on. On a loaded machine it falls behind real time, and
    // the horizon can only show what has been played; three times real time
    // and five seconds more is left to a sanitizer build.
    bool play(double seconds)
    {
        const long until = blocks() + static_cast<long>(std::ceil(seconds * 48000.0 / 512.0));
        return kesta::test::pumpUntil([&] { return blocks() >= until; }, static_cast<int>(seconds * 3000.0) + 5000);
    }

  private:
    void run()
    {
        constexpr int block = 512;
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             1e30f,
                             -1e30f,
                             1e-42f};
        size_t position = 0;
        long count = 0;
        while (running.load())
        {
            const bool bad = hostile.load();
            for (int i = 0; i < block; ++i)
            {
                const float v = bad ? odd[(static_cast<size_t>(i) + static_cast<size_t>(count)) % std::size(odd)]
                                    : signal[position];
                position = (position + 1) % signal.size();
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            plugin.processBlock(buffer, midi);
            ++count;
            blockCount.store(count);
            std::this_thread::sleep_for(std::chrono::microseconds(block * 1000000 / 48000));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::vector<float> signal;
    std::atomic<bool> running{true};
    std::atomic<long> blockCount{0};
    std::thread thread;
};

bool isAmberish(std::uint32_t rgb)
{
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r > 120 && r > b + 60 && g > 60;
}

// Within a few levels per channel: the OpenGL picture may differ from the
// software one by rounding.
bool near(std::uint32_t rgb, std::uint32_t expected, int tolerance = 3)
{
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

bool isLightInk(std::uint32_t rgb)
{
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r > 150 && g > 150 && b > 140;
}

// Counts the pixels of a canvas column band (x +- 2 canvas units, y0..y1) that
// pass a test, in a picture of the plug-in's window.
int countInColumn(const kesta::x::Picture& picture, const kesta::x::Geometry& g, double canvasX, float y0, float y1,
                  bool (*test)(std::uint32_t))
{
    const auto a = kesta::x::canvasToWindow(g, {static_cast<float>(canvasX) - 2.0f, y0});
    const auto b = kesta::x::canvasToWindow(g, {static_cast<float>(canvasX) + 2.0f, y1});
    int n = 0;
    for (int py = std::max(0, a.y); py < std::min(picture.height, b.y); ++py)
        for (int px = std::max(0, a.x); px <= std::min(picture.width - 1, b.x); ++px)
            n += test(picture.rgbAt(px, py)) ? 1 : 0;
    return n;
}

class HostHorizonTest : public kesta::test::HostEditorFixture
{
};

TEST_F(HostHorizonTest, ShowsTheProgrammeAndStaysFiniteUnderHostileAudio)
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));
    ProgrammeThread audio(*plugin);

    HostEditorWindow window(x);
    ASSERT_TRUE(window.open(*plugin));
    window.resizeTo(1400, 784);

    using Look = std::pair<kesta::x::Geometry, kesta::x::Picture>;
    const auto look = [&]
    {
        const auto g = window.settledGeometry();
        EXPECT_TRUE(g.viewable);
        return Look{g, kesta::x::grab(x, window.pluginWindow())};
    };
    // Fresh pictures until one shows what the audio played so far should
    // show. The renderer paints at its own pace, and on a loaded machine
    // (software OpenGL sharing the cores with the rest of the suite) that can
    // be far behind the audio; a fixed pause judged a frame that was late.
    // Ten seconds for a frame that takes well under one, to tell a late
    // picture from one that never comes.
    const auto lookUntil = [&](const std::function<bool(const Look&)>& shows)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000u;
        auto seen = look();
        while (!(!seen.second.empty() && shows(seen)) && juce::Time::getMillisecondCounter() < end)
        {
            kesta::test::pumpMessages(100);
            seen = look();
        }
        return seen;
    };
    const auto capsOf = [](const Look& l)
    {
        int caps = 0;
        for (double hz : kesta::test::kResonanceHz)
            caps += countInColumn(l.second, l.first, darv::ufuk::frequencyToX(hz), 72.0f, 77.0f, isAmberish);
        return caps;
    };
    const auto cutAt = [](const Look& l, double hz)
    { return countInColumn(l.second, l.first, darv::ufuk::frequencyToX(hz), 168.0f, 452.0f, isAmberish); };
    const auto ridgesBeside = [](const Look& l, double hz)
    { return countInColumn(l.second, l.first, darv::ufuk::frequencyToX(hz / 1.26), 168.0f, 452.0f, isLightInk); };

    // The well's left edge, where the low focus limit's line stands at its
    // default (20 Hz) over the frame: as the programme shows it. Below the
    // baseline: higher up the history of the programme's noise shows through
    // the line, at an age that depends on how fast this machine ran the test.
    const kesta::x::CanvasPoint edge{12.2f, 530.0f};
    std::uint32_t edgeColour = 0;

    // Three seconds of the programme: the front ridge, needles, valleys behind.
    ASSERT_TRUE(audio.play(3.0)) << "the audio thread stalled";
    {
        const auto seen = lookUntil(
            [&](const Look& l)
            {
                if (capsOf(l) <= 6)
                    return false;
                for (double hz : kesta::test::kResonanceHz)
                    if (cutAt(l, hz) <= 20 || ridgesBeside(l, hz) <= 2)
                        return false;
                return true;
            });
        const auto& [g, picture] = seen;
        ASSERT_FALSE(picture.empty());
        // Needle caps over the resonances (a needle may be between picks).
        EXPECT_GT(capsOf(seen), 6);
        for (double hz : kesta::test::kResonanceHz)
        {
            SCOPED_TRACE(hz);
            EXPECT_GT(cutAt(seen, hz), 20) << "valleys and cut";
            EXPECT_GT(ridgesBeside(seen, hz), 2) << "ridges beside it";
        }
        // No cut where the programme has nothing to cut, in the same picture.
        int quiet = 0;
        for (double hz = 60.0; hz < 90.0; hz *= 1.02)
            quiet += cutAt(seen, hz);
        EXPECT_EQ(quiet, 0);
        // Below the front baseline the horizon's own background shows.
        const auto p = kesta::x::canvasToWindow(g, {40.0f, 530.0f});
        EXPECT_TRUE(near(picture.rgbAt(p.x, p.y), 0x121315u)) << std::hex << picture.rgbAt(p.x, p.y);
        const auto e = kesta::x::canvasToWindow(g, edge);
        edgeColour = picture.rgbAt(e.x, e.y);
    }

    // Hostile audio for a second and a half of played blocks (and no less in
    // time): the horizon keeps painting its background and frame and draws no
    // stray ink below the baseline. Judged on one picture, not waited for.
    audio.hostile.store(true);
    const auto hostileStart = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(audio.play(1.5)) << "the audio thread stalled";
    kesta::test::pumpMessages(std::max(0, 1500 - static_cast<int>(juce::Time::getMillisecondCounter() - hostileStart)));
    {
        const auto [g, picture] = look();
        ASSERT_FALSE(picture.empty());
        for (const auto canvas : {kesta::x::CanvasPoint{40.0f, 530.0f}, kesta::x::CanvasPoint{690.0f, 530.0f}})
        {
            const auto p = kesta::x::canvasToWindow(g, canvas);
            EXPECT_TRUE(near(picture.rgbAt(p.x, p.y), 0x121315u)) << std::hex << picture.rgbAt(p.x, p.y);
        }
        const auto corner = kesta::x::canvasToWindow(g, edge);
        EXPECT_TRUE(near(picture.rgbAt(corner.x, corner.y), edgeColour))
            << std::hex << picture.rgbAt(corner.x, corner.y) << " was " << edgeColour;
    }

    // Back to the programme: the picture recovers.
    audio.hostile.store(false);
    ASSERT_TRUE(audio.play(3.0)) << "the audio thread stalled";
    {
        const auto seen = lookUntil([&](const Look& l) { return capsOf(l) > 6; });
        ASSERT_FALSE(seen.second.empty());
        EXPECT_GT(capsOf(seen), 6);
    }

    window.close();
    audio.stop();
}

// The value under REDUCTION / PEAK, right-aligned at canvas x 674, in light
// ink (the PEAK caption and the DB unit beside it are grey): the leftmost
// window column holding its ink, or -1 when none shows.
int readoutLeftEdge(const kesta::x::Picture& picture, const kesta::x::Geometry& g)
{
    const auto a = kesta::x::canvasToWindow(g, {603.0f, 494.0f});
    const auto b = kesta::x::canvasToWindow(g, {680.0f, 524.0f});
    for (int px = std::max(0, a.x); px <= std::min(picture.width - 1, b.x); ++px)
        for (int py = std::max(0, a.y); py <= std::min(picture.height - 1, b.y); ++py)
            if (isLightInk(picture.rgbAt(px, py)))
                return px;
    return -1;
}

// The readout follows what is being cut: "0.0" before any audio, then a
// value with its minus sign once the programme's resonances are cut at full
// depth (about 6.8 dB), which starts well left of where "0.0" starts.
TEST_F(HostHorizonTest, PeakReadoutFollowsTheCut)
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));
    auto* depth = kesta::test::findParameter(*plugin, "Depth");
    ASSERT_NE(depth, nullptr);
    depth->setValueNotifyingHost(1.0f);

    HostEditorWindow window(x);
    ASSERT_TRUE(window.open(*plugin));
    window.resizeTo(1400, 784);
    const auto g = window.settledGeometry();
    ASSERT_TRUE(g.viewable);

    const auto zero = kesta::test::pictureWhen(x, window.pluginWindow(),
                                               [&](const kesta::x::Picture& p) { return readoutLeftEdge(p, g) >= 0; });
    const int zeroLeft = readoutLeftEdge(zero, g);
    ASSERT_GE(zeroLeft, 0) << "no readout on screen";

    ProgrammeThread audio(*plugin);
    ASSERT_TRUE(audio.play(3.0)) << "the audio thread stalled";
    // A minus sign and a digit in place of "0": four canvas units further left at least.
    const int shift = static_cast<int>(std::ceil(4.0 * g.width / 1000.0));
    const auto cut = kesta::test::pictureWhen(
        x, window.pluginWindow(),
        [&](const kesta::x::Picture& p)
        {
            const int left = readoutLeftEdge(p, g);
            return left >= 0 && left <= zeroLeft - shift;
        },
        30000);
    const int cutLeft = readoutLeftEdge(cut, g);
    std::printf("readout starts at window column %d, at %d before any audio\n", cutLeft, zeroLeft);
    EXPECT_GE(cutLeft, 0);
    EXPECT_LE(cutLeft, zeroLeft - shift) << "the readout still starts where \"0.0\" did (column " << zeroLeft << ")";

    window.close();
    audio.stop();
}

} // namespace
