/*
 * These tests run ChannelEngine on synthetic noise, sines, impulses and bursts, and compare its
 * output with the input delayed by the FFT size, since that delay is what an engine without cuts
 * must reproduce. Most go through prepare() and run(), then measure the result with delayed() and
 * the two comparisons built on it. Tests that need a cut write gains straight into the gain shaper
 * and step push, analyse and synthesise themselves, leaving out computeGains so that nothing
 * overwrites those gains. Tap callbacks copy what each frame reports, and two FastLog tests check
 * the decibel conversion by itself.
 */
#include "engine/ChannelEngine.h"
#include "engine/FastLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
using darv::ChannelEngine;
using darv::EngineConfig;
using darv::EngineParams;

constexpr double pi = 3.14159265358979323846;

// The same n and seed give the same samples within one build, so two engines can be fed identical
// noise by separate calls. The exact values depend on the standard library's distribution, which
// is why tests compare runs with each other or with the input and store no expected samples.
std::vector<float> noise(size_t n, unsigned seed = 3)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x)
        v = dist(rng);
    return x;
}

// These tests check framing, mixing and reconstruction on short runs of white
// noise, which the peak detector does not cut yet; the spectral envelope would
// trim the noise's own band fluctuations, so it is off here.
EngineConfig framingConfig()
{
    EngineConfig c;
    c.envelopeEnabled = false;
    return c;
}

// The configuration goes in before the parameters, so the first block processed afterwards starts
// directly at the mix and delta asked for, with no glide from the defaults. Tests that want a
// glide call setParams again after some audio has run.
void prepare(ChannelEngine& e, int fftSize, double sampleRate, const EngineParams& p = {})
{
    EngineConfig c = framingConfig();
    c.fftSize = fftSize;
    e.prepare(sampleRate, c);
    e.setParams(p);
}

// Runs the whole signal through processMono in blocks cycling over sizes.
std::vector<float> run(ChannelEngine& e, const std::vector<float>& x, std::initializer_list<int> blocks = {512})
{
    // The fill value lies far outside the noise range, so a sample the engine never writes shows
    // up as a huge deviation instead of passing as silence.
    std::vector<float> y(x.size(), 12345.0f);
    size_t pos = 0;
    auto it = blocks.begin();
    while (pos < x.size())
    {
        // The last block is cut to what remains. A block size of 0 is a real call that moves
        // nothing forward, so the list needs at least one positive size for the loop to end.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(*it), x.size() - pos));
        e.processMono(x.data() + pos, y.data() + pos, n, nullptr);
        pos += static_cast<size_t>(n);
        if (++it == blocks.end())
            it = blocks.begin();
    }
    return y;
}

// The expected output of an engine that cuts nothing: zeros for the first N samples, then the
// input from its start. With N = 1024, index 1023 gives 0 and index 1024 gives x[0].
float delayed(const std::vector<float>& x, size_t i, int N)
{
    return i >= static_cast<size_t>(N) ? x[i - static_cast<size_t>(N)] : 0.0f;
}

float maxDeviationFromDelayed(const std::vector<float>& y, const std::vector<float>& x, int N)
{
    float worst = 0.0f;
    for (size_t i = 0; i < y.size(); ++i)
        worst = std::max(worst, std::abs(y[i] - delayed(x, i, N)));
    return worst;
}

// Compares with no tolerance, which only the dry path can meet, because the wet signal carries the
// rounding of a forward and an inverse transform. Samples before from are skipped, so a test can
// leave out a glide; a NaN in the output fails the comparison.
bool exactlyDelayed(const std::vector<float>& y, const std::vector<float>& x, int N, size_t from = 0)
{
    for (size_t i = from; i < y.size(); ++i)
        if (y[i] != delayed(x, i, N))
            return false;
    return true;
}

struct Setup
{
    int fftSize;
    double sampleRate;
};

// GoogleTest accepts only letters, digits and underscores in these names. The cast to int drops
// the decimal point that std::to_string would print for a double, so {1024, 48000.0} becomes
// N1024_48000.
std::string setupName(const ::testing::TestParamInfo<Setup>& info)
{
    return "N" + std::to_string(info.param.fftSize) + "_" + std::to_string(static_cast<int>(info.param.sampleRate));
}

// GoogleTest builds a new fixture for each test and setup, so engine starts unprepared every time
// and no audio carries over from one case to the next.
class ChannelEngineSetups : public ::testing::TestWithParam<Setup>
{
  protected:
    int N() const { return GetParam().fftSize; }
    double sr() const { return GetParam().sampleRate; }
    ChannelEngine engine;
};

TEST_P(ChannelEngineSetups, ImpulseComesOutExactlyNSamplesLater)
{
    prepare(engine, N(), sr());
    std::vector<float> x(static_cast<size_t>(6 * N()), 0.0f);
    // The offset of 37 keeps the impulse off a hop boundary, since 2N is a whole number of hops.
    // For N = 1024 it enters at sample 2085 and must leave at 3109, with everything around it
    // within the tolerance of zero.
    const size_t at = static_cast<size_t>(2 * N() + 37);
    x[at] = 1.0f;
    const auto y = run(engine, x, {333});
    for (size_t i = 0; i < y.size(); ++i)
    {
        const float expected = (i == at + static_cast<size_t>(N())) ? 1.0f : 0.0f;
        ASSERT_NEAR(y[i], expected, 1e-6f) << "sample " << i;
    }
}

TEST_P(ChannelEngineSetups, WithoutCutsTheOutputIsTheInputDelayedByN)
{
    prepare(engine, N(), sr());
    const auto x = noise(static_cast<size_t>(10 * N()));
    // The sizes include an empty block, a single sample and 512, which spans four hops when N is
    // 1024. One call may therefore have to finish no frame, one frame or several.
    const auto y = run(engine, x, {1, 64, 7, 512, 0, 300});
    EXPECT_LT(maxDeviationFromDelayed(y, x, N()), 1e-6f);
}

