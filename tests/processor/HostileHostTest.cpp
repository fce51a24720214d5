// The processor under the worst a host can do: any audio, any block size, any
// sample rate and layout, preparation and reset at odd moments, and every
// parameter automated every block. In all of them: no crash, no allocation on
// the audio thread, no non-finite sample out, and the output never louder
// than the input by more than the trim and a small margin.

#include "processor/DarvProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

void setPlain(darv::DarvProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// Drives one processor and keeps the invariants: finite output, no
// allocation, output peak bounded by the input peak of samples the engine
// accepts (finite and below 1e9; the rest count as silence).
class Harness
{
  public:
    explicit Harness(int channels = 2, double rate = 48000.0) { prepare(channels, rate); }

    void prepare(int channels, double rate)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        ASSERT_TRUE(processor.setBusesLayout(layout));
        processor.prepareToPlay(rate, 4096);
        buffer.setSize(channels, maxBlock);
    }

    // Runs one block of n samples whose input comes from source(channel, index).
    void block(int n, const std::function<float(int, std::int64_t)>& source, bool bypassed = false)
    {
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = source(ch, position + i);
                buffer.setSample(ch, i, x);
                if (std::isfinite(x) && std::abs(x) < 1e9f)
                    inputPeak = std::max(inputPeak, std::abs(x));
            }
        {
            kesta::test::ScopedAllocationCount count;
            if (bypassed)
                processor.processBlockBypassed(buffer, midi);
            else
                processor.processBlock(buffer, midi);
            allocations += count.allocations();
        }
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample(ch, i);
                if (!std::isfinite(y))
                    ++nonFinite;
                else
                    outputPeak = std::max(outputPeak, std::abs(y));
            }
        position += n;
    }

    void expectSound(float allowedGain, const std::string& what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(nonFinite, 0);
        EXPECT_LE(outputPeak, inputPeak * allowedGain + 1e-6f)
            << "input peak " << inputPeak << ", output peak " << outputPeak;
    }

    darv::DarvProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    static constexpr int maxBlock = 9000;
    std::int64_t position = 0;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    int nonFinite = 0;
    std::size_t allocations = 0;
};

// Half a decibel over unity: the cuts never raise the level, the resynthesis
// may ring a little at a sudden edge.
constexpr float margin = 1.5f;

float sine(int ch, std::int64_t i)
{
    return 0.5f * std::sin(0.031f * static_cast<float>(i) + ch);
}

struct AudioCase
{
    const char* name;
    float (*source)(int, std::int64_t);
};

const AudioCase audioCases[] = {
    {"nan", [](int, std::int64_t) { return nan; }},
    {"+inf", [](int, std::int64_t) { return inf; }},
    {"-inf", [](int, std::int64_t) { return -inf; }},
    {"1e30", [](int, std::int64_t i) { return i % 2 ? 1e30f : -1e30f; }},
    {"denormals", [](int, std::int64_t i) { return (i % 3 - 1) * 1e-40f; }},
    {"dc", [](int, std::int64_t) { return 0.7f; }},
    {"full-scale square", [](int ch, std::int64_t i) { return ((i / (37 + ch)) % 2) ? 1.0f : -1.0f; }},
    {"silence", [](int, std::int64_t) { return 0.0f; }},
    {"sine with nan bursts", [](int ch, std::int64_t i) { return (i / 700) % 5 == 3 ? nan : sine(ch, i); }},
    {"sine with lone infinities", [](int ch, std::int64_t i) { return i % 4099 == 17 ? inf : sine(ch, i); }},
    {"sine then 1e30 then sine", [](int ch, std::int64_t i) { return (i / 9000) % 3 == 1 ? 1e30f : sine(ch, i); }},
};

