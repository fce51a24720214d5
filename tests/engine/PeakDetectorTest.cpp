/*
 * Drives the spectral peak detector with synthetic dB spectra and compares its public state and
 * reported peaks with values worked out by hand. Most cases prepare the detector, feed one
 * spectrum for a chosen number of frames, then read its per-bin arrays or collect peaks. Every
 * frame advances the slew limits, hold counters and averages, so frame counts are part of each
 * expectation and a detector that serves several spectra keeps its history unless it is prepared
 * again or reset. The cases go from derived settings and neighbourhoods to onset tracking,
 * harmonic and steady-tone protection, peak selection, reset and slow averages.
 */
#include "engine/PeakDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using darv::DetectedPeak;
using darv::EngineConfig;
using darv::PeakDetector;

// Bump heights are given relative to this level, so a lone bump's height is also its expected
// prominence over the floor.
constexpr float floorDb = -60.0f;

// A synthetic magnitude spectrum: a flat floor with parabolic bumps (in dB),
// so that the three-point interpolation of a bump's top is exact.
struct Spectrum
{
    std::vector<float> db;
    explicit Spectrum(int bins) : db(static_cast<size_t>(bins), floorDb) {}
    // Overlapping bumps take the higher level instead of adding, and bins at or below the floor
    // are left untouched, so the floor stays exactly flat. With height 12 and curvature 3 the
    // centre is +12, its neighbours +9, and two bins out 12 - 3 * 4 = 0, so only three bins
    // change.
    Spectrum& bump(double centre, float heightDb, float curvature = 3.0f)
    {
        for (size_t k = 0; k < db.size(); ++k)
        {
            const double d = double(k) - centre;
            const float v = heightDb - curvature * float(d * d);
            if (v > 0.0f)
                db[k] = std::max(db[k], floorDb + v);
        }
        return *this;
    }
    const float* data() const { return db.data(); }
};

class PeakDetectorTest : public ::testing::Test
{
  protected:
    // Unsmoothed spectra unless a test asks otherwise, so that each frame's
    // prominence follows its input at once.
    void prepare(EngineConfig c = unsmoothed(), int fftSize = 2048, double sampleRate = 48000.0)
    {
        // The size argument overrides the one in the configuration, so the two cannot disagree.
        // The hop is a quarter of the frame: 2048 / 4 = 512 samples, or 10.67 ms at 48 kHz, which
        // is the time step behind every frame count below.
        c.fftSize = fftSize;
        detector.prepare(fftSize, sampleRate, c, fftSize / 4);
    }
    static EngineConfig unsmoothed()
    {
        EngineConfig c;
        c.spectrumSmoothingMs = 0.0f;
        return c;
    }
    void run(const Spectrum& s, int frames)
    {
        for (int i = 0; i < frames; ++i)
            detector.update(s.data());
    }
    // The default threshold and knee put the reporting floor at 6.5 - 7 / 2 = 3 dB; callers pass
    // -100 to see peaks of no prominence too. The buffer has 64 entries whatever the capacity, so
    // a larger capacity suits only spectra with no more than 64 peaks.
    int find(std::vector<DetectedPeak>& out, float threshold = 6.5f, float knee = 7.0f, int capacity = 48,
             const float* eq = nullptr)
    {
        out.assign(64, DetectedPeak{});
        const int n = detector.findPeaks(nullptr, threshold, knee, out.data(), capacity, eq);
        // Clamping comes before the cast because a negative count would turn into a huge unsigned
        // size. The raw count is still returned to the caller.
        out.resize(static_cast<size_t>(std::max(n, 0)));
        return n;
    }
    // Returns null when no peak lies on the bin. The pointer refers into the given vector, so it
    // is invalid once that vector is filled again.
    const DetectedPeak* peakAt(const std::vector<DetectedPeak>& peaks, int bin)
    {
        for (const auto& p : peaks)
            if (p.bin == bin)
                return &p;
        return nullptr;
    }
    PeakDetector detector;
};