// Delta outputs dry minus wet. Without cuts the two are the same signal, but the wet one has been
// through the transforms, so the difference is held to a small bound and not to exact zero.
TEST_P(ChannelEngineSetups, DeltaWithoutCutsIsSilence)
{
    EngineParams p;
    p.delta = true;
    prepare(engine, N(), sr(), p);
    const auto x = noise(static_cast<size_t>(8 * N()));
    const auto y = run(engine, x, {100});
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_LT(std::abs(y[i]), 1e-6f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(QualitiesAndRates, ChannelEngineSetups,
                         ::testing::Values(Setup{1024, 48000.0}, Setup{2048, 48000.0}, Setup{4096, 48000.0},
                                           Setup{2048, 22050.0}, Setup{2048, 44100.0}, Setup{1024, 96000.0},
                                           Setup{4096, 192000.0}),
                         setupName);

TEST(ChannelEngine, PreparedStatePerQuality)
{
    struct
    {
        int fftSize, hop, numBins;
        // The expected gains equal 20 log10(N / pi): 50.26 dB for 1024, and 6.02 dB more for each
        // doubling of N. The hop is N / 8 and the bin count N / 2 + 1, which gives 128 and 513 for
        // the smallest size.
        float windowGainDb;
    } const cases[] = {{1024, 128, 513, 50.26f}, {2048, 256, 1025, 56.28f}, {4096, 512, 2049, 62.30f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fftSize);
        ChannelEngine e;
        prepare(e, c.fftSize, 48000.0);
        EXPECT_EQ(e.hop, c.hop);
        EXPECT_EQ(e.numBins, c.numBins);
        EXPECT_EQ(e.gainFrameHops, 2);
        EXPECT_NEAR(e.windowGainDb, c.windowGainDb, 0.005f);
        EXPECT_FLOAT_EQ(e.olaNorm, 0.25f);
        // This is 1 - exp(-1 / (0.008 * 48000)), the per-sample step of a glide with an 8 ms time
        // constant. It depends on the sample rate and not on the FFT size, so all three cases
        // share it.
        EXPECT_NEAR(e.smoothingCoeff, 0.0026, 0.00005);
        EXPECT_FALSE(e.focusActive);
        // No focus edge is cached until a frame has been processed. The value is negative, and
        // negative edges count as no edge, so it cannot be mistaken for a frequency in use.
        EXPECT_EQ(e.focusLowCached, -1.0f);
    }
}

// A partial mix keeps both the dry and the wet path in the result. The short blocks place hop
// boundaries inside calls as well as at their ends: the first five sizes add up to 261, so the 255
// block crosses sample 256. Comparing bytes shows even a difference in the last bit.
TEST(ChannelEngine, BlockSizesDoNotChangeASingleBit)
{
    const auto x = noise(20000);
    EngineParams p;
    p.mix = 0.7f;
    ChannelEngine whole, pieces;
    prepare(whole, 2048, 48000.0, p);
    prepare(pieces, 2048, 48000.0, p);
    const auto a = run(whole, x, {20000});
    const auto b = run(pieces, x, {1, 0, 2, 3, 255, 1, 511, 17, 256});
    ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
}

// At a mix of 0 the output must be the stored input itself, untouched by transform rounding, hence
// the exact comparison. Bypass takes precedence over delta, and a mix that is negative or NaN
// counts as 0, so a bad parameter value never reaches the output as NaN.
TEST(ChannelEngine, MixZeroAndBypassGiveTheExactDelayedDrySignal)
{
    const int N = 2048;
    const auto x = noise(static_cast<size_t>(8 * N));
    struct
    {
        const char* what;
        float mix;
        bool bypass, delta;
    } const cases[] = {
        {"mix 0", 0.0f, false, false},
        {"bypass", 1.0f, true, false},
        {"bypass with delta on", 1.0f, true, true},
        {"mix below 0 is dry", -0.5f, false, false},
        {"NaN mix is dry", std::numeric_limits<float>::quiet_NaN(), false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineParams p;
        p.mix = c.mix;
        p.bypass = c.bypass;
        p.delta = c.delta;
        ChannelEngine e;
        prepare(e, N, 48000.0, p);
        // The first block after prepare starts at the targets: exact at once.
        EXPECT_TRUE(exactlyDelayed(run(e, x, {97}), x, N));
    }
}

// The switch to bypass comes after 4N samples, when the delay line and the overlapping frames are
// full. The second stage then measures the speed of the glide, and the third its end.
TEST(ChannelEngine, BypassGlidesWithTheSmoothingTimeThenIsExact)
{
    const int N = 2048;
    const double sr = 48000.0;
    ChannelEngine e;
    prepare(e, N, sr);
    const auto x = noise(static_cast<size_t>(sr)); // one second
    std::vector<float> y(x.size());
    const size_t switchAt = 4 * static_cast<size_t>(N);
    e.processMono(x.data(), y.data(), static_cast<int>(switchAt), nullptr);
    EXPECT_EQ(e.mixSmoothed, 1.0f);

    EngineParams p;
    p.bypass = true;
    e.setParams(p);
    // At 48 kHz this is 384 samples. A one-pole glide from 1 towards 0 has exp(-1), about 0.368,
    // of its distance left after one time constant.
    const size_t tau = static_cast<size_t>(0.008 * sr); // 8 ms
    e.processMono(x.data() + switchAt, y.data() + switchAt, static_cast<int>(tau), nullptr);
    EXPECT_NEAR(e.mixSmoothed, std::exp(-1.0), 0.01) << "one time constant of the glide";
    const size_t rest = x.size() - switchAt - tau;
    e.processMono(x.data() + switchAt + tau, y.data() + switchAt + tau, static_cast<int>(rest), nullptr);
    // An exponential only approaches its target, so equality here means the glide has to land on 0
    // itself. That lets the engine deliver the plain dry signal afterwards, as the next check
    // expects from 0.15 s after the switch.
    EXPECT_EQ(e.mixSmoothed, 0.0f);
    EXPECT_TRUE(exactlyDelayed(y, x, N, switchAt + static_cast<size_t>(0.15 * sr)));
    // Nothing is cut, so dry and wet agree and any blend of them is still the delayed input. The
    // check covers the whole run, including the samples while the mix was moving.
    EXPECT_LT(maxDeviationFromDelayed(y, x, N), 1e-6f) << "no step during the glide";
}

TEST(ChannelEngine, MixGlidesAllTheWayBackToWet)
{
    // Leaving bypass must end on the exact wet signal at every rate; a glide
    // that stalls just short of 1 leaks the dry signal forever.
    for (double sr : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(sr);
        const int N = 1024;
        ChannelEngine always, returning;
        prepare(always, N, sr);
        EngineParams bypassed;
        bypassed.bypass = true;
        // This engine is prepared already bypassed, so its mix begins at 0 and the later return to
        // wet is one full glide from 0 to 1.
        prepare(returning, N, sr, bypassed);
        const auto x = noise(static_cast<size_t>(sr / 2));
        std::vector<float> a(x.size()), b(x.size());
        const int head = 4 * N;
        always.processMono(x.data(), a.data(), head, nullptr);
        returning.processMono(x.data(), b.data(), head, nullptr);
        returning.setParams(EngineParams{});
        const int rest = static_cast<int>(x.size()) - head;
        always.processMono(x.data() + head, a.data() + head, rest, nullptr);
        returning.processMono(x.data() + head, b.data() + head, rest, nullptr);
        EXPECT_EQ(returning.mixSmoothed, 1.0f);
        // Only the last tenth of a second is compared. At 22050 Hz that starts at sample 8820,
        // which is 4724 samples or nearly 27 time constants after bypass ended. From there the two
        // engines must agree exactly.
        const size_t settled = x.size() - static_cast<size_t>(sr / 10);
        EXPECT_TRUE(
            std::equal(a.begin() + static_cast<long>(settled), a.end(), b.begin() + static_cast<long>(settled)));
    }
}

TEST(ChannelEngine, BadSamplesBecomeZeroAndLeaveNoNaN)
{
    const int N = 1024;
    const float inf = std::numeric_limits<float>::infinity();
    auto x = noise(static_cast<size_t>(8 * N));
    auto clean = x;
    // The clean copy holds 0 at each of these positions, so the test expects a bad sample to be
    // replaced singly while its neighbours survive. The entries at 1.0e9 and the 9.9e8 used
    // further down bracket the limit: the first is rejected, the second is still passed as audio.
    const struct
    {
        size_t at;
        float value;
    } bad[] = {{1500, std::numeric_limits<float>::quiet_NaN()},
               {1501, inf},
               {2600, -inf},
               {3000, 1.0e9f},
               {3001, -1.0e9f},
               {4100, 3.0e38f},
               {4101, -std::numeric_limits<float>::signaling_NaN()}};
    for (const auto& b : bad)
    {
        x[b.at] = b.value;
        clean[b.at] = 0.0f;
    }
    ChannelEngine e;
    prepare(e, N, 48000.0);
    std::vector<float> y(x.size());
    // The detector input carries bad samples too.
    e.processMono(x.data(), y.data(), static_cast<int>(x.size()), x.data());
    // Finiteness is checked first because std::max(worst, NaN) keeps worst, so the deviation below
    // would not report a NaN by itself.
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_TRUE(std::isfinite(y[i])) << "sample " << i;
    EXPECT_LT(maxDeviationFromDelayed(y, clean, N), 1e-6f);
    for (int k = 0; k < e.numBins; ++k)
        ASSERT_TRUE(std::isfinite(e.magnitudeDb[static_cast<size_t>(k)])) << "bin " << k;

    // Large but legal samples pass unchanged.
    ChannelEngine f;
    prepare(f, N, 48000.0);
    std::vector<float> big(static_cast<size_t>(3 * N), 0.0f), out(big.size());
    // The tolerance scales with the sample, about 990 here, because a float of this size has far
    // coarser steps than one near 1.
    big[100] = 9.9e8f;
    f.processMono(big.data(), out.data(), static_cast<int>(big.size()), nullptr);
    EXPECT_NEAR(out[100 + static_cast<size_t>(N)], 9.9e8f, 9.9e8f * 1e-6f);
}

TEST(ChannelEngine, FocusWeightsFallOverTheEdges)
{
    // Weight of the focus range at frequency f, read from the prepared bins
    // by interpolating in log frequency between the two bins around f.
    const auto weightAt = [](const ChannelEngine& e, double f)
    {
        // At N = 4096 and 48 kHz a bin is 11.72 Hz wide. For 890.9 Hz, k is 76 and t about 0.02,
        // so nearly all the weight comes from bin 76. The frequency must lie at or above bin 1,
        // since bin 0 would put a zero into the logarithm.
        const double binHz = e.sampleRate / e.fftSize;
        const int k = static_cast<int>(std::floor(f / binHz));
        const double f0 = k * binHz, f1 = (k + 1) * binHz;
        const double t = std::log2(f / f0) / std::log2(f1 / f0);
        return (1.0 - t) * e.focusWeights[static_cast<size_t>(k)] + t * e.focusWeights[static_cast<size_t>(k + 1)];
    };
    const auto focused = [](float low, float high, double sr = 48000.0)
    {
        ChannelEngine e;
        EngineParams p;
        p.focusLowHz = low;
        p.focusHighHz = high;
        prepare(e, 4096, sr, p);
        std::vector<float> x(512, 0.0f);
        // 512 samples are one hop at this size, so exactly one frame runs. The focus weights are
        // worked out while processing, not by setParams, so they could not be read without this
        // call.
        e.processMono(x.data(), x.data(), 512, nullptr);
        return e;
    };

    {
        SCOPED_TRACE("low edge at 1000 Hz");
        const auto e = focused(1000.0f, 0.0f);
        ASSERT_TRUE(e.focusActive);
        EXPECT_NEAR(weightAt(e, 1000.0 * std::pow(2.0, -1.0 / 6.0)), 0.5, 0.01); // about 891 Hz
        const double binHz = e.sampleRate / e.fftSize;
        // The slope is a third of an octave wide and lies wholly outside the focus range: 0 up to
        // about 794 Hz and 1 from 1000 Hz on. Between those only the rise is checked, with the
        // halfway point covered above by the 0.5 at a sixth of an octave.
        for (int k = 0; k < e.numBins; ++k)
        {
            const double f = k * binHz;
            const float w = e.focusWeights[static_cast<size_t>(k)];
            if (f <= 1000.0 * std::pow(2.0, -1.0 / 3.0)) // about 794 Hz
            {
                ASSERT_EQ(w, 0.0f) << f;
            }
            if (f >= 1000.0)
            {
                ASSERT_EQ(w, 1.0f) << f;
            }
            if (k > 0)
            {
                ASSERT_GE(w, e.focusWeights[static_cast<size_t>(k - 1)]) << f;
            }
        }
    }
    {
        SCOPED_TRACE("high edge at 4000 Hz");
        const auto e = focused(0.0f, 4000.0f);
        ASSERT_TRUE(e.focusActive);
        EXPECT_NEAR(weightAt(e, 4000.0 * std::pow(2.0, 1.0 / 6.0)), 0.5, 0.01);
        const double binHz = e.sampleRate / e.fftSize;
        for (int k = 0; k < e.numBins; ++k)
        {
            const double f = k * binHz;
            const float w = e.focusWeights[static_cast<size_t>(k)];
            if (f <= 4000.0)
            {
                ASSERT_EQ(w, 1.0f) << f;
            }
            if (f >= 4000.0 * std::pow(2.0, 1.0 / 3.0))
            {
                ASSERT_EQ(w, 0.0f) << f;
            }
        }
    }
    {
        SCOPED_TRACE("both edges");
        const auto e = focused(200.0f, 8000.0f);
        EXPECT_NEAR(weightAt(e, 200.0 * std::pow(2.0, -1.0 / 6.0)), 0.5, 0.01);
        EXPECT_NEAR(weightAt(e, 8000.0 * std::pow(2.0, 1.0 / 6.0)), 0.5, 0.01);
        EXPECT_NEAR(weightAt(e, 1000.0), 1.0, 1e-6);
    }
    // An edge at or below 0, or NaN, means no limit on that side. A high edge at or beyond half
    // the sample rate, 24000 Hz here, limits nothing either, so the focus stays off; at 23999 Hz
    // it switches on.
    struct
    {
        const char* what;
        float low, high;
        bool active;
    } const switches[] = {
        {"0 to 0 Hz", 0.0f, 0.0f, false},
        {"0 Hz to half the sample rate", 0.0f, 24000.0f, false},
        {"0 Hz to beyond half the sample rate", 0.0f, 30000.0f, false},
        {"0 Hz to just below half the sample rate", 0.0f, 23999.0f, true},
        {"negative edges read as none", -50.0f, -1.0f, false},
        {"NaN edges read as none", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
         false},
        {"a low edge only", 20.0f, 0.0f, true},
    };
    for (const auto& s : switches)
    {
        SCOPED_TRACE(s.what);
        const auto e = focused(s.low, s.high);
        EXPECT_EQ(e.focusActive, s.active);
        for (int k = 0; k < e.numBins; ++k)
            ASSERT_TRUE(std::isfinite(e.focusWeights[static_cast<size_t>(k)]));
    }
}

// Each call passes 256 samples, one hop at this size, so each runs one frame. That one frame must
// be enough to pick up a changed edge, in both directions.
TEST(ChannelEngine, FocusFollowsAParameterChange)
{
    ChannelEngine e;
    prepare(e, 2048, 48000.0);
    std::vector<float> x(2048, 0.0f);
    e.processMono(x.data(), x.data(), 256, nullptr);
    EXPECT_FALSE(e.focusActive);
    EngineParams p;
    p.focusLowHz = 500.0f;
    e.setParams(p);
    e.processMono(x.data(), x.data(), 256, nullptr);
    EXPECT_TRUE(e.focusActive);
    EXPECT_EQ(e.focusLowCached, 500.0f);
    // Bin 1 is at 23.4 Hz, far below 397 Hz, where the slope under a 500 Hz edge reaches 0. The
    // zero shows that the weights were recalculated and not just the flag set.
    EXPECT_EQ(e.focusWeights[1], 0.0f);
    p.focusLowHz = 0.0f;
    e.setParams(p);
    e.processMono(x.data(), x.data(), 256, nullptr);
    EXPECT_FALSE(e.focusActive);
}

// Everything a test needs later is copied out, because a frame's pointers lead into the engine's
// own buffers and the next gain frame overwrites them. The two flags start true and only ever turn
// false, so one bad frame is remembered to the end. engine must be set before the first callback.
struct TapLog
{
    std::vector<std::int64_t> indices;
    std::vector<std::vector<float>> magnitudes;
    bool gainsZero = true;
    bool fieldsOk = true;
    const ChannelEngine* engine = nullptr;
};

void recordTap(const darv::AnalysisFrame& f, void* context)
{
    auto& log = *static_cast<TapLog*>(context);
    log.indices.push_back(f.frameIndex);
    log.magnitudes.emplace_back(f.magnitudeDb, f.magnitudeDb + f.numBins);
    for (int k = 0; k < f.numBins; ++k)
        log.gainsZero = log.gainsZero && f.gainDb[k] == 0.0f;
    // The pointers are compared, not the contents: the frame must lend the engine's own buffers.
    // The gate reads 1 because framingConfig turns the spectral envelope off.
    log.fieldsOk = log.fieldsOk && f.numBins == log.engine->numBins && f.sampleRate == log.engine->sampleRate &&
                   f.magnitudeDb == log.engine->magnitudeDb.data() && f.peakCount == log.engine->peakCount &&
                   f.peaks == log.engine->peaks.data() && f.envelopeGate == 1.0f;
}

TEST(ChannelEngine, TapSeesEveryFrameAndMagnitudesOnGainFramesOnly)
{
    const int N = 2048;
    const double sr = 48000.0;
    ChannelEngine e;
    // Depth 0: the sine is detected, but nothing is cut.
    EngineParams p;
    p.depth = 0.0f;
    prepare(e, N, sr, p);
    TapLog log;
    log.engine = &e;
    e.tapCallback = &recordTap;
    e.tapContext = &log;

    // A full-scale sine centred on bin 100 reads windowGainDb there.
    const int k0 = 100;
    std::vector<float> x(static_cast<size_t>(12 * N));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(2.0 * pi * k0 * static_cast<double>(i) / N));
    const auto y = run(e, x, {1000});
    (void)y;

    // 12N samples at a hop of 256 make 96 frames, numbered from 0 without gaps. Blocks of 1000 do
    // not line up with the hop, so the count must not depend on how many calls were made.
    const size_t frames = x.size() / static_cast<size_t>(e.hop);
    ASSERT_EQ(log.indices.size(), frames);
    for (size_t i = 0; i < frames; ++i)
        ASSERT_EQ(log.indices[i], static_cast<std::int64_t>(i));
    EXPECT_TRUE(log.fieldsOk);
    EXPECT_TRUE(log.gainsZero);

    // Once the ring is full of the sine, its bin reads the window gain.
    EXPECT_NEAR(log.magnitudes.back()[k0], e.windowGainDb, 0.01f);
    EXPECT_LT(log.magnitudes.back()[k0 + 10], e.windowGainDb - 40.0f);

    // Frames between gain frames repeat the last gain frame's magnitudes.
    ChannelEngine g;
    prepare(g, N, sr);
    TapLog noiseLog;
    noiseLog.engine = &g;
    g.tapCallback = &recordTap;
    g.tapContext = &noiseLog;
    run(g, noise(static_cast<size_t>(6 * N)), {512});
    // With a gain frame every second hop, frames 0, 2, 4 and so on measure a new spectrum, and the
    // odd ones repeat it. Noise makes successive spectra differ, which the steady sine above might
    // not.
    for (size_t i = 1; i < noiseLog.magnitudes.size(); ++i)
    {
        SCOPED_TRACE(i);
        if (i % 2 == 1)
            EXPECT_EQ(noiseLog.magnitudes[i], noiseLog.magnitudes[i - 1]);
        else
            EXPECT_NE(noiseLog.magnitudes[i], noiseLog.magnitudes[i - 1]);
    }
}

TEST(ChannelEngine, ResetReturnsToThePreparedState)
{
    const int N = 1024;
    const auto x = noise(static_cast<size_t>(6 * N), 11);
    EngineParams p;
    p.mix = 0.5f;
    ChannelEngine fresh, reused;
    prepare(fresh, N, 44100.0, p);
    prepare(reused, N, 44100.0, p);
    // 3N + 77 samples end 77 samples into a hop, since 3N is a whole number of hops. The reset
    // therefore has to clear a half-filled hop as well as the frame counter, the stored input and
    // the overlap tail.
    run(reused, noise(static_cast<size_t>(3 * N + 77), 12), {100});
    reused.reset();
    EXPECT_EQ(reused.hopCounter, 0);
    EXPECT_EQ(reused.hopFill, 0);
    const auto a = run(fresh, x, {256});
    const auto b = run(reused, x, {256});
    ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
    // The output is still waiting for its first delayed input here, so any sound would be left
    // over from the noise played before the reset.
    for (int i = 0; i < N; ++i)
        ASSERT_LT(std::abs(b[static_cast<size_t>(i)]), 1e-6f) << "the first N samples after a reset are silent";
}

TEST(ChannelEngine, UnusableSetupsStaySilentInsteadOfCrashing)
{
    // The output starts at 1, so the zeros checked below have to be written by the engine;
    // returning early without touching the buffer would fail.
    std::vector<float> x = noise(700), y(700, 1.0f);
    {
        SCOPED_TRACE("never prepared");
        ChannelEngine e;
        e.processMono(x.data(), y.data(), 700, nullptr);
        // The single steps are called directly as well, because code that drives the engine by
        // hand can reach them without processMono. On an unprepared engine they must return
        // without touching missing buffers.
        e.push(x.data(), y.data(), 10, nullptr);
        e.analyse();
        e.synthesise();
        for (const float v : y)
            ASSERT_EQ(v, 0.0f);
    }
    const struct
    {
        const char* what;
        // The hop is the size divided by the overlap. An overlap of 0 would divide by zero, and 4
        // / 8 rounds down to a hop of 0, with which a frame could never fill.
        int fftSize, overlap;
    } bad[] = {{"size not a power of two", 1000, 8}, {"no overlap", 2048, 0}, {"hop below one sample", 4, 8}};
    for (const auto& b : bad)
    {
        SCOPED_TRACE(b.what);
        ChannelEngine e;
        EngineConfig c;
        c.fftSize = b.fftSize;
        c.overlap = b.overlap;
        e.prepare(48000.0, c);
        std::fill(y.begin(), y.end(), 1.0f);
        e.processMono(x.data(), y.data(), 700, nullptr);
        for (const float v : y)
            ASSERT_EQ(v, 0.0f);
    }
}

TEST(ChannelEngine, BadSampleRateKeepsTheLastGoodOne)
{
    ChannelEngine e;
    EngineConfig c = framingConfig();
    // With no earlier good rate to keep, a new engine falls back on its initial 48000 Hz.
    e.prepare(std::numeric_limits<double>::quiet_NaN(), c);
    EXPECT_EQ(e.sampleRate, 48000.0);
    e.prepare(44100.0, c);
    for (const double bad : {0.0, -48000.0, std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bad);
        e.prepare(bad, c);
        EXPECT_EQ(e.sampleRate, 44100.0);
        EXPECT_TRUE(std::isfinite(e.smoothingCoeff));
        EXPECT_GT(e.smoothingCoeff, 0.0f);
    }
    // The last prepare call had an infinite rate, yet the engine must still work, here with the
    // default FFT size of 2048 that c was left at.
    const auto x = noise(4096);
    EXPECT_LT(maxDeviationFromDelayed(run(e, x), x, 2048), 1e-6f);
}

#if defined(__SSE__)
TEST(ChannelEngine, ProcessMonoRestoresTheFloatingPointControlState)
{
    ChannelEngine e;
    prepare(e, 1024, 48000.0);
    // The value is below the smallest normal float, about 1.18e-38. The register compared around
    // the call holds the rounding and denormal modes and the sticky exception flags too, so the
    // caller must get all of it back.
    std::vector<float> x(600, 1.0e-41f); // denormal input
    const unsigned int before = _mm_getcsr();
    e.processMono(x.data(), x.data(), 600, nullptr);
    EXPECT_EQ(_mm_getcsr(), before);
    for (const float v : x)
        ASSERT_TRUE(std::isfinite(v));
}
#endif

TEST(FastLog, WithinItsStatedErrorOfTenLog10)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    double worst = 0.0;
    for (int e = -126; e <= 127; ++e)
        for (int i = 0; i < 400; ++i)
        {
            // The exponents cover all normal floats. For each one, the first two values are the
            // ends of the range, the exact power of two and the last float before the next; the
            // other 398 are random.
            const float p = std::ldexp(i == 0 ? 1.0f : (i == 1 ? std::nextafter(2.0f, 1.0f) : mantissa(rng)), e);
            // Rounding can make the distribution return 2.0 itself, which overflows to infinity at
            // exponent 127. Such a value has no finite logarithm to compare with.
            if (!std::isnormal(p))
                continue;
            const double exact = 10.0 * std::log10(static_cast<double>(p));
            const double err = std::abs(darv::fastPowerToDb(p) - exact);
            // The error is divided by its allowance, a fixed part plus one that grows with the
            // result, so a worst case of 1 is just within bounds. Near -379 dB the allowance is
            // about 9.6e-5 dB.
            worst = std::max(worst, err / (2e-5 + 2e-7 * std::abs(exact)));
        }
    EXPECT_LE(worst, 1.0);
    EXPECT_EQ(darv::fastPowerToDb(1.0f), 0.0f);
    EXPECT_NEAR(darv::fastPowerToDb(1.0e-10f), -100.0f, 1e-4f);
    EXPECT_NEAR(darv::fastPowerToDb(std::sqrt(2.0f)), 1.50515f, 2e-5f);
}
} // namespace

