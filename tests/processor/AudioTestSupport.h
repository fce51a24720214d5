#pragma once

// Helpers shared by the audio path and analysis feed tests: a processor
// prepared as a host would, parameters set as a host would, and signals run
// through processBlock in host-sized blocks.

#include "processor/DarvProcessor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace kesta::test
{
struct Stereo
{
    std::vector<float> left, right;

    int size() const { return static_cast<int>(left.size()); }
};

inline Stereo stereoNoise(int length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Stereo s;
    s.left.resize(static_cast<std::size_t>(length));
    s.right.resize(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = uniform(random);
        s.right[i] = 0.6f * s.left[i] + 0.4f * uniform(random);
    }
    return s;
}

// Noise with a tone standing out of it in each channel, so that an engine
// that detects has something to cut.
inline Stereo resonantNoise(int length, unsigned seed)
{
    Stereo s = stereoNoise(length, seed);
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        const double t = static_cast<double>(i) / 48000.0;
        s.left[i] = 0.1f * s.left[i] + 0.4f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1250.0 * t));
        s.right[i] = 0.1f * s.right[i] + 0.3f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 3100.0 * t));
    }
    return s;
}

inline void setPlain(darv::DarvProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

inline std::unique_ptr<darv::DarvProcessor> makePrepared(int channels = 2, double sampleRate = 48000.0, int quality = 1,
                                                         int stereo = 0, float depth = -1.0f)
{
    auto processor = std::make_unique<darv::DarvProcessor>();
    setPlain(*processor, "quality", static_cast<float>(quality));
    setPlain(*processor, "stereo", static_cast<float>(stereo));
    if (depth >= 0.0f)
        setPlain(*processor, "depth", depth);
    processor->setPlayConfigDetails(channels, channels, sampleRate, 512);
    processor->prepareToPlay(sampleRate, 512);
    return processor;
}

// Runs samples [from, to) through processBlock in place, in blocks of
// blockSize (the last one shorter).
inline void runBlocks(darv::DarvProcessor& processor, Stereo& s, int blockSize, int from = 0, int to = -1,
                      bool bypassed = false)
{
    const int end = to < 0 ? s.size() : to;
    juce::MidiBuffer midi;
    for (int offset = from; offset < end; offset += blockSize)
    {
        float* channels[2] = {s.left.data() + offset, s.right.data() + offset};
        juce::AudioBuffer<float> buffer(channels, 2, std::min(blockSize, end - offset));
        if (bypassed)
            processor.processBlockBypassed(buffer, midi);
        else
            processor.processBlock(buffer, midi);
    }
}

inline float delayError(const std::vector<float>& in, const std::vector<float>& out, int delay)
{
    float worst = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(delay); i < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - in[i - static_cast<std::size_t>(delay)]));
    return worst;
}
} // namespace kesta::test