struct DerivedCase
{
    double sampleRate;
    int fftSize;
    int binLo, binHi;
    float smoothCoeff, riseStep, fallStep;
    int steadyLastBin, holdFrames, lagFrames, windowFrames, needed;
};

// The expected values follow from the hop time. At 48 kHz and 2048 points it is 10.67 ms, so a
// rise of 0.21333 dB a frame is 20 dB/s, a hold of 23 frames is about 250 ms, and 0.08505 equals 1
// - exp(-10.67 / 120). Bin 768 at 23.4375 Hz a bin is 18 kHz.
TEST(PeakDetectorDerived, ValuesOverSizesAndRates)
{
    const DerivedCase cases[] = {
        {44100.0, 1024, 2, 417, 0.04722f, 0.11610f, 0.13932f, 5, 43, 7, 28, 24},
        {44100.0, 2048, 2, 835, 0.09222f, 0.23220f, 0.27864f, 11, 22, 3, 14, 12},
        {44100.0, 4096, 4, 1671, 0.17593f, 0.46440f, 0.55728f, 23, 11, 2, 7, 6},
        {48000.0, 1024, 2, 384, 0.04347f, 0.10667f, 0.12800f, 5, 47, 8, 30, 26},
        {48000.0, 2048, 2, 768, 0.08505f, 0.21333f, 0.25600f, 10, 23, 4, 15, 13},
        {48000.0, 4096, 4, 1536, 0.16287f, 0.42667f, 0.51200f, 21, 12, 2, 8, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, N " << c.fftSize);
        EngineConfig config;
        config.fftSize = c.fftSize;
        PeakDetector d;
        d.prepare(c.fftSize, c.sampleRate, config, c.fftSize / 4);
        EXPECT_EQ(d.numBins, c.fftSize / 2 + 1);
        EXPECT_EQ(d.binLo, c.binLo);
        EXPECT_EQ(d.binHi, c.binHi);
        EXPECT_NEAR(d.smoothCoeff, c.smoothCoeff, 1e-5f);
        EXPECT_NEAR(d.riseStep, c.riseStep, 1e-5f);
        EXPECT_NEAR(d.fallStep, c.fallStep, 1e-5f);
        EXPECT_EQ(d.steadyFirstBin, c.binLo);
        EXPECT_EQ(d.steadyLastBin, c.steadyLastBin);
        EXPECT_EQ(d.harmonicHoldFrames, c.holdFrames);
        EXPECT_EQ(d.steadyHoldFrames, c.holdFrames);
        EXPECT_EQ(d.steadyLagFrames, c.lagFrames);
        EXPECT_EQ(d.steadyWindowFrames, c.windowFrames);
        EXPECT_EQ(d.steadyNeeded, c.needed);
        EXPECT_TRUE(d.confidenceMode);
        // Room for 49 entries lets one candidate be added to a full list of 48 without a
        // reallocation.
        EXPECT_GE(d.candidates.capacity(), 49u);
    }
}

TEST_F(PeakDetectorTest, NeighbourhoodsAtTheDocumentedBins)
{
    prepare();
    struct
    {
        int bin, wl, wh, nl, nh;
    } const cases[] = {{100, 79, 126, 97, 103}, {5, 1, 18, 3, 7}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bin);
        const auto i = static_cast<size_t>(c.bin);
        EXPECT_EQ(detector.wideLo[i], c.wl);
        EXPECT_EQ(detector.wideHi[i], c.wh);
        EXPECT_EQ(detector.narrowLo[i], c.nl);
        EXPECT_EQ(detector.narrowHi[i], c.nh);
    }
}

// The prominence is the level over the mean of the wide neighbourhood without
// its core; a flat spectrum stands out nowhere.
TEST_F(PeakDetectorTest, ProminenceOfALoneBumpOverAFlatFloor)
{
    prepare();
    Spectrum flat(detector.numBins);
    run(flat, 3);
    for (int i = detector.binLo; i <= detector.binHi; ++i)
        ASSERT_NEAR(detector.prominence[static_cast<size_t>(i)], 0.0f, 1e-4f) << i;

    Spectrum s(detector.numBins);
    s.bump(100.0, 12.0f);
    // Clears the flat frames' history, so the bump is measured as a first frame.
    detector.reset();
    run(s, 1);
    // Core 97..103 holds the whole bump; the remaining 41 bins are floor.
    EXPECT_NEAR(detector.prominence[100], 12.0f, 1e-4f);
}

