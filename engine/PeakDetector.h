#pragma once

#include "engine/EngineConfig.h"

#include <cstdint>
#include <vector>

namespace darv
{

// One resonance found in one gain frame.
struct DetectedPeak
{
    std::int32_t bin = 0;       // bin of the local maximum
    float fracBin = 0.0f;       // interpolated bin position
    float freqHz = 0.0f;        // fracBin x bin width
    float prominenceDb = 0.0f;  // effective prominence plus the detection curve at bin
    float bandwidthBins = 0.0f; // -3 dB width of the prominence peak, at least 1
    float q = 0.0f;             // freqHz / (bin width x bandwidthBins)
    std::uint8_t skip = 0;      // 1: protected, receives no reduction
};

struct HarmonicCandidate
{
    std::int32_t bin = 0;
    float freqHz = 0.0f;
    float prominenceDb = 0.0f;
    float power = 0.0f;
};

// Decides on every gain frame which bins stand out of their spectral
// neighbourhood and by how much. The prominence of a bin is its smoothed level
// minus the mean of a wide neighbourhood without a narrow core around it; a
// slew-limited copy of it keeps transients from being cut. Members of a
// harmonic series and steady strong low components are held back from
// cutting. Also keeps a peak hold and a slow average of the smoothed spectrum
// for the low-band gates.
//
// Owned by a channel engine, which reads the per-bin arrays and the harmonic
// statistics directly. Audio thread only; nothing is allocated after prepare.
class PeakDetector
{
  public:
    static constexpr int maxCandidates = 48;
    static constexpr int maxFoundPeaks = 64;

    void prepare(int fftSize, double sampleRate, const EngineConfig& config, int framePeriodSamples);
    void reset();

    // The AVX path where the CPU has it (on by default); it gives the bits
    // of the baseline path. Off keeps the baseline, for comparison.
    void allowWideSimd(bool allowed);

    // Once per gain frame, with the frame's magnitudes in dB of power.
    void update(const float* magnitudeDb);

    // Writes at most min(capacity, 64) local maxima whose score stands over
    // threshold - knee / 2 and returns how many. The magnitudes are not used.
    int findPeaks(const float* magnitudeDb, float thresholdDb, float kneeDb, DetectedPeak* out, int capacity,
                  const float* eqCurve) const;

    EngineConfig config;

    std::vector<HarmonicCandidate> candidates;
    std::vector<std::int32_t> harmonicHold;
    std::vector<std::int32_t> steadyHold;
    std::vector<std::uint8_t> harmonicMark;
    std::vector<float> harmonicConfidence;
    bool confidenceMode = false;
    float confidenceTrackCoeff = 0.0f;
    float confidenceRelaxCoeff = 0.0f;
    std::vector<std::int32_t> matchedByOrder;
    std::int32_t harmonicHoldFrames = 1;

    std::int32_t harmonicSeries = 0;
    std::int32_t harmonicCandidates = 0;
    std::int32_t harmonicMaxMatched = 0;
    float harmonicPowerFraction = 0.0f;

    std::int32_t steadyHoldFrames = 1;
    std::int32_t steadyFirstBin = 0;
    std::int32_t steadyLastBin = -1;
    std::int32_t steadyBinCount = 0;
    std::int32_t steadyLagFrames = 1;
    std::int32_t steadyWindowFrames = 1;
    // 64 bits: it only ever counts up, and the plug-in may run for months.
    std::int64_t steadyFrameCounter = 0;
    float steadyLimitDb = 0.0f;
    std::int32_t steadyNeeded = 1;
    std::vector<float> steadyLevels;
    std::vector<std::uint8_t> steadyFlags;
    std::vector<std::int32_t> steadyCounts;

    std::int32_t numBins = 0;
    std::int32_t binLo = 0;
    std::int32_t binHi = -1;

    bool firstFrame = true;
    bool firstHoldFrame = true;
    double sampleRate = 48000.0;
    float binHz = 0.0f;

    float riseStep = 0.0f;
    float fallStep = 0.0f;
    float smoothCoeff = 1.0f;

    std::vector<std::int32_t> wideLo, wideHi, narrowLo, narrowHi;
    std::vector<double> prefixSum;

    std::vector<float> spectrumSmooth;
    std::vector<float> prominence;
    std::vector<float> trackedProminence;
    std::vector<float> effectiveProminence;
    std::vector<float> spectrumHold;
    std::vector<float> spectrumSlow;

    float holdDecayStep = 0.0f;
    float slowCoeff = 1.0f;

  private:
    // Per bin from the first bin past the strong-bin region on, the
    // neighbourhood sums' indices (wl, wh + 1, nl, nh + 1), the three divisors
    // as doubles and, as lane masks, whether the mean and the flank cap
    // apply; fixed in prepare, so that update can take these bins two at a
    // time with exactly the scalar arithmetic.
    void preparePairedBins();
    void prominenceOfBins(int from, int to);
    void trackBins(int from, int to);
    std::int32_t pairedFrom = 0;
    bool wideAllowed = true;
    bool wide = false;
    std::vector<std::int32_t> sumIndex;
    std::vector<double> countDivisor, leftDivisor, rightDivisor;
    std::vector<std::int64_t> meanMask, flankMask;

    void updateHarmonicHolds();
    void detectHarmonicSeries();
    void updateSteadyHolds(const float* magnitudeDb);
    float interpolatedOffset(int bin) const;
};

} // namespace darv
