#pragma once

#include "engine/EngineConfig.h"
#include "engine/RealFft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace darv
{

// One low-band resonance of the most recent analysis.
struct LowBandReport
{
    float freqHz = 0.0f;       // interpolated between bins
    float prominenceDb = 0.0f; // effective prominence
    float bandwidthHz = 0.0f;  // at least one low-band bin
    std::uint8_t isProtected = 0;
};

// A candidate of the harmonic-series test.
struct LowBandPeak
{
    std::int32_t bin = 0;
    float frequencyHz = 0.0f;
    float level = 0.0f; // prominence in dB
};

// One halving stage of the decimation chain: a 5-tap binomial low-pass, or
// the 31-tap half-band low-pass as the last stage.
struct DecimationStage
{
    float ring[32] = {};
    std::uint32_t mask = 31;
    std::uint32_t writePos = 0; // wraps harmlessly: 2^32 is a multiple of 32
    bool phase = false;
    std::int32_t halfLength = 15;
    bool binomial = false;
    float centreTap = 0.5f;
    std::vector<float> oddTaps;
};

// Finds narrow resonances between about 40 and 1200 Hz, which the main
// transform resolves too coarsely: the detector input is decimated to a low
// rate (6000 Hz at 48 kHz) and analysed with a long transform (8192 points).
// It reports up to lowBandMaxPeaks resonances per analysis and marks the bins
// of harmonic series so that the channel engine leaves pitched notes alone.
//
// One member of each channel engine, used on the audio thread only; active
// only for transform sizes from lowBandMinFftSize up. Nothing is allocated
// after prepare.
class LowBandAnalyser
{
  public:
    void prepare(double sampleRate, const EngineConfig& config);
    void reset();

    // One detector-input sample at the host rate (finite). Returns true when
    // this sample completed an analysis.
    bool push(float sample);
    // count samples at once, exactly as count calls of push: each stage of
    // the chain takes the whole run before the next; returns how many
    // analyses the run completed.
    int push(const float* samples, int count);

    // The transform's wider path where the CPU has it (on by default).
    void allowWideSimd(bool allowed) { fft.allowWideSimd(allowed); }

    // Whether a harmonic mark lies within toleranceHz of frequencyHz.
    bool hasHarmonicNear(float frequencyHz, float toleranceHz) const;

    bool active = false;
    std::vector<LowBandReport> reports;

    // Derived values, for inspection.
    int decimationFactor() const { return m; }
    int stageCount() const { return (int)stages.size(); }
    const DecimationStage& stage(int i) const { return stages[(std::size_t)i]; }
    double decimatedRate() const { return decimatedRateHz; }
    int transformSize() const { return n; }
    int hopSize() const { return hop; }
    int firstAnalysedBin() const { return firstBin; }
    int lastAnalysedBin() const { return lastBin; }
    int topAnalysedBin() const { return topBin; }
    int offsetEndAnalysedBin() const { return offsetEndBin; }
    int binCount() const { return numBins; }
    float binWidthHz() const { return binHz; }
    int markHoldAnalyses() const { return markHold; }
    int analysisCount() const { return analyses; }
    float fastCoefficient() const { return fastCoeff; }
    float slowCoefficient() const { return slowCoeff; }
    float riseStepDb() const { return riseStep; }
    float fallStepDb() const { return fallStep; }
    int wideHalfWidth(int bin) const { return wideHi[(std::size_t)bin] - bin; }
    int narrowHalfWidth(int bin) const { return narrowHi[(std::size_t)bin] - bin; }
    int harmonicMark(int bin) const { return marks[(std::size_t)bin]; }
    float prominenceDb(int bin) const { return prominence[(std::size_t)bin]; }
    float effectiveProminenceDb(int bin) const { return effective[(std::size_t)bin]; }

  private:
    // The samples a stage passes on out of count inputs, written to out.
    static int decimate(DecimationStage& stage, const float* in, int count, float* out);
    // A decimated sample into the input ring; runs the analysis when it
    // completes a hop of a full window.
    bool acceptDecimated(float x);
    void analyse();
    void markHarmonics();
    float slowOffset(int k) const;
    float meanProminence(int k) const;

    EngineConfig config;
    double sampleRateHz = 48000.0;
    double decimatedRateHz = 48000.0;
    std::int32_t m = 1;
    std::int32_t n = 0;
    std::int32_t hop = 1;
    std::int32_t firstBin = 0;
    std::int32_t lastBin = -1;
    std::int32_t numBins = 0;
    std::int32_t topBin = 0;
    std::int32_t offsetEndBin = 0;
    float binHz = 1.0f;

    std::vector<DecimationStage> stages;
    // The outputs of alternate stages within a run of push.
    static constexpr int runLength = 256;
    std::vector<float> stageOutA, stageOutB;

    std::vector<float> window;
    std::vector<float> inputRing;
    std::vector<float> frame;
    std::vector<float> re, im;

    std::uint32_t writeIndex = 0; // masked on every write
    std::uint32_t ringMask = 0;
    std::int32_t hopCounter = 0;
    std::int32_t filled = 0;   // saturates at the transform size
    std::int32_t analyses = 0; // saturates long before it could overflow

    RealFft fft;

    float fastCoeff = 1.0f;
    float slowCoeff = 1.0f;
    float riseStep = 0.0f;
    float fallStep = 0.0f;

    std::vector<std::int32_t> wideLo, wideHi, narrowLo, narrowHi;
    std::vector<double> surroundScale;
    std::vector<double> slowSum, fastSum;
    std::vector<float> fastDb, slowDb, prominence, tracked, effective;

    struct Candidate
    {
        std::int32_t bin;
        float effective;
    };
    std::vector<Candidate> candidates;
    std::vector<LowBandPeak> harmonicCandidates;
    std::vector<std::int32_t> marks;
    std::vector<std::int32_t> slots;
    std::int32_t markHold = 1;
};

} // namespace darv
