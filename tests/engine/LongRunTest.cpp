// Months of running without waiting months: the engine's ring counters are
// moved close to the point where they wrap, and the engine must then give
// exactly the samples a freshly started engine gives. Every offset keeps the
// position of each ring (a multiple of every ring length), so any difference
// is a counter that overflows, truncates or wraps wrongly.

#include "engine/EngineGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
// A signal with resonances, a harmonic tone and noise, so that detection, the
// steadiness history and the low band all have work to do.
std::vector<float> programme(std::size_t n, double rate, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x(n);
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double v = 0.2 * std::sin(twoPi * 2900.0 * t) + 0.15 * std::sin(twoPi * 90.0 * t);
        for (int k = 1; k <= 6; ++k)
            v += 0.04 / k * std::sin(twoPi * 220.0 * k * t);
        x[i] = static_cast<float>(v) + noise(rng);
    }
    return x;
}

// Moves every ring counter of a channel engine to just before its wrap (or,
// for the signed frame counters, to far beyond any real run), keeping each
// ring position unchanged.
void ageChannel(darv::ChannelEngine& e)
{
    constexpr std::uint64_t ringOffset = ~std::uint64_t{0} - (std::uint64_t{1} << 20) + 1; // 2^64 - 2^20
    e.samplesPushed += ringOffset;
    e.hopCounter += std::int64_t{1} << 40; // keeps the gain-frame phase
    auto& d = e.peakDetector;
    const std::int64_t period = (2 * std::int64_t{d.steadyLagFrames} + 1) * d.steadyWindowFrames;
    d.steadyFrameCounter += ((std::int64_t{1} << 40) / period) * period;
    for (int i = 0; i < e.lowBand.stageCount(); ++i)
    {
        // Each stage's ring is far shorter than 2^16 and a power of two.
        auto& stage = const_cast<darv::DecimationStage&>(e.lowBand.stage(i));
        stage.writePos -= std::uint32_t{1} << 16;
    }
}

struct LongRunCase
{
    int fftSize;
    int stereoMode;
    double rate;
};

class LongRun : public ::testing::TestWithParam<LongRunCase>
{
};

TEST_P(LongRun, CountersNearTheirLimitsChangeNoSample)
{
    const auto c = GetParam();
    darv::EngineConfig config;
    config.fftSize = c.fftSize;
    darv::EngineParams params;
    params.depth = 0.8f;
    params.stereoMode = c.stereoMode;

    darv::EngineGroup fresh, aged;
    for (auto* g : {&fresh, &aged})
    {
        g->setParams(params);
        g->prepare(c.rate, config, 2);
        g->setParams(params);
    }
    for (auto& channel : aged.channels)
        ageChannel(channel);
    aged.ringPos += ~std::uint64_t{0} - (std::uint64_t{1} << 20) + 1;

    // Long enough to cross 2^16 low-band ring positions at the slowest stage
    // and 2^20 samples of every other ring.
    const std::size_t n = (std::size_t{1} << 20) + 40000;
    auto left = programme(n, c.rate, 1);
    auto right = programme(n, c.rate, 2);
    auto left2 = left, right2 = right;
    std::size_t differing = 0;
    for (std::size_t pos = 0; pos < n; pos += 1000)
    {
        const int k = static_cast<int>(std::min<std::size_t>(1000, n - pos));
        fresh.process(left.data() + pos, right.data() + pos, k);
        aged.process(left2.data() + pos, right2.data() + pos, k);
    }
    for (std::size_t i = 0; i < n; ++i)
        differing += (left[i] != left2[i]) + (right[i] != right2[i]);
    EXPECT_EQ(differing, 0u);
    EXPECT_LT(aged.ringPos, std::uint64_t{1} << 21) << "the group's ring counter wrapped";
    EXPECT_LT(aged.channels[0].samplesPushed, std::uint64_t{1} << 21) << "the sample counter wrapped";
    EXPECT_GT(aged.channels[0].hopCounter, std::int64_t{1} << 40);
}

INSTANTIATE_TEST_SUITE_P(QualitiesAndModes, LongRun,
                         ::testing::Values(LongRunCase{1024, 0, 48000.0}, LongRunCase{2048, 1, 44100.0},
                                           LongRunCase{2048, 2, 48000.0}, LongRunCase{4096, 0, 96000.0}));
} // namespace
