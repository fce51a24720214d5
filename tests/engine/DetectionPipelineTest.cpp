/*
 * Drives a ChannelEngine with synthetic noise and sines and checks what its detector, gain shaper,
 * band curve and low-band intake produce. Most tests go through the fixture: prepare() configures
 * the engine, run() feeds it a signal hop by hop, and a callback inspects the peaks, holds and
 * gains left after each gain frame. Other tests skip the audio path, write detector state directly
 * and call one engine step on it, so they depend on the engine's members staying accessible. The
 * free functions supply calibrated signals, measurements on the output audio and an independent
 * filter response to compare the band curve with.
 */
#include "engine/ChannelEngine.h"
#include "engine/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using darv::ChannelEngine;
using darv::DetectedPeak;
using darv::EngineConfig;
using darv::EngineParams;

constexpr double pi = 3.14159265358979323846;
constexpr double sr = 48000.0;
constexpr int N = 2048;
// 48000 / 2048 = 23.4375 Hz, so 3000 Hz falls exactly on bin 128, the bin several tests read
// directly. Changing the rate or the size moves those hard-coded bins.
constexpr double binHz = sr / N;

// The fixed seed makes each call with the same arguments return the same noise, which lets tests
// compare two runs sample for sample. The standard does not fix the algorithm of
// normal_distribution, so another standard library can give other samples; the limits in the tests
// have to leave room for that.
std::vector<float> gaussianNoise(size_t n, float sigma, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, sigma);
    std::vector<float> x(n);
    for (auto& v : x)
        v = dist(rng);
    return x;
}

// Adds to what x already holds. The phase comes from the absolute index i and not from `from`, so
// a section that starts late still lines up with a sine measured from index 0. The default end is
// clamped to the size of x.
void addSine(std::vector<float>& x, double freqHz, double amplitude, size_t from = 0, size_t to = SIZE_MAX)
{
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        x[i] += static_cast<float>(amplitude * std::sin(2.0 * pi * freqHz * static_cast<double>(i) / sr));
}

// Sine amplitude that stands `db` above white noise of the given sigma in one
// bin of the square-root Hann transform of size N.
double sineOverNoise(double db, double sigma)
{
    // A sine of amplitude A centred on a bin has the power (A * N / pi)^2 there, since the window
    // sums to 2N / pi; the noise has sigma^2 * N / 2. Solving their ratio for A gives this line.
    // For 10 dB over sigma 0.05 it yields about 0.0078, far below the noise in the waveform though
    // well above it in its bin.
    return std::sqrt(std::pow(10.0, db / 10.0) * pi * pi * sigma * sigma / (2.0 * N));
}

// Holds one engine per test and the parameters last given to it. Tests that call prepare() in a
// loop reuse the same engine, so they also rely on prepare() to clear what the previous case left
// behind.
class DetectionPipelineTest : public ::testing::Test
{
  protected:
    void prepare(const EngineParams& p = EngineParams{}, EngineConfig c = EngineConfig{})
    {
        // Overrides whatever size the caller's config carries, because binHz and the bin numbers
        // in the tests hold for N only. Tests that need 4096 call engine.prepare() themselves.
        c.fftSize = N;
        engine.prepare(sr, c);
        params = p;
        engine.setParams(params);
    }
    // Runs the signal hop by hop; after every gain frame calls onGainFrame
    // with the gain frame's number.
    std::vector<float> run(const std::vector<float>& x, const std::function<void(int)>& onGainFrame = {})
    {
        // Output the loop doesn't reach stays zero: a last part of x shorter than one hop is not
        // processed.
        std::vector<float> y(x.size(), 0.0f);
        const size_t hop = static_cast<size_t>(engine.hop);
        for (size_t pos = 0; pos + hop <= x.size(); pos += hop)
        {
            engine.processMono(x.data() + pos, y.data() + pos, engine.hop, nullptr);
            // The counter has already moved past the hop just processed, hence the minus one. With
            // 256-sample hops and two hops per gain frame, hops 0, 2, 4 are gain frames 0, 1, 2,
            // which puts them 512 samples or 10.67 ms apart.
            const std::int64_t frame = engine.hopCounter - 1;
            if (frame % engine.gainFrameHops == 0 && onGainFrame)
                onGainFrame(static_cast<int>(frame / engine.gainFrameHops));
        }
        return y;
    }
    // Returns the first match in list order, not the nearest, or null when no peak is in reach.
    // The pointer leads into the engine's own array, so it must be used before the next hop is
    // processed or the engine is prepared again.
    const DetectedPeak* peakNear(double freqHz, double toleranceHz = binHz) const
    {
        // Only the first peakCount entries belong to the current list; the array itself is larger.
        for (int i = 0; i < engine.peakCount; ++i)
            if (std::abs(engine.peaks[static_cast<size_t>(i)].freqHz - freqHz) <= toleranceHz)
                return &engine.peaks[static_cast<size_t>(i)];
        return nullptr;
    }
    // Predicts the cut as a positive number of dB, while the gains are negative, so callers flip a
    // sign before comparing. At depth 1 the power is 1 whatever the exponent, which leaves
    // maxDepthDb times the knee weight, and times the hard factor in hard mode.
    float depthOnlyCut(float prominenceDb) const
    {
        float amount = std::pow(params.depth, engine.config.depthExponent) * engine.config.maxDepthDb;
        if (params.hardMode)
            amount *= engine.config.hardDepthFactor;
        return engine.gainShaper.kneeWeight(prominenceDb, params) * amount;
    }
    ChannelEngine engine;
    EngineParams params;
};

