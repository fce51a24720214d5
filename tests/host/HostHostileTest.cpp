// The hostile host, seen from outside: the bundle loaded through JUCE's VST3
// hosting and fed garbage audio, odd block sizes, every sample rate and
// random automation of every parameter. Nothing may crash, and every sample
// that comes out must be finite and no louder than the input allows.

#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using kesta::test::loadPlugin;

struct Stream
{
    float inputPeak = 0.0f, outputPeak = 0.0f;
    int nonFinite = 0;
    std::int64_t position = 0;

    template<typename Source>
    void block(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int n, Source source)
    {
        juce::MidiBuffer midi;
        buffer.setSize(2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = source(ch, position + i);
                buffer.setSample(ch, i, x);
                if (std::isfinite(x) && std::abs(x) < 1e9f)
                    inputPeak = std::max(inputPeak, std::abs(x));
            }
        plugin.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample(ch, i);
                if (std::isfinite(y))
                    outputPeak = std::max(outputPeak, std::abs(y));
                else
                    ++nonFinite;
            }
        position += n;
    }
};

float hostile(int ch, std::int64_t i)
{
    switch ((i / 3000) % 8)
    {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return i % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    case 2:
        return i % 2 ? 1e30f : -1e30f;
    case 3:
        return 1e-40f;
    case 4:
        return 0.7f;
    case 5:
        return ((i / (31 + ch)) % 2) ? 1.0f : -1.0f;
    case 6:
        return 0.0f;
    default:
        return 0.5f * std::sin(0.05f * static_cast<float>(i));
    }
}

TEST(HostHostile, GarbageAudioOddBlocksEveryRateRandomAutomation)
{
    juce::String error;
    auto plugin = loadPlugin(48000.0, 8192, &error);
    ASSERT_NE(plugin, nullptr) << error;
    juce::AudioBuffer<float> buffer(2, 8192);
    juce::Random random(99);

    for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        plugin->releaseResources();
        plugin->prepareToPlay(rate, 8192);
        Stream stream;
        for (int b = 0; b < 120; ++b)
        {
            if (b % 4 == 0)
                for (auto* p : plugin->getParameters())
                    p->setValueNotifyingHost(random.nextFloat());
            if (b == 60)
                plugin->reset();
            const int sizes[] = {0, 1, 7, 511, 4097, 8192, 1 + random.nextInt(3000)};
            stream.block(*plugin, buffer, sizes[b % 7], hostile);
        }
        EXPECT_EQ(stream.nonFinite, 0);
        // +12 dB of trim at most, delta and a margin.
        EXPECT_LE(stream.outputPeak, stream.inputPeak * 4.0f * 3.0f);
    }
    plugin->releaseResources();
}
} // namespace
