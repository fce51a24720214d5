// Hosts create and destroy instances freely: many in a row, several alive at
// once, each on its own audio thread. LeakSanitizer (in the sanitizer build)
// sees whatever one of them leaves behind.

#include "processor/DarvProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// The phase runs on across blocks through b * size + i, so block 1 of size 512 starts at sample
// 512 without a jump. The buffer is refilled before each call because processBlock writes its
// output over the input.
void runBlocks(darv::DarvProcessor& p, int blocks, int size, float seed)
{
    juce::AudioBuffer<float> buffer(2, size);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                buffer.setSample(ch, i, 0.3f * std::sin(seed + 0.01f * static_cast<float>(b * size + i)));
        p.processBlock(buffer, midi);
    }
}

TEST(ProcessorLifecycle, ManyInstancesOneAfterAnother)
{
    // The remainders mix the life stories: i = 1 is only built and destroyed, 2 also plays at
    // 96000 Hz, 3 changes quality unprepared, and 0 plays at 44100 Hz and then changes quality.
    for (int i = 0; i < 40; ++i)
    {
        auto p = std::make_unique<darv::DarvProcessor>();
        if (i % 2 == 0)
        {
            p->prepareToPlay(i % 4 == 0 ? 44100.0 : 96000.0, 512);
            runBlocks(*p, 8, 512, static_cast<float>(i));
        }
        if (i % 3 == 0)
        {
            auto* quality = p->apvts.getParameter("quality");
            // Jumping to the far end of the range makes this a real change from any starting
            // value.
            quality->setValueNotifyingHost(quality->getValue() > 0.75f ? 0.0f : 1.0f);
        }
    }
    // Messages still queued by the destroyed instances get their chance to run here.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
}

TEST(ProcessorLifecycleConcurrency, TwoInstancesProcessingAtOnce)
{
    auto first = std::make_unique<darv::DarvProcessor>();
    auto second = std::make_unique<darv::DarvProcessor>();
    first->prepareToPlay(48000.0, 512);
    second->prepareToPlay(44100.0, 256);

    std::atomic<bool> running{true};
    std::thread audioA([&] { runBlocks(*first, 200, 512, 0.0f); });
    std::thread audioB([&] { runBlocks(*second, 300, 256, 1.0f); });
    // The host's main thread moves parameters meanwhile.
    std::thread automation(
        [&]
        {
            juce::Random random(7);
            while (running.load())
                for (auto* p : {first.get(), second.get()})
                    p->apvts.getParameter("depth")->setValueNotifyingHost(random.nextFloat());
        });
    audioA.join();
    audioB.join();
    // Stopped only after both audio threads have ended, so parameters keep moving during all of
    // the processing. The automation thread holds raw pointers and must be joined before either
    // instance goes.
    running.store(false);
    automation.join();
    first.reset();
    // Delivers what the first instance left queued while the second is still alive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    second.reset();
}
} // namespace
