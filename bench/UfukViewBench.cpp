// The horizon on the message thread, and what an open editor costs the audio
// thread.
//
//   BM_SoftwarePaint/scale  paintFrame of a busy frame (eight seconds of history
//                           of the resonant programme, needles with their
//                           values, background) into an image at scale 1 or 2
//   BM_SoftwareBackground   the background alone, the yardstick of the above
//   BM_ViewFrame            one whole renderFrame of the view: failover check,
//                           parameter snapshot, analysis fetch and needles, one
//                           scene step, frame build, submission
//   BM_ProcessBlockEditor   processBlock (NORMAL, L/R, 512) with no editor open
//                           and with one, which adds only the analysis feed

#include "horizon/render/SceneDrawing.h"
#include "support/LiveHorizon.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>

namespace
{

// Nine seconds of the programme: the history ring is full.
std::unique_ptr<kesta::test::LiveHorizon> settledHorizon()
{
    auto live = std::make_unique<kesta::test::LiveHorizon>();
    live->frames(9 * 60);
    return live;
}

int liveItems(const darv::ufuk::Frame& frame)
{
    int n = 0;
    for (int l = 0; l < darv::ufuk::Frame::layerCount; ++l)
        n += frame.used[l];
    return n;
}

void BM_SoftwarePaint(benchmark::State& state)
{
    const float scale = static_cast<float>(state.range(0));
    auto live = settledHorizon();
    const auto& frame = live->view->frame;
    int width = 0, height = 0;
    darv::scene::frameImageSize(scale, width, height);
    juce::Image image(juce::Image::ARGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.addTransform(
            juce::AffineTransform::translation(-darv::scene::horizonX, -darv::scene::horizonY).scaled(scale));
        darv::scene::paintFrame(g, frame, true);
        benchmark::ClobberMemory();
    }
    state.counters["items"] = liveItems(frame);
}
BENCHMARK(BM_SoftwarePaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The reference in the same run: the background alone, at the same scales.
void BM_SoftwareBackground(benchmark::State& state)
{
    const float scale = static_cast<float>(state.range(0));
    int width = 0, height = 0;
    darv::scene::frameImageSize(scale, width, height);
    juce::Image image(juce::Image::ARGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.addTransform(
            juce::AffineTransform::translation(-darv::scene::horizonX, -darv::scene::horizonY).scaled(scale));
        darv::scene::paintSceneBackground(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SoftwareBackground)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ViewFrame(benchmark::State& state)
{
    auto live = settledHorizon();
    for (auto _ : state)
    {
        // New analysis arrives between frames, as it does at 60 frames a second.
        state.PauseTiming();
        live->feed();
        state.ResumeTiming();
        live->view->renderFrame(1.0 / 60.0);
    }
    state.counters["items"] = liveItems(live->view->frame);
}
BENCHMARK(BM_ViewFrame)->Unit(benchmark::kMicrosecond);

void BM_ProcessBlockEditor(benchmark::State& state)
{
    const int editors = static_cast<int>(state.range(0));
    kesta::test::LiveHorizon live;
    live.processor->editorsOpen.store(editors);
    live.feed(48000); // a second to settle
    double busy = 0.0;
    long long samples = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        live.feed(512);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        samples += 512;
    }
    // feed copies the programme too; rtf counts the whole block hand-over.
    state.counters["rtf"] = busy > 0.0 ? static_cast<double>(samples) / 48000.0 / busy : 0.0;
    live.processor->editorsOpen.store(1);
}
BENCHMARK(BM_ProcessBlockEditor)->ArgName("editorsOpen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
