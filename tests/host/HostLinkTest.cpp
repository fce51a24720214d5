// LINK through the built bundle: a resonance on one channel only is cut as
// deeply as L/R cuts it, however quiet the other channel is.

#include "host/HostFixture.h"
#include "support/ResonantProgramme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using namespace kesta::test;

constexpr int kBlock = 512;
constexpr int kLength = 48000 * 4;

struct Stereo
{
    std::vector<float> left, right;
};

// A 1500 Hz tone over noise on the right channel; on the left, noise the
// given number of dB below the right channel, or silence when none is given.
Stereo hardPanned(const double* leftBelowDb)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Stereo s;
    s.left.assign(kLength, 0.0f);
    s.right.resize(kLength);
    double squares = 0.0;
    for (int i = 0; i < kLength; ++i)
    {
        const auto u = static_cast<std::size_t>(i);
        s.right[u] = 0.03f * uniform(random) + 0.1f * static_cast<float>(std::sin(kTwoPi * 1500.0 * i / kRate));
        squares += static_cast<double>(s.right[u]) * s.right[u];
    }
    if (leftBelowDb != nullptr)
    {
        const double amplitude = std::sqrt(3.0 * squares / kLength) * std::pow(10.0, *leftBelowDb / 20.0);
        for (float& x : s.left)
            x = static_cast<float>(amplitude) * uniform(random);
    }
    return s;
}

// The right channel's level change at 1500 Hz over the last two seconds, in
// dB, with the plug-in's "Stereo" parameter at the given normalised value.
double rightToneChange(float stereoNormalised, const double* leftBelowDb)
{
    juce::String error;
    auto plugin = loadPlugin(kRate, kBlock, &error);
    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return 0.0;
    }
    auto* stereo = findParameter(*plugin, "Stereo");
    if (stereo == nullptr)
    {
        ADD_FAILURE() << "no Stereo parameter";
        return 0.0;
    }
    stereo->setValueNotifyingHost(stereoNormalised);
    pumpMessages();
    plugin->prepareToPlay(kRate, kBlock);

    const Stereo input = hardPanned(leftBelowDb);
    std::vector<float> output(kLength);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    for (int offset = 0; offset < kLength; offset += kBlock)
    {
        buffer.copyFrom(0, 0, input.left.data() + offset, kBlock);
        buffer.copyFrom(1, 0, input.right.data() + offset, kBlock);
        plugin->processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(1), kBlock, output.data() + offset);
    }
    plugin->releaseResources();

    const int latency = plugin->getLatencySamples() > 0 ? plugin->getLatencySamples() : 2048;
    const std::size_t from = kLength / 2, count = kLength / 2 - static_cast<std::size_t>(latency);
    const auto in = powerSpectrum(input.right, from, count);
    const auto out = powerSpectrum(output, from + static_cast<std::size_t>(latency), count);
    return ratioDb(bandPower(out, 1490.0, 1510.0), bandPower(in, 1490.0, 1510.0));
}

TEST(HostLink, CutsAHardPannedResonanceWhateverTheQuietChannelsLevel)
{
    const double separate = rightToneChange(0.0f, nullptr); // L/R
    ASSERT_LT(separate, -6.0);
    const double minus60 = -60.0, minus40 = -40.0;
    const struct
    {
        const char* what;
        const double* leftBelowDb;
    } cases[] = {{"silent left channel", nullptr}, {"left 60 dB below", &minus60}, {"left 40 dB below", &minus40}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(rightToneChange(0.5f, c.leftBelowDb), separate, 1.5); // LINK
    }
}
} // namespace
