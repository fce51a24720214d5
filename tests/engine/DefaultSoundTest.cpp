// The engine's own sound at its default settings: a channel engine with the
// default configuration and the default snapshot, at the depth the plug-in
// starts with, fed noise with narrow resonances and a harmonic tone.

#include "engine/ChannelEngine.h"
#include "engine/EngineParams.h"
#include "engine/RealFft.h"
#include "support/ResonantProgramme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace kesta::test;

// One run of the resonant signal through a default channel engine, and the
// power spectra of its input and output.
struct SoundRun
{
    std::vector<float> output;
    std::vector<double> inPsd, outPsd;
};

const std::vector<float>& resonantInput()
{
    static const std::vector<float> input = resonantSignal((int)kRate * 8, true, true);
    return input;
}

const SoundRun& runAtQuality(int fftSize)
{
    static SoundRun runs[3];
    static bool done[3] = {};
    const int slot = fftSize == 1024 ? 0 : (fftSize == 2048 ? 1 : 2);
    SoundRun& run = runs[slot];
    if (done[slot])
        return run;
    done[slot] = true;

    const std::vector<float>& input = resonantInput();
    run.output.assign(input.size(), 0.0f);
    darv::EngineConfig cfg;
    cfg.fftSize = fftSize;
    auto engine = std::make_unique<darv::ChannelEngine>();
    engine->prepare(kRate, cfg);
    darv::EngineParams params;
    params.depth = 0.31f; // the plug-in's default depth
    engine->setParams(params);
    // Host-like blocks of 512 samples.
    for (size_t off = 0; off < input.size(); off += 512)
    {
        const int n = (int)std::min<size_t>(512, input.size() - off);
        engine->processMono(input.data() + off, run.output.data() + off, n, nullptr);
    }

    // Judge the last four seconds, long after every warm-up.
    const size_t from = (size_t)kRate * 4;
    const size_t count = (size_t)kRate * 4 - (size_t)fftSize;
    run.inPsd = powerSpectrum(input, from, count);
    run.outPsd = powerSpectrum(run.output, from + (size_t)fftSize, count);
    return run;
}

// The transform size of "LOW LAT", "NORMAL" (the plug-in's default) and "HIGH".
class DefaultSound : public ::testing::TestWithParam<int>
{
  protected:
    const SoundRun& run() const { return runAtQuality(GetParam()); }
};

// Measured (LOW LAT, NORMAL, HIGH): -7.6, -7.1, -6.7 dB at 2900 Hz; -5.3,
// -3.8, -3.8 dB at 4700 Hz; -3.5, -3.5, -3.5 dB at 7300 Hz.
TEST_P(DefaultSound, ResonancesAreReduced)
{
    for (double hz : kResonanceHz)
    {
        SCOPED_TRACE(hz);
        const double change =
            ratioDb(bandPower(run().outPsd, hz - 20.0, hz + 20.0), bandPower(run().inPsd, hz - 20.0, hz + 20.0));
        RecordProperty("resonance_" + std::to_string((int)hz) + "_Hz_dB", std::to_string(change));
        EXPECT_LT(change, hz < 3000.0 ? -6.0 : -3.0);
        EXPECT_GT(change, -15.0);
    }
}

// Measured: every partial within 0.1 dB at LOW LAT, 0.7 dB at NORMAL and
// 0.9 dB at HIGH.
TEST_P(DefaultSound, HarmonicToneIsKept)
{
    for (int h = 1; h <= kPartials; ++h)
    {
        SCOPED_TRACE(h);
        const double hz = kToneHz * h;
        const double change =
            ratioDb(bandPower(run().outPsd, hz - 3.0, hz + 3.0), bandPower(run().inPsd, hz - 3.0, hz + 3.0));
        EXPECT_NEAR(change, 0.0, 1.0);
    }
}

