#include "engine/EngineGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int modes[] = {0, 1, 2};
constexpr int sizes[] = {1024, 2048, 4096};

struct Stereo
{
    std::vector<float> left, right;
};

Stereo noise(int length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Stereo s;
    s.left.resize(static_cast<std::size_t>(length));
    s.right.resize(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        s.left[static_cast<std::size_t>(i)] = uniform(random);
        // Correlated but different, so that mid and side both carry signal.
        s.right[static_cast<std::size_t>(i)] = 0.6f * s.left[static_cast<std::size_t>(i)] + 0.4f * uniform(random);
    }
    return s;
}

// Parameters under which no bin is cut.
darv::EngineParams uncut(int stereoMode)
{
    darv::EngineParams p;
    p.depth = 0.0f;
    p.stereoMode = stereoMode;
    return p;
}

std::unique_ptr<darv::EngineGroup> makeGroup(int fftSize, const darv::EngineParams& params, int channels = 2)
{
    auto group = std::make_unique<darv::EngineGroup>();
    darv::EngineConfig config;
    config.fftSize = fftSize;
    group->setParams(params);
    group->prepare(rate, config, channels);
    group->setParams(params);
    return group;
}

// Runs the whole signal through the group in blocks of blockSize, in place.
void run(darv::EngineGroup& group, Stereo& s, int blockSize, int from = 0, int to = -1)
{
    const int end = to < 0 ? static_cast<int>(s.left.size()) : to;
    for (int offset = from; offset < end; offset += blockSize)
        group.process(s.left.data() + offset, s.right.data() + offset, std::min(blockSize, end - offset));
}

// Largest deviation of out from the input delayed by delay samples, from the
// first sample at which the delayed input exists.
float delayError(const std::vector<float>& in, const std::vector<float>& out, int delay)
{
    float worst = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(delay); i < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - in[i - static_cast<std::size_t>(delay)]));
    return worst;
}

class EngineGroupDelay : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

// With nothing cut the group is a pure delay of N in every stereo mode, and
// not one sample more or less.
TEST_P(EngineGroupDelay, UncutOutputIsInputDelayedByTransformSize)
{
    const auto [fftSize, mode] = GetParam();
    auto group = makeGroup(fftSize, uncut(mode));
    const Stereo in = noise(fftSize + 9000, 7);
    Stereo out = in;
    run(*group, out, 499);

    for (int i = 0; i < fftSize; ++i)
    {
        ASSERT_LT(std::abs(out.left[static_cast<std::size_t>(i)]), 1e-5f) << i;
        ASSERT_LT(std::abs(out.right[static_cast<std::size_t>(i)]), 1e-5f) << i;
    }
    EXPECT_LT(delayError(in.left, out.left, fftSize), 2e-5f);
    EXPECT_LT(delayError(in.right, out.right, fftSize), 2e-5f);
    // A delay off by one would leave errors of the size of the signal.
    EXPECT_GT(delayError(in.left, out.left, fftSize + 1), 0.1f);
    EXPECT_GT(delayError(in.left, out.left, fftSize - 1), 0.1f);
}

INSTANTIATE_TEST_SUITE_P(AllQualitiesAndModes, EngineGroupDelay,
                         ::testing::Combine(::testing::ValuesIn(sizes), ::testing::ValuesIn(modes)));

class EngineGroupSlew : public ::testing::TestWithParam<int>
{
};

// Entering and leaving M/S slews the rotation over 4096 samples; the output is
// turned back with the rotation applied N samples earlier, so it stays the
// delayed input throughout, also when the slew reverses half way.
TEST_P(EngineGroupSlew, DelayHoldsWhileTheRotationMoves)
{
    const int fftSize = GetParam();
    auto group = makeGroup(fftSize, uncut(0));
    const Stereo in = noise(fftSize + 24000, 11);
    Stereo out = in;

    struct Step
    {
        int until;
        int mode;
    };
    const Step steps[] = {{3000, 0},  {9000, 2},  {11000, 0},
                          {13000, 2}, {20000, 1}, {static_cast<int>(in.left.size()), 0}};
    int from = 0;
    bool sawSlew = false;
    for (const Step& step : steps)
    {
        group->setParams(uncut(step.mode));
        for (int offset = from; offset < step.until; offset += 333)
        {
            const int n = std::min(333, step.until - offset);
            group->process(out.left.data() + offset, out.right.data() + offset, n);
            sawSlew = sawSlew || (group->angle > 0.0f && group->angle < 0.785f);
        }
        from = step.until;
    }
    EXPECT_TRUE(sawSlew);
    EXPECT_LT(delayError(in.left, out.left, fftSize), 3e-5f);
    EXPECT_LT(delayError(in.right, out.right, fftSize), 3e-5f);
}

