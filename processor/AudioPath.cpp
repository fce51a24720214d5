// The processor's audio callback: one parameter snapshot per host block, the
// block cut into chunks of at most 1024 samples for the engine of the current
// quality, and the click-free change of quality (the target engine warms up on
// a copy of the input, then a raised-cosine crossfade). Audio thread only; no
// allocation, no lock.

#include "processor/DarvProcessor.h"

#include <algorithm>
#include <cmath>

namespace darv
{
namespace
{
constexpr int maxChunk = 1024;
constexpr int warmupExtra = 512;

enum FadeState
{
    idle = 0,
    warmingUp = 1,
    fading = 2
};

float readRaw(const std::atomic<float>* value, float fallback)
{
    if (value == nullptr)
        return fallback;
    const float v = value->load(std::memory_order_relaxed);
    return std::isfinite(v) ? v : fallback;
}

// Choice values arrive as floats; clamping before rounding keeps a wild value
// away from the integer conversion.
int choiceIndex(float value, int highest)
{
    return static_cast<int>(std::lround(std::clamp(value, 0.0f, static_cast<float>(highest))));
}

float zeroWhenTiny(float value)
{
    return std::abs(value) < 0.005f ? 0.0f : value;
}
} // namespace

EngineParams DarvProcessor::makeEngineParams(bool bypassed) const
{
    const RawParams& raw = rawParams;
    const RawDefaults& fallback = rawDefaults;

    EngineParams p;
    p.depth = readRaw(raw.depth, fallback.depth);
    p.sharpness = readRaw(raw.sharpness, fallback.sharpness);
    p.bypass = bypassed || readRaw(raw.bypass, fallback.bypass) > 0.5f;
    p.delta = readRaw(raw.delta, fallback.delta) > 0.5f;
    p.selectivity = readRaw(raw.selectivity, fallback.selectivity);
    p.mix = readRaw(raw.mix, fallback.mix);

    // A focus limit at its end of the range means no limit at all; the upper
    // one keeps at least a tenth above the lower.
    const float focusLow = readRaw(raw.focusLow, fallback.focusLow);
    const float focusHigh = readRaw(raw.focusHigh, fallback.focusHigh);
    p.focusLowHz = focusLow <= 20.02f ? 0.0f : focusLow;
    const float high = std::max(focusLow * 1.1f, focusHigh);
    p.focusHighHz = high >= 19980.0f ? 0.0f : high;

    p.hardMode = readRaw(raw.mode, fallback.mode) > 0.5f;

    const float attack = readRaw(raw.attack, fallback.attack);
    p.attackScale = std::abs(attack - 40.0f) < 0.01f ? 1.0f : attack / 40.0f;
    const float release = readRaw(raw.release, fallback.release);
    p.releaseScale = std::abs(release - 220.0f) < 0.05f ? 1.0f : release / 220.0f;

    for (int b = 0; b < 5; ++b)
    {
        const auto& band = raw.bands[b];
        const auto& bandDefault = fallback.bands[b];
        p.bands[b].type = choiceIndex(readRaw(band.type, bandDefault.type), 2);
        p.bands[b].freqHz = readRaw(band.freq, bandDefault.freq);
        p.bands[b].gainDb = zeroWhenTiny(readRaw(band.gain, bandDefault.gain));
        p.bands[b].q = readRaw(band.q, bandDefault.q);
    }

    p.stereoMode = choiceIndex(readRaw(raw.stereo, fallback.stereo), 2);
    p.trimDb = zeroWhenTiny(readRaw(raw.trim, fallback.trim));
    return p;
}

void DarvProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio(buffer, false);
}

void DarvProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio(buffer, true);
}

void DarvProcessor::processAudio(juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int used = std::min(channels, 2);

    // The buses carry at most two channels; anything beyond is silenced.
    if (!buffer.hasBeenCleared())
        for (int channel = 2; channel < channels; ++channel)
            buffer.clear(channel, 0, n);

    if (!prepared || n < 1 || used < 1)
        return;

    const EngineParams params = makeEngineParams(bypassed);

    float* left = buffer.getWritePointer(0);
    float* right = nullptr;
    if (used >= 2 && numChannels == 2)
        right = buffer.getWritePointer(1);

    for (int offset = 0; offset < n; offset += maxChunk)
        processChunk(left + offset, right != nullptr ? right + offset : nullptr, std::min(maxChunk, n - offset),
                     params);
}

void DarvProcessor::processChunk(float* left, float* right, int numSamples, const EngineParams& params)
{
    if (fadeState == idle)
    {
        const int quality = currentQualityIndex();
        if (quality != currentEngine)
        {
            targetEngine = quality;
            // The target starts from the current stereo mode, not the one it
            // last heard, so its rotation does not slew on the way in.
            engines[targetEngine].setParams(params);
            engines[targetEngine].reset();
            fadeState = warmingUp;
            fadePos = 0;
            warmupRemaining = transformSizeForQuality(quality) + warmupExtra;
        }
    }

    EngineGroup& current = engines[currentEngine];
    if (fadeState == idle)
    {
        current.setParams(params);
        current.process(left, right, numSamples);
        return;
    }

    std::copy(left, left + numSamples, scratchLeft);
    if (right != nullptr)
        std::copy(right, right + numSamples, scratchRight);

    current.setParams(params);
    current.process(left, right, numSamples);

    EngineGroup& target = engines[targetEngine];
    target.setParams(params);
    target.process(scratchLeft, right != nullptr ? scratchRight : nullptr, numSamples);

    if (fadeState == warmingUp)
    {
        warmupRemaining -= numSamples;
        if (warmupRemaining <= 0)
        {
            fadeState = fading;
            fadePos = 0;
        }
        return;
    }

    const float length = static_cast<float>(fadeLength);
    for (int i = 0; i < numSamples; ++i)
    {
        const int p = std::min(fadePos, fadeLength);
        const float w = (1.0f - std::cos(3.1415927f * static_cast<float>(p) / length)) * 0.5f;
        left[i] = left[i] + (scratchLeft[i] - left[i]) * w;
        if (right != nullptr)
            right[i] = right[i] + (scratchRight[i] - right[i]) * w;
        ++fadePos;
    }

    if (fadePos >= fadeLength)
    {
        currentEngine = targetEngine;
        activeEngineIndex.exchange(targetEngine);
        fadeState = idle;
    }
}

} // namespace darv