// Below 2 kHz a bin on a broad slope stands out over the far side; above it
// the flank cap keeps it within 4 dB of the higher flank.
TEST_F(PeakDetectorTest, FlankCapLimitsASlopeAbove2kHz)
{
    // A cap of 0 dB switches the limit off, so the same ramp is measured with and without it.
    for (const bool capOn : {false, true})
    {
        SCOPED_TRACE(capOn);
        EngineConfig c = unsmoothed();
        c.flankCapDb = capOn ? 4.0f : 0.0f;
        prepare(c);
        Spectrum s(detector.numBins);
        // A rising ramp of 1 dB a bin around bin 200 (4.7 kHz).
        for (int k = 150; k <= 400; ++k)
            s.db[static_cast<size_t>(k)] = floorDb + float(std::min(k - 150, 60));
        run(s, 1);
        // Bin 205 lies on the ramp at +55 dB, five bins before it levels out at +60.
        const auto i = static_cast<size_t>(205);
        const float level = s.db[i];
        const int wl = detector.wideLo[i], wh = detector.wideHi[i], nl = detector.narrowLo[i],
                  nh = detector.narrowHi[i];
        // The two flanks are the wide neighbourhood on either side of the core. The core itself,
        // nl..nh, is left out, which gives nl - wl bins on the left and wh - nh on the right.
        double left = 0, right = 0;
        for (int k = wl; k < nl; ++k)
            left += s.db[static_cast<size_t>(k)];
        for (int k = nh + 1; k <= wh; ++k)
            right += s.db[static_cast<size_t>(k)];
        left /= (nl - wl);
        right /= (wh - nh);
        // The right flank is almost wholly the +60 plateau, so the capped value is near 55 - 60 +
        // 4 = -1 dB. Prominence may therefore be negative and is not expected to stop at zero.
        const float capped = float(level - std::max(left, right) + 4.0);
        if (capOn)
            EXPECT_NEAR(detector.prominence[i], capped, 1e-3f);
        else
            EXPECT_GT(detector.prominence[i], capped);
    }
}

TEST_F(PeakDetectorTest, OnsetRisesAtTheSlewRateAndIsLocatedWithinHalfABin)
{
    prepare(EngineConfig{}); // default smoothing
    Spectrum silence(detector.numBins);
    // Flat frames come first so that the tone arrives as an onset over a settled floor and not as
    // the first frame after preparation.
    run(silence, 10);
    Spectrum tone(detector.numBins);
    tone.bump(300.3, 20.0f);
    float previous = detector.effectiveProminence[300];
    // Stays -1 if the level is never reached, which then fails the frame check below.
    int framesTo6_5 = -1;
    for (int frame = 1; frame <= 60; ++frame)
    {
        detector.update(tone.data());
        const float now = detector.effectiveProminence[300];
        ASSERT_LE(now - previous, detector.riseStep + 1e-5f) << frame;
        if (framesTo6_5 < 0 && now >= 6.5f)
            framesTo6_5 = frame;
        previous = now;
    }
    // The slew limit, not the smoothing, sets the time: 6.5 / 0.21333 = 30.5, so the level is
    // crossed on about frame 31.
    EXPECT_NEAR(framesTo6_5, 31, 2);

    std::vector<DetectedPeak> peaks;
    ASSERT_GE(find(peaks), 1);
    const DetectedPeak* p = peakAt(peaks, 300);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->fracBin, 300.3f, 0.5f);
    EXPECT_NEAR(p->freqHz, p->fracBin * 23.4375f, 1e-2f);
    EXPECT_GE(p->bandwidthBins, 1.0f);
    EXPECT_NEAR(p->q, p->freqHz / (23.4375f * p->bandwidthBins), 1e-3f);
    EXPECT_EQ(p->skip, 0);
}