INSTANTIATE_TEST_SUITE_P(AllQualities, EngineGroupSlew, ::testing::ValuesIn(sizes));

TEST(EngineGroup, RotationCrossesAQuarterTurnIn4096Samples)
{
    auto group = makeGroup(2048, uncut(0));
    std::uint32_t bits = 0;
    std::memcpy(&bits, &group->maxAngleStep, sizeof bits);
    EXPECT_EQ(bits, 0x39490FDBu);

    group->setParams(uncut(2));
    std::vector<float> l(1, 0.1f), r(1, 0.2f);
    int samples = 0;
    while (group->angle != 0.78539816339744831f && samples < 10000)
    {
        group->process(l.data(), r.data(), 1);
        ++samples;
    }
    EXPECT_NEAR(samples, 4096, 1);
}

// Bypass leaves the delayed dry signal; trim scales it from the first sample
// on, and 0 dB of trim does not touch a single bit.
TEST(EngineGroup, BypassPassesDelayedDryTimesTrim)
{
    for (const float trimDb : {0.0f, -6.0f, 4.5f})
    {
        SCOPED_TRACE(trimDb);
        darv::EngineParams p;
        p.bypass = true;
        p.trimDb = trimDb;
        auto group = makeGroup(1024, p);
        const Stereo in = noise(6000, 3);
        Stereo out = in;
        run(*group, out, 256);
        const float gain = std::pow(10.0f, trimDb / 20.0f);
        for (std::size_t i = 1024; i < in.left.size(); ++i)
        {
            ASSERT_EQ(out.left[i], in.left[i - 1024] * gain) << i;
            ASSERT_EQ(out.right[i], in.right[i - 1024] * gain) << i;
        }
    }
}

// A trim change glides per sample with the 8 ms smoothing time and then lands
// exactly on its target.
TEST(EngineGroup, TrimChangeGlides)
{
    darv::EngineParams p;
    p.bypass = true;
    p.trimDb = -12.0f;
    auto group = makeGroup(1024, p);
    Stereo s;
    s.left.assign(30000, 1.0f);
    s.right.assign(30000, 1.0f);
    run(*group, s, 512, 0, 2048);
    const float start = std::pow(10.0f, -12.0f / 20.0f);
    EXPECT_EQ(s.left[2047], start);

    p.trimDb = 0.0f;
    group->setParams(p);
    run(*group, s, 512, 2048, 30000);
    // After one time constant (384 samples at 48 kHz) about 63 % of the way.
    const float expected = 1.0f - (1.0f - start) * std::exp(-1.0f);
    EXPECT_NEAR(s.left[2048 + 383], expected, 2e-3f);
    EXPECT_GT(s.left[2048], start);
    EXPECT_LT(s.left[2048], start + 0.01f);
    EXPECT_EQ(s.left[29999], 1.0f);
    EXPECT_EQ(s.right[29999], 1.0f);
}

TEST(EngineGroup, MonoRunsTheFirstChannelOnly)
{
    for (const int prepared : {1, 2})
    {
        SCOPED_TRACE(prepared);
        darv::EngineParams p = uncut(2);
        p.trimDb = -6.0f;
        auto group = makeGroup(1024, p, prepared);
        const Stereo in = noise(5000, 5);
        Stereo out = in;
        for (int offset = 0; offset < 5000; offset += 700)
            group->process(out.left.data() + offset, prepared == 1 ? out.right.data() + offset : nullptr,
                           std::min(700, 5000 - offset));
        EXPECT_EQ(out.right, in.right);
        const float gain = std::pow(10.0f, -6.0f / 20.0f);
        float worst = 0.0f;
        for (std::size_t i = 1024; i < in.left.size(); ++i)
            worst = std::max(worst, std::abs(out.left[i] - in.left[i - 1024] * gain));
        EXPECT_LT(worst, 2e-5f);
    }
}