// Power of x over [from, from + 65536) between two frequencies, in dB.
double bandPowerDb(const std::vector<float>& x, size_t from, double loHz, double hiHz)
{
    // The caller must make sure that x holds 65536 samples from `from` on, as nothing here checks
    // it. The long transform gives bins of about 0.73 Hz, so a narrow band still averages over
    // hundreds of them.
    constexpr int M = 65536;
    darv::RealFft fft;
    fft.init(M);
    std::vector<float> frame(M), re(M / 2 + 1), im(M / 2 + 1);
    // The Hann window keeps a strong sine elsewhere in the spectrum from leaking into the measured
    // band.
    for (int i = 0; i < M; ++i)
        frame[static_cast<size_t>(i)] =
            x[from + static_cast<size_t>(i)] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * i / M));
    fft.forward(frame.data(), re.data(), im.data());
    double sum = 0.0;
    // Both edges are rounded down and both are included: 1336.3 to 1683.7 Hz covers bins 1824 to
    // 2298. The sum is not normalised, so the result only has meaning as a difference between two
    // calls.
    for (int k = static_cast<int>(loHz * M / sr); k <= static_cast<int>(hiHz * M / sr); ++k)
        sum += double(re[static_cast<size_t>(k)]) * re[static_cast<size_t>(k)] +
               double(im[static_cast<size_t>(k)]) * im[static_cast<size_t>(k)];
    return 10.0 * std::log10(sum);
}

// Amplitude of the sine component at freqHz in x over [from, to).
double sineAmplitude(const std::vector<float>& x, double freqHz, size_t from, size_t to)
{
    // Correlates x with a cosine and a sine and takes the length of the pair, so the phase of the
    // component, and with it any delay, drops out. Noise averages away as the range grows.
    double c = 0.0, s = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double ph = 2.0 * pi * freqHz * static_cast<double>(i) / sr;
        c += x[i] * std::cos(ph);
        s += x[i] * std::sin(ph);
    }
    return 2.0 * std::hypot(c, s) / static_cast<double>(to - from);
}

// The depth-only path: the gain shaper without the spectral envelope's
// weights and curve.
EngineConfig withoutEnvelope()
{
    EngineConfig c;
    c.envelopeEnabled = false;
    return c;
}

TEST_F(DetectionPipelineTest, LoneResonanceIsCutByTheDepthOnlyAmountAndNothingAnOctaveAway)
{
    EngineParams p;
    p.depth = 1.0f;
    p.selectivity = 0.0f; // threshold 3.5 dB: a 10 dB resonance is fully weighted
    // The envelope is off so that the cut can be predicted by depthOnlyCut() alone.
    prepare(p, withoutEnvelope());
    const double f = 3000.0; // bin 128
    const float sigma = 0.05f;
    const size_t total = static_cast<size_t>(sr * 6);
    std::vector<float> x = gaussianNoise(total, sigma);
    const double amplitude = sineOverNoise(10.0, sigma);
    addSine(x, f, amplitude);

    double prominenceSum = 0.0, expectedSum = 0.0, gainSum = 0.0;
    int settled = 0;
    // Rounds to the nearest bin, here 128, which is where the gain is read.
    const int bin = static_cast<int>(std::lround(f / binHz));
    const auto y = run(x,
                       [&](int frame)
                       {
                           // Early frames are left out because the detector and the smoothed gains
                           // are still settling.
                           if (frame < 200) // 2.1 s
                               return;
                           const DetectedPeak* peak = peakNear(f);
                           // A fatal assertion inside a lambda leaves only the lambda. The run
                           // goes on and the frame is not counted, which is one reason for the
                           // check on `settled` below.
                           ASSERT_NE(peak, nullptr) << frame;
                           EXPECT_EQ(peak->skip, 0);
                           prominenceSum += peak->prominenceDb;
                           expectedSum += depthOnlyCut(peak->prominenceDb);
                           gainSum += engine.gainShaper.gains()[bin];
                           ++settled;
                       });
    // Six seconds give 563 gain frames, of which 363 come after the settling time. The check also
    // keeps the divisions below from running on zero or only a few frames.
    ASSERT_GT(settled, 100);
    const double prominence = prominenceSum / settled;
    const double expectedCut = expectedSum / settled;
    EXPECT_NEAR(prominence, 10.0, 3.0); // the detector sees roughly the 10 dB put in
    EXPECT_NEAR(-gainSum / settled, expectedCut, 1.0);

    // In the audio: the sine comes out cut by that much (the output lags the
    // input by N samples).
    const size_t from = static_cast<size_t>(sr * 3) + N, to = total;
    // Input and output are measured over ranges shifted by N against each other, so both cover the
    // same stretch of signal.
    const double inAmp = sineAmplitude(x, f, from - N, to - N);
    const double outAmp = sineAmplitude(y, f, from, to);
    EXPECT_NEAR(20.0 * std::log10(outAmp / inAmp), -expectedCut, 1.0);

    // An octave below and above, the spectrum is untouched.
    std::vector<float> delayed(y.size(), 0.0f);
    // Delaying the input by N lines it up with the output. The same noise is then on both sides of
    // the comparison and its random level cancels, which is what allows a limit as tight as 0.5
    // dB.
    std::copy(x.begin(), x.end() - N, delayed.begin() + N);
    for (const double centre : {f / 2.0, f * 2.0})
    {
        SCOPED_TRACE(centre);
        // A third of an octave around the centre: for 1500 Hz, about 1336 to 1684 Hz.
        const double lo = centre / std::pow(2.0, 1.0 / 6.0), hi = centre * std::pow(2.0, 1.0 / 6.0);
        EXPECT_NEAR(bandPowerDb(y, from, lo, hi) - bandPowerDb(delayed, from, lo, hi), 0.0, 0.5);
    }
}

