/*
 * Checks how detected resonance peaks become per-bin cuts in dB. The fixture prepares a shaper,
 * and compute() writes each frame's instantaneous cut to targetDb, then moves smoothedDb towards
 * it under attack, release and slew limits. finalize() then merges smoothedDb with a second curve
 * into outputDb, and gains() switches to that result until the next compute(). Most tests turn the
 * smoothing stages off so that one frame gives the exact target; the timing tests leave them on
 * and rely on state carried between frames.
 */
#include "engine/GainShaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using darv::DetectedPeak;
using darv::EngineConfig;
using darv::EngineParams;
using darv::GainShaper;

// The usual analysis range: at 23.4375 Hz per bin, 2 to 768 is about 47 Hz to 18 kHz. Tests of the
// range limits pass their own bounds.
constexpr int binLo = 2;
constexpr int binHi = 768;

DetectedPeak peakAt(float fracBin, float prominenceDb, float bandwidthBins = 2.0f, float q = 10.0f)
{
    DetectedPeak p;
    p.bin = static_cast<int>(std::lround(fracBin));
    p.fracBin = fracBin;
    // 48000 / 2048 = 23.4375 Hz per bin, so this must change together with the rate and size in
    // the fixture's prepare().
    p.freqHz = fracBin * 23.4375f;
    p.prominenceDb = prominenceDb;
    p.bandwidthBins = bandwidthBins;
    p.q = q;
    return p;
}

class GainShaperTest : public ::testing::Test
{
  protected:
    // The size of 2048 gives 1025 bins, the length that the weight and curve arrays below must
    // have. The last argument is the hop: 512 samples at 48 kHz is one frame every 10.67 ms.
    void prepare(const EngineConfig& c = EngineConfig{}) { shaper.prepare(2048, 48000.0, c, 512); }
    // Only the instantaneous target, without cross-bin or time smoothing.
    static EngineConfig rawTargets()
    {
        EngineConfig c;
        c.shaperCrossBinSmoothing = false;
        c.shaperSmoothing = false;
        c.shaperSlewLimit = false;
        return c;
    }
    GainShaper shaper;
    EngineParams params;
};

TEST_F(GainShaperTest, PreparedCoefficients)
{
    prepare();
    EXPECT_EQ(shaper.numBins, 1025);
    EXPECT_NEAR(shaper.framePeriodMs, 10.6667, 1e-4);
    // 1 - exp(-period / time constant): with 40 ms this is 1 - exp(-0.2667) = 0.234, and the
    // release below with 220 ms gives 1 - exp(-0.0485) = 0.0473.
    EXPECT_NEAR(shaper.attackCoeff, 0.234, 1e-3);
    EXPECT_NEAR(shaper.releaseCoeff, 0.0473, 1e-4);
    // 300 dB per second over a 10.67 ms frame is 3.2 dB.
    EXPECT_NEAR(shaper.slewStep, 3.2f, 1e-5f);
    EXPECT_FALSE(shaper.ready);
}

// The expected weights follow from threshold = 3.5 + 6 x selectivity and knee = 12 - 10 x
// sharpness, both in dB. Within half a knee of the threshold the excess e is softened to (e + knee
// / 2)^2 / (2 x knee); above that it is e itself.
struct KneeCase
{
    float prominence, sharpness, selectivity;
    bool hard;
    float kneeStart;
    float expected;
};