namespace
{
TEST(FastLog, SpectrumConversionGivesTheBitsOfTheScalarFunction)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> expo(-60.0f, 60.0f);
    std::uniform_real_distribution<float> sign(-1.0f, 1.0f);
    // 1027 is 4 * 256 + 3, so three values are left over after the groups of four and have to give
    // the same bits as the rest.
    const int n = 1027; // not a multiple of four
    std::vector<float> re(n), im(n), out(n);
    for (int k = 0; k < n; ++k)
    {
        re[k] = std::copysign(std::pow(10.0f, expo(rng) / 10.0f), sign(rng));
        im[k] = (k % 7 == 0) ? 0.0f : std::copysign(std::pow(10.0f, expo(rng) / 10.0f), sign(rng));
    }
    re[3] = im[3] = 0.0f; // exactly the floor
    darv::magnitudesToDb(re.data(), im.data(), out.data(), n);
    for (int k = 0; k < n; ++k)
    {
        // The sum has to be built in this order, both squares and then the floor, because float
        // addition rounds differently in another order and the comparison is bit for bit. Where
        // both parts are 0, only the floor remains, which reads about -100 dB.
        const float expected = darv::fastPowerToDb(re[k] * re[k] + im[k] * im[k] + 1.0e-10f);
        ASSERT_EQ(std::memcmp(&out[k], &expected, sizeof(float)), 0)
            << "bin " << k << ": " << out[k] << " vs " << expected;
    }
}
} // namespace