TEST_F(DetectionPipelineTest, HarmonicToneWithSixPartialsIsHeldAndNotCut)
{
    EngineParams p;
    p.depth = 1.0f;
    p.selectivity = 0.0f;
    // The main detector's own protection: without the low band, whose weak
    // side reports beside strong partials would be cut a little at depth 1.
    EngineConfig c = withoutEnvelope();
    c.lowBandEnabled = false;
    prepare(p, c);
    const double f0 = 330.0;
    const float sigma = 0.02f;
    std::vector<float> x = gaussianNoise(static_cast<size_t>(sr * 4), sigma);
    for (int h = 1; h <= 6; ++h)
        addSine(x, f0 * h, sineOverNoise(20.0, sigma));

    // Starts at zero and only follows lower values, so the final comparison with 0 proves that no
    // watched bin was cut in any gain frame, the first ones included.
    float deepest = 0.0f;
    run(x,
        [&](int frame)
        {
            for (int h = 1; h <= 6; ++h)
            {
                const int bin = static_cast<int>(std::lround(f0 * h / binHz));
                // The neighbours are watched too, since a partial seldom sits on a bin centre: 330
                // Hz is bin 14.08 and its sixth partial bin 84.48.
                for (int k = bin - 1; k <= bin + 1; ++k)
                    deepest = std::min(deepest, engine.gainShaper.gains()[k]);
                const DetectedPeak* peak = peakNear(f0 * h);
                // Gain frame n has seen 256 * (2n + 1) samples: 1792 at frame 3, 2304 at frame 4,
                // so frame 4 is the first with all 2048. A partial that has no peak at all is
                // accepted, because then nothing would cut it.
                if (peak != nullptr && frame >= 4) // once the transform is full
                {
                    EXPECT_EQ(peak->skip, 1) << "frame " << frame << " partial " << h;
                }
            }
            if (frame >= 8)
            {
                EXPECT_GE(engine.peakDetector.harmonicMaxMatched, 6) << frame;
            }
        });
    EXPECT_GT(engine.peakDetector.harmonicSeries, 0);
    EXPECT_GT(engine.peakDetector.harmonicPowerFraction, 0.7f);
    EXPECT_EQ(deepest, 0.0f);
}

