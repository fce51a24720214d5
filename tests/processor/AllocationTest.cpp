// The audio thread must never allocate: every buffer is sized when the
// processor is prepared. This counts the global allocation functions called on
// the calling thread during processBlock.

#include "processor/DarvProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
void setPlain(darv::DarvProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

TEST(AllocationCounter, SeesAllocationsOnThisThreadOnly)
{
    kesta::test::ScopedAllocationCount count;
    auto owned = std::make_unique<int>(1);
    std::vector<float> grown(100);
    // One allocation comes from make_unique and one from the vector's 100 floats, which proves
    // that the counter works before the tests below rely on its zero.
    EXPECT_EQ(count.allocations(), 2u);
    std::thread other([] { auto elsewhere = std::make_unique<double>(2.0); });
    other.join();
    // Starting a std::thread may allocate its own state on this thread, so from here on the count
    // only has a lower bound.
    EXPECT_GE(count.allocations(), 2u);
}

struct AllocationCase
{
    int channels;
    double rate;
    int quality;
    // The default depth leaves the spectral envelope's lower-envelope path
    // off; above 0.3704 it runs. A stereo mode of -1 cycles through all three.
    float depth = 0.31f;
    int stereo = -1;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AllocationCase; failures then show readable values instead of raw bytes.
void PrintTo(const AllocationCase& c, std::ostream* os)
{
    *os << c.channels << " ch, " << c.rate << " Hz, quality " << c.quality << ", depth " << c.depth << ", stereo "
        << c.stereo;
}

class ProcessBlockAllocation : public ::testing::TestWithParam<AllocationCase>
{
};

TEST_P(ProcessBlockAllocation, NoneAfterPreparation)
{
    const auto c = GetParam();
    darv::DarvProcessor p;
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    ASSERT_TRUE(p.setBusesLayout(layout));
    setPlain(p, "quality", static_cast<float>(c.quality));
    setPlain(p, "depth", c.depth);
    if (c.stereo >= 0)
        setPlain(p, "stereo", static_cast<float>(c.stereo));
    p.prepareToPlay(c.rate, 4096);

    // 5000 samples exceed the largest block, so the setSize calls below, which ask to avoid
    // reallocation, keep this memory.
    juce::AudioBuffer<float> buffer(c.channels, 5000);
    juce::MidiBuffer midi;
    juce::Random random(42);
    // The sizes cover an empty block, a single sample, odd lengths and exactly the 4096 samples
    // prepared for; 40 rounds of ten make 400 blocks.
    const int sizes[] = {512, 1, 0, 7, 129, 1024, 3000, 4096, 64, 333};

    std::size_t allocations = 0;
    int block = 0;
    for (int round = 0; round < 40; ++round)
    {
        for (int size : sizes)
        {
            buffer.setSize(c.channels, size, false, false, true);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < size; ++i)
                    buffer.setSample(ch, i, random.nextFloat() * 2.0f - 1.0f);

            // Parameter changes come from the host between blocks; the
            // quality switch they start runs inside the blocks.
            if (++block % 25 == 0)
                setPlain(p, "quality", static_cast<float>((c.quality + block / 25) % 3));
            // 7 and 3 share no factor, so the modes take turns: block 7 sets 1, block 14 sets 2,
            // block 21 sets 0.
            if (c.stereo < 0 && block % 7 == 0)
                setPlain(p, "stereo", static_cast<float>(block % 3));
            // Bypass is on for one block in eleven and off again in the next, so both transitions
            // are processed.
            setPlain(p, "bypass", block % 11 == 0 ? 1.0f : 0.0f);

            // Counting starts after the parameter changes and the buffer fill, so only the
            // processing call is measured.
            kesta::test::ScopedAllocationCount count;
            if (block % 13 == 0)
                p.processBlockBypassed(buffer, midi);
            else
                p.processBlock(buffer, midi);
            allocations += count.allocations();
        }
    }
    EXPECT_EQ(allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P(LayoutsRatesQualities, ProcessBlockAllocation,
                         ::testing::Values(AllocationCase{2, 48000.0, 1}, AllocationCase{1, 48000.0, 1},
                                           AllocationCase{2, 44100.0, 0}, AllocationCase{2, 96000.0, 2},
                                           AllocationCase{1, 22050.0, 2}, AllocationCase{2, 192000.0, 0}));

// These depths all lie above 0.3704, so the lower-envelope path runs, with each stereo mode held
// fixed once and then with cycling modes.
INSTANTIATE_TEST_SUITE_P(LowerEnvelopeAndStereoModes, ProcessBlockAllocation,
                         ::testing::Values(AllocationCase{2, 48000.0, 1, 0.9f, 1},
                                           AllocationCase{2, 48000.0, 1, 0.9f, 2},
                                           AllocationCase{2, 44100.0, 2, 0.75f, 0},
                                           AllocationCase{2, 96000.0, 0, 1.0f, -1},
                                           AllocationCase{1, 48000.0, 1, 0.5f, -1}));
} // namespace
