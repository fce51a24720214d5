// One horizon frame as the view runs it: fetch and needle picking, one 1/60 s
// scene step and the frame build, on a busy scene: a resonant programme
// through the real engine, eight seconds of history, needles being cut.
// Argument: delta listening off (0) or on (1), which adds the delta layers.
//
// Counters (per frame):
//   items   live items over the six layers
//   points  vertices of the live path items
//   needles needles cutting at the end of the run

#include "horizon/HorizonTestSupport.h"
#include "support/ResonantProgramme.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace
{
constexpr int samplesPerFrame = 800; // 1/60 s at 48000 Hz

struct BusyHorizon
{
    BusyHorizon(bool delta) : signal(kesta::test::resonantSignal(static_cast<int>(kesta::test::kRate) * 12, true, true))
    {
        processor = std::make_unique<darv::DarvProcessor>();
        processor->setPlayConfigDetails(2, 2, kesta::test::kRate, samplesPerFrame);
        processor->prepareToPlay(kesta::test::kRate, samplesPerFrame);
        processor->editorsOpen.store(1);
        driver = std::make_unique<kesta::test::HorizonDriver>(*processor);
        driver->scene.config.delta = delta ? 1 : 0;
        buffer.setSize(2, samplesPerFrame);
        // Nine seconds of programme: the history is full and the cuts settled.
        for (int frame = 0; frame < 9 * 60; ++frame)
        {
            playFrame();
            driver->frame();
        }
    }

    // The next 1/60 s of the programme through the processor.
    void playFrame()
    {
        const size_t length = signal.size();
        for (int i = 0; i < samplesPerFrame; ++i)
        {
            const float x = signal[position];
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, 0.8f * x);
            position = (position + 1) % length;
        }
        processor->processBlock(buffer, midi);
    }

    // JUCE's GUI support (the parameter tree runs a timer) for as long as the
    // processor lives, and not into static destruction, where JUCE's own
    // statics are already gone.
    juce::ScopedJuceInitialiser_GUI juceSupport;
    std::vector<float> signal;
    size_t position = 0;
    std::unique_ptr<darv::DarvProcessor> processor;
    std::unique_ptr<kesta::test::HorizonDriver> driver;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

void countFrame(const darv::ufuk::Frame& frame, double& items, double& points)
{
    for (int layer = 0; layer < darv::ufuk::Frame::layerCount; ++layer)
    {
        items += frame.used[layer];
        for (int i = 0; i < frame.used[layer]; ++i)
        {
            const auto& item = frame.layers[static_cast<size_t>(layer)][static_cast<size_t>(i)];
            if (item.kind == 0)
                points += static_cast<double>(item.points.size());
        }
    }
}

void BM_HorizonFrame(benchmark::State& state)
{
    BusyHorizon busy(state.range(0) != 0);
    double items = 0.0, points = 0.0;
    for (auto _ : state)
    {
        // The audio that feeds the frame is not the frame's cost.
        state.PauseTiming();
        busy.playFrame();
        state.ResumeTiming();
        busy.driver->frame();
        benchmark::ClobberMemory();
        state.PauseTiming();
        countFrame(busy.driver->out, items, points);
        state.ResumeTiming();
    }
    int cutting = 0;
    const auto& scene = busy.driver->scene;
    for (int i = 0; i < scene.needleCount; ++i)
        cutting += scene.needles[i].freqHz > 0.0 && scene.shownDb[i] >= 0.3 ? 1 : 0;
    state.counters["items"] = benchmark::Counter(items, benchmark::Counter::kAvgIterations);
    state.counters["points"] = benchmark::Counter(points, benchmark::Counter::kAvgIterations);
    state.counters["needles"] = cutting;
}
BENCHMARK(BM_HorizonFrame)->Arg(0)->Arg(1)->ArgName("delta")->Unit(benchmark::kMicrosecond);
} // namespace