// After reset the group sounds exactly as one freshly prepared, whatever it
// played before and in whichever stereo mode.
TEST(EngineGroup, ResetEqualsFreshPreparation)
{
    for (const int mode : modes)
    {
        SCOPED_TRACE(mode);
        darv::EngineParams p;
        p.stereoMode = mode;
        auto used = makeGroup(2048, uncut(mode == 2 ? 0 : 2));
        Stereo junk = noise(7000, 9);
        run(*used, junk, 512);
        used->setParams(p);
        used->reset();

        auto fresh = makeGroup(2048, p);
        Stereo a = noise(12000, 13);
        Stereo b = a;
        run(*used, a, 512);
        run(*fresh, b, 512);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

TEST(EngineGroup, NonFiniteInputGivesFiniteOutput)
{
    for (const int mode : modes)
    {
        SCOPED_TRACE(mode);
        auto group = makeGroup(1024, uncut(mode));
        Stereo s = noise(6000, 17);
        s.left[100] = std::numeric_limits<float>::quiet_NaN();
        s.right[200] = std::numeric_limits<float>::infinity();
        s.left[300] = -std::numeric_limits<float>::infinity();
        s.right[301] = 3e30f;
        run(*group, s, 128);
        for (std::size_t i = 0; i < s.left.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(s.left[i])) << i;
            ASSERT_TRUE(std::isfinite(s.right[i])) << i;
        }
    }
}

// Chunks never cross a hop boundary: the same signal in awkward block sizes
// gives the same bits as in hop-sized blocks.
TEST(EngineGroup, BlockSplittingDoesNotChangeTheOutput)
{
    for (const int mode : modes)
    {
        SCOPED_TRACE(mode);
        darv::EngineParams p;
        p.stereoMode = mode;
        auto reference = makeGroup(4096, p);
        Stereo expected = noise(14000, 19);
        run(*reference, expected, 512);
        for (const int block : {1, 3, 511, 513, 1500})
        {
            SCOPED_TRACE(block);
            auto group = makeGroup(4096, p);
            Stereo got = noise(14000, 19);
            run(*group, got, block);
            ASSERT_EQ(got.left, expected.left);
            ASSERT_EQ(got.right, expected.right);
        }
    }
}

// A group whose channel engines hand every frame's applied gains to the test,
// each with the last sample of the hop it was made from.
class TappedGroup : public ::testing::Test
{
  protected:
    struct Frame
    {
        std::int64_t lastSample;
        bool gainFrame;
        std::vector<float> gainDb;
    };

    struct Tap
    {
        TappedGroup* owner;
        int channel;
    };

    void build(int fftSize, const darv::EngineParams& p)
    {
        group = makeGroup(fftSize, p);
        for (int c = 0; c < 2; ++c)
        {
            taps[c] = {this, c};
            group->channels[c].tapCallback = &record;
            group->channels[c].tapContext = &taps[c];
        }
    }

    static void record(const darv::AnalysisFrame& frame, void* context)
    {
        const auto* tap = static_cast<const Tap*>(context);
        const darv::ChannelEngine& engine = tap->owner->group->channels[tap->channel];
        tap->owner->frames[tap->channel].push_back({static_cast<std::int64_t>(engine.samplesPushed) - 1,
                                                    frame.frameIndex % engine.gainFrameHops == 0,
                                                    {frame.gainDb, frame.gainDb + frame.numBins}});
    }

    // The deepest cut applied around hz in a frame.
    float cutAt(int channel, std::size_t frame, float hz) const
    {
        const std::vector<float>& gains = frames[channel][frame].gainDb;
        const int bin = static_cast<int>(std::lround(hz * static_cast<float>(group->channels[0].fftSize) / rate));
        return *std::min_element(gains.begin() + (bin - 1), gains.begin() + (bin + 2));
    }

    std::unique_ptr<darv::EngineGroup> group;
    Tap taps[2] = {};
    std::vector<Frame> frames[2];
};

float sine(float hz, int i)
{
    return std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / 48000.0f);
}

