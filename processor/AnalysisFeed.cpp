// The hand-over of analysis frames from the audio thread to the editor: six
// sequence-counted slots (three qualities by two channels). The writer never
// waits; the reader tries a few times and gives up rather than block.

#include "processor/AnalysisFeed.h"

#include "processor/DarvProcessor.h"

#include <algorithm>

namespace darv
{
namespace
{
constexpr int readAttempts = 4;
} // namespace

AnalysisTapSlot::AnalysisTapSlot()
{
    for (int i = 0; i < maxBins; ++i)
    {
        spectrumDb[i].store(0.0f, std::memory_order_relaxed);
        gainDb[i].store(0.0f, std::memory_order_relaxed);
    }
}

void DarvProcessor::publishAnalysis(const AnalysisFrame& frame, void* context)
{
    auto* tap = static_cast<TapContext*>(context);
    if (tap == nullptr || tap->owner == nullptr)
        return;
    DarvProcessor& owner = *tap->owner;
    const int engine = tap->engineIndex;
    const int channel = tap->channel;

    // Nothing is published for nobody, nor for an engine that is not heard
    // (a switch target stays quiet until it has taken over).
    if (owner.editorsOpen.load() < 1)
        return;
    if (owner.activeEngineIndex.load() != engine)
        return;
    if (++tap->frameCounter < owner.tapDecimation[engine])
        return;
    tap->frameCounter = 0;

    AnalysisTapSlot& slot = owner.taps[engine][channel];
    const int n = std::clamp(static_cast<int>(frame.numBins), 0, AnalysisTapSlot::maxBins);

    slot.sequence.fetch_add(1);
    // Keeps the element stores below from being seen before the counter
    // turned odd.
    std::atomic_thread_fence(std::memory_order_release);

    slot.numBins.store(n, std::memory_order_relaxed);
    slot.sampleRate.store(static_cast<float>(frame.sampleRate), std::memory_order_relaxed);
    slot.windowGainDb.store(owner.engines[engine].channels[channel].windowGainDb, std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        slot.spectrumDb[i].store(frame.magnitudeDb[i], std::memory_order_relaxed);
        slot.gainDb[i].store(frame.gainDb[i], std::memory_order_relaxed);
    }

    slot.sequence.fetch_add(1);
}

bool DarvProcessor::readAnalysis(int channel, float* spectrumDb, float* gainDb, int& numBins, float& frameSampleRate,
                                 float& windowGainDb) const
{
    const int engine = std::clamp(activeEngineIndex.load(), 0, 2);
    const AnalysisTapSlot& slot = taps[engine][std::clamp(channel, 0, 1)];

    for (int attempt = 0; attempt < readAttempts; ++attempt)
    {
        const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        const int n =
            std::min(static_cast<int>(slot.numBins.load(std::memory_order_relaxed)), AnalysisTapSlot::maxBins);
        if (n < 1)
            return false;

        for (int i = 0; i < n; ++i)
        {
            spectrumDb[i] = slot.spectrumDb[i].load(std::memory_order_relaxed);
            gainDb[i] = slot.gainDb[i].load(std::memory_order_relaxed);
        }

        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) == before)
        {
            numBins = n;
            frameSampleRate = slot.sampleRate.load(std::memory_order_relaxed);
            windowGainDb = slot.windowGainDb.load(std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

} // namespace darv