TEST_F(GainShaperTest, KneeWeightOverSharpnessSelectivityAndMode)
{
    // With a knee start s, x = (excess - s) / (6 - s) is clamped to 0..1 and shaped by 3x^2 -
    // 2x^3. For example, prominence 11.5 in HARD has excess 5 and s = 2.5, so x = 0.714 and the
    // weight is 0.8017. With s = 0 the curve stays linear: excess 3.5 gives 3.5 / 6 = 0.5833.
    const KneeCase cases[] = {
        // At the threshold the softened excess is knee / 8 = 0.875 dB: under the 4 dB start.
        {6.5f, 0.5f, 0.5f, false, 4.0f, 0.0f},
        {6.5f, 0.5f, 0.5f, true, 4.0f, 0.0f},
        {10.5f, 0.5f, 0.5f, false, 4.0f, 0.0f},
        {11.5f, 0.5f, 0.5f, false, 4.0f, 0.5f},
        {16.5f, 0.5f, 0.5f, false, 4.0f, 1.0f},
        {40.0f, 0.5f, 0.5f, false, 4.0f, 1.0f},
        // HARD starts 1.5 dB earlier.
        {11.5f, 0.5f, 0.5f, true, 4.0f, 0.801749f},
        {9.0f, 0.5f, 0.5f, true, 4.0f, 0.001232f},
        // Sharpness 1, selectivity 1: knee 2 dB, threshold 9.5 dB.
        {13.5f, 1.0f, 1.0f, false, 4.0f, 0.0f},
        {14.5f, 1.0f, 1.0f, false, 4.0f, 0.5f},
        // Sharpness 0, selectivity 0: knee 12 dB, threshold 3.5 dB, inside the quadratic part.
        {8.5f, 0.0f, 0.0f, false, 4.0f, 0.531232f},
        {3.0f, 0.0f, 0.0f, false, 4.0f, 0.0f},
        // No knee start: linear up to the full excess.
        {10.0f, 0.5f, 0.5f, false, 0.0f, 0.583333f},
        {20.0f, 0.5f, 0.5f, false, 0.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "p " << c.prominence << " sharp " << c.sharpness << " sel " << c.selectivity
                                        << (c.hard ? " HARD" : " SOFT") << " start " << c.kneeStart);
        EngineConfig config;
        config.kneeStartDb = c.kneeStart;
        // The knee start belongs to the config, so it takes effect through prepare(); sharpness,
        // selectivity and mode are read from params on each call.
        prepare(config);
        params.sharpness = c.sharpness;
        params.selectivity = c.selectivity;
        params.hardMode = c.hard;
        EXPECT_NEAR(shaper.kneeWeight(c.prominence, params), c.expected, 1e-5f);
    }
}

TEST_F(GainShaperTest, NotchShapeWithFlatTop)
{
    prepare(rawTargets());
    // Full depth with a fully weighted peak gives exactly -12 dB at the centre, which makes the
    // flanks easy to check as fractions of 12.
    params.depth = 1.0f;
    // Half-width 2 x 2 = 4 bins, flat top 1 bin each side of the centre.
    const DetectedPeak p = peakAt(300.0f, 6.5f + 10.0f);
    // Null weight arrays select the depth-only amount; EnvelopeWeightedReduction covers the other
    // path.
    shaper.compute(&p, 1, params, binLo, binHi, nullptr, nullptr);
    const float* t = shaper.targetDb.data();
    EXPECT_FLOAT_EQ(t[300], -12.0f);
    EXPECT_FLOAT_EQ(t[299], -12.0f);
    EXPECT_FLOAT_EQ(t[301], -12.0f);
    // The flank follows cos^2(u x pi / 2), where u runs from 0 at the edge of the flat top to 1 at
    // the half-width. Two bins out, u = (2 - 1) / 3 and cos^2(30 degrees) = 0.75, so the cut is 9
    // dB; three bins out it is 0.25 x 12 = 3 dB.
    EXPECT_NEAR(t[302], -9.0f, 1e-5f); // u = 1/3
    EXPECT_NEAR(t[298], -9.0f, 1e-5f);
    EXPECT_NEAR(t[303], -3.0f, 1e-5f); // u = 2/3
    EXPECT_EQ(t[304], 0.0f);
    EXPECT_EQ(t[296], 0.0f);
    // Without time smoothing the smoothed gains are the target.
    EXPECT_EQ(shaper.smoothedDb[300], -12.0f);
}