// A steady low tone is held back from cutting: by the steadiness rule once
// the window has seen enough steady frames, or at once when it stands more
// than 24 dB over its neighbourhood.
TEST_F(DetectionPipelineTest, SteadyLowToneIsHeldAndNotCut)
{
    struct Case
    {
        const char* name;
        bool strongBinRule;
        int heldFrom, heldBy; // gain frames
    };
    // The first four gain frames fill the transform; steadiness needs 2 x lag
    // frames of history and then 13 steady frames of the window of 15.
    const Case cases[] = {{"steadiness", false, 20, 26}, {"strong bin", true, 0, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineParams p;
        p.depth = 1.0f;
        p.selectivity = 0.0f;
        EngineConfig config;
        // A threshold of 0 switches the strong-bin rule off, which leaves the steadiness rule to
        // do the holding alone.
        if (!c.strongBinRule)
            config.strongBinDb = 0.0f;
        prepare(p, config);
        // Guards the numbers in the table: 2 * 4 + 13 = 21 frames, so the earliest hold is in
        // frame 20, counted from 0. If the lag or the needed count changes, heldFrom and heldBy
        // must change with it.
        ASSERT_EQ(2 * engine.peakDetector.steadyLagFrames + engine.peakDetector.steadyNeeded, 21);
        const double f = 6 * binHz; // 140.6 Hz, in the low region
        const float sigma = 0.002f;
        std::vector<float> x = gaussianNoise(static_cast<size_t>(sr * 4), sigma);
        addSine(x, f, sineOverNoise(30.0, sigma));

        // Stays -1 if no hold ever starts, which then fails even the case whose earliest frame is
        // 0.
        int firstHeld = -1;
        float deepest = 0.0f;
        run(x,
            [&](int frame)
            {
                if (firstHeld < 0 && engine.peakDetector.steadyHold[6] > 0)
                    firstHeld = frame;
                // Once started, the hold must not lapse for the rest of the run, as a gap would
                // let the tone be cut now and then.
                if (firstHeld >= 0)
                {
                    EXPECT_GT(engine.peakDetector.steadyHold[6], 0) << frame;
                }
                if (firstHeld >= 0 && frame > firstHeld) // the hold acts from the next frame on
                {
                    EXPECT_EQ(engine.peakDetector.effectiveProminence[6], 0.0f) << frame;
                }
                for (int k = 5; k <= 7; ++k)
                    deepest = std::min(deepest, engine.gainShaper.gains()[k]);
            });
        EXPECT_GE(firstHeld, c.heldFrom);
        EXPECT_LE(firstHeld, c.heldBy);
        EXPECT_EQ(deepest, 0.0f);
    }
}

TEST_F(DetectionPipelineTest, SensitivityBellRaisesTheScoreBySixDb)
{
    const double f = 3000.0;
    const float sigma = 0.05f;
    // Both signals use the default seed and so carry the same noise; they differ only in the level
    // of the sine, 10 dB against -2 dB.
    std::vector<float> x = gaussianNoise(static_cast<size_t>(sr * 3), sigma);
    addSine(x, f, sineOverNoise(10.0, sigma));
    std::vector<float> weak = gaussianNoise(static_cast<size_t>(sr * 3), sigma);
    addSine(weak, f, sineOverNoise(-2.0, sigma));

    struct Result
    {
        float prominence = 0.0f;
        int weakFound = 0;
    };
    // Prepares the engine twice, once for the strong sine and once for the weak one, both with the
    // bell in place. The engine keeps the state of the second run, which the checks on eqCurve
    // after each call depend on.
    const auto measure = [&](float gainDb)
    {
        EngineParams p;
        p.bands[2] = {0, static_cast<float>(f), gainDb, 1.0f};
        Result r;
        prepare(p);
        run(x);
        // Reads the list left by the last gain frame of the run. The flat and the bell run see
        // identical input, so their scores can be compared to a thousandth of a dB without
        // averaging.
        const DetectedPeak* peak = peakNear(f);
        EXPECT_NE(peak, nullptr);
        r.prominence = peak != nullptr ? peak->prominenceDb : 0.0f;
        p.selectivity = 1.0f; // a floor of 6 dB for the weak one
        prepare(p);
        // Three seconds give gain frames 0 to 280, and those after 150 are the 130 frames the
        // limits below refer to.
        run(weak, [&](int frame) { r.weakFound += (frame > 150 && peakNear(f) != nullptr) ? 1 : 0; });
        return r;
    };
    const Result flat = measure(0.0f);
    EXPECT_FALSE(engine.eqCurveActive);
    const Result bell = measure(6.0f);
    EXPECT_TRUE(engine.eqCurveActive);
    EXPECT_NEAR(engine.eqCurve[128], 6.0f, 1e-4f);
    EXPECT_NEAR(bell.prominence - flat.prominence, 6.0f, 1e-3f);
    // A resonance too weak to be picked without the bell is picked with it.
    EXPECT_LE(flat.weakFound, 6); // of 130 frames
    EXPECT_GE(bell.weakFound, 110);
}

TEST_F(DetectionPipelineTest, GainsNeverRiseAboveZeroAndMoveAtMostTheSlewPerGainFrame)
{
    EngineParams p;
    p.depth = 1.0f;
    p.selectivity = 0.0f;
    p.hardMode = true;
    // Short attack and release times push the gains towards their targets so fast that the slew
    // limit, not the smoothing, sets the largest step.
    p.attackScale = 0.1f;
    p.releaseScale = 0.1f;
    prepare(p, withoutEnvelope());
    const float sigma = 0.05f;
    std::vector<float> x = gaussianNoise(static_cast<size_t>(sr * 5), sigma);
    // Resonances that come and go, and a loud burst.
    for (int j = 0; j < 10; ++j)
        addSine(x, 1000.0 + 700.0 * j, sineOverNoise(25.0, sigma), static_cast<size_t>(sr * 0.4 * j),
                static_cast<size_t>(sr * (0.4 * j + 0.9)));
    // A factor of 40 is 32 dB for 50 ms, a jump in level at both ends while some resonances are
    // sounding.
    for (size_t i = static_cast<size_t>(sr * 3); i < static_cast<size_t>(sr * 3.05); ++i)
        x[i] *= 40.0f;

    // Gains start from rest at 0 dB, so the very first gain frame is held to the step limit as
    // well.
    std::vector<float> previous(static_cast<size_t>(engine.numBins), 0.0f);
    float deepest = 0.0f, biggestStep = 0.0f;
    run(x,
        [&](int)
        {
            const float* g = engine.gainShaper.gains();
            for (int k = 0; k < engine.numBins; ++k)
            {
                ASSERT_LE(g[k], 0.0f) << k;
                ASSERT_TRUE(std::isfinite(g[k])) << k;
                biggestStep = std::max(biggestStep, std::abs(g[k] - previous[static_cast<size_t>(k)]));
                deepest = std::min(deepest, g[k]);
                previous[static_cast<size_t>(k)] = g[k];
            }
        });
    EXPECT_LT(deepest, -10.0f); // it did cut
    EXPECT_LE(biggestStep, 3.2f + 1e-4f);
    // Without this lower bound the test would also pass if the gains moved too slowly ever to meet
    // the limit.
    EXPECT_GT(biggestStep, 3.0f); // and the fast settings did reach the limit
}

TEST_F(DetectionPipelineTest, NothingRunsOnFramesThatAreNotGainFrames)
{
    prepare();
    std::vector<float> x = gaussianNoise(static_cast<size_t>(N * 4), 0.1f);
    run(x);
    // 8192 samples are 32 hops, so the next hop would be a gain frame. The check makes sure that
    // the increment below really lands on an odd count.
    ASSERT_EQ(engine.hopCounter % 2, 0);
    ++engine.hopCounter; // pretend the next hop is odd
    // Copies, not references: they must keep the state from before the call. The 40 dB spectrum
    // differs so much from the noise that any update would show.
    const auto smooth = engine.peakDetector.spectrumSmooth;
    const auto gains = engine.gainShaper.smoothedDb;
    std::vector<float> loud(static_cast<size_t>(engine.numBins), 40.0f);
    engine.computeGains(loud.data());
    EXPECT_EQ(engine.peakDetector.spectrumSmooth, smooth);
    EXPECT_EQ(engine.gainShaper.smoothedDb, gains);
}

// The band response written as one complex expression per frequency, the
// form the per-bin curve must reproduce bit for bit.
double referenceResponseDb(const darv::EqBand& band, double rate, double frequencyHz)
{
    // Exactly zero, not nearly: a flat band then adds nothing to the sum, whatever its frequency,
    // Q or type.
    if (static_cast<double>(band.gainDb) == 0.0)
        return 0.0;
    const double A = std::pow(10.0, band.gainDb / 40.0);
    // The band frequency is capped below Nyquist: 30000 Hz becomes 21609 Hz at a rate of 44100 and
    // 23520 Hz at 48000, but stays as it is at 96000. Q has a floor of 0.05 in the line for alpha,
    // so a Q of 0 doesn't divide by zero.
    const double w0 = 2.0 * pi * std::min(static_cast<double>(band.freqHz), 0.49 * rate) / rate;
    const double cw = std::cos(w0), sw = std::sin(w0);
    const double alpha = sw / (2.0 * std::max(0.05, static_cast<double>(band.q)));
    double b0, b1, b2, a0, a1, a2;
    if (band.type == 1 || band.type == 2)
    {
        // One set of formulas serves both shelves: swapping the sign of the cosine terms and of b1
        // and a1 mirrors the low shelf into the high one. Any other type number takes the bell
        // branch.
        const double s = 2.0 * std::sqrt(A) * alpha;
        const double sign = band.type == 1 ? 1.0 : -1.0; // low shelf, high shelf
        b0 = A * ((A + 1.0) - sign * (A - 1.0) * cw + s);
        b1 = sign * 2.0 * A * ((A - 1.0) - sign * (A + 1.0) * cw);
        b2 = A * ((A + 1.0) - sign * (A - 1.0) * cw - s);
        a0 = (A + 1.0) + sign * (A - 1.0) * cw + s;
        a1 = -sign * 2.0 * ((A - 1.0) + sign * (A + 1.0) * cw);
        a2 = (A + 1.0) + sign * (A - 1.0) * cw - s;
    }
    else
    {
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha / A;
    }
    // Evaluates the filter on the unit circle, with the frequency kept between 1 Hz and just under
    // Nyquist. Regrouping the arithmetic below can change the last bit, and the tests compare for
    // equality.
    const double w = 2.0 * pi * std::min(std::max(frequencyHz, 1.0), 0.499 * rate) / rate;
    const std::complex<double> z1(std::cos(w), -std::sin(w));
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = b0 + b1 * z1 + b2 * z2;
    const std::complex<double> den = a0 + a1 * z1 + a2 * z2;
    const double db = 20.0 * std::log10(std::hypot(num.real(), num.imag()) / std::hypot(den.real(), den.imag()));
    return std::isfinite(db) ? db : 0.0;
}

// The curve is rebuilt only when a band changes, from per-band responses kept
// between rebuilds, and is exactly the sum of the five responses per bin.
TEST_F(DetectionPipelineTest, BandCurveIsTheExactSumAndIsRebuiltOnlyOnChange)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        EngineConfig c;
        c.fftSize = 4096;
        engine.prepare(rate, c);
        EngineParams p;
        engine.setParams(p);
        // A marker value that no rebuild would leave in place, used to tell an untouched curve
        // from one recomputed to the same shape.
        engine.eqCurve[7] = 123.0f;
        engine.updateEqCurve();
        EXPECT_FALSE(engine.eqCurveActive);
        EXPECT_EQ(engine.eqCurve[7], 123.0f); // all gains 0: the curve is not touched

        // Captures p by reference, so each call checks against the bands as they stand at that
        // moment. The sum runs in double in band order and is rounded to float once at the end;
        // bin 0 is evaluated at 1 Hz.
        const auto check = [&]()
        {
            for (int k = 0; k < engine.numBins; ++k)
            {
                double sum = 0.0;
                for (const auto& band : p.bands)
                    sum += referenceResponseDb(band, rate, std::max(k * rate / 4096, 1.0));
                ASSERT_EQ(engine.eqCurve[static_cast<size_t>(k)], static_cast<float>(sum)) << k;
            }
        };
        const float gains[] = {-12.0f, 3.5f, 6.0f, -2.25f, 9.0f, 0.5f, -30.0f};
        p.bands[0].gainDb = -6.0f;
        p.bands[4].gainDb = 4.0f;
        p.bands[4].freqHz = 30000.0f; // beyond Nyquist at 44.1 kHz
        p.bands[2].type = 7;          // read as a bell
        for (const float g : gains)
        {
            p.bands[1].gainDb = g; // one band automated
            engine.setParams(p);
            engine.updateEqCurve();
            EXPECT_TRUE(engine.eqCurveActive);
            check();
        }
        // Covers the floor on Q: 0 has to act like 0.05.
        p.bands[3].q = 0.0f;
        p.bands[3].gainDb = 5.0f;
        engine.setParams(p);
        engine.updateEqCurve();
        check();

        engine.eqCurve[7] = 123.0f;
        engine.updateEqCurve(); // unchanged bands: nothing is recomputed
        EXPECT_EQ(engine.eqCurve[7], 123.0f);

        for (auto& band : p.bands)
            band.gainDb = 0.0f;
        engine.setParams(p);
        engine.updateEqCurve();
        EXPECT_FALSE(engine.eqCurveActive);
    }
}