// Measured: -0.02, -0.08 and -0.12 dB.
TEST_P(DefaultSound, BroadbandLevelIsKept)
{
    // Everything from 100 Hz to 16 kHz away from the resonances.
    double in = 0.0, out = 0.0;
    double lo = 100.0;
    for (double hz : kResonanceHz)
    {
        in += bandPower(run().inPsd, lo, hz - 200.0);
        out += bandPower(run().outPsd, lo, hz - 200.0);
        lo = hz + 200.0;
    }
    in += bandPower(run().inPsd, lo, 16000.0);
    out += bandPower(run().outPsd, lo, 16000.0);
    EXPECT_NEAR(ratioDb(out, in), 0.0, 0.5);

    for (float v : run().output)
        ASSERT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(Qualities, DefaultSound, ::testing::Values(1024, 2048, 4096),
                         [](const ::testing::TestParamInfo<int>& info) { return "N" + std::to_string(info.param); });

// ---- How the two stages sit in the default engine ----

struct Quality
{
    int fftSize;
    bool lowBand;
};

TEST(DefaultEngine, BothStagesAreOnByDefault)
{
    for (const Quality q : {Quality{1024, false}, Quality{2048, true}, Quality{4096, true}})
    {
        SCOPED_TRACE(q.fftSize);
        darv::EngineConfig cfg;
        cfg.fftSize = q.fftSize;
        darv::ChannelEngine engine;
        engine.prepare(kRate, cfg);
        EXPECT_TRUE(engine.envelope.active);
        EXPECT_TRUE(engine.envelopeOn);
        EXPECT_EQ(engine.lowBand.active, q.lowBand);
        EXPECT_EQ(engine.lowBandOn, q.lowBand);
        // Sixteen slots stay free for the low band's reports while it runs.
        EXPECT_EQ(engine.mainPeakCapacity(), q.lowBand ? 32 : 48);

        // The analysis frame carries the envelope's curves.
        struct Seen
        {
            bool deviation = false, reduction = false;
        } seen;
        engine.tapContext = &seen;
        engine.tapCallback = [](const darv::AnalysisFrame& f, void* context)
        {
            auto* s = static_cast<Seen*>(context);
            s->deviation = f.envelopeDeviation != nullptr;
            s->reduction = f.envelopeReduction != nullptr;
        };
        std::vector<float> x = resonantSignal(q.fftSize * 2, true, false), y(x.size());
        engine.processMono(x.data(), y.data(), (int)x.size(), nullptr);
        EXPECT_TRUE(seen.deviation);
        EXPECT_TRUE(seen.reduction);
    }
}

// A steady 600 Hz sine in noise, well resolved by the low band.
std::vector<float> sineInNoise(int samples)
{
    std::mt19937 rng(99);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<float> x((size_t)samples);
    for (int i = 0; i < samples; ++i)
        x[(size_t)i] = (float)(noise(rng) + 0.05 * std::sin(kTwoPi * 600.0 * i / kRate));
    return x;
}

TEST(DefaultEngine, LowBandReportsJoinTheCuts)
{
    darv::EngineConfig cfg;
    darv::ChannelEngine engine;
    engine.prepare(kRate, cfg);
    const std::vector<float> x = sineInNoise((int)kRate * 3);
    std::vector<float> y(x.size());
    const double binHz = kRate / cfg.fftSize;
    int joined = 0;
    std::vector<float> previous;
    for (size_t off = 0; off < x.size(); off += 512)
    {
        const int n = (int)std::min<size_t>(512, x.size() - off);
        engine.processMono(x.data() + off, y.data() + off, n, nullptr);
        // Reports refreshed within this block reach the peaks on the next
        // gain frame; judge only reports that have been through one.
        std::vector<float> current;
        for (const darv::LowBandReport& r : engine.lowBand.reports)
            current.push_back(r.freqHz);
        const bool settled = !current.empty() && current == previous;
        previous = current;
        if (!settled)
            continue;
        // Every report narrow enough for one main bin, inside the detector's
        // range, is among the engine's peaks after the main detector's.
        for (const darv::LowBandReport& r : engine.lowBand.reports)
        {
            const long bin = std::lround(r.freqHz / binHz);
            if (r.bandwidthHz > binHz || bin < engine.peakDetector.binLo + 1 || bin > engine.peakDetector.binHi - 1)
                continue;
            bool found = false;
            for (int i = 0; i < engine.peakCount; ++i)
                found = found || engine.peaks[(size_t)i].freqHz == r.freqHz;
            EXPECT_TRUE(found) << r.freqHz;
            ++joined;
        }
    }
    EXPECT_GT(joined, 0);
}

TEST(DefaultEngine, MainPeaksOnLowBandMarksAreLeftAlone)
{
    // The main detector's own protections are off, so that only the low
    // band's harmonic marks can hold the partials of a 110 Hz tone.
    for (const bool marks : {true, false})
    {
        SCOPED_TRACE(marks);
        darv::EngineConfig cfg;
        cfg.harmonicProtect = false;
        cfg.steadyProtect = false;
        cfg.strongBinDb = 0.0f;
        cfg.lowBandHarmonicMarks = marks;
        darv::ChannelEngine engine;
        engine.prepare(kRate, cfg);
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0.0, 0.01);
        std::vector<float> x((size_t)kRate * 4), y(x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            double v = noise(rng);
            for (int h = 1; h <= 8; ++h)
                v += 0.1 / h * std::sin(kTwoPi * 110.0 * h * (double)i / kRate);
            x[i] = (float)v;
        }
        engine.processMono(x.data(), y.data(), (int)x.size(), nullptr);

        int onPartials = 0, skipped = 0;
        const double tolerance = 0.6 * kRate / cfg.fftSize;
        for (int i = 0; i < engine.mainPeakCapacity() && i < engine.peakCount; ++i)
        {
            const darv::DetectedPeak& p = engine.peaks[(size_t)i];
            const double h = std::round(p.freqHz / 110.0);
            if (h >= 2 && h <= 8 && std::fabs(p.freqHz - 110.0 * h) < tolerance)
            {
                ++onPartials;
                skipped += p.skip;
            }
        }
        ASSERT_GE(onPartials, 3);
        if (marks)
        {
            EXPECT_EQ(skipped, onPartials);
        }
        else
        {
            EXPECT_EQ(skipped, 0);
        }
    }
}
} // namespace