// The peak is 10 dB over the threshold, so its knee weight is 1 and only the amount varies: 12 dB
// x depth^1.2, times 1.5 in HARD. Depth 0.5 gives about -5.22 dB.
TEST_F(GainShaperTest, DepthOnlyAmounts)
{
    struct Case
    {
        float depth;
        bool hard;
        float expected;
    };
    const Case cases[] = {
        {1.0f, false, -12.0f},
        {1.0f, true, -18.0f},
        {0.5f, false, -12.0f * std::pow(0.5f, 1.2f)},
        {0.0f, false, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.depth << (c.hard ? " HARD" : " SOFT"));
        prepare(rawTargets());
        params.depth = c.depth;
        params.hardMode = c.hard;
        const DetectedPeak p = peakAt(300.0f, 6.5f + 10.0f);
        shaper.compute(&p, 1, params, binLo, binHi, nullptr, nullptr);
        EXPECT_NEAR(shaper.targetDb[300], c.expected, 1e-4f);
    }
}

TEST_F(GainShaperTest, SkippedAndWeakPeaksAreNotCut)
{
    prepare(rawTargets());
    params.depth = 1.0f;
    // The first peak would get a full cut if its skip flag were ignored. The second sits exactly
    // on the threshold, where the softened excess of 0.875 dB is below the 4 dB knee start.
    DetectedPeak peaks[2] = {peakAt(100.0f, 30.0f), peakAt(300.0f, 6.5f)};
    peaks[0].skip = 1;
    shaper.compute(peaks, 2, params, binLo, binHi, nullptr, nullptr);
    for (float g : shaper.targetDb)
        ASSERT_EQ(g, 0.0f);
}

TEST_F(GainShaperTest, OverlappingNotchesKeepTheDeepestCut)
{
    prepare(rawTargets());
    params.depth = 1.0f;
    // The second peak's excess of 5 dB gives a knee weight of 0.5, hence half the cut. Three bins
    // apart, each notch reaches into the other.
    const DetectedPeak peaks[2] = {peakAt(300.0f, 16.5f), peakAt(303.0f, 11.5f)}; // -12 and -6 dB
    shaper.compute(peaks, 2, params, binLo, binHi, nullptr, nullptr);
    EXPECT_FLOAT_EQ(shaper.targetDb[300], -12.0f);
    EXPECT_FLOAT_EQ(shaper.targetDb[303], -6.0f); // deeper than the first notch's -3 dB
    // Here the first notch's flank (-9 dB) beats the second's flat top (-6 dB). Summing the
    // notches would give -15 dB.
    EXPECT_NEAR(shaper.targetDb[302], -9.0f, 1e-5f);
}

TEST_F(GainShaperTest, NotchesStayInsideTheRange)
{
    prepare(rawTargets());
    params.depth = 1.0f;
    // A bandwidth of 4 bins doubles the notch of the shape test, so its flat top would cover bin 2
    // as well. Only the lower bound of 3 keeps that bin at zero.
    const DetectedPeak p = peakAt(4.0f, 30.0f, 4.0f);
    shaper.compute(&p, 1, params, 3, binHi, nullptr, nullptr);
    EXPECT_EQ(shaper.targetDb[2], 0.0f);
    EXPECT_EQ(shaper.smoothedDb[2], 0.0f);
    EXPECT_LT(shaper.targetDb[3], -11.0f);
}