// While the user drags a band, one field changes at a time: the curve must
// follow each of them alone, its frequency and its Q as much as its type and
// its gain, on the band being dragged and on one left alone before.
TEST_F(DetectionPipelineTest, BandCurveFollowsEveryFieldOfABandAlone)
{
    EngineConfig c;
    c.fftSize = 4096;
    engine.prepare(sr, c);
    EngineParams p;
    p.bands[1].gainDb = 6.0f;
    p.bands[3].gainDb = -4.0f;
    engine.setParams(p);
    engine.updateEqCurve();

    // The changes pile up in p, so each entry differs from the state before it in a single field.
    // Their order matters: the fifth band still has 0 dB when its frequency first moves and gets a
    // gain only afterwards.
    const struct
    {
        const char* what;
        std::function<void(EngineParams&)> change;
    } drags[] = {
        {"band 2 frequency", [](EngineParams& q) { q.bands[1].freqHz = 400.0f; }},
        {"band 2 frequency again", [](EngineParams& q) { q.bands[1].freqHz = 410.0f; }},
        {"band 2 Q", [](EngineParams& q) { q.bands[1].q = 4.0f; }},
        {"band 2 Q again", [](EngineParams& q) { q.bands[1].q = 0.3f; }},
        {"band 2 type", [](EngineParams& q) { q.bands[1].type = 1; }},
        {"band 2 gain", [](EngineParams& q) { q.bands[1].gainDb = -9.0f; }},
        {"band 4 frequency", [](EngineParams& q) { q.bands[3].freqHz = 7000.0f; }},
        {"band 4 Q", [](EngineParams& q) { q.bands[3].q = 2.5f; }},
        {"shelf 5 frequency at 0 dB: no change", [](EngineParams& q) { q.bands[4].freqHz = 9000.0f; }},
        {"shelf 5 gain", [](EngineParams& q) { q.bands[4].gainDb = 3.0f; }},
        {"shelf 5 frequency", [](EngineParams& q) { q.bands[4].freqHz = 14000.0f; }},
        {"shelf 5 Q", [](EngineParams& q) { q.bands[4].q = 1.4f; }},
    };
    std::vector<float> before;
    for (const auto& drag : drags)
    {
        SCOPED_TRACE(drag.what);
        // A copy of the curve before the change. Comparing with the reference alone would not show
        // whether an entry had any effect.
        before = engine.eqCurve;
        drag.change(p);
        engine.setParams(p);
        engine.updateEqCurve();
        ASSERT_TRUE(engine.eqCurveActive);
        bool moved = false;
        for (int k = 0; k < engine.numBins; ++k)
        {
            double sum = 0.0;
            for (const auto& band : p.bands)
                sum += referenceResponseDb(band, sr, std::max(k * sr / 4096, 1.0));
            ASSERT_EQ(engine.eqCurve[static_cast<size_t>(k)], static_cast<float>(sum)) << k;
            moved = moved || engine.eqCurve[static_cast<size_t>(k)] != before[static_cast<size_t>(k)];
        }
        // A band at 0 dB shapes nothing, wherever it sits.
        EXPECT_EQ(moved, std::string(drag.what).find("no change") == std::string::npos);
    }
}

