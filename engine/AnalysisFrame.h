#pragma once

#include <cstdint>

namespace darv
{

struct DetectedPeak;

// What a channel engine reports after every synthesised frame, handed to its
// tap callback on the audio thread. Every pointer points into the engine's
// live buffers and is valid only during the callback: a reader that needs the
// data later copies it. Pointers of stages that do not run are null.
struct AnalysisFrame
{
    std::int64_t frameIndex = 0;
    double sampleRate = 48000.0;
    std::int32_t numBins = 0;
    // 10 log10 of each bin's power; refreshed on gain frames only.
    const float* magnitudeDb = nullptr;
    const float* prominence = nullptr;
    const float* trackedProminence = nullptr;
    const float* effectiveProminence = nullptr;
    // The detection's unsmoothed per-bin reduction.
    const float* targetGainDb = nullptr;
    // The gains applied to this frame in dB (0 = unchanged).
    const float* gainDb = nullptr;
    const DetectedPeak* peaks = nullptr;
    std::int32_t peakCount = 0;
    const float* harmonicConfidence = nullptr;
    std::int32_t harmonicCandidates = 0;
    std::int32_t harmonicSeries = 0;
    std::int32_t harmonicMaxMatched = 0;
    float harmonicPowerFraction = 0.0f;
    float ceilingWeight = 1.0f;
    float envelopeGate = 1.0f;
    const float* envelopeDeviation = nullptr;
    const float* envelopeReduction = nullptr;
};

// The tap: a plain function and a context pointer, so that handing a frame on
// costs no allocation on the audio thread.
using AnalysisTapCallback = void (*)(const AnalysisFrame& frame, void* context);

} // namespace darv
