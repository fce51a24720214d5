#include "engine/SpectralEnvelope.h"

#include "engine/EngineParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using darv::EngineConfig;
using darv::EngineParams;
using darv::SpectralEnvelope;

// Gain frames come every two hops of fftSize / 8 samples.
int gainFramePeriod(int fftSize)
{
    return 2 * fftSize / 8;
}

int bandNearest(const SpectralEnvelope& env, double hz)
{
    int best = 0;
    for (int b = 1; b < env.bandCount(); ++b)
        if (std::fabs(env.bandCentreHz(b) - hz) < std::fabs(env.bandCentreHz(best) - hz))
            best = b;
    return best;
}

TEST(SpectralEnvelope, DerivedValuesAt48k)
{
    struct Case
    {
        int fftSize;
        double binHz;
        int binLo, binHi, bands;
        double firstCentreHz;
        int divider;
        double updateMs;
    };
    const Case cases[] = {
        {1024, 46.875, 9, 384, 161, 46.875, 2, 10.6667},
        {2048, 23.4375, 18, 768, 163, 32.0, 1, 10.6667},
        {4096, 11.71875, 35, 1536, 163, 32.0, 1, 21.3333},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fftSize);
        EngineConfig cfg;
        cfg.fftSize = c.fftSize;
        SpectralEnvelope env;
        env.prepare(c.fftSize, 48000.0, cfg, gainFramePeriod(c.fftSize));
        EXPECT_TRUE(env.active);
        EXPECT_EQ(env.binCount(), c.fftSize / 2 + 1);
        EXPECT_DOUBLE_EQ(env.binWidthHz(), c.binHz);
        EXPECT_EQ(env.binLo, c.binLo);
        EXPECT_EQ(env.binHi, c.binHi);
        EXPECT_EQ(env.bandCount(), c.bands);
        EXPECT_NEAR(env.bandCentreHz(0), c.firstCentreHz, 0.01);
        EXPECT_NEAR(env.bandCentreHz(env.bandCount() - 1), 20067.0, 5.0);
        EXPECT_EQ(env.updateDivider(), c.divider);
        EXPECT_NEAR(env.updatePeriodMs(), c.updateMs, 1e-3);
        EXPECT_FLOAT_EQ(env.currentSharpness(), 0.5f);
        EXPECT_EQ(env.smoothingRadius(), 33);
        EXPECT_EQ(env.widePowerCoefficient(), 1.0f); // the wide power follows the current power
        for (int b = 1; b < env.bandCount(); ++b)
            ASSERT_GT(env.bandCentreHz(b), env.bandCentreHz(b - 1));
        // Every window lies inside the bins that are averaged.
        for (int b = 0; b < env.bandCount(); ++b)
        {
            ASSERT_GE(env.narrowLow(b), 1);
            ASSERT_LE(env.narrowLow(b), env.narrowHigh(b));
            ASSERT_LE(env.narrowHigh(b), env.binCount() - 2);
            ASSERT_LE(env.wideLow(b), env.narrowLow(b));
            ASSERT_GE(env.wideHigh(b), env.narrowHigh(b));
        }
    }
}

TEST(SpectralEnvelope, TimeConstantsAtDefaultScales)
{
    EngineConfig cfg;
    SpectralEnvelope env;
    env.prepare(2048, 48000.0, cfg, gainFramePeriod(2048));
    std::vector<float> mag((size_t)env.binCount(), 20.0f);
    env.process(mag.data(), EngineParams{}, nullptr);
    EXPECT_NEAR(env.attackCoefficient(), 1.0f, 1e-4);
    EXPECT_NEAR(env.releaseCoefficient(), 0.1248f, 1e-4);
    EXPECT_EQ(env.holdUpdates(), 11);
    EXPECT_NEAR(env.powerCoefficient(), 0.0645f, 1e-4);

    // A slower attack slows the power smoothing with it; a longer release
    // lengthens the hold.
    EngineParams slow;
    slow.attackScale = 0.5f;
    slow.releaseScale = 2.0f;
    env.process(mag.data(), slow, nullptr);
    EXPECT_NEAR(env.attackCoefficient(), 1.0 - std::exp(-10.6667 / (std::pow(0.5, 2.4) * 1.0)), 1e-4);
    EXPECT_NEAR(env.releaseCoefficient(), 1.0 - std::exp(-10.6667 / 160.0), 1e-4);
    EXPECT_EQ(env.holdUpdates(), 23); // 22.5 updates, rounded away from zero
    EXPECT_NEAR(env.powerCoefficient(), 1.0 - std::exp(-10.6667 / 80.0), 1e-4);
}