// A lone -12 dB bin with -3 dB neighbours keeps -12 dB; the neighbours are
// pulled down from the unsmoothed values, never raised.
TEST_F(GainShaperTest, CrossBinSmoothingOnlyDeepensAndReadsUnsmoothedNeighbours)
{
    // Only prepares the buffers: the target is written by hand and deepenAcrossBins() is called
    // directly, so no peak or time smoothing is involved.
    prepare();
    std::fill(shaper.targetDb.begin(), shaper.targetDb.end(), 0.0f);
    shaper.targetDb[100] = -3.0f;
    shaper.targetDb[101] = -12.0f;
    shaper.targetDb[102] = -3.0f;
    shaper.deepenAcrossBins(binLo, binHi);
    EXPECT_EQ(shaper.targetDb[101], -12.0f);
    // The weights are 1/4, 1/2, 1/4: (0 - 2 x 3 - 12) / 4 = -4.5. At bin 101 the same mean would
    // be -7.5, shallower than the -12 already there, so the old value stays.
    EXPECT_FLOAT_EQ(shaper.targetDb[100], -4.5f);
    EXPECT_FLOAT_EQ(shaper.targetDb[102], -4.5f);
    // -3 / 4 = -0.75; a pass that read its own results would give -4.5 / 4 = -1.125 on one of the
    // two sides.
    EXPECT_FLOAT_EQ(shaper.targetDb[99], -0.75f); // from the unsmoothed -3, not -4.5
    EXPECT_FLOAT_EQ(shaper.targetDb[103], -0.75f);
    EXPECT_EQ(shaper.targetDb[98], 0.0f);
}

TEST_F(GainShaperTest, AttackDeepensFastReleaseRelaxesSlowlyAndSlewLimits)
{
    prepare();
    params.depth = 1.0f;
    const DetectedPeak p = peakAt(300.0f, 16.5f);
    // Deepening follows the attack coefficient.
    shaper.compute(&p, 1, params, binLo, binHi, nullptr, nullptr);
    const float afterAttack = shaper.smoothedDb[300];
    // The first step is 12 x 0.234 = 2.8 dB, just under the 3.2 dB slew limit, so the coefficient
    // alone decides it.
    EXPECT_NEAR(afterAttack, -12.0f * shaper.attackCoeff, 1e-4f);
    for (int i = 0; i < 100; ++i)
        shaper.compute(&p, 1, params, binLo, binHi, nullptr, nullptr);
    EXPECT_NEAR(shaper.smoothedDb[300], -12.0f, 1e-3f);

    // With nothing to cut the gains relax with the release coefficient.
    shaper.compute(nullptr, 0, params, binLo, binHi, nullptr, nullptr);
    const float released = shaper.smoothedDb[300];
    EXPECT_NEAR(released, -12.0f * (1.0f - shaper.releaseCoeff), 1e-3f);
    for (float g : shaper.targetDb)
        ASSERT_EQ(g, 0.0f);

    // A near-instant attack is held to 3.2 dB a frame by the slew limit.
    prepare();
    params.attackScale = 0.01f;
    float previous = 0.0f;
    // Three frames reach -9.6 dB. A fourth would have only 2.4 dB left to the target, so it would
    // no longer show the limit.
    for (int i = 0; i < 3; ++i)
    {
        shaper.compute(&p, 1, params, binLo, binHi, nullptr, nullptr);
        EXPECT_NEAR(previous - shaper.smoothedDb[300], 3.2f, 1e-4f);
        previous = shaper.smoothedDb[300];
    }
    // A near-instant release as well.
    params.releaseScale = 0.01f;
    shaper.compute(nullptr, 0, params, binLo, binHi, nullptr, nullptr);
    EXPECT_NEAR(shaper.smoothedDb[300] - previous, 3.2f, 1e-4f);
}

TEST_F(GainShaperTest, ScaleChangesRecomputeTheCoefficients)
{
    prepare();
    const float attack1 = shaper.attackCoeff;
    const float release1 = shaper.releaseCoeff;
    params.attackScale = 2.0f;
    params.releaseScale = 0.5f;
    // A frame without peaks is enough: the coefficients are refreshed when the scales differ from
    // the cached ones. The scales multiply the time constants, giving 40 x 2 = 80 ms and 220 x 0.5
    // = 110 ms.
    shaper.compute(nullptr, 0, params, binLo, binHi, nullptr, nullptr);
    EXPECT_FLOAT_EQ(shaper.cachedAttackScale, 2.0f);
    EXPECT_NEAR(shaper.attackCoeff, 1.0 - std::exp(-10.6667 / 80.0), 1e-5);
    EXPECT_NEAR(shaper.releaseCoeff, 1.0 - std::exp(-10.6667 / 110.0), 1e-5);
    params.attackScale = 1.0f;
    params.releaseScale = 1.0f;
    shaper.compute(nullptr, 0, params, binLo, binHi, nullptr, nullptr);
    // Exact equality holds because the coefficients are derived afresh from the scales, so no
    // rounding error builds up over changes.
    EXPECT_EQ(shaper.attackCoeff, attack1);
    EXPECT_EQ(shaper.releaseCoeff, release1);
}