TEST_F(DetectionPipelineTest, LowBandKeepsItsSlots)
{
    struct Case
    {
        bool lowBand;
        int maxPeaks;
        int capacity;
    };
    // With the low band on, 16 slots are set aside: 48 - 16 = 32 and 8 - 16 = -8. The negative
    // capacity is passed on as it is and must simply lead to no peaks.
    const Case cases[] = {{false, 48, 48}, {true, 48, 32}, {true, 8, -8}, {false, 8, 8}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lowBand << " " << c.maxPeaks);
        EngineConfig config;
        config.maxPeaks = c.maxPeaks;
        config.harmonicProtect = false; // a comb this dense could pass for a series
        config.lowBandEnabled = false;  // only the main detector's peaks are counted
        EngineParams p;
        p.selectivity = 0.0f;
        p.sharpness = 1.0f;
        prepare(p, config);
        // Set by hand after prepare(), since the config has the low band disabled. The reservation
        // applies while no low-band reports take up slots.
        engine.lowBandOn = c.lowBand;
        EXPECT_EQ(engine.mainPeakCapacity(), c.capacity);

        // Many lone resonances: more than the slots.
        const float sigma = 0.02f;
        std::vector<float> x = gaussianNoise(static_cast<size_t>(sr * 3), sigma);
        // Sixty sines from bin 40 to bin 514, with gaps of 9, 9 and 6 bins in turn, each 25 dB
        // over the noise, so even 48 slots fill up.
        for (int j = 0; j < 60; ++j)
            addSine(x, (40 + 8 * j + j % 3) * binHz, sineOverNoise(25.0, sigma));
        int most = 0;
        run(x, [&](int) { most = std::max(most, engine.peakCount); });
        EXPECT_EQ(most, std::max(c.capacity, 0));
    }
}