namespace
{
// The engine group drives the steps itself: chunks that end at or before a
// hop boundary, then analyse, computeGains and synthesise. That must be the
// same engine as processMono.
TEST(ChannelEngine, SteppingByHandMatchesProcessMono)
{
    const int N = 4096;
    const auto x = noise(30000, 21);
    EngineParams p;
    p.mix = 0.8f;
    p.delta = true;
    ChannelEngine byHand, mono;
    prepare(byHand, N, 48000.0, p);
    prepare(mono, N, 48000.0, p);
    const auto expected = run(mono, x, {30000});

    std::vector<float> y(x.size());
    size_t pos = 0;
    int frames = 0;
    while (pos < x.size())
    {
        // A chunk never passes the hop boundary, because the frame has to be processed before the
        // next sample goes in. With a hop of 512 the chunks alternate between 300 and 212.
        const int n = static_cast<int>(
            std::min<size_t>({x.size() - pos, static_cast<size_t>(byHand.hop - byHand.hopFill), size_t{300}}));
        // The input is passed again as the detector signal, whereas run gives processMono a null
        // there. Equal output shows that null means the engine listens to its own input.
        byHand.push(x.data() + pos, y.data() + pos, n, x.data() + pos);
        pos += static_cast<size_t>(n);
        if (byHand.hopFill == byHand.hop)
        {
            // The order matters: analyse fills the magnitudes that computeGains reads, and
            // synthesise applies the gains that computeGains leaves. 30000 samples give 58 such
            // frames, with 304 samples still waiting in an unfinished hop.
            byHand.analyse();
            byHand.computeGains(byHand.magnitudeDb.data());
            byHand.synthesise();
            ++frames;
        }
    }
    EXPECT_EQ(frames, static_cast<int>(x.size()) / byHand.hop);
    EXPECT_EQ(byHand.hopCounter, frames);
    ASSERT_EQ(0, std::memcmp(y.data(), expected.data(), y.size() * sizeof(float)));
}
} // namespace

