#pragma once

#include <atomic>
#include <cstdint>

namespace darv
{

class DarvProcessor;

// One published analysis frame of one quality and channel: what the engine
// hears (spectrum) and what it cuts (gain), per bin in dB.
//
// Written by the audio thread without waiting, read by the message thread with
// a bounded number of retries. The sequence counter is odd while the writer is
// inside; every element is an atomic so that a reader overlapping a write only
// ever sees whole floats, and the counter tells it to throw the copy away.
struct AnalysisTapSlot
{
    // Bins of the largest transform (4096 / 2 + 1).
    static constexpr int maxBins = 2049;

    AnalysisTapSlot();
    AnalysisTapSlot(const AnalysisTapSlot&) = delete;
    AnalysisTapSlot& operator=(const AnalysisTapSlot&) = delete;

    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::int32_t> numBins{0};
    std::atomic<float> sampleRate{48000.0f};
    std::atomic<float> windowGainDb{0.0f};
    std::atomic<float> spectrumDb[maxBins];
    std::atomic<float> gainDb[maxBins];
};

// What the engine hands back with every frame: whose slot to fill. The frame
// counter belongs to the audio thread (preparation resets it while no audio
// runs).
struct TapContext
{
    DarvProcessor* owner = nullptr;
    std::int32_t engineIndex = 0;
    std::int32_t channel = 0;
    std::int32_t frameCounter = 0;
};

} // namespace darv