TEST(SpectralEnvelope, WindowsAndRadiusFollowSharpness)
{
    EXPECT_DOUBLE_EQ(SpectralEnvelope::interpolate3(12.0, 0.6189, 0.15, 0.0), 12.0);
    EXPECT_DOUBLE_EQ(SpectralEnvelope::interpolate3(12.0, 0.6189, 0.15, 0.5), 0.6189);
    EXPECT_NEAR(SpectralEnvelope::interpolate3(12.0, 0.6189, 0.15, 1.0), 0.15, 1e-12);
    EXPECT_NEAR(SpectralEnvelope::interpolate3(12.0, 0.6189, 0.15, 0.25), std::sqrt(12.0 * 0.6189), 1e-9);
    EXPECT_DOUBLE_EQ(SpectralEnvelope::interpolate3(12.0, 0.6189, 0.15, -3.0), 12.0);

    EngineConfig cfg;
    SpectralEnvelope env;
    env.prepare(2048, 48000.0, cfg, gainFramePeriod(2048));

    // Windows of fewer than 19.5 bins raise the band's threshold.
    EXPECT_NEAR(env.narrowBoostDb(bandNearest(env, 100.0)), 4.2f, 0.1f);
    // Around 1 kHz the windows are four or five bins wide, as the band
    // centres fall between the bins.
    for (int b = bandNearest(env, 900.0); b <= bandNearest(env, 1100.0); ++b)
    {
        const int size = env.narrowHigh(b) - env.narrowLow(b) + 1;
        EXPECT_NEAR(env.narrowBoostDb(b), (std::sqrt(19.5 / size) - 1.0) * 2.0, 1e-5);
        EXPECT_TRUE(size == 4 || size == 5) << size;
    }
    EXPECT_NEAR(env.narrowBoostDb(bandNearest(env, 947.6)), 2.4f, 0.1f);
    for (int b = bandNearest(env, 10500.0); b < env.bandCount(); ++b)
        EXPECT_EQ(env.narrowBoostDb(b), 0.0f) << env.bandCentreHz(b);

    const int b1k = bandNearest(env, 1000.0);
    const int halfWidthAtHalf = env.narrowHigh(b1k) - env.narrowLow(b1k);
    struct Case
    {
        float sharpness;
        int radius;
    };
    for (const Case c : {Case{0.0f, 40}, Case{1.0f, 6}, Case{0.5f, 33}})
    {
        SCOPED_TRACE(c.sharpness);
        env.setSharpness(c.sharpness);
        EXPECT_EQ(env.smoothingRadius(), c.radius);
    }

    // The process call picks up a changed sharpness before it updates.
    EngineParams sharp;
    sharp.sharpness = 1.0f;
    std::vector<float> mag((size_t)env.binCount(), 20.0f);
    env.process(mag.data(), sharp, nullptr);
    EXPECT_FLOAT_EQ(env.currentSharpness(), 1.0f);
    EXPECT_EQ(env.smoothingRadius(), 6);
    EXPECT_LT(env.narrowHigh(b1k) - env.narrowLow(b1k), halfWidthAtHalf);
}

TEST(SpectralEnvelope, FrequencyWeightOverTheBins)
{
    EngineConfig cfg;
    SpectralEnvelope env;
    env.prepare(2048, 48000.0, cfg, gainFramePeriod(2048));
    const double binHz = env.binWidthHz();

    double lastBelow400 = 0.0, firstFrom3500 = 0.0, lastTo6000 = 0.0, firstFrom18000 = 0.0;
    for (int b = 0; b < env.bandCount(); ++b)
    {
        const double fc = env.bandCentreHz(b);
        if (fc < 400.0)
            lastBelow400 = fc;
        if (fc >= 3500.0 && firstFrom3500 == 0.0)
            firstFrom3500 = fc;
        if (fc <= 6000.0)
            lastTo6000 = fc;
        if (fc >= 18000.0 && firstFrom18000 == 0.0)
            firstFrom18000 = fc;
    }
    for (int k = 0; k < env.binCount(); ++k)
    {
        const double f = k * binHz;
        const float w = env.frequencyWeight[(size_t)k];
        ASSERT_GE(w, 0.0f);
        ASSERT_LE(w, 1.0f);
        if (f < lastBelow400)
        {
            ASSERT_EQ(w, 0.0f) << f;
        }
        if (f >= firstFrom3500 && f <= lastTo6000)
        {
            ASSERT_NEAR(w, 1.0f, 1e-6) << f;
        }
        if (f >= firstFrom18000)
        {
            ASSERT_NEAR(w, 0.7f, 1e-6) << f;
        }
    }
    EXPECT_NEAR(env.frequencyWeight[(size_t)std::lround(10000.0 / binHz)], 0.88f, 0.005f);
}

