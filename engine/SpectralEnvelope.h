#pragma once

#include "engine/EngineConfig.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace darv
{

struct EngineParams;

// Models the spectrum of one channel as a whole: bands a quarter of an ERB
// apart, how far each band stands above a smooth envelope of its neighbours,
// and from that a smoothed per-band reduction (at most 30 dB) that is spread
// back onto the bins. It also supplies the per-bin level and frequency
// weights with which the gain shaper scales the peak notches.
//
// One member of each channel engine; prepared, reset and processed on the
// audio thread only. Nothing is allocated after prepare.
class SpectralEnvelope
{
  public:
    // Sizes every array for the transform size and builds the band layout;
    // gainFramePeriod is the number of samples between two gain frames. Leaves
    // the envelope reset with sharpness 0.5.
    void prepare(int fftSize, double sampleRate, const EngineConfig& config, int gainFramePeriod);

    // Back to the state right after prepare (layout, coefficients and
    // sharpness stay); the next update re-seeds the smoothed spectra.
    void reset();

    // One gain frame: magnitudeDb holds 10 log10 of each bin's power, eqCurve
    // (or null) the detection weighting in dB per bin. Updates only on every
    // divider-th call; between updates the outputs keep their values.
    void process(const float* magnitudeDb, const EngineParams& params, const float* eqCurve);

    // Rebuilds the band windows and the smoothing radius for a sharpness.
    void setSharpness(float sharpness);

    // Three passes of a centred moving mean over the bands, on two arrays at
    // once; an input may be its own output.
    void smoothBands(const float* inA, float* outA, const float* inB, float* outB);

    // The AVX path where the CPU has it (on by default); it gives the bits
    // of the baseline path. Off keeps the baseline, for comparison.
    void allowWideSimd(bool allowed);

    // Geometric interpolation through p0 (t = 0), p1 (t = 0.5) and p2 (t = 1).
    static double interpolate3(double p0, double p1, double p2, double t);

    // 10^(dB / 10) through a polynomial 2^x, and 10 log10(x) through a short
    // series for ln; both are what the update uses per bin and per band.
    static float powerFromDb(float db);
    static float dbFromPower(float power);

    // Read by the channel engine.
    bool active = false;
    float frameLevelDb = 0.0f; // written by the channel engine before process
    float gate = 1.0f;
    std::int32_t binLo = 0;
    std::int32_t binHi = -1;
    std::vector<float> deviation;
    std::vector<float> reduction;
    std::vector<float> levelWeight;
    std::vector<float> frequencyWeight;

    // Derived values, for inspection.
    int binCount() const { return numBins; }
    int bandCount() const { return numBands; }
    double bandCentreHz(int band) const { return centreHz[(std::size_t)band]; }
    int narrowLow(int band) const { return narrowLo[(std::size_t)band]; }
    int narrowHigh(int band) const { return narrowHi[(std::size_t)band]; }
    int wideLow(int band) const { return wideLo[(std::size_t)band]; }
    int wideHigh(int band) const { return wideHi[(std::size_t)band]; }
    float narrowBoostDb(int band) const { return boostDb[(std::size_t)band]; }
    float bandWeight(int band) const { return bandWeights[(std::size_t)band]; }
    float bandReductionDb(int band) const { return bandReduction[(std::size_t)band]; }
    int updateDivider() const { return divider; }
    double updatePeriodMs() const { return updateMs; }
    double binWidthHz() const { return binHz; }
    int smoothingRadius() const { return radius; }
    int holdUpdates() const { return holdLength; }
    float powerCoefficient() const { return powerCoeff; }
    float widePowerCoefficient() const { return widePowerCoeff; }
    float attackCoefficient() const { return attackCoeff; }
    float releaseCoefficient() const { return releaseCoeff; }
    float currentSharpness() const { return sharpness; }

  private:
    void runningSum(const float* values, int lo, int hi, std::vector<double>& sum) const;
    // Two running sums at once: the same additions in the same order for
    // each, interleaved so that neither waits for the other.
    static void runningSums(const float* a, const float* b, int lo, int hi, double* sumOfA, double* sumOfB);
    // out[b] = the mean of the bands max(b - r, 0)..min(b + r, last) from a
    // running sum over the bands.
    void windowMeans(const double* sum, int r, float* out) const;
    void bandsToBins();

    EngineConfig config;
    bool wideAllowed = true;
    bool wide = false;
    bool first = true;
    std::int32_t numBins = 0;
    std::int32_t windowLo = 1;
    std::int32_t windowHi = -1;
    std::int32_t divider = 1;
    std::int32_t updateCounter = 0;
    float powerCoeff = 1.0f;
    float attackCoeff = 1.0f;
    float releaseCoeff = 1.0f;
    float widePowerCoeff = 1.0f;
    double updateMs = 10.0;
    double binHz = 0.0;
    float storedAttackScale = -1.0f;
    float storedReleaseScale = -1.0f;
    float sharpness = -1.0f;
    std::int32_t numBands = 0;
    std::int32_t radius = 1;

    // Per band.
    std::vector<double> centreHz;
    std::vector<std::int32_t> narrowLo, narrowHi;
    std::vector<double> narrowRecip;
    std::vector<std::int32_t> wideLo, wideHi;
    std::vector<double> wideRecip;
    std::vector<float> boostDb;
    std::vector<float> bandWeights;
    std::vector<float> levelNormDb;
    std::vector<std::int32_t> holdCounter;
    std::int32_t holdLength = 0;

    // Per bin: position between two band centres.
    std::vector<std::int32_t> binBand;
    std::vector<float> binFraction;
    // Per band: the first bin whose band index is that band (bandFirstBin[b]
    // up to bandFirstBin[b + 1] share it); numBands + 1 entries.
    std::vector<std::int32_t> bandFirstBin;

    std::vector<double> sumA, sumB;

    std::vector<float> smoothedPower, widePower;

    // Per band.
    std::vector<float> narrowLevel, wideLevel, narrowEnvelope, wideEnvelope, target, excess, lowerNarrow;
    std::vector<float> scratchA, scratchB;
    std::vector<float> lowerWide, bandDeviation, bandReduction, bandLevelWeight;
};

} // namespace darv