TEST(HostileHostAudio, EveryKindOfInputAndSwitchingBetweenThem)
{
    for (int channels : {1, 2})
    {
        for (const auto& c : audioCases)
        {
            Harness h(channels);
            for (int b = 0; b < 120; ++b)
                h.block(512, c.source);
            h.expectSound(margin, std::string(c.name) + (channels == 1 ? " mono" : " stereo"));
        }

        // One stream that moves from every kind to the next without a reset.
        Harness h(channels);
        for (int round = 0; round < 2; ++round)
            for (const auto& c : audioCases)
                for (int b = 0; b < 12; ++b)
                    h.block(480, c.source);
        h.expectSound(margin, channels == 1 ? "switching mono" : "switching stereo");
    }
}

TEST(HostileHostAudio, SilenceAfterGarbageComesBackToSilence)
{
    Harness h;
    for (const auto& c : audioCases)
        for (int b = 0; b < 20; ++b)
            h.block(512, c.source);
    // Several transform lengths of silence must flush every ring and smoother.
    for (int b = 0; b < 100; ++b)
        h.block(512, [](int, std::int64_t) { return 0.0f; });
    float tail = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        tail = std::max(tail, h.buffer.getMagnitude(ch, 0, h.buffer.getNumSamples()));
    EXPECT_LT(tail, 1e-6f);
    EXPECT_EQ(h.nonFinite, 0);
}

TEST(HostileHostBlocks, SizesOfEveryKind)
{
    struct
    {
        const char* name;
        std::function<int(int)> size;
    } cases[] = {
        {"zero", [](int) { return 0; }},
        {"one", [](int) { return 1; }},
        {"odd", [](int b) { return 1 + 2 * (b % 300); }},
        {"large", [](int b) { return 4097 + (b % 3) * 2000; }},
        {"changing", [](int b) { return static_cast<int>((b * 7919u) % 5000u); }},
        {"mixed zero and one", [](int b) { return b % 3 == 0 ? 0 : 1 + (b % 2) * 1023; }},
    };
    for (const auto& c : cases)
    {
        Harness h;
        for (int b = 0; b < 400; ++b)
            h.block(c.size(b), sine);
        h.expectSound(margin, c.name);
    }
}

TEST(HostileHostRates, EveryRateWithRepreparationAndResets)
{
    const double rates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    for (double rate : rates)
    {
        SCOPED_TRACE(rate);
        Harness h(2, rate);
        for (int b = 0; b < 60; ++b)
            h.block(777, sine);
        // Prepared again at another rate and channel count while holding state.
        h.prepare(1, rate == 48000.0 ? 96000.0 : 48000.0);
        for (int b = 0; b < 30; ++b)
            h.block(512, sine);
        h.processor.reset();
        for (int b = 0; b < 30; ++b)
            h.block(300, sine);
        h.prepare(2, rate);
        for (int b = 0; b < 30; ++b)
        {
            if (b == 15)
                h.processor.reset(); // mid-stream
            h.block(1000, sine);
        }
        h.expectSound(margin, "rate");
    }
}

TEST(HostileHostRates, ProcessingBeforePreparationPassesThrough)
{
    darv::DarvProcessor p;
    juce::AudioBuffer<float> buffer(4, 256);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample(ch, i, 0.25f * (ch + 1));
    p.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 100), 0.25f);
    EXPECT_EQ(buffer.getSample(1, 100), 0.5f);
    EXPECT_EQ(buffer.getMagnitude(2, 0, 256), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(3, 0, 256), 0.0f);
}

TEST(HostileHostAutomation, EveryParameterRandomEveryBlock)
{
    for (int channels : {2, 1})
    {
        Harness h(channels);
        juce::Random random(1234 + channels);
        const auto params = h.processor.getParameters();
        for (int b = 0; b < 600; ++b)
        {
            for (auto* param : params)
                param->setValueNotifyingHost(random.nextFloat());
            // Trim is the only gain a user can add; keep the bound honest
            // by leaving it at its loudest.
            setPlain(h.processor, "trim", 12.0f);
            h.block(1 + random.nextInt(2000), sine, random.nextInt(20) == 0);
        }
        // +12 dB of trim, the margin, and delta (the removed part can be as
        // large as the signal itself).
        h.expectSound(std::pow(10.0f, 12.0f / 20.0f) * margin * 2.0f, channels == 1 ? "mono" : "stereo");
    }
}
} // namespace
