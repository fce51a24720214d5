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

    // Release stores: a reader whose copy overlapped any of them also sees
    // the counter moved on its second look, and throws the copy away.
    constexpr auto release = std::memory_order_release;
    slot.numBins.store(n, release);
    slot.sampleRate.store(static_cast<float>(frame.sampleRate), release);
    slot.windowGainDb.store(owner.engines[engine].channels[channel].windowGainDb, release);
    for (int i = 0; i < n; ++i)
    {
        slot.spectrumDb[i].store(frame.magnitudeDb[i], release);
        slot.gainDb[i].store(frame.gainDb[i], release);
    }

    slot.sequence.fetch_add(1);
}

bool DarvProcessor::readAnalysis(int channel, float* spectrumDb, float* gainDb, int& numBins, float& frameSampleRate,
                                 float& windowGainDb) const
{
    const int engine = std::clamp(activeEngineIndex.load(), 0, 2);
    const AnalysisTapSlot& slot = taps[engine][std::clamp(channel, 0, 1)];
    // Acquire loads throughout: they pair with the writer's release stores,
    // and keep the second look at the counter after the copy.
    constexpr auto acquire = std::memory_order_acquire;

    for (int attempt = 0; attempt < readAttempts; ++attempt)
    {
        const std::uint32_t before = slot.sequence.load(acquire);
        if ((before & 1u) != 0)
            continue;

        const int n = std::min(static_cast<int>(slot.numBins.load(acquire)), AnalysisTapSlot::maxBins);
        if (n < 1)
            return false;

        for (int i = 0; i < n; ++i)
        {
            spectrumDb[i] = slot.spectrumDb[i].load(acquire);
            gainDb[i] = slot.gainDb[i].load(acquire);
        }

        if (slot.sequence.load(acquire) == before)
        {
            numBins = n;
            frameSampleRate = slot.sampleRate.load(acquire);
            windowGainDb = slot.windowGainDb.load(acquire);
            return true;
        }
    }
    return false;
}

} // namespace darv