// In LINK both channels apply one gain curve, cut wherever either channel
// resonates: the main detector sees the louder of the two channels in every
// bin, and the low-band analyser the sum of both.
TEST_F(TappedGroup, LinkedChannelsShareOneCurveThatCutsEitherChannelsResonance)
{
    struct Case
    {
        const char* what;
        int channel;
        float hz;
        int length;
        bool lowBand;
    };
    // The low tone lies above the range in which steady tones are left alone.
    const Case cases[] = {
        {"left, main band", 0, 1500.0f, 48000, false},
        {"right, main band", 1, 1500.0f, 48000, false},
        {"right, low band", 1, 400.0f, 144000, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        frames[0].clear();
        frames[1].clear();
        darv::EngineParams p;
        p.stereoMode = 1;
        p.depth = 1.0f;
        build(2048, p);

        Stereo s = noise(c.length, 23);
        std::vector<float>& resonant = c.channel == 0 ? s.left : s.right;
        for (int i = 0; i < c.length; ++i)
            resonant[static_cast<std::size_t>(i)] =
                0.05f * resonant[static_cast<std::size_t>(i)] + 0.5f * sine(c.hz, i);
        run(*group, s, 480);

        ASSERT_EQ(frames[0].size(), frames[1].size());
        ASSERT_GT(frames[0].size(), 100u);
        for (std::size_t f = 0; f < frames[0].size(); ++f)
            ASSERT_EQ(frames[0][f].gainDb, frames[1][f].gainDb) << f;
        const std::size_t last = frames[0].size() - 1;
        EXPECT_LT(cutAt(0, last, c.hz), -3.0f);
        EXPECT_LT(cutAt(1, last, c.hz), -3.0f);
        if (c.lowBand)
        {
            const auto& reports = group->channels[0].lowBand.reports;
            EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                                    [&](const darv::LowBandReport& r) { return std::abs(r.freqHz - c.hz) < 2.0f; }));
        }
    }
}

// While the rotation moves, and for N + 512 samples after it has arrived,
// channel 1 applies channel 0's gains; before and after, each channel cuts
// its own signal.
TEST_F(TappedGroup, ChannelsShareTheirGainsWhileTheStereoModeChanges)
{
    struct Case
    {
        int fftSize, from, to;
    };
    const Case cases[] = {{1024, 0, 2}, {2048, 0, 2}, {4096, 0, 2}, {2048, 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fftSize << ": " << c.from << " to " << c.to);
        frames[0].clear();
        frames[1].clear();
        darv::EngineParams p;
        p.depth = 1.0f;
        p.stereoMode = c.from;
        build(c.fftSize, p);

        const int change = 20000;
        const int length = change + 4096 + c.fftSize + 512 + 8000;
        // Different resonances left and right, so that mid and side differ too.
        Stereo s = noise(length, 29);
        for (int i = 0; i < length; ++i)
        {
            const auto u = static_cast<std::size_t>(i);
            s.left[u] = 0.1f * s.left[u] + 0.4f * sine(1250.0f, i);
            s.right[u] = 0.1f * s.right[u] + 0.3f * sine(3100.0f, i);
        }

        const float target = c.to == 2 ? 0.78539816339744831f : 0.0f;
        int arrived = -1;
        for (int i = 0; i < length; ++i)
        {
            if (i == change)
            {
                p.stereoMode = c.to;
                group->setParams(p);
            }
            group->process(&s.left[static_cast<std::size_t>(i)], &s.right[static_cast<std::size_t>(i)], 1);
            if (arrived < 0 && i >= change && group->angle == target)
                arrived = i;
        }
        ASSERT_GT(arrived, change + 4000);

        // The hold is N + 512 on the last sample of the slew and counts down
        // per sample from there, so sample arrived + N + 510 is the last one
        // held. The gains change on gain frames only: the sharing starts with
        // the first gain frame of the slew and lasts until the first gain
        // frame after the hold.
        const std::int64_t lastHeld = arrived + c.fftSize + 510;
        ASSERT_EQ(frames[0].size(), frames[1].size());
        int phase = 0; // 0 before the change, 1 held, 2 own gains again
        int counts[3] = {};
        bool differs[3] = {};
        bool firstOwnDiffers = false;
        for (std::size_t f = 0; f < frames[0].size(); ++f)
        {
            const Frame& a = frames[0][f];
            ASSERT_EQ(a.lastSample, frames[1][f].lastSample);
            if (a.gainFrame && phase == 0 && a.lastSample >= change)
                phase = 1;
            if (a.gainFrame && phase == 1 && a.lastSample > lastHeld)
            {
                phase = 2;
                firstOwnDiffers = a.gainDb != frames[1][f].gainDb;
            }
            const bool same = a.gainDb == frames[1][f].gainDb;
            if (phase == 1)
            {
                ASSERT_TRUE(same) << "frame ending at " << a.lastSample;
            }
            ++counts[phase];
            differs[phase] = differs[phase] || !same;
        }
        EXPECT_GE(counts[1], (4096 + c.fftSize + 511) / (c.fftSize / 8) - 2);
        EXPECT_TRUE(differs[0]);
        EXPECT_TRUE(differs[2]);
        EXPECT_TRUE(firstOwnDiffers);
    }
}

} // namespace

