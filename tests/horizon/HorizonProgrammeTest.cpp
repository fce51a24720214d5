// The horizon fed by the real engine: a programme with three known
// resonances, processed as a host would, puts needles on them.

#include "HorizonTestSupport.h"

#include "support/ResonantProgramme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
TEST(HorizonProgramme, NeedlesStandOnTheResonancesBeingCut)
{
    constexpr int samplesPerFrame = 800; // 1/60 s at 48000 Hz
    auto processor = std::make_unique<darv::DarvProcessor>();
    processor->setPlayConfigDetails(2, 2, kesta::test::kRate, samplesPerFrame);
    processor->prepareToPlay(kesta::test::kRate, samplesPerFrame);
    processor->editorsOpen.store(1);
    auto driver = std::make_unique<kesta::test::HorizonDriver>(*processor);
    driver->out.nameItems = true;

    const std::vector<float> signal = kesta::test::resonantSignal(samplesPerFrame * 60 * 6, true, false);
    juce::AudioBuffer<float> buffer(2, samplesPerFrame);
    juce::MidiBuffer midi;
    for (int frame = 0; frame < 60 * 6; ++frame)
    {
        for (int i = 0; i < samplesPerFrame; ++i)
        {
            const float x = signal[static_cast<size_t>(frame * samplesPerFrame + i)];
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        processor->processBlock(buffer, midi);
        driver->frame();
    }

    ASSERT_TRUE(driver->fetch.valid);
    EXPECT_EQ(driver->fetch.bins, 1025);
    const auto& scene = driver->scene;
    for (double hz : kesta::test::kResonanceHz)
    {
        SCOPED_TRACE(hz);
        double nearest = 1e9;
        int index = -1;
        for (int i = 0; i < scene.needleCount; ++i)
        {
            const double distance = std::abs(std::log(scene.needles[i].freqHz / hz));
            if (scene.needles[i].freqHz > 0.0 && distance < nearest)
            {
                nearest = distance;
                index = i;
            }
        }
        ASSERT_GE(index, 0);
        // Within two columns of the resonance, cutting, fully present.
        EXPECT_LT(nearest, 0.035);
        EXPECT_GE(scene.shownDb[index], 1.0);
        EXPECT_GT(scene.presence[index], 0.98);
        EXPECT_NE(kesta::test::findItem(driver->out, 3, "igne " + std::to_string(index) + " capa"), nullptr);
    }
    // Six seconds of history, with the cuts drawn as valleys.
    EXPECT_GE(scene.historyCount, 18);
    EXPECT_GT(scene.peakReduction(), 1.0);
    EXPECT_NE(kesta::test::findItem(driver->out, 0, "yarik 0 0"), nullptr);
}
} // namespace