TEST_F(GainShaperTest, GainsNeverRiseAboveZeroAndLeaveOutsideBinsAlone)
{
    prepare();
    params.depth = 1.0f;
    // A non-zero start reveals any write outside 200..400, which zeros would hide if those bins
    // were merely relaxed or cleared.
    std::fill(shaper.smoothedDb.begin(), shaper.smoothedDb.end(), -5.0f);
    const DetectedPeak p = peakAt(300.0f, 16.5f);
    // Every seventh frame, starting with the first, has no peaks, so attack and release alternate.
    for (int i = 0; i < 50; ++i)
        shaper.compute(i % 7 == 0 ? nullptr : &p, i % 7 == 0 ? 0 : 1, params, 200, 400, nullptr, nullptr);
    for (int k = 0; k < shaper.numBins; ++k)
    {
        ASSERT_LE(shaper.smoothedDb[static_cast<size_t>(k)], 0.0f) << k;
        if (k < 200 || k > 400)
        {
            ASSERT_EQ(shaper.smoothedDb[static_cast<size_t>(k)], -5.0f) << k;
        }
    }
}

struct WeightedCase
{
    const char* name;
    float sharpness;
    float levelWeight, frequencyWeight;
    float q, prominence;
    bool hard;
    float expected; // reduction at the notch bottom, in dB
};