TEST_F(PeakDetectorTest, InterpolationAndBandwidthOfASettledPeak)
{
    prepare();
    Spectrum s(detector.numBins);
    // The three bins round the top lie 3.125, 0.125 and 1.125 dB below it. The parabola through
    // them has its vertex at 0.5 * (-3.125 + 1.125) / (-3.125 + 0.25 - 1.125) = 0.25 bins above
    // bin 400, hence the tight tolerance.
    s.bump(400.25, 20.0f, 2.0f);
    // The tracked value climbs 0.21333 dB a frame and needs about 94 frames to reach 19.9 dB, so
    // 200 frames leave it settled.
    run(s, 200);
    std::vector<DetectedPeak> peaks;
    ASSERT_EQ(find(peaks), 1);
    EXPECT_EQ(peaks[0].bin, 400);
    EXPECT_NEAR(peaks[0].fracBin, 400.25f, 1e-3f);
    EXPECT_NEAR(peaks[0].prominenceDb, detector.prominence[400], 1e-4f);
    // The prominence follows the bump (the mean is floor): -3 dB at +-sqrt(1.5) bins.
    EXPECT_NEAR(peaks[0].bandwidthBins, 2.0f * std::sqrt(1.5f), 0.3f);
}

// Partials 16 bins apart form a complete series. One frame must be enough to hold each partial and
// its two direct neighbours, and with nothing else above the floor the series accounts for all the
// power.
TEST_F(PeakDetectorTest, SixHarmonicPartialsAreHeldAtOnce)
{
    prepare();
    Spectrum s(detector.numBins);
    for (int h = 1; h <= 6; ++h)
        s.bump(16.0 * h, 15.0f); // f0 = 375 Hz
    run(s, 1);
    EXPECT_GE(detector.harmonicSeries, 1);
    EXPECT_EQ(detector.harmonicMaxMatched, 6);
    EXPECT_NEAR(detector.harmonicPowerFraction, 1.0f, 1e-5f);
    for (int h = 1; h <= 6; ++h)
        for (int k = 16 * h - 1; k <= 16 * h + 1; ++k)
            EXPECT_EQ(detector.harmonicHold[static_cast<size_t>(k)], detector.harmonicHoldFrames) << k;

    // Held bins track no prominence and every partial is reported as protected.
    run(s, 40);
    std::vector<DetectedPeak> peaks;
    find(peaks, -100.0f, 2.0f);
    int partials = 0;
    for (const auto& p : peaks)
        if (p.bin % 16 == 0 && p.bin <= 96)
        {
            ++partials;
            EXPECT_EQ(p.skip, 1) << p.bin;
        }
    EXPECT_EQ(partials, 6);
    EXPECT_EQ(detector.trackedProminence[32], 0.0f);
}