namespace
{
// A hard-panned resonance: a 1500 Hz tone over noise on the right channel,
// with the left channel silent or carrying noise far below the right one.
// LINK must cut it as deeply as L/R cuts it on the right channel alone,
// however quiet the left channel is: the envelope's level gate sees the
// louder channel's frame level, not the (quiet) level of the channel that
// detects for both.
TEST_F(TappedGroup, LinkCutsAHardPannedResonanceWhateverTheQuietChannelsLevel)
{
    const int length = 96000;
    // leftBelowDb: the left channel's RMS relative to the right one's, or
    // nothing at all when null.
    auto signal = [&](const float* leftBelowDb)
    {
        std::mt19937 random(41);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        Stereo s;
        s.left.assign(static_cast<std::size_t>(length), 0.0f);
        s.right.resize(static_cast<std::size_t>(length));
        double rightSquares = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const auto u = static_cast<std::size_t>(i);
            s.right[u] = 0.03f * uniform(random) + 0.1f * sine(1500.0f, i);
            rightSquares += static_cast<double>(s.right[u]) * s.right[u];
        }
        if (leftBelowDb != nullptr)
        {
            // Uniform noise of amplitude a has an RMS of a / sqrt(3).
            const double rightRms = std::sqrt(rightSquares / length);
            const auto amplitude = static_cast<float>(std::sqrt(3.0) * rightRms * std::pow(10.0, *leftBelowDb / 20.0));
            for (float& x : s.left)
                x = amplitude * uniform(random);
        }
        return s;
    };
    // The right channel's cut at 1500 Hz, averaged over the second half.
    auto rightCut = [&](int stereoMode, const float* leftBelowDb)
    {
        frames[0].clear();
        frames[1].clear();
        darv::EngineParams p; // default depth
        p.stereoMode = stereoMode;
        build(2048, p);
        Stereo s = signal(leftBelowDb);
        run(*group, s, 512);
        double sum = 0.0;
        int count = 0;
        for (std::size_t f = frames[1].size() / 2; f < frames[1].size(); ++f, ++count)
            sum += cutAt(1, f, 1500.0f);
        return static_cast<float>(sum / count);
    };

    const float separate = rightCut(0, nullptr);
    ASSERT_LT(separate, -6.0f);
    const float minus60 = -60.0f, minus40 = -40.0f;
    const struct
    {
        const char* what;
        const float* leftBelowDb;
    } cases[] = {{"silent left channel", nullptr}, {"left 60 dB below", &minus60}, {"left 40 dB below", &minus40}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(rightCut(1, c.leftBelowDb), separate, 1.0f);
    }
}

} // namespace