namespace
{
// ---- With a cut in place ----
//
// Detection needs many frames to cut anything, and then cuts only a little,
// so these tests put a gain curve of their own where synthesis reads it: the
// gain shaper is not ready after prepare, so synthesis applies its smoothed
// gains, and stepping the engine by hand without computeGains leaves them as
// the test set them.

constexpr float halfAmplitudeDb = -6.0205999f; // 20 log10(0.5)

// The phase is worked out from the index in double precision, so no error builds up along the
// signal. A frequency of 100 * 48000 / 2048 falls exactly on bin 100 of a 2048-point transform.
std::vector<float> sine(size_t n, double hz, double amplitude, double sampleRate = 48000.0)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * hz * static_cast<double>(i) / sampleRate));
    return x;
}

// Call this after prepare, which sets the number of bins. The cut then holds for every later frame
// as long as computeGains is not called.
void setCut(ChannelEngine& e, float db)
{
    std::fill(e.gainShaper.smoothedDb.begin(), e.gainShaper.smoothedDb.end(), db);
}

// One sample per push; afterSample(i) runs once sample i is out, when the
// smoothed mix and delta hold the values that produced it.
template<class AfterSample>
std::vector<float> runWithoutDetection(ChannelEngine& e, const std::vector<float>& x, AfterSample afterSample)
{
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Single samples let the callback see the mix and delta weights behind each output sample.
        // It runs before the frame is processed, so parameters it sets are already in place for
        // that frame.
        e.push(&x[i], &y[i], 1, nullptr);
        afterSample(i);
        if (e.hopFill == e.hop)
        {
            e.analyse();
            e.synthesise();
        }
    }
    return y;
}

