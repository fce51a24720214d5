// The OpenGL horizon's costs on the message thread and on the render thread.
//
//   BM_MeshBuild         buildMesh of a busy frame (nine seconds of the resonant
//                        programme: full history, needles, sensitivity) at pixel
//                        scale 1, with the background; vertices and indices as
//                        counters
//   BM_GlSubmitAndFrame  submit of that frame plus one drawn GL frame of a
//                        window, waited for on the message thread; needs an X
//                        display (Mesa's llvmpipe under xvfb-run here)

#include "horizon/GlTestSupport.h"
#include "horizon/render/MeshBuilder.h"
#include "horizon/render/SceneRendererGL.h"
#include "support/LiveHorizon.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// JUCE's GUI support is held by the benchmarks' main for the whole run.

namespace
{
std::unique_ptr<kesta::test::LiveHorizon> busyHorizon()
{
    auto live = std::make_unique<kesta::test::LiveHorizon>();
    live->frames(9 * 60);
    return live;
}

void BM_MeshBuild(benchmark::State& state)
{
    auto live = busyHorizon();
    const auto& frame = live->view->frame;
    darv::scene::GlMesh mesh;
    for (auto _ : state)
    {
        darv::scene::buildMesh(frame, mesh, 1.0f, true);
        benchmark::DoNotOptimize(mesh.vertices.data());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = (double)mesh.vertices.size();
    state.counters["indices"] = (double)mesh.indices.size();
}
BENCHMARK(BM_MeshBuild)->Unit(benchmark::kMicrosecond);

void BM_GlSubmitAndFrame(benchmark::State& state)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        state.SkipWithError("needs an X display");
        return;
    }
    auto live = busyHorizon();
    kesta::test::GlHostWindow window;
    darv::scene::SceneRendererGL renderer;
    renderer.attach(window.host, window.view);
    renderer.setViewBounds(window.viewBounds());
    if (!kesta::test::pumpUntil([&] { return renderer.isReady(); }, 15000))
    {
        renderer.detach();
        state.SkipWithError("the OpenGL context did not become ready");
        return;
    }
    const auto& frame = live->view->frame;
    bool stalled = false;
    for (auto _ : state)
    {
        const int before = renderer.framesDrawn();
        renderer.submit(frame);
        renderer.requestRedraw();
        if (!kesta::test::pumpUntil([&] { return renderer.framesDrawn() > before; }, 5000, 1))
        {
            stalled = true;
            break;
        }
    }
    renderer.detach();
    if (stalled)
        state.SkipWithError("a frame was not drawn within 5 s");
}
BENCHMARK(BM_GlSubmitAndFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
