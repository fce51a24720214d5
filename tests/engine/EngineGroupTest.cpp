#include "engine/EngineGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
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

struct GainCapture
{
    std::vector<std::vector<float>> frames[2];
};

struct CaptureContext
{
    GainCapture* capture;
    int channel;
};

void captureGains(const darv::AnalysisFrame& frame, void* context)
{
    auto* c = static_cast<CaptureContext*>(context);
    c->capture->frames[c->channel].emplace_back(frame.gainDb, frame.gainDb + frame.numBins);
}

// In LINK both channels apply one gain curve, even when only one of them
// carries the resonance.
TEST(EngineGroup, LinkedChannelsShareTheirGains)
{
    darv::EngineParams p;
    p.stereoMode = 1;
    p.depth = 1.0f;
    auto group = makeGroup(2048, p);
    GainCapture capture;
    CaptureContext contexts[2] = {{&capture, 0}, {&capture, 1}};
    for (int c = 0; c < 2; ++c)
    {
        group->channels[c].tapCallback = &captureGains;
        group->channels[c].tapContext = &contexts[c];
    }

    Stereo s = noise(48000, 23);
    for (std::size_t i = 0; i < s.left.size(); ++i)
        s.left[i] =
            0.05f * s.left[i] + 0.5f * std::sin(2.0f * 3.14159265f * 1500.0f * static_cast<float>(i) / 48000.0f);
    run(*group, s, 480);

    ASSERT_EQ(capture.frames[0].size(), capture.frames[1].size());
    ASSERT_GT(capture.frames[0].size(), 100u);
    for (std::size_t f = 0; f < capture.frames[0].size(); ++f)
        ASSERT_EQ(capture.frames[0][f], capture.frames[1][f]) << f;
}

} // namespace