TEST(SpectralEnvelope, FastPowerAndLogarithm)
{
    for (float db = -370.0f; db <= 370.0f; db += 0.37f)
    {
        const double exact = std::pow(10.0, db / 10.0);
        if (exact < 1e-37 || exact > 1e37)
            continue;
        ASSERT_NEAR(SpectralEnvelope::powerFromDb(db) / exact, 1.0, 1e-4) << db;
    }
    // At or below 2^-126 the result is exactly 0; far above, it saturates.
    EXPECT_EQ(SpectralEnvelope::powerFromDb(-379.3f), 0.0f);
    EXPECT_EQ(SpectralEnvelope::powerFromDb(-1000.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(SpectralEnvelope::powerFromDb(1000.0f)));
    EXPECT_GT(SpectralEnvelope::powerFromDb(1000.0f), 1e37f);

    for (double x = 1e-20; x < 1e30; x *= 1.37)
        ASSERT_NEAR(SpectralEnvelope::dbFromPower((float)x), 10.0 * std::log10((float)x), 2e-4) << x;
    EXPECT_NEAR(SpectralEnvelope::dbFromPower(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(SpectralEnvelope::dbFromPower(1.4142135f), 1.5051499f, 1e-5f);
}

// A flat spectrum with an optional narrow bump, fed to one envelope.
class EnvelopeBump : public ::testing::Test
{
  protected:
    void SetUp() override { prepare(EngineConfig{}); }

    void prepare(const EngineConfig& cfg)
    {
        env.prepare(2048, 48000.0, cfg, gainFramePeriod(2048));
        flat.assign((size_t)env.binCount(), 20.0f);
        bump = flat;
        for (int k = bumpBin - 1; k <= bumpBin + 1; ++k)
            bump[(size_t)k] += 12.0f;
    }

    float reductionAtBump() const { return env.reduction[(size_t)bumpBin]; }
    float deepest() const { return *std::min_element(env.reduction.begin(), env.reduction.end()); }

    // After n updates on the same spectrum.
    float settle(const std::vector<float>& mag, const EngineParams& p, int n = 40)
    {
        for (int i = 0; i < n; ++i)
            env.process(mag.data(), p, nullptr);
        return reductionAtBump();
    }

    static constexpr int bumpBin = 192; // 4500 Hz
    SpectralEnvelope env;
    std::vector<float> flat, bump;
};

TEST_F(EnvelopeBump, FlatSpectrumIsLeftAlone)
{
    settle(flat, EngineParams{});
    for (float r : env.reduction)
        ASSERT_EQ(r, 0.0f);
    EXPECT_EQ(env.gate, 1.0f);
    EXPECT_GT(env.levelWeight[(size_t)bumpBin], 0.9f);
}

TEST_F(EnvelopeBump, BumpIsReducedWhereItStands)
{
    const float r = settle(bump, EngineParams{});
    EXPECT_LT(r, -2.0f);
    EXPECT_EQ(deepest(), *std::min_element(env.reduction.begin() + bumpBin - 3, env.reduction.begin() + bumpBin + 4));
    // Outside the bins it produces, the curve stays untouched.
    for (int k = 0; k < env.binLo; ++k)
        ASSERT_EQ(env.reduction[(size_t)k], 0.0f);
    for (int k = env.binHi + 1; k < env.binCount(); ++k)
        ASSERT_EQ(env.reduction[(size_t)k], 0.0f);
    EXPECT_GT(env.deviation[(size_t)bumpBin], 3.0f);
    for (float v : env.reduction)
        ASSERT_LE(v, 0.0f);
}

TEST_F(EnvelopeBump, CharacterAndSelectivityScaleTheCut)
{
    EngineParams soft;
    const float softCut = settle(bump, soft);
    env.reset();
    EngineParams hard;
    hard.hardMode = true;
    const float hardCut = settle(bump, hard);
    EXPECT_NEAR(hardCut / softCut, 1.45f, 1e-3f);

    struct Case
    {
        float selectivity;
        bool deeperThanDefault;
    };
    for (const Case c : {Case{0.0f, true}, Case{1.0f, false}})
    {
        SCOPED_TRACE(c.selectivity);
        env.reset();
        EngineParams p;
        p.selectivity = c.selectivity;
        const float cut = settle(bump, p);
        if (c.deeperThanDefault)
            EXPECT_LT(cut, softCut - 0.5f);
        else
            EXPECT_EQ(cut, 0.0f); // 9 dB more threshold than this bump stands out
    }
}

TEST_F(EnvelopeBump, NoCutWhenQuietOrGated)
{
    std::vector<float> quiet = bump;
    for (float& v : quiet)
        v -= 200.0f;
    settle(quiet, EngineParams{});
    EXPECT_GT(reductionAtBump(), -0.01f);

    env.reset();
    env.frameLevelDb = -120.0f;
    settle(bump, EngineParams{});
    EXPECT_EQ(env.gate, 0.0f);
    EXPECT_EQ(deepest(), 0.0f);
}

TEST_F(EnvelopeBump, DeepestCutIsCapped)
{
    std::vector<float> tall = flat;
    for (int k = bumpBin - 1; k <= bumpBin + 1; ++k)
        tall[(size_t)k] += 90.0f;
    EngineParams p;
    p.hardMode = true;
    p.depth = 1.0f;
    p.selectivity = 0.0f;
    settle(tall, p);
    EXPECT_LT(deepest(), -25.0f);
    EXPECT_GE(deepest(), -30.0f);
}

TEST_F(EnvelopeBump, LowerEnvelopeOnlyAboveItsStartDepth)
{
    auto deviationAt = [this](float depth)
    {
        env.reset();
        EngineParams p;
        p.depth = depth;
        settle(bump, p, 3);
        return env.deviation[(size_t)bumpBin];
    };
    const float low = deviationAt(0.2f);
    EXPECT_EQ(deviationAt(0.37f), low);
    EXPECT_GT(deviationAt(1.0f), low + 0.1f); // measured from the valleys
}

TEST_F(EnvelopeBump, HoldThenRelease)
{
    EngineConfig cfg;
    cfg.envelopePowerSmoothingMs = 0.0f; // the target follows the spectrum at once
    prepare(cfg);
    const EngineParams p;
    const int band = bandNearest(env, 4500.0);
    // One update deepens the band and starts its hold (a target that stays
    // where the reduction already is lets the hold run out meanwhile).
    settle(bump, p, 1);
    float r = env.bandReductionDb(band);
    ASSERT_LT(r, -2.0f);

    for (int i = 0; i < env.holdUpdates(); ++i)
    {
        env.process(flat.data(), p, nullptr);
        ASSERT_EQ(env.bandReductionDb(band), r) << "update " << i;
    }
    const float keep = 1.0f - env.releaseCoefficient();
    int updates = 0;
    while (r != 0.0f && updates < 200)
    {
        env.process(flat.data(), p, nullptr);
        const float expected = r * keep > -0.005f ? 0.0f : r * keep;
        ASSERT_NEAR(env.bandReductionDb(band), expected, 1e-5f);
        r = env.bandReductionDb(band);
        ++updates;
    }
    EXPECT_EQ(r, 0.0f);
    EXPECT_GT(updates, 10);
}

TEST_F(EnvelopeBump, FirstUpdateSeedsTheSmoothedPower)
{
    // Without seeding, the smoothed power would fade in from silence over
    // about 160 ms; with it, the first update already sees the whole bump.
    env.process(bump.data(), EngineParams{}, nullptr);
    const float seeded = env.deviation[(size_t)bumpBin];

    EngineConfig instant;
    instant.envelopePowerSmoothingMs = 0.0f;
    SpectralEnvelope other;
    other.prepare(2048, 48000.0, instant, gainFramePeriod(2048));
    other.process(bump.data(), EngineParams{}, nullptr);
    EXPECT_FLOAT_EQ(seeded, other.deviation[(size_t)bumpBin]);

    // The same holds after a reset.
    settle(flat, EngineParams{});
    env.reset();
    for (float v : env.reduction)
        ASSERT_EQ(v, 0.0f);
    env.process(bump.data(), EngineParams{}, nullptr);
    EXPECT_FLOAT_EQ(env.deviation[(size_t)bumpBin], seeded);
}

TEST_F(EnvelopeBump, EqCurveRaisesTheLevelWeight)
{
    EngineParams p;
    p.depth = 0.1f;
    std::vector<float> quieter = bump;
    for (float& v : quieter)
        v -= 40.0f;
    settle(quieter, p, 3);
    const float plain = env.levelWeight[(size_t)bumpBin];
    std::vector<float> eq((size_t)env.binCount(), 12.0f);
    env.process(quieter.data(), p, eq.data());
    EXPECT_GT(env.levelWeight[(size_t)bumpBin], plain + 0.01f);
}

TEST(SpectralEnvelope, DisabledDoesNothing)
{
    EngineConfig cfg;
    cfg.envelopeEnabled = false;
    SpectralEnvelope env;
    EXPECT_FALSE(env.active);
    EXPECT_EQ(env.binHi, -1);
    env.prepare(2048, 48000.0, cfg, gainFramePeriod(2048));
    EXPECT_FALSE(env.active);
    std::vector<float> mag((size_t)env.binCount(), 20.0f);
    mag[192] = 60.0f;
    for (int i = 0; i < 10; ++i)
        env.process(mag.data(), EngineParams{}, nullptr);
    for (int k = 0; k < env.binCount(); ++k)
    {
        ASSERT_EQ(env.reduction[(size_t)k], 0.0f);
        ASSERT_EQ(env.levelWeight[(size_t)k], 0.0f);
        ASSERT_EQ(env.deviation[(size_t)k], 0.0f);
    }
}

TEST(SpectralEnvelope, LowLatencyUpdatesOnEverySecondCall)
{
    EngineConfig cfg;
    cfg.fftSize = 1024;
    SpectralEnvelope env;
    env.prepare(1024, 48000.0, cfg, gainFramePeriod(1024));
    std::vector<float> flat((size_t)env.binCount(), 20.0f);
    std::vector<float> bump = flat;
    for (int k = 95; k <= 97; ++k)
        bump[(size_t)k] += 12.0f;

    env.process(flat.data(), EngineParams{}, nullptr); // an update
    env.process(bump.data(), EngineParams{}, nullptr); // skipped
    EXPECT_EQ(env.reduction[96], 0.0f);
    env.process(bump.data(), EngineParams{}, nullptr); // an update
    EXPECT_LT(env.reduction[96], 0.0f);
}

TEST(SpectralEnvelope, SampleRatesAndSizesGiveSaneLayouts)
{
    for (double sr : {22050.0, 44100.0, 96000.0, 192000.0})
        for (int n : {1024, 2048, 4096})
        {
            SCOPED_TRACE(testing::Message() << sr << " Hz, N " << n);
            EngineConfig cfg;
            cfg.fftSize = n;
            SpectralEnvelope env;
            env.prepare(n, sr, cfg, gainFramePeriod(n));
            ASSERT_GE(env.bandCount(), 2);
            ASSERT_GE(env.updateDivider(), 1);
            std::vector<float> mag((size_t)env.binCount(), 10.0f);
            for (int k = 0; k < env.binCount(); k += 37)
                mag[(size_t)k] = 40.0f;
            for (int i = 0; i < 6; ++i)
                env.process(mag.data(), EngineParams{}, nullptr);
            for (int k = 0; k < env.binCount(); ++k)
            {
                ASSERT_TRUE(std::isfinite(env.reduction[(size_t)k]));
                ASSERT_LE(env.reduction[(size_t)k], 0.0f);
                ASSERT_GE(env.reduction[(size_t)k], -30.0f);
                ASSERT_TRUE(std::isfinite(env.levelWeight[(size_t)k]));
            }
        }
}
} // namespace

namespace
{
// A rough spectrum (deterministic), on which every band's narrow and wide
// deviations, excess and level differ, so that each term of the threshold
// test changes some band's cut.
std::vector<float> roughSpectrum(int bins, float levelDb = 20.0f)
{
    std::vector<float> mag(static_cast<std::size_t>(bins));
    unsigned state = 12345u;
    for (float& v : mag)
    {
        state = state * 1664525u + 1013904223u;
        v = levelDb + 12.0f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    // Narrow peaks, where the narrow deviation leads, and broad humps with a
    // dip at their centre, where the wide one does.
    for (int k = 60; k < bins - 40; k += 37)
        for (int j = -1; j <= 1; ++j)
            mag[static_cast<std::size_t>(k + j)] += 10.0f;
    int hump = 0;
    for (int k = 80; k < bins - 40; k += 71, ++hump)
    {
        const float height = 2.0f + 2.0f * static_cast<float>(hump % 6);
        for (int j = -12; j <= 12; ++j)
            mag[static_cast<std::size_t>(k + j)] += std::abs(j) <= 5 ? -0.5f * height : height;
    }
    // Deep narrow holes of growing depth, where the narrow level falls far
    // below the wide one.
    int hole = 0;
    for (int k = 100; k < bins - 40; k += 53, ++hole)
        for (int j = -3; j <= 3; ++j)
            mag[static_cast<std::size_t>(k + j)] -= 4.0f + 4.0f * static_cast<float>(hole % 6);
    return mag;
}

struct EnvelopeRun
{
    std::vector<float> reduction, deviation, levelWeight;
    std::vector<float> bands;

    bool operator==(const EnvelopeRun& o) const
    {
        return reduction == o.reduction && deviation == o.deviation && levelWeight == o.levelWeight && bands == o.bands;
    }
};

EnvelopeRun runEnvelope(const EngineConfig& cfg, const EngineParams& p, int updates = 6, float levelDb = 20.0f)
{
    SpectralEnvelope env;
    env.prepare(2048, 48000.0, cfg, gainFramePeriod(2048));
    const auto mag = roughSpectrum(env.binCount(), levelDb);
    for (int i = 0; i < updates; ++i)
        env.process(mag.data(), p, nullptr);
    EnvelopeRun r{env.reduction, env.deviation, env.levelWeight, {}};
    for (int b = 0; b < env.bandCount(); ++b)
        r.bands.push_back(env.bandReductionDb(b));
    return r;
}

EngineParams withSelectivity(float s, float depth = 0.6f)
{
    EngineParams p;
    p.selectivity = s;
    p.depth = depth;
    return p;
}

// The selectivity moves the threshold by 2 (s - 0.5) times 9 dB from 0.5 up
// and times 1.5 dB below it: each setting below 0.5 must equal the mirrored
// setting above it once the upper span is made -1.5 dB.
TEST(SpectralEnvelopeTerms, SelectivityBelowAHalfUsesItsOwnSpanOf1Point5Db)
{
    EngineConfig mirrored;
    mirrored.envelopeSelectivityAboveDb = -1.5f;
    EngineConfig lowered;
    lowered.envelopeSelectivityBelowDb = -9.0f;
    const struct
    {
        const char* what;
        EngineConfig a;
        float sa;
        EngineConfig b;
        float sb;
    } same[] = {
        {"0 is 1 with -1.5 dB above", EngineConfig{}, 0.0f, mirrored, 1.0f},
        {"0.25 is 0.75 with -1.5 dB above", EngineConfig{}, 0.25f, mirrored, 0.75f},
        {"1 is 0 with -9 dB below", EngineConfig{}, 1.0f, lowered, 0.0f},
        {"0.5 is neutral", EngineConfig{}, 0.5f, mirrored, 0.5f},
    };
    for (const auto& c : same)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(runEnvelope(c.a, withSelectivity(c.sa)) == runEnvelope(c.b, withSelectivity(c.sb)));
    }
    // And the settings do change the cut.
    EXPECT_FALSE(runEnvelope(EngineConfig{}, withSelectivity(0.0f)) ==
                 runEnvelope(EngineConfig{}, withSelectivity(0.5f)));
    EXPECT_FALSE(runEnvelope(EngineConfig{}, withSelectivity(0.0f)) == runEnvelope(lowered, withSelectivity(0.0f)));
}

// At full depth the deviations are measured from the lower envelopes and the
// threshold rises by the lower-envelope term, 2.8622 dB: the same as a
// selectivity offset of that size without the term. Below the blend start the
// term has no part.
TEST(SpectralEnvelopeTerms, LowerEnvelopeThresholdTermAtHighDepth)
{
    EngineConfig withoutTerm;
    withoutTerm.envelopeLowerThresholdDb = 0.0f;
    EngineConfig termAsSelectivity = withoutTerm;
    termAsSelectivity.envelopeSelectivityAboveDb = 2.8622f;

    EXPECT_TRUE(runEnvelope(EngineConfig{}, withSelectivity(0.5f, 1.0f)) ==
                runEnvelope(termAsSelectivity, withSelectivity(1.0f, 1.0f)));
    EXPECT_FALSE(runEnvelope(EngineConfig{}, withSelectivity(0.5f, 1.0f)) ==
                 runEnvelope(withoutTerm, withSelectivity(0.5f, 1.0f)));
    EXPECT_TRUE(runEnvelope(EngineConfig{}, withSelectivity(0.5f, 0.37f)) ==
                runEnvelope(withoutTerm, withSelectivity(0.5f, 0.37f)));
}

// Reference mode 3 (the default) takes the wide envelope plus 0.451 of the
// wide level's excess over it; any mode but 0, 1 and 2 reads as 3, and with a
// blend of 0 it is mode 2. The reference sets the level weight only.
TEST(SpectralEnvelopeTerms, ReferenceModeThreeBlendsTheWideLevelIn)
{
    ASSERT_EQ(EngineConfig{}.envelopeReferenceMode, 3);
    auto withMode = [](int mode, float blend)
    {
        EngineConfig cfg;
        cfg.envelopeReferenceMode = mode;
        cfg.envelopeReferenceBlend = blend;
        // Quiet, so that the level weight is far from saturation.
        return runEnvelope(cfg, EngineParams{}, 6, -40.0f);
    };
    const EnvelopeRun three = withMode(3, 0.451f);
    EXPECT_TRUE(withMode(7, 0.451f) == three);
    EXPECT_TRUE(withMode(3, 0.0f) == withMode(2, 0.451f));
    for (const int other : {0, 1, 2})
    {
        SCOPED_TRACE(other);
        EXPECT_NE(withMode(other, 0.451f).levelWeight, three.levelWeight);
    }
    EXPECT_NE(withMode(3, 1.0f).levelWeight, three.levelWeight);
}

// A band's narrow window of fewer than 19.5 bins raises its threshold by its
// boost: without the boost and with the threshold offset raised by exactly
// that band's boost, the band's reduction is the same to the bit.
TEST(SpectralEnvelopeTerms, NarrowWindowBoostRaisesTheThreshold)
{
    SpectralEnvelope probe;
    probe.prepare(2048, 48000.0, EngineConfig{}, gainFramePeriod(2048));
    const EngineParams p = withSelectivity(0.0f, 0.8f);
    const EnvelopeRun boosted = runEnvelope(EngineConfig{}, p);
    EngineConfig noBoost;
    noBoost.envelopeNarrowBoostDb = 0.0f;
    const EnvelopeRun plain = runEnvelope(noBoost, p);
    // Well above the threshold the boost drops out again (the ratio stage
    // adds g back), so it shows in the bands near their threshold.
    int checked = 0;
    for (int b = 0; b < probe.bandCount() && checked < 6; ++b)
    {
        const auto u = static_cast<std::size_t>(b);
        const float boost = probe.narrowBoostDb(b);
        if (boost < 0.3f || plain.bands[u] == boosted.bands[u])
            continue;
        SCOPED_TRACE(probe.bandCentreHz(b));
        EngineConfig moved = noBoost;
        moved.envelopeThresholdOffsetDb = EngineConfig{}.envelopeThresholdOffsetDb + boost;
        EXPECT_EQ(runEnvelope(moved, p).bands[u], boosted.bands[u]);
        EXPECT_LT(plain.bands[u], boosted.bands[u]);
        ++checked;
    }
    EXPECT_EQ(checked, 6);
}

// With an attack faster than 40 ms the excess threshold shrinks with it
// (2.8222 dB x the attack scale): the same as that threshold set directly
// with the attack dependence off.
TEST(SpectralEnvelopeTerms, ExcessThresholdFollowsAFastAttack)
{
    for (const float attack : {0.5f, 0.25f})
    {
        SCOPED_TRACE(attack);
        EngineParams p;
        p.attackScale = attack;
        EngineConfig direct;
        direct.envelopeThresholdAttackExponent = 0.0f;
        direct.envelopeExcessThresholdDb = EngineConfig{}.envelopeExcessThresholdDb * attack;
        EngineConfig fixed;
        fixed.envelopeThresholdAttackExponent = 0.0f;
        const EnvelopeRun scaled = runEnvelope(EngineConfig{}, p);
        EXPECT_TRUE(scaled == runEnvelope(direct, p));
        EXPECT_FALSE(scaled == runEnvelope(fixed, p));
    }
    // A slower attack leaves the threshold alone.
    EngineParams slow;
    slow.attackScale = 2.0f;
    EngineConfig fixed;
    fixed.envelopeThresholdAttackExponent = 0.0f;
    EXPECT_TRUE(runEnvelope(EngineConfig{}, slow) == runEnvelope(fixed, slow));
}

// White noise gives every bin the same expected power, sigma^2 x N / 2 in the
// square-root-Hann transform: the level normalisation turns that into the
// power of one ERB whatever the transform size, so the level weight follows
// from the noise alone: (1 - exp(-softplus(q) / 18.6)) x depth ramp with
// q = level + 10 log10(ERB(fc) / B) + 10 log10(4 / N^2) - T0.
TEST(SpectralEnvelopeTerms, LevelNormalisationAtEveryTransformSize)
{
    const EngineConfig cfg;
    const EngineParams p; // depth 0.6
    const double d = p.depth;
    const double t0 =
        cfg.envelopeLevelThresholdDb - d * cfg.envelopeLevelDepthDb - cfg.envelopeLevelWidthDb * 0.6931472;
    const double rampIn = std::min(d / cfg.envelopeDepthRampEnd, 1.0);
    const double ramp = std::pow((3.0 - 2.0 * rampIn) * rampIn * rampIn, cfg.envelopeDepthRampExponent);
    const double sigmaSquared = 4e-7;
    auto erb = [](double f) { return 24.7 * (4.37 * f / 1000.0 + 1.0); };
    auto erbRate = [](double f) { return 21.4 * std::log10(4.37 * f / 1000.0 + 1.0); };

    double weightAt1k[3] = {};
    int size = 0;
    for (const int n : {1024, 2048, 4096})
    {
        SCOPED_TRACE(n);
        SpectralEnvelope env;
        env.prepare(n, 48000.0, cfg, gainFramePeriod(n));
        const double binHz = 48000.0 / n;
        const float levelDb = static_cast<float>(10.0 * std::log10(sigmaSquared * n / 2.0));
        const std::vector<float> mag(static_cast<std::size_t>(env.binCount()), levelDb);
        for (int i = 0; i < 4; ++i)
            env.process(mag.data(), p, nullptr);

        auto bandWeight = [&](int b)
        {
            const double fc = env.bandCentreHz(b);
            const double q =
                levelDb + 10.0 * std::log10(erb(fc) / binHz) + 10.0 * std::log10(4.0 / (double(n) * n)) - t0;
            const double c = cfg.envelopeLevelSoftnessDb;
            const double soft = c * std::log(1.0 + std::exp(std::min(q / c, 30.0)));
            return (1.0 - std::exp(-soft / cfg.envelopeLevelWidthDb)) * ramp;
        };
        const double e0 = erbRate(env.bandCentreHz(0));
        for (const double hz : {1000.0, 4000.0, 10000.0})
        {
            SCOPED_TRACE(hz);
            const int k = static_cast<int>(std::lround(hz / binHz));
            const double x = (erbRate(k * binHz) - e0) / cfg.envelopeBandStepErb;
            const int i = std::max(std::min(static_cast<int>(std::floor(x)), env.bandCount() - 2), 0);
            const double f = std::clamp(x - i, 0.0, 1.0);
            const double expected = bandWeight(i) + (bandWeight(i + 1) - bandWeight(i)) * f;
            ASSERT_GT(expected, 0.1);
            ASSERT_LT(expected, 0.9);
            EXPECT_NEAR(env.levelWeight[static_cast<std::size_t>(k)], expected, 2e-3);
            if (hz == 1000.0)
                weightAt1k[size] = env.levelWeight[static_cast<std::size_t>(k)];
        }
        ++size;
    }
    // So the same noise weighs the same at every quality.
    EXPECT_NEAR(weightAt1k[0], weightAt1k[1], 0.01);
    EXPECT_NEAR(weightAt1k[2], weightAt1k[1], 0.01);
}
} // namespace