namespace
{
// Channel engines that refused their setup give the group no hop to cut a
// block at. The group must still return from every call, with silence, in
// every stereo mode and for mono, also after a good preparation was followed
// by a bad one. Each call runs on a helper thread so that a group that never
// returns fails the test instead of hanging the run.
TEST(EngineGroup, RefusedSetupsGiveSilenceWithinOneCall)
{
    const struct
    {
        const char* what;
        int fftSize, overlap;
        bool preparedWellBefore;
    } setups[] = {
        {"size not a power of two", 1000, 8, false},
        {"no overlap", 2048, 0, false},
        {"hop below one sample", 4, 8, false},
        {"bad size after a good preparation", 3000, 8, true},
    };
    for (const auto& setup : setups)
    {
        for (const int channels : {1, 2})
        {
            for (const int mode : modes)
            {
                SCOPED_TRACE(testing::Message() << setup.what << ", " << channels << " channels, mode " << mode);
                struct Run
                {
                    darv::EngineGroup group;
                    Stereo signal;
                    std::atomic<bool> done{false};
                };
                // Shared with the helper thread, which keeps it alive if it
                // never comes back.
                auto state = std::make_shared<Run>();
                darv::EngineParams p;
                p.stereoMode = mode;
                p.trimDb = 3.0f;
                darv::EngineConfig config;
                if (setup.preparedWellBefore)
                {
                    state->group.setParams(p);
                    state->group.prepare(rate, config, channels);
                    Stereo warmUp = noise(1500, 5);
                    run(state->group, warmUp, 1500);
                }
                config.fftSize = setup.fftSize;
                config.overlap = setup.overlap;
                state->group.setParams(p);
                state->group.prepare(rate, config, channels);
                state->group.setParams(p);
                state->signal = noise(3000, 7);

                std::thread worker(
                    [state]
                    {
                        for (int offset = 0; offset < 3000; offset += 1000)
                            state->group.process(state->signal.left.data() + offset,
                                                 state->signal.right.data() + offset, 1000);
                        state->done = true;
                    });
                for (int waited = 0; waited < 1000 && !state->done; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!state->done)
                {
                    worker.detach();
                    FAIL() << "process did not return";
                }
                worker.join();
                const bool stereo = channels == 2;
                for (std::size_t i = 0; i < state->signal.left.size(); ++i)
                {
                    ASSERT_EQ(state->signal.left[i], 0.0f) << i;
                    if (stereo)
                        ASSERT_EQ(state->signal.right[i], 0.0f) << i;
                }
            }
        }
    }
}

} // namespace