// Guards against a full list dropping strong candidates. There are 53 teeth below bin 160, so
// keeping merely the first 48 by frequency would never reach the four louder partials and their
// series would be lost.
TEST_F(PeakDetectorTest, HarmonicCandidatesKeepTheStrongest48)
{
    prepare();
    // Teeth on every third bin, 12 dB over the floor and rising a little with
    // frequency, give far more than 48 candidates, over 48 of them below a
    // series of four louder partials on bins 160, 320, 480 and 640.
    Spectrum s(detector.numBins);
    // The slight slope gives the teeth different levels; equal ones would leave the 48 strongest
    // undefined.
    for (int k = 3; k < detector.numBins; k += 3)
        s.db[static_cast<size_t>(k)] = floorDb + 12.0f + 0.002f * static_cast<float>(k);
    const int partials[] = {160, 320, 480, 640};
    for (int b : partials)
        s.bump(b, 20.0f);
    run(s, 1);

    const auto& p = detector.prominence;
    std::vector<std::pair<float, int>> qualifying; // (prominence, bin)
    int belowSeries = 0;
    for (int i = detector.binLo + 1; i <= detector.binHi - 1; ++i)
    {
        const auto k = static_cast<size_t>(i);
        // Strict on the left and not on the right, so two equal neighbouring bins count as one
        // maximum. The loop stops one bin short of each end so that both neighbours lie in the
        // analysis range.
        if (p[k] >= 6.0f && p[k] > p[k - 1] && p[k] >= p[k + 1])
        {
            qualifying.push_back({p[k], i});
            belowSeries += i < partials[0] ? 1 : 0;
        }
    }
    ASSERT_GT(belowSeries, 48);
    std::sort(qualifying.begin(), qualifying.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    ASSERT_GT(qualifying[47].first, qualifying[48].first) << "the 48 strongest are well defined";
    std::vector<int> strongest, held;
    for (size_t j = 0; j < 48; ++j)
        strongest.push_back(qualifying[j].second);
    for (const auto& c : detector.candidates)
        held.push_back(c.bin);
    // Both lists are sorted by bin because only membership is compared, not the order in which the
    // detector stores its candidates.
    std::sort(strongest.begin(), strongest.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(detector.harmonicCandidates, 48);
    EXPECT_EQ(held, strongest);
    for (int b : partials)
    {
        EXPECT_NE(std::find(held.begin(), held.end(), b), held.end()) << b;
        EXPECT_EQ(detector.harmonicHold[static_cast<size_t>(b)], detector.harmonicHoldFrames) << b;
    }
}

// Four matches are accepted when they fill orders 1..4 but not when they fill half of 1..8. Six
// matches pass with just 6 of 16 orders filled, so a longer series may be sparser, while three are
// too few even without gaps.
TEST_F(PeakDetectorTest, SeriesDensityRule)
{
    struct Case
    {
        const char* name;
        std::vector<int> orders;
        bool accepted;
    };
    const Case cases[] = {
        {"four dense", {1, 2, 3, 4}, true},
        {"four spread over 1..8", {1, 2, 5, 8}, false},
        {"six spread over 1..16", {1, 2, 5, 8, 11, 16}, true},
        {"three", {1, 2, 3}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Prepared afresh for each case, since holds from an accepted series would otherwise still
        // be running in the next.
        prepare();
        Spectrum s(detector.numBins);
        for (int h : c.orders)
            s.bump(12.0 * h, 15.0f); // f0 = 281 Hz
        run(s, 1);
        EXPECT_EQ(detector.harmonicSeries > 0, c.accepted);
        // Bin 24 is the second partial, which occurs in every case.
        EXPECT_EQ(detector.harmonicHold[24] > 0, c.accepted);
        if (!c.accepted)
        {
            for (int h : c.orders)
                EXPECT_EQ(detector.harmonicHold[static_cast<size_t>(12 * h)], 0);
            EXPECT_EQ(detector.harmonicPowerFraction, 0.0f);
        }
    }
}

// A slightly sharp upper partial still belongs to an accepted series.
TEST_F(PeakDetectorTest, StretchedPartialIsMatched)
{
    prepare();
    Spectrum s(detector.numBins);
    for (int h = 1; h <= 6; ++h)
        s.bump(20.0 * h, 15.0f);
    // Order 12 belongs on bin 240, where nothing is placed, so a hold on bin 242 can only come
    // from the wider match allowed for stretched partials.
    s.bump(12 * 20.0 + 2.0, 15.0f); // h = 12, 2 bins sharp: outside the plain tolerance
    run(s, 1);
    EXPECT_GT(detector.harmonicHold[242], 0);
}

// Trust starts at 1 and drains while a peak persists without a series. When a series on multiples
// of 50 then appears, its sixth partial falls on the distrusted bin 300. The series is still
// accepted and its other partials are held, but bin 300 stays unprotected.
TEST_F(PeakDetectorTest, PersistentResonanceLosesTrustAndIsNotShieldedByAChanceMatch)
{
    prepare();
    Spectrum alone(detector.numBins);
    alone.bump(300.0, 15.0f);
    run(alone, 1200); // about 12.8 s
    EXPECT_LT(detector.harmonicConfidence[300], 0.02f);

    Spectrum series(detector.numBins);
    for (int h = 1; h <= 6; ++h)
        series.bump(50.0 * h, 15.0f);
    run(series, 1);
    EXPECT_GT(detector.harmonicSeries, 0);
    EXPECT_EQ(detector.harmonicHold[300], 0);
    EXPECT_EQ(detector.harmonicHold[100], detector.harmonicHoldFrames);
}

TEST_F(PeakDetectorTest, WithoutConfidenceEveryMemberIsHeld)
{
    EngineConfig c = unsmoothed();
    // A threshold of zero turns the trust mechanism off, so the same long resonance followed by
    // the same series now ends with bin 300 held.
    c.harmonicConfidenceThreshold = 0.0f;
    prepare(c);
    EXPECT_FALSE(detector.confidenceMode);
    Spectrum alone(detector.numBins);
    alone.bump(300.0, 15.0f);
    run(alone, 1200);
    Spectrum series(detector.numBins);
    for (int h = 1; h <= 6; ++h)
        series.bump(50.0 * h, 15.0f);
    run(series, 1);
    EXPECT_EQ(detector.harmonicHold[300], detector.harmonicHoldFrames);
}

// The counter is set to its full value on the frame that matches and drops by one on each later
// frame without a match. With 23 hold frames, 22 flat frames leave 1 and the next leaves 0.
TEST_F(PeakDetectorTest, HarmonicHoldsLapseAfterTheHoldTime)
{
    prepare();
    Spectrum series(detector.numBins);
    for (int h = 1; h <= 6; ++h)
        series.bump(16.0 * h, 15.0f);
    run(series, 1);
    Spectrum flat(detector.numBins);
    run(flat, detector.harmonicHoldFrames - 1);
    EXPECT_EQ(detector.harmonicHold[32], 1);
    run(flat, 1);
    EXPECT_EQ(detector.harmonicHold[32], 0);
}

TEST_F(PeakDetectorTest, SteadyLowToneIsHeldAfterTheSteadinessWindow)
{
    prepare();
    Spectrum s(detector.numBins);
    s.bump(6.0, 18.0f); // 141 Hz, under the strong-bin limit
    // History of 2 x lag frames, then 13 steady frames: held on frame 21.
    const int framesToHold = 2 * detector.steadyLagFrames + detector.steadyNeeded;
    ASSERT_EQ(framesToHold, 21);
    run(s, framesToHold - 1);
    for (int k = 5; k <= 7; ++k)
        EXPECT_EQ(detector.steadyHold[static_cast<size_t>(k)], 0) << k;
    // Until the hold begins, the tone is tracked like any other peak.
    EXPECT_GT(detector.trackedProminence[6], 0.0f);
    run(s, 1);
    for (int k = 5; k <= 7; ++k)
        EXPECT_EQ(detector.steadyHold[static_cast<size_t>(k)], detector.steadyHoldFrames) << k;
    // Once held, both values are expected at zero outright on the following frame, not lowered at
    // the fall rate.
    run(s, 1);
    EXPECT_EQ(detector.trackedProminence[6], 0.0f);
    EXPECT_EQ(detector.effectiveProminence[6], 0.0f);
}

TEST_F(PeakDetectorTest, WobblingLowToneIsNotSteady)
{
    prepare();
    Spectrum a(detector.numBins), b(detector.numBins);
    a.bump(6.0, 18.0f);
    b.bump(6.0, 14.0f);
    // The 4 dB dip comes every third frame while the lag is four frames, so levels one lag apart
    // often differ. A dip every second or fourth frame would put equal levels one lag apart and
    // could pass for steady.
    for (int i = 0; i < 60; ++i)
        detector.update((i % 3 == 0 ? b : a).data());
    EXPECT_EQ(detector.steadyHold[6], 0);
}

// At 30 dB over the floor the bin is held, and its tracking zeroed, in the very first frame, where
// the 18 dB tone needs 21. The peak is still reported, marked as one to skip.
TEST_F(PeakDetectorTest, StrongLowBinIsHeldAtOnce)
{
    prepare();
    Spectrum s(detector.numBins);
    s.bump(6.0, 30.0f);
    run(s, 1);
    EXPECT_GT(detector.steadyHold[6], 0);
    EXPECT_EQ(detector.trackedProminence[6], 0.0f);
    std::vector<DetectedPeak> peaks;
    find(peaks, -100.0f, 2.0f);
    const DetectedPeak* p = peakAt(peaks, 6);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->skip, 1);
}

// The frame counter of the steadiness rings is 64 bits wide; far beyond the
// 32-bit range the rings still work.
TEST_F(PeakDetectorTest, SteadinessSurvivesAHugeFrameCount)
{
    prepare();
    // This is 2^33 - 1, so the low 32 bits are all ones and the following frame rolls them over to
    // zero. The 40 frames cross that point and outlast the 21 needed for a hold. The
    // multiplication is done in 64 bits because its first operand is already that wide.
    detector.steadyFrameCounter = std::int64_t{std::numeric_limits<std::int32_t>::max()} * 4 + 3;
    Spectrum s(detector.numBins);
    s.bump(6.0, 18.0f);
    run(s, 40);
    EXPECT_GT(detector.steadyHold[6], 0);
    EXPECT_GT(detector.steadyFrameCounter, std::int64_t{std::numeric_limits<std::int32_t>::max()});
}

TEST_F(PeakDetectorTest, CapacityKeepsTheStrongestInSlotOrder)
{
    prepare();
    // Eight lone peaks whose neighbourhoods do not overlap and that form no
    // harmonic series; bins 59 and 137 tie at 15 dB.
    const int bins[8] = {41, 59, 89, 137, 199, 307, 461, 691};
    const float heights[8] = {10, 15, 12, 15, 16, 11, 17, 13};
    Spectrum s(detector.numBins);
    for (int j = 0; j < 8; ++j)
        s.bump(bins[j], heights[j]);
    // The highest peak, 17 dB, needs about 80 frames at the rise limit. The assertions after it
    // confirm that each bin has settled and that no series was found, since either would change
    // the ranking.
    run(s, 400);
    ASSERT_EQ(detector.harmonicSeries, 0);
    for (int j = 0; j < 8; ++j)
        ASSERT_NEAR(detector.effectiveProminence[static_cast<size_t>(bins[j])], heights[j], 1e-4f);

    struct Case
    {
        int capacity;
        std::vector<int> bins; // in slot order
    };
    // With four slots, 199 replaces 41 in slot 0, 307 at 11 dB does not beat 89 at 12, 461 then
    // replaces 89 in slot 2, and 691 at 13 dB fails against the remaining 15s. A capacity of zero
    // or less yields no peaks.
    const Case cases[] = {
        {0, {}},
        {-3, {}},
        // A newcomer takes the slot of the first weakest: 137 replaces 41, 199
        // replaces 89, then 461 replaces the first of the tied 15s (slot 0).
        {3, {461, 59, 199}},
        {4, {199, 59, 461, 137}},
        {8, {41, 59, 89, 137, 199, 307, 461, 691}},
        {100, {41, 59, 89, 137, 199, 307, 461, 691}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        std::vector<DetectedPeak> peaks;
        find(peaks, 6.5f, 7.0f, c.capacity);
        std::vector<int> found;
        for (const auto& p : peaks)
            found.push_back(p.bin);
        EXPECT_EQ(found, c.bins);
    }
}

TEST_F(PeakDetectorTest, EqCurveRaisesScoreAndReportedProminence)
{
    prepare();
    Spectrum s(detector.numBins);
    s.bump(200.0, 5.0f); // over the floor of threshold - knee / 2 = 3 dB
    s.bump(300.0, 2.0f); // under it
    run(s, 400);
    std::vector<float> eq(static_cast<size_t>(detector.numBins), 0.0f);
    // Raises bin 300 alone, from 2 to 8 dB, which lifts it over the 3 dB floor. Bin 200 has a
    // curve value of zero and must be reported as it is without a curve.
    eq[300] = 6.0f;
    std::vector<DetectedPeak> plain, weighted;
    find(plain);
    find(weighted, 6.5f, 7.0f, 48, eq.data());
    EXPECT_EQ(peakAt(plain, 300), nullptr);
    const DetectedPeak* p = peakAt(weighted, 300);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->prominenceDb, detector.effectiveProminence[300] + 6.0f, 1e-5f);
    ASSERT_NE(peakAt(plain, 200), nullptr);
    EXPECT_NEAR(peakAt(weighted, 200)->prominenceDb, peakAt(plain, 200)->prominenceDb, 1e-6f);
}

// A low limit of 20 kHz, above both the 100 Hz high limit and the 11.025 kHz Nyquist frequency,
// leaves the first bin beyond the last. Updates must then leave every prominence at zero, and even
// a threshold of -100 finds nothing.
TEST_F(PeakDetectorTest, EmptyAnalysisRangeGivesNothing)
{
    EngineConfig c = unsmoothed();
    c.analysisLowHz = 20000.0f;
    c.analysisHighHz = 100.0f;
    prepare(c, 1024, 22050.0);
    EXPECT_GT(detector.binLo, detector.binHi);
    Spectrum s(detector.numBins);
    s.bump(100.0, 30.0f);
    run(s, 5);
    for (float p : detector.prominence)
        EXPECT_EQ(p, 0.0f);
    std::vector<DetectedPeak> peaks;
    EXPECT_EQ(find(peaks, -100.0f, 2.0f), 0);
}

// The series starts harmonic holds and the strong bin 6 starts a steady hold, so there is state of
// both kinds to clear. Trust returns to 1, not 0, and a search before the next update reports
// nothing even at the lowest threshold.
TEST_F(PeakDetectorTest, ResetReturnsToThePreparedState)
{
    prepare();
    Spectrum s(detector.numBins);
    for (int h = 1; h <= 6; ++h)
        s.bump(16.0 * h, 15.0f);
    s.bump(6.0, 30.0f);
    run(s, 50);
    detector.reset();
    EXPECT_TRUE(detector.firstFrame);
    EXPECT_EQ(detector.steadyFrameCounter, 0);
    for (size_t k = 0; k < detector.prominence.size(); ++k)
    {
        ASSERT_EQ(detector.trackedProminence[k], 0.0f);
        ASSERT_EQ(detector.harmonicHold[k], 0);
        ASSERT_EQ(detector.steadyHold[k], 0);
        ASSERT_EQ(detector.harmonicConfidence[k], 1.0f);
    }
    std::vector<DetectedPeak> peaks;
    EXPECT_EQ(find(peaks, -100.0f, 2.0f), 0);
}

// The first frame is copied straight into the hold and the slow average, so all three spectra
// agree exactly. After that the hold falls linearly in dB, while the slow average closes a fixed
// fraction of its remaining distance on each frame.
TEST_F(PeakDetectorTest, HoldAndSlowAverageFollowTheSmoothedSpectrum)
{
    prepare();
    Spectrum loud(detector.numBins), quiet(detector.numBins);
    loud.bump(50.0, 20.0f);
    run(loud, 1);
    EXPECT_EQ(detector.spectrumHold[50], detector.spectrumSmooth[50]);
    EXPECT_EQ(detector.spectrumSlow[50], detector.spectrumSmooth[50]);
    run(quiet, 10);
    // The hold decays 8 dB/s; the slow average follows with 800 ms.
    EXPECT_NEAR(detector.spectrumHold[50], floorDb + 20.0f - 10 * detector.holdDecayStep, 1e-3f);
    // After ten frames the 20 dB distance to the floor has shrunk by (1 - slowCoeff)^10. At 10.67
    // ms a frame and 800 ms that is about 0.875, leaving 17.5 dB.
    const float expectedSlow = float(floorDb + 20.0 * std::pow(1.0 - detector.slowCoeff, 10));
    EXPECT_NEAR(detector.spectrumSlow[50], expectedSlow, 1e-2f);

    EngineConfig c = unsmoothed();
    c.lowBandEnabled = false;
    prepare(c);
    run(loud, 3);
    // With the low band disabled the hold is not updated and keeps its initial zero, which no
    // input here could produce because every level is negative.
    EXPECT_EQ(detector.spectrumHold[50], 0.0f);
}
} // namespace
