#pragma once

#include "engine/EngineConfig.h"
#include "engine/EngineParams.h"
#include "engine/PeakDetector.h"

#include <cstdint>
#include <vector>

namespace darv
{

// Turns the detected peaks of a gain frame into a per-bin gain curve in dB
// (0 unchanged, negative a cut). Each unprotected peak is cut in proportion to
// how far it stands over the detection threshold (a soft knee), scaled by the
// depth alone or, with the spectral envelope on, by the envelope's level and
// frequency weights and the peak's Q and prominence. The cut is spread as a
// raised-cosine notch with a flat top, deepened across neighbouring bins and
// smoothed in time with attack, release and a slew limit.
//
// Owned by a channel engine; audio thread only. Nothing is allocated after
// prepare. All gains are in dB and never above 0.
class GainShaper
{
  public:
    void prepare(int fftSize, double sampleRate, const EngineConfig& config, int framePeriodSamples);
    void reset();

    // 0..1: how much of the full cut a peak of this prominence receives.
    float kneeWeight(float prominenceDb, const EngineParams& params) const;

    // Once per gain frame. levelWeight and frequencyWeight are given together
    // (spectral envelope on) or both null (depth-only cuts).
    void compute(const DetectedPeak* peaks, int count, const EngineParams& params, int binLo, int binHi,
                 const float* levelWeight, const float* frequencyWeight);

    // The [0.25 0.5 0.25] smoothing of targetDb over binLo..binHi, read from
    // the unsmoothed values; it only ever deepens a bin. Part of compute.
    void deepenAcrossBins(int binLo, int binHi);

    // With the envelope on: each bin of binLo..binHi takes the deeper of the
    // smoothed notches and the envelope's curve.
    void finalize(const float* curve, int binLo, int binHi);

    void copyStateFrom(const GainShaper& other);

    // What synthesis applies: the finalized output when ready, else the smoothed gains.
    const float* gains() const { return ready ? outputDb.data() : smoothedDb.data(); }

    EngineConfig config;
    std::int32_t numBins = 0;
    float attackCoeff = 1.0f;
    float releaseCoeff = 1.0f;
    float slewStep = 1.0e9f;
    double framePeriodMs = 10.0;
    float cachedAttackScale = 1.0f;
    float cachedReleaseScale = 1.0f;
    std::vector<float> targetDb;
    std::vector<float> smoothedDb;
    std::vector<float> scratchDb;
    std::vector<float> outputDb;
    bool ready = false;

  private:
    float reductionFor(const DetectedPeak& peak, const EngineParams& params, const float* levelWeight,
                       const float* frequencyWeight) const;
};

} // namespace darv