namespace
{
// The detectors' view of the two channels through L/R, LINK and back. In LINK
// channel 0's low-band analyser hears (L + R) / 2 and channel 1 feeds nothing
// to its own detectors; leaving LINK starts channel 1's detectors afresh, so
// that they hear only the right channel from then on. Each analyser is
// compared bit for bit with one fed by hand.
TEST(EngineGroup, LinkFeedsTheChannelSumToTheFirstChannelAndNothingToTheSecond)
{
    darv::EngineParams p;
    p.stereoMode = 0;
    auto group = makeGroup(2048, p);
    darv::ChannelEngine& first = group->channels[0];
    darv::ChannelEngine& second = group->channels[1];
    ASSERT_TRUE(first.lowBand.active);

    darv::LowBandAnalyser firstReference, secondReference;
    firstReference.prepare(rate, first.config);
    secondReference.prepare(rate, first.config);

    const int phaseA = 70000, phaseB = 60000, phaseC = 70000;
    const int length = phaseA + phaseB + phaseC;
    Stereo s = noise(length, 31);
    for (int i = 0; i < length; ++i)
    {
        const auto u = static_cast<std::size_t>(i);
        s.left[u] = 0.2f * s.left[u] + 0.3f * sine(300.0f, i);
        s.right[u] = 0.2f * s.right[u] + 0.3f * sine(520.0f, i);
    }
    const Stereo input = s;

    auto expectSameAnalysis = [](const darv::LowBandAnalyser& got, const darv::LowBandAnalyser& expected)
    {
        ASSERT_EQ(got.analysisCount(), expected.analysisCount());
        for (int k = got.firstAnalysedBin(); k <= got.lastAnalysedBin(); ++k)
        {
            ASSERT_EQ(got.prominenceDb(k), expected.prominenceDb(k)) << k;
            ASSERT_EQ(got.effectiveProminenceDb(k), expected.effectiveProminenceDb(k)) << k;
        }
        ASSERT_EQ(got.reports.size(), expected.reports.size());
    };

    // A: L/R, each channel hears itself.
    run(*group, s, 480, 0, phaseA);
    for (int i = 0; i < phaseA; ++i)
    {
        firstReference.push(input.left[static_cast<std::size_t>(i)]);
        secondReference.push(input.right[static_cast<std::size_t>(i)]);
    }
    {
        SCOPED_TRACE("L/R");
        ASSERT_GE(first.lowBand.analysisCount(), 1);
        expectSameAnalysis(first.lowBand, firstReference);
        expectSameAnalysis(second.lowBand, secondReference);
    }

    // B: LINK.
    p.stereoMode = 1;
    group->setParams(p);
    const int secondAnalyses = second.lowBand.analysisCount();
    const std::vector<float> secondSlow = second.peakDetector.spectrumSlow;
    run(*group, s, 480, phaseA, phaseA + phaseB);
    for (int i = phaseA; i < phaseA + phaseB; ++i)
        firstReference.push((input.left[static_cast<std::size_t>(i)] + input.right[static_cast<std::size_t>(i)]) *
                            0.5f);
    {
        SCOPED_TRACE("LINK");
        EXPECT_TRUE(second.detectorExternal);
        EXPECT_FALSE(first.detectorExternal);
        ASSERT_GE(first.lowBand.analysisCount(), 7);
        expectSameAnalysis(first.lowBand, firstReference);
        EXPECT_EQ(second.lowBand.analysisCount(), secondAnalyses);
        EXPECT_EQ(second.peakDetector.spectrumSlow, secondSlow);
    }

    // C: back to L/R. After one sample channel 1's detectors are as after a
    // reset; from then on they hear the right channel alone.
    p.stereoMode = 0;
    group->setParams(p);
    const int c = phaseA + phaseB;
    group->process(&s.left[static_cast<std::size_t>(c)], &s.right[static_cast<std::size_t>(c)], 1);
    {
        SCOPED_TRACE("leaving LINK");
        EXPECT_FALSE(second.detectorExternal);
        darv::ChannelEngine fresh;
        fresh.prepare(rate, second.config);
        EXPECT_EQ(second.lowBand.analysisCount(), 0);
        EXPECT_TRUE(second.peakDetector.firstFrame);
        EXPECT_EQ(second.peakDetector.spectrumSlow, fresh.peakDetector.spectrumSlow);
        EXPECT_EQ(second.peakDetector.prominence, fresh.peakDetector.prominence);
        EXPECT_EQ(second.envelope.deviation, fresh.envelope.deviation);
        EXPECT_EQ(second.envelope.reduction, fresh.envelope.reduction);
    }
    run(*group, s, 480, c + 1, length);
    secondReference.reset();
    for (int i = c; i < length; ++i)
        secondReference.push(input.right[static_cast<std::size_t>(i)]);
    {
        SCOPED_TRACE("L/R again");
        ASSERT_GE(second.lowBand.analysisCount(), 1);
        expectSameAnalysis(second.lowBand, secondReference);
    }
}

// While the rotation of an M/S change moves, channel 1 takes channel 0's
// gains but still runs its own detection on every gain frame, so that its
// detectors are up to date when the sharing ends.
TEST(EngineGroup, DuringAStereoModeChangeTheSecondChannelStillDetects)
{
    darv::EngineParams p;
    p.depth = 1.0f;
    auto group = makeGroup(2048, p);
    const darv::ChannelEngine& second = group->channels[1];
    const int change = 20000, length = change + 6000;
    Stereo s = noise(length, 37);
    for (int i = 0; i < length; ++i)
    {
        const auto u = static_cast<std::size_t>(i);
        s.left[u] = 0.1f * s.left[u] + 0.4f * sine(1250.0f, i);
        s.right[u] = 0.1f * s.right[u] + 0.3f * sine(3100.0f, i);
    }
    std::vector<float> lastSlow = second.peakDetector.spectrumSlow;
    std::int64_t lastFrame = second.hopCounter;
    int heldGainFrames = 0, frozen = 0;
    for (int i = 0; i < length; ++i)
    {
        if (i == change)
        {
            p.stereoMode = 2;
            group->setParams(p);
        }
        group->process(&s.left[static_cast<std::size_t>(i)], &s.right[static_cast<std::size_t>(i)], 1);
        if (second.hopCounter == lastFrame)
            continue;
        lastFrame = second.hopCounter;
        const bool gainFrame = (second.hopCounter - 1) % second.gainFrameHops == 0;
        if (gainFrame && group->holdSamples > 0)
        {
            ++heldGainFrames;
            if (second.peakDetector.spectrumSlow == lastSlow)
                ++frozen;
        }
        if (gainFrame)
            lastSlow = second.peakDetector.spectrumSlow;
    }
    EXPECT_GE(heldGainFrames, 10);
    EXPECT_EQ(frozen, 0);
}
} // namespace