// With weight arrays the base cut is 4 dB, scaled by the level weight, by 1.5 in HARD and by
// sharpness: 0 at 0, 1 at 0.5, 3.5 at 0.75 and 6 at 1. A frequency weight w below 1 lets sharp,
// prominent peaks keep more of the cut through w + (1 - w) x shape. With w = 0.5 and a shape of
// 0.25 that is 0.625, or -2.5 dB.
TEST_F(GainShaperTest, EnvelopeWeightedReduction)
{
    // Fully weighted prominence (16.5 dB at the default threshold) unless the
    // case needs the prominence for the shape.
    const WeightedCase cases[] = {
        {"flat weights", 0.5f, 1.0f, 1.0f, 10.0f, 16.5f, false, -4.0f},
        {"level weight halves", 0.5f, 0.5f, 1.0f, 10.0f, 16.5f, false, -2.0f},
        {"HARD", 0.5f, 1.0f, 1.0f, 10.0f, 16.5f, true, -6.0f},
        {"sharpness 1 x6", 1.0f, 1.0f, 1.0f, 10.0f, 19.5f, false, -24.0f},
        {"sharpness 0.75 x3.5", 0.75f, 1.0f, 1.0f, 10.0f, 20.0f, false, -14.0f},
        {"sharpness 0 cuts nothing", 0.0f, 1.0f, 1.0f, 10.0f, 16.5f, false, 0.0f},
        {"low frequency, dull peak", 0.5f, 1.0f, 0.0f, 10.0f, 16.5f, false, 0.0f},
        {"low frequency, sharp prominent", 0.5f, 1.0f, 0.0f, 30.0f, 25.0f, false, -4.0f},
        {"low frequency, half and half", 0.5f, 1.0f, 0.0f, 18.0f, 19.0f, false, -1.0f},
        {"partial frequency weight", 0.5f, 1.0f, 0.5f, 18.0f, 19.0f, false, -4.0f * (0.5f + 0.5f * 0.25f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        prepare(rawTargets());
        params.sharpness = c.sharpness;
        params.hardMode = c.hard;
        params.depth = 0.1f; // depth only reaches the cut through the level weight
        std::vector<float> level(1025, c.levelWeight), frequency(1025, c.frequencyWeight);
        const DetectedPeak p = peakAt(300.0f, c.prominence, 2.0f, c.q);
        // Guards the table: with a knee weight below 1, a wrong expected value could no longer be
        // traced to the weights alone.
        ASSERT_NEAR(shaper.kneeWeight(c.prominence, params), 1.0f, 1e-6f);
        shaper.compute(&p, 1, params, binLo, binHi, level.data(), frequency.data());
        EXPECT_NEAR(shaper.targetDb[300], c.expected, 1e-4f);
    }
}

TEST_F(GainShaperTest, FinalizeTakesTheDeeperOfNotchAndCurve)
{
    prepare(rawTargets());
    params.depth = 1.0f;
    const DetectedPeak p = peakAt(300.0f, 16.5f);
    shaper.compute(&p, 1, params, binLo, binHi, nullptr, nullptr);
    EXPECT_FALSE(shaper.ready);
    EXPECT_EQ(shaper.gains(), shaper.smoothedDb.data());

    std::vector<float> zeros(1025, 0.0f);
    shaper.finalize(zeros.data(), binLo, binHi);
    EXPECT_TRUE(shaper.ready);
    // The gains are at most 0 dB, so a flat zero curve can't deepen them and the output equals the
    // smoothed gains.
    EXPECT_EQ(shaper.outputDb, shaper.smoothedDb);
    EXPECT_EQ(shaper.gains(), shaper.outputDb.data());

    std::vector<float> curve(1025, -5.0f);
    shaper.finalize(curve.data(), 100, 700);
    // The deeper value is the smaller one: min(-12, -5) at the notch, and min(0, -5) at bin 500,
    // which has no notch.
    EXPECT_EQ(shaper.outputDb[300], -12.0f);
    EXPECT_EQ(shaper.outputDb[500], -5.0f);
    EXPECT_EQ(shaper.outputDb[50], 0.0f); // outside the range the smoothed gains stand
    EXPECT_EQ(shaper.outputDb[800], 0.0f);

    // The next frame clears readiness until it is finalized again.
    shaper.compute(&p, 1, params, binLo, binHi, nullptr, nullptr);
    EXPECT_FALSE(shaper.ready);
}

TEST_F(GainShaperTest, CopyStateAndReset)
{
    prepare();
    params.depth = 1.0f;
    const DetectedPeak p = peakAt(300.0f, 16.5f);
    for (int i = 0; i < 10; ++i)
        shaper.compute(&p, 1, params, binLo, binHi, nullptr, nullptr);
    std::vector<float> curve(1025, -1.0f);
    shaper.finalize(curve.data(), binLo, binHi);

    GainShaper other;
    other.prepare(2048, 48000.0, EngineConfig{}, 512);
    // Remembers the buffer address to prove below that the copy fills the existing storage rather
    // than replacing it. Both shapers are prepared with the same size.
    const float* storage = other.smoothedDb.data();
    other.copyStateFrom(shaper);
    EXPECT_EQ(other.targetDb, shaper.targetDb);
    EXPECT_EQ(other.smoothedDb, shaper.smoothedDb);
    EXPECT_EQ(other.outputDb, shaper.outputDb);
    EXPECT_TRUE(other.ready);
    EXPECT_EQ(other.smoothedDb.data(), storage);

    shaper.reset();
    EXPECT_FALSE(shaper.ready);
    for (size_t k = 0; k < shaper.smoothedDb.size(); ++k)
    {
        ASSERT_EQ(shaper.smoothedDb[k], 0.0f);
        ASSERT_EQ(shaper.outputDb[k], 0.0f);
        ASSERT_EQ(shaper.targetDb[k], 0.0f);
    }
}
} // namespace