TEST_F(DetectionPipelineTest, LowBandReportsTakenOver)
{
    prepare();
    engine.lowBandOn = true;
    auto& d = engine.peakDetector;
    // A settled spectrum: hold, smoothed and slow level equal everywhere.
    std::fill(d.spectrumHold.begin(), d.spectrumHold.end(), -40.0f);
    std::fill(d.spectrumSmooth.begin(), d.spectrumSmooth.end(), -40.0f);
    std::fill(d.spectrumSlow.begin(), d.spectrumSlow.end(), -40.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        float freqHz, prominenceDb, bandwidthHz;
        bool isProtected;
        std::function<void()> setUp;
        bool taken;
        float expectedProminence;
        int expectedSkip;
    };
    // Holds and levels are set one bin beside the reported one, which shows that the neighbours
    // count too. The gates act as a ceiling on the score and not as a factor: half-way through, 15
    // dB comes out as 6, while 4 dB stays 4.
    const Case cases[] = {
        {"plain", 10.3f * float(binHz), 15.0f, 10.0f, false, {}, true, 15.0f, 0},
        {"wider than a bin", 10.0f * float(binHz), 15.0f, 30.0f, false, {}, false, 0, 0},
        {"at the detector's lower edge", float(d.binLo) * float(binHz), 15.0f, 10.0f, false, {}, false, 0, 0},
        {"frequency not finite", nan, 15.0f, 10.0f, false, {}, false, 0, 0},
        {"protected", 20.0f * float(binHz), 15.0f, 10.0f, true, {}, true, 15.0f, 1},
        {"next to a harmonic hold", 20.0f * float(binHz), 15.0f, 10.0f, false, [&] { d.harmonicHold[21] = 3; }, true,
         15.0f, 1},
        {"next to a steadiness hold", 20.0f * float(binHz), 15.0f, 10.0f, false, [&] { d.steadyHold[19] = 3; }, true,
         15.0f, 1},
        // 11 dB under its hold: half-way through the decay gate.
        {"decaying tail", 30.0f * float(binHz), 15.0f, 10.0f, false, [&] { d.spectrumHold[31] = -29.0f; }, true, 6.0f,
         0},
        // 8 dB over its slow average: half-way through the onset gate.
        {"fresh onset", 30.0f * float(binHz), 15.0f, 10.0f, false,
         [&]
         {
             // The hold is raised together with the smoothed level, so that the two remain equal
             // and only the onset gate acts.
             d.spectrumSmooth[29] = -32.0f;
             d.spectrumHold[29] = -32.0f;
         },
         true, 6.0f, 0},
        {"gated but weak", 30.0f * float(binHz), 4.0f, 10.0f, false, [&] { d.spectrumHold[30] = -29.0f; }, true, 4.0f,
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Undoes the changes of the previous case. The slow level isn't refilled because no case
        // alters it.
        std::fill(d.spectrumHold.begin(), d.spectrumHold.end(), -40.0f);
        std::fill(d.spectrumSmooth.begin(), d.spectrumSmooth.end(), -40.0f);
        std::fill(d.harmonicHold.begin(), d.harmonicHold.end(), 0);
        std::fill(d.steadyHold.begin(), d.steadyHold.end(), 0);
        if (c.setUp)
            c.setUp();
        engine.peakCount = 5;
        // True means that the list still had room, not that the report was stored: reports that
        // are too wide, too low or not finite also return true and leave the count at 5.
        EXPECT_TRUE(engine.appendLowBandPeak(c.freqHz, c.prominenceDb, c.bandwidthHz, c.isProtected));
        ASSERT_EQ(engine.peakCount, c.taken ? 6 : 5);
        if (!c.taken)
            continue;
        // The list held five entries, so the new one is at index 5. For the plain case 10.3 bins
        // are 241.4 Hz, stored as bin 10 with a Q of 24.1.
        const DetectedPeak& p = engine.peaks[5];
        EXPECT_EQ(p.bin, static_cast<int>(std::lround(c.freqHz / binHz)));
        EXPECT_FLOAT_EQ(p.fracBin, c.freqHz / float(binHz));
        EXPECT_EQ(p.freqHz, c.freqHz);
        EXPECT_NEAR(p.prominenceDb, c.expectedProminence, 1e-4f);
        EXPECT_NEAR(p.bandwidthBins, 1.0f, 1e-6f); // 10 Hz: under one bin
        EXPECT_NEAR(p.q, c.freqHz / 10.0f, 1e-3f);
        EXPECT_EQ(p.skip, c.expectedSkip);
    }

    // With the band curve on, the report is weighted like a main peak.
    EngineParams p;
    p.bands[1] = {0, float(10.0 * binHz), 6.0f, 1.0f};
    engine.setParams(p);
    // No audio runs in this test, so the curve has to be brought up to date by hand before a
    // report can be weighted with it. The 15 dB report then scores 21.
    engine.updateEqCurve();
    std::fill(d.spectrumHold.begin(), d.spectrumHold.end(), -40.0f);
    std::fill(d.spectrumSmooth.begin(), d.spectrumSmooth.end(), -40.0f);
    engine.peakCount = 0;
    engine.appendLowBandPeak(float(10.0 * binHz), 15.0f, 10.0f, false);
    EXPECT_NEAR(engine.peaks[0].prominenceDb, 15.0f + engine.eqCurve[10], 1e-5f);
    EXPECT_NEAR(engine.eqCurve[10], 6.0f, 1e-3f);

    // Reports beyond the free slots are refused in order.
    engine.peakCount = static_cast<int>(engine.peaks.size()) - 1;
    EXPECT_TRUE(engine.appendLowBandPeak(float(12.0 * binHz), 15.0f, 10.0f, false));
    EXPECT_FALSE(engine.appendLowBandPeak(float(14.0 * binHz), 15.0f, 10.0f, false));
    EXPECT_EQ(engine.peakCount, static_cast<int>(engine.peaks.size()));
}

TEST_F(DetectionPipelineTest, SoftCeilingBendsEnvelopeCutsNextToHeldPartials)
{
    prepare();
    auto& d = engine.peakDetector;
    // A cut of 30 dB everywhere except bin 100 with 3 dB and bin 200 with none. The holds lie next
    // to bin 100, on 200 and on 300.
    std::vector<float> curve(static_cast<size_t>(engine.numBins), -30.0f);
    curve[100] = -3.0f;
    curve[200] = 0.0f;
    d.harmonicHold[101] = 5;
    d.harmonicHold[300] = 5;
    d.harmonicHold[200] = 5;

    // Fully harmonic frame, settled fraction: full ceiling.
    engine.harmonicFraction = 1.0f;
    d.harmonicPowerFraction = 1.0f;
    const float* out = engine.applySoftCeiling(curve.data(), 50, 400);
    EXPECT_EQ(out, engine.ceiledCurve.data());
    EXPECT_FLOAT_EQ(engine.ceilingWeight, 1.0f);
    // With a ceiling of 8 dB a cut c becomes 8 * (1 - exp(-c / 8)): 3 dB turns into 2.5 and 30 dB
    // into 7.81. Small cuts pass nearly unchanged and large ones approach 8.
    EXPECT_NEAR(out[100], -8.0f * (1.0f - std::exp(-3.0f / 8.0f)), 1e-5f); // about -2.5
    EXPECT_NEAR(out[300], -7.81f, 0.01f);
    EXPECT_NEAR(out[299], -7.81f, 0.01f);
    EXPECT_EQ(out[200], 0.0f);
    EXPECT_EQ(out[250], -30.0f); // no hold nearby

    // Half-way between the fraction limits: half the bend.
    engine.harmonicFraction = 0.6f;
    d.harmonicPowerFraction = 0.6f;
    out = engine.applySoftCeiling(curve.data(), 50, 400);
    EXPECT_NEAR(engine.ceilingWeight, 0.5f, 1e-5f);
    // Half-way between the full cut and the bent one: -30 + 22.19 * 0.5, about -18.9 dB.
    EXPECT_NEAR(out[300], -30.0f + (-7.81f + 30.0f) * 0.5f, 0.01f);

    // The fraction follows the detector's with its time constant.
    engine.harmonicFraction = 0.0f;
    d.harmonicPowerFraction = 1.0f;
    engine.applySoftCeiling(curve.data(), 50, 400);
    EXPECT_NEAR(engine.harmonicFraction, engine.ceilingCoeff, 1e-6f);
    // One gain frame lasts 512 / 48000 s = 10.6667 ms; against a time constant of 300 ms this
    // gives a step of about 0.035.
    EXPECT_NEAR(engine.ceilingCoeff, 1.0 - std::exp(-10.6667 / 300.0), 1e-5);

    for (const auto& off : {std::make_pair(0.0f, true), std::make_pair(8.0f, false)})
    {
        EngineConfig c;
        c.ceilingDb = off.first;
        c.harmonicProtect = off.second;
        prepare(EngineParams{}, c);
        // Compares addresses, not contents: with the ceiling at 0 or the protection off, the
        // caller's own curve comes back without a copy.
        EXPECT_EQ(engine.applySoftCeiling(curve.data(), 50, 400), curve.data());
    }
}

TEST_F(DetectionPipelineTest, EnvelopeFinishTakesTheDeeperOfNotchesAndCurve)
{
    EngineParams p;
    p.depth = 1.0f;
    prepare(p);
    // Puts one strong peak in the list by hand, in place of a detector run, while the envelope
    // asks for 1 dB of reduction in every bin.
    engine.peakCount = 1;
    DetectedPeak& peak = engine.peaks[0];
    peak.bin = 300;
    peak.fracBin = 300.0f;
    peak.freqHz = float(300 * binHz);
    peak.prominenceDb = 30.0f;
    peak.bandwidthBins = 2.0f;
    peak.q = 150.0f;
    std::vector<float> level(static_cast<size_t>(engine.numBins), 1.0f), freq(level);
    std::vector<float> reduction(static_cast<size_t>(engine.numBins), -1.0f);
    engine.finishWithEnvelope(level.data(), freq.data(), reduction.data(), 18, 700);
    EXPECT_TRUE(engine.gainShaper.ready);
    const float* g = engine.gainShaper.gains();
    EXPECT_EQ(g, engine.gainShaper.outputDb.data());
    // First step from rest: the target at the peak is -4 dB and the smoothed gain covers the
    // attack coefficient's share of it.
    EXPECT_NEAR(engine.gainShaper.smoothedDb[300], -4.0f * engine.gainShaper.attackCoeff, 1e-4f);
    // The deeper cut wins in each bin; the two are not added. Away from the peak, at bin 500, only
    // the envelope's -1 dB remains.
    EXPECT_EQ(g[300], std::min(engine.gainShaper.smoothedDb[300], -1.0f));
    EXPECT_EQ(g[500], -1.0f);
    EXPECT_EQ(g[10], 0.0f);  // under the envelope's range
    EXPECT_EQ(g[750], 0.0f); // over it
}

TEST_F(DetectionPipelineTest, LinkedChannelTakesTheGainsAndReportsNoPeaks)
{
    EngineParams p;
    p.depth = 1.0f;
    p.selectivity = 0.0f;
    prepare(p);
    ChannelEngine follower;
    // The default size is 2048 as well, so both engines have the same hop and number of bins,
    // which copying gains bin by bin requires.
    EngineConfig c;
    follower.prepare(sr, c);
    follower.setParams(p);
    std::vector<float> x = gaussianNoise(static_cast<size_t>(sr * 2), 0.05f);
    addSine(x, 3000.0, sineOverNoise(12.0, 0.05f));
    std::vector<float> y(static_cast<size_t>(engine.hop)), silence(static_cast<size_t>(engine.hop), 0.0f);
    for (size_t pos = 0; pos + static_cast<size_t>(engine.hop) <= x.size(); pos += static_cast<size_t>(engine.hop))
    {
        engine.push(x.data() + pos, y.data(), engine.hop, nullptr);
        // The follower hears only silence, so any gain found in it must have come from the other
        // engine. Both calls write to y, which serves as scratch space and is never read.
        follower.push(silence.data(), y.data(), follower.hop, nullptr);
        engine.analyse();
        follower.analyse();
        engine.computeGains(engine.magnitudeDb.data());
        // Has to come after the leader's gains for this hop are computed and before either engine
        // synthesises, or the follower would apply those of an earlier hop.
        follower.copyLinkedGains(engine);
        EXPECT_EQ(follower.peakCount, 0);
        engine.synthesise();
        follower.synthesise();
    }
    // Makes sure there was a real cut to copy; two sets of zeros would pass the comparisons below.
    EXPECT_LT(engine.gainShaper.smoothedDb[128], -3.0f);
    EXPECT_EQ(follower.gainShaper.smoothedDb, engine.gainShaper.smoothedDb);
    EXPECT_EQ(follower.gainShaper.targetDb, engine.gainShaper.targetDb);
}
} // namespace
