#pragma once

#include "engine/AnalysisFrame.h"
#include "engine/EngineConfig.h"
#include "engine/EngineParams.h"
#include "engine/EqBand.h"
#include "engine/GainShaper.h"
#include "engine/LowBandAnalyser.h"
#include "engine/PeakDetector.h"
#include "engine/RealFft.h"
#include "engine/SpectralEnvelope.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace darv
{

// The short-time Fourier suppressor of one audio channel. It collects the
// input into frames of N samples every N/overlap samples, windows them with a
// periodic square-root Hann window and transforms them; on every K-th frame
// (a gain frame) it measures the magnitudes and lets the detection stage
// compute a gain per bin. It weights those gains by the focus range, applies
// them, transforms back, overlap-adds, and mixes the result with the equally
// delayed dry signal. Latency: exactly N samples.
//
// Owned by an engine group (two per group). Audio thread only: prepare and
// reset are called when no processing runs; nothing allocates after prepare.
// The state is public so that the group, the processor and the tests can read
// what they need (the group reads the hop state and, in LINK, rewrites
// magnitudeDb); only the engine's own calls write it otherwise.
class ChannelEngine
{
  public:
    void prepare(double sampleRate, const EngineConfig& config);
    void reset();
    // Copies every field up to and including the bands; the stereo mode and
    // the trim belong to the group.
    void setParams(const EngineParams& p);

    // n samples in, n out (in place allowed); never crosses a hop boundary.
    // detector: the detection input for these samples, or null for the input.
    void push(const float* input, float* output, int n, const float* detector);
    // The three steps of a completed hop, in this order.
    void analyse();
    void computeGains(const float* magnitudes);
    void synthesise();
    // The whole loop for a channel on its own, with denormals flushed.
    void processMono(const float* input, float* output, int n, const float* detector);

    void setDetectorInput(bool external);
    // The AVX paths of the transforms, the peak detector and the envelope
    // where the CPU has them (on by default); they give the bits of the
    // baseline paths. Off keeps the baseline, so tests can compare the two.
    void allowWideSimd(bool allowed);
    // On gain frames: take over the other channel's gain state (LINK), or
    // compute as usual and then take it over (during a stereo-mode change).
    void copyLinkedGains(const ChannelEngine& from);
    // After analyse on a gain frame: the envelope's level gate takes the
    // larger of the two channels' frame levels (LINK).
    void gateOnLouderLevel(const ChannelEngine& other);
    void copyHeldGains(const ChannelEngine& from);

    // False until a prepare succeeds, and after one that refused its setup.
    bool prepared() const { return fftSize > 0; }
    bool isGainFrame() const { return hopCounter % gainFrameHops == 0; }

    // ---- Detection pipeline steps (all run inside computeGains) ----
    // Rebuilds eqCurve when a band changed since the last gain frame.
    void updateEqCurve();
    // Takes over the band curve of an engine prepared alike whose curve is
    // for this engine's bands, so that updateEqCurve finds it current; the
    // group's second channel saves the rebuild its first channel just made.
    void shareBandCurveFrom(const ChannelEngine& other);
    // Slots of `peaks` open to the main detector: all of them, less the ones
    // kept for the low band while it runs.
    int mainPeakCapacity() const;
    // Takes one low-band report over into `peaks` (gated by the peak
    // detector's hold and slow average); false once `peaks` is full.
    bool appendLowBandPeak(float freqHz, float prominenceDb, float bandwidthHz, bool isProtected);
    // The soft ceiling over lo..hi of an envelope reduction curve: returns
    // ceiledCurve, or the curve itself when the ceiling is off.
    const float* applySoftCeiling(const float* curve, int lo, int hi);
    // What follows the spectral envelope's update: the weighted notches, then
    // the deeper of them and the (ceiled) envelope curve.
    void finishWithEnvelope(const float* levelWeight, const float* frequencyWeight, const float* reduction,
                            int envelopeBinLo, int envelopeBinHi);

    EngineConfig config;
    EngineParams params;
    double sampleRate = 48000.0;
    std::int32_t fftSize = 0;
    std::int32_t hop = 0;
    std::int32_t numBins = 0;
    std::int32_t gainFrameHops = 1;
    std::uint64_t samplesPushed = 0;
    std::int32_t hopFill = 0;
    std::int32_t inputWritePos = 0;
    // 20 log10 of half the window's sum: the level of a full-scale sine at
    // its bin, for display.
    float windowGainDb = 0.0f;
    float olaNorm = 0.0f;
    std::int64_t hopCounter = 0;
    RealFft fft;
    PeakDetector peakDetector;
    LowBandAnalyser lowBand;
    SpectralEnvelope envelope;
    GainShaper gainShaper;
    std::vector<float> window;
    std::vector<float> inputRing;
    std::vector<float> dryRing;
    std::vector<float> olaRing;
    std::vector<float> frame;
    std::vector<float> spectrumRe, spectrumIm;
    std::vector<float> magnitudeDb;
    // The sanitised detector samples of a run, handed to the low band at once.
    std::vector<float> lowBandFeed;
    std::vector<DetectedPeak> peaks;
    std::int32_t peakCount = 0;
    float mixSmoothed = 1.0f;
    float deltaSmoothed = 0.0f;
    float smoothingCoeff = 1.0f;
    bool firstBlock = true;
    bool focusActive = false;
    float focusLowCached = -1.0f;
    float focusHighCached = -1.0f;
    std::vector<float> focusWeights;
    std::vector<float> focusedGains;
    std::vector<float> eqCurve;
    std::vector<float> appliedDb, appliedLinear;
    float harmonicFraction = 0.0f;
    float ceilingCoeff = 1.0f;
    float ceilingWeight = 1.0f;
    std::vector<float> ceiledCurve;
    EqBand eqBandsCached[5];
    bool eqCurveActive = false;
    bool eqCacheValid = false;
    // In LINK the second channel follows the first and feeds no detector.
    bool detectorExternal = false;
    // Switches of the pipeline's optional stages, set in prepare from the
    // low-band analyser's and the spectral envelope's own `active` flags; off
    // while those stages are not part of the engine. With the low band on,
    // lowBandReservedPeaks slots of `peaks` are kept for its reports; with the
    // envelope on, the gain shaper takes its weights and its curve.
    bool lowBandOn = false;
    bool envelopeOn = false;
    std::int32_t lowBandReservedPeaks = 0;
    // The band curve's fixed parts: z^-1 and z^-2 at every bin's frequency, and each
    // band's response per bin (band-major) with the band it was computed
    // for, so that moving one band recomputes only that band.
    std::vector<std::complex<double>> eqPoints, eqPointsSquared;
    std::vector<double> eqBandDb;
    EqBand eqBandDbFor[5];
    bool eqBandDbValid[5] = {false, false, false, false, false};
    AnalysisFrame frameInfo;
    AnalysisTapCallback tapCallback = nullptr;
    void* tapContext = nullptr;

  private:
    bool levelGateActive() const;
    // Mean of the squares of the last N unwindowed input samples.
    double inputMeanSquare() const;
    static float frameLevelDb(double meanSquare);
    void updateFocusWeights();
    void applyGains(const float* gains, int lo, int hi);

    // ---- Detection stage ----
    // What the rest of the engine asks of the detection stage (peak detector,
    // low-band analyser, spectral envelope, gain shaper). The definitions sit
    // together in DetectionPipeline.cpp, next to computeGains.
    void prepareDetection(int framePeriodSamples);
    void resetDetection();
    void resetOwnDetectors();
    bool lowBandActive() const;
    void pushLowBand(const float* samples, int count);
    bool envelopeActive() const;
    void setEnvelopeFrameLevel(float levelDb);
    // The gains synthesis applies (dB per bin) and the bin range it may touch.
    const float* gainSource() const;
    std::int32_t binLo() const;
    std::int32_t binHi() const;
    void copyGainStateFrom(const ChannelEngine& from);
    void describeDetection(AnalysisFrame& info) const;
};

} // namespace darv