std::vector<float> runWithoutDetection(ChannelEngine& e, const std::vector<float>& x)
{
    return runWithoutDetection(e, x, [](size_t) {});
}

// What the output must be for given dry and wet samples and mix and delta
// weights.
float mixedOutput(float dry, float wet, float mix, float delta)
{
    // The ends are separate cases because dry + (wet - dry) * 1 can round to something other than
    // wet. For dry 0.8, wet 0.4 and both weights 0.5, the mix gives 0.6, and moving halfway to the
    // difference of 0.4 gives 0.5.
    const float mixed = mix == 1.0f ? wet : (mix == 0.0f ? dry : dry + (wet - dry) * mix);
    if (delta == 1.0f)
        return dry - wet;
    return delta > 0.0f ? mixed + ((dry - wet) - mixed) * delta : mixed;
}

TEST(ChannelEngineWithACut, MixAndDeltaWeighTheDryAndTheCutSignal)
{
    const int N = 2048;
    // 1 kHz lies well inside the analysed bins, so a cut of 6 dB on all of
    // them halves it: wet = dry / 2 once the frames are full of it.
    const auto x = sine(static_cast<size_t>(10 * N), 1000.0, 0.5);
    ChannelEngine wetOnly;
    prepare(wetOnly, N, 48000.0);
    setCut(wetOnly, halfAmplitudeDb);
    const auto wet = runWithoutDetection(wetOnly, x);
    // The first N samples are silence, and the next N come from frames that still contain zeros
    // from before the start. From 2N on, every overlapping frame holds only the sine.
    for (size_t i = 2 * static_cast<size_t>(N); i < x.size(); ++i)
        ASSERT_NEAR(wet[i], 0.5f * delayed(x, i, N), 1e-3f) << "sample " << i;

    // With wet at half of dry, a mix m leaves 1 - m / 2 of the dry signal: 0.25 gives 0.875. Delta
    // gives 1 - 0.5 whatever the mix is, since it replaces the mixed signal, and bypass overrides
    // both.
    struct
    {
        const char* what;
        float mix;
        bool delta, bypass;
        float ofDry; // the output as a multiple of the delayed input
    } const cases[] = {
        {"mix 0.25", 0.25f, false, false, 0.875f},
        {"mix 0.5", 0.5f, false, false, 0.75f},
        {"mix 0.75", 0.75f, false, false, 0.625f},
        {"delta", 1.0f, true, false, 0.5f},
        {"delta with mix 0.5", 0.5f, true, false, 0.5f},
        {"delta with mix 0", 0.0f, true, false, 0.5f},
        {"bypass with delta and mix 0.5", 0.5f, true, true, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineParams p;
        p.mix = c.mix;
        p.delta = c.delta;
        p.bypass = c.bypass;
        ChannelEngine e;
        prepare(e, N, 48000.0, p);
        setCut(e, halfAmplitudeDb);
        const auto y = runWithoutDetection(e, x);
        const float mix = c.bypass ? 0.0f : c.mix;
        const float delta = (c.delta && !c.bypass) ? 1.0f : 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const float dry = delayed(x, i, N);
            // The tight check uses the wet signal measured above, so it covers the start-up
            // samples too and isolates the mixing arithmetic. The wider one below compares with
            // the ideal halving, where leakage at the spectrum's edges also counts.
            ASSERT_NEAR(y[i], mixedOutput(dry, wet[i], mix, delta), 1e-6f) << "sample " << i;
            if (i >= 2 * static_cast<size_t>(N))
            {
                ASSERT_NEAR(y[i], c.ofDry * dry, 1e-3f) << "sample " << i;
            }
        }
    }
}

TEST(ChannelEngineWithACut, GlidingMixAndDeltaBlendTheirOutputs)
{
    const int N = 1024;
    const auto x = noise(static_cast<size_t>(20 * N), 31);
    ChannelEngine wetOnly;
    prepare(wetOnly, N, 48000.0);
    setCut(wetOnly, -12.0f);
    const auto wet = runWithoutDetection(wetOnly, x);

    // at is the first sample produced under the new settings. Steps must be in ascending order,
    // because the callback only ever waits for the next one.
    struct Step
    {
        size_t at;
        float mix;
        bool delta, bypass;
    };
    // The steps are 4096 samples apart, nearly 11 time constants, so each glide has almost
    // finished before the next begins. The third step bypasses, which sends mix and delta to 0
    // together, and the fourth brings both back up.
    const Step steps[] = {{0, 0.3f, false, false},
                          {4 * static_cast<size_t>(N), 0.8f, true, false},
                          {8 * static_cast<size_t>(N), 0.8f, false, true},
                          {12 * static_cast<size_t>(N), 0.1f, true, false}};
    EngineParams p;
    p.mix = steps[0].mix;
    ChannelEngine e;
    prepare(e, N, 48000.0, p);
    setCut(e, -12.0f);
    std::vector<float> mixUsed(x.size()), deltaUsed(x.size());
    size_t next = 1;
    const auto y = runWithoutDetection(e, x,
                                       [&](size_t i)
                                       {
                                           // The weights are stored before any new parameters are
                                           // set, so they are the ones that produced sample i.
                                           // Comparing i + 1 with the step makes the new settings
                                           // count from the sample after it.
                                           mixUsed[i] = e.mixSmoothed;
                                           deltaUsed[i] = e.deltaSmoothed;
                                           if (next < std::size(steps) && i + 1 == steps[next].at)
                                           {
                                               p.mix = steps[next].mix;
                                               p.delta = steps[next].delta;
                                               p.bypass = steps[next].bypass;
                                               e.setParams(p);
                                               ++next;
                                           }
                                       });
    int gliding = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR(y[i], mixedOutput(delayed(x, i, N), wet[i], mixUsed[i], deltaUsed[i]), 2e-6f) << "sample " << i;
        // This guards the test itself: if the weights jumped at once, the comparison above would
        // still pass without ever having checked a blend.
        gliding += (deltaUsed[i] > 0.0f && deltaUsed[i] < 1.0f && mixUsed[i] > 0.0f && mixUsed[i] < 1.0f) ? 1 : 0;
    }
    EXPECT_GT(gliding, 1000) << "both weights glide together for a while after each step";
    EXPECT_EQ(deltaUsed.back(), 1.0f);
    // Delta must arrive at exactly 1, while a mix target between the ends is allowed a small
    // remainder, as float steps become too small to close the last gap.
    EXPECT_NEAR(mixUsed.back(), 0.1f, 1e-5f);
}

// What the tap saw of the gains of each frame.
struct GainTap
{
    const float* pointer = nullptr;
    std::vector<float> values;
};

// Each frame replaces the last, so the tap has to be read right after the synthesise call it
// belongs to. The pointer is kept only to tell which buffer the engine reported; the values are a
// copy.
void recordGains(const darv::AnalysisFrame& f, void* context)
{
    auto& tap = *static_cast<GainTap*>(context);
    tap.pointer = f.gainDb;
    tap.values.assign(f.gainDb, f.gainDb + f.numBins);
}

TEST(ChannelEngineWithACut, SynthesisScalesOnlyTheAnalysedBinsByTheGainsItReports)
{
    const int N = 2048;
    const double sr = 48000.0;
    // A gain curve per frame, on every bin including those outside the
    // analysed range: a cut repeated (cached linear gain), a varying curve
    // after it, gains just above and below the -0.0001 dB floor, a deep cut.
    using Curve = float (*)(int k);
    const Curve curves[] = {
        [](int) { return -6.0f; },
        [](int) { return -6.0f; },
        [](int k) { return -0.5f * static_cast<float>(k % 13); },
        [](int) { return -0.00005f; },
        [](int) { return -0.0002f; },
        [](int k) { return k % 2 == 0 ? -30.0f : -3.0f; },
    };
    struct
    {
        const char* what;
        float focusLowHz, focusHighHz;
        bool shaperReady; // the finalized output, not the smoothed gains, is the source
    } const cases[] = {
        {"no focus", 0.0f, 0.0f, false},
        {"no focus, finalized gains", 0.0f, 0.0f, true},
        {"focus 1 to 4 kHz", 1000.0f, 4000.0f, false},
        {"focus above 300 Hz, finalized gains", 300.0f, 0.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineParams p;
        p.focusLowHz = c.focusLowHz;
        p.focusHighHz = c.focusHighHz;
        ChannelEngine e;
        prepare(e, N, sr, p);
        GainTap tap;
        e.tapCallback = &recordGains;
        e.tapContext = &tap;
        // Bins are 23.44 Hz wide here, so the analysed range runs from about 47 Hz to 18000 Hz.
        // Fixing both ends makes sure that there are bins outside it on either side to check.
        const int lo = e.peakDetector.binLo, hi = e.peakDetector.binHi;
        ASSERT_EQ(lo, 2);
        ASSERT_EQ(hi, 768);
        e.gainShaper.ready = c.shaperReady;
        std::vector<float>& source = c.shaperReady ? e.gainShaper.outputDb : e.gainShaper.smoothedDb;
        // The other buffer holds a cut that must never be applied.
        std::vector<float>& unused = c.shaperReady ? e.gainShaper.smoothedDb : e.gainShaper.outputDb;
        std::fill(unused.begin(), unused.end(), -50.0f);

        const auto x = noise(static_cast<size_t>(4 * N), 41);
        std::vector<float> y(static_cast<size_t>(e.hop));
        size_t pos = 0;
        int frame = 0;
        int partlyWeighted = 0, weightedOut = 0;
        for (const Curve curve : curves)
        {
            SCOPED_TRACE(frame);
            e.push(x.data() + pos, y.data(), e.hop, nullptr);
            pos += static_cast<size_t>(e.hop);
            e.analyse();
            // Synthesis scales the spectrum in place, so it is copied between analyse and
            // synthesise to have something to compare with.
            const std::vector<float> re = e.spectrumRe, im = e.spectrumIm;
            for (int k = 0; k < e.numBins; ++k)
                source[static_cast<size_t>(k)] = curve(k);
            e.synthesise();

            ASSERT_EQ(e.focusActive, c.focusLowHz > 0.0f || c.focusHighHz > 0.0f);
            EXPECT_EQ(tap.pointer, e.focusActive ? e.focusedGains.data() : source.data());
            for (int k = 0; k < e.numBins; ++k)
            {
                const auto b = static_cast<size_t>(k);
                if (k < lo || k > hi)
                {
                    ASSERT_EQ(e.spectrumRe[b], re[b]) << "bin " << k << " lies outside the analysed range";
                    ASSERT_EQ(e.spectrumIm[b], im[b]) << "bin " << k << " lies outside the analysed range";
                    continue;
                }
                const float w = e.focusWeights[b];
                // The weight multiplies decibels, not the linear gain: a cut of -6 dB at weight
                // 0.5 becomes -3 dB. At weight 0 no cut is left.
                const float g = e.focusActive ? curve(k) * w : curve(k);
                ASSERT_EQ(tap.values[b], g) << "bin " << k;
                partlyWeighted += (w > 0.0f && w < 1.0f) ? 1 : 0;
                weightedOut += w == 0.0f ? 1 : 0;
                if (g > -0.0001f)
                {
                    ASSERT_EQ(e.spectrumRe[b], re[b]) << "bin " << k << " at " << g << " dB is left alone";
                    ASSERT_EQ(e.spectrumIm[b], im[b]) << "bin " << k << " at " << g << " dB is left alone";
                    continue;
                }
                // The tolerance is tight enough to notice the smallest applied cut: -0.0002 dB
                // changes a bin by about 2.3e-5 of its value, more than the 1e-5 allowed.
                const double gain = std::pow(10.0, g / 20.0);
                ASSERT_NEAR(e.spectrumRe[b], re[b] * gain, 1e-5 * std::abs(re[b]) + 1e-12) << "bin " << k;
                ASSERT_NEAR(e.spectrumIm[b], im[b] * gain, 1e-5 * std::abs(im[b]) + 1e-12) << "bin " << k;
            }
            ++frame;
        }
        // The per-bin checks would pass even if the focus never touched a bin, so the counts
        // confirm that both the slopes and the fully excluded region took part.
        if (e.focusActive)
        {
            EXPECT_GT(partlyWeighted, 0) << "the edges of the focus range weigh the gains";
            EXPECT_GT(weightedOut, 0) << "beyond its edges the focus range removes the gains";
        }
    }
}

TEST(ChannelEngine, EnvelopeGateLevelIsTheMeanSquareOfTheUnwindowedFrame)
{
    const int N = 2048;
    const int hop = 256;
    // 4N + one hop samples end on frame 32, a gain frame whose analysis sees
    // the last N samples.
    const size_t length = static_cast<size_t>(4 * N + hop);
    // The run is 8448 samples, or 33 hops, so the last frame is number 32 and sees samples 6400 to
    // 8447. The two bursts sit at the very ends of that span; 64 of 2048 samples at full level
    // average 1/32, or -15.05 dB.
    const size_t windowStart = length - static_cast<size_t>(N);
    struct
    {
        const char* what;
        std::vector<float> x;
        float levelDb;
    } cases[] = {
        {"silence", std::vector<float>(length, 0.0f), -200.0f},
        {"constant 0.5", std::vector<float>(length, 0.5f), -6.0206f},
        {"full-scale sine on a bin", sine(length, 100.0 * 48000.0 / N, 1.0), -3.0103f},
        // A windowed frame would all but lose a burst at either end.
        {"burst in the oldest 64 samples", std::vector<float>(length, 0.0f), -15.0515f},
        {"burst in the newest 64 samples", std::vector<float>(length, 0.0f), -15.0515f},
    };
    std::fill_n(cases[3].x.begin() + static_cast<long>(windowStart), 64, 1.0f);
    std::fill_n(cases[4].x.end() - 64, 64, -1.0f);
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ChannelEngine e;
        // The default configuration is used here instead of framingConfig, because the level is
        // measured only when the envelope and its gate are on.
        EngineConfig config; // with the spectral envelope and its level gate
        config.fftSize = N;
        e.prepare(48000.0, config);
        ASSERT_EQ(e.hop, hop);
        ASSERT_TRUE(e.envelope.active);
        std::vector<float> y(length);
        e.processMono(c.x.data(), y.data(), static_cast<int>(length), nullptr);
        ASSERT_EQ(e.hopCounter, 33);
        EXPECT_NEAR(e.envelope.frameLevelDb, c.levelDb, 1e-3f);

        // Frame 33 is no gain frame and leaves the level alone; frame 34 measures
        // its own last N samples.
        const std::vector<float> loud(static_cast<size_t>(hop), 0.9f);
        std::vector<float> out(static_cast<size_t>(hop));
        e.processMono(loud.data(), out.data(), hop, nullptr);
        EXPECT_NEAR(e.envelope.frameLevelDb, c.levelDb, 1e-3f);
        e.processMono(loud.data(), out.data(), hop, nullptr);
        // Frame 34 sees 1536 samples of the old signal followed by two hops at 0.9. For the
        // constant 0.5 the mean square is (384 + 414.72) / 2048 = 0.39, or -4.09 dB. The 1e-20 is
        // what makes pure silence read -200 dB.
        double sum = 0.0;
        for (size_t i = length + 2 * static_cast<size_t>(hop) - static_cast<size_t>(N); i < length; ++i)
            sum += static_cast<double>(c.x[i]) * c.x[i];
        sum += 2.0 * hop * 0.9 * 0.9;
        EXPECT_NEAR(e.envelope.frameLevelDb, 10.0 * std::log10(sum / N + 1e-20), 1e-3);
    }

    // Without the gate, or without the envelope, nothing measures the level.
    struct
    {
        const char* what;
        float gateWidthDb;
        bool envelope;
    } const switches[] = {{"gate width 0", 0.0f, true}, {"envelope off", 10.0f, false}};
    for (const auto& s : switches)
    {
        SCOPED_TRACE(s.what);
        EngineConfig config;
        config.fftSize = N;
        config.envelopeLevelGateWidthDb = s.gateWidthDb;
        config.envelopeEnabled = s.envelope;
        ChannelEngine e;
        e.prepare(48000.0, config);
        // The marker is a level no real frame here could give, so finding it unchanged proves that
        // nothing was written, where a plausible value might have been measured again by chance.
        e.envelope.frameLevelDb = 123.0f;
        std::vector<float> x(length, 0.5f), y(length);
        e.processMono(x.data(), y.data(), static_cast<int>(length), nullptr);
        EXPECT_EQ(e.envelope.frameLevelDb, 123.0f);
    }
}
} // namespace
