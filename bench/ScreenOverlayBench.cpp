// The horizon's still layer on the message thread.
//
//   BM_OverlayRebuild          one rebuild of the overlay's draw list in place
//                              (two states of the same shape in turn, as the
//                              peak readout changes)
//   BM_FurniturePaint/scale    the well's inner shadow and the overlay list
//                              painted into an image at scale 1 or 2: what a
//                              rebuild costs, since frames between rebuilds
//                              only blit the cached image
//   BM_WellShadow/scale        the blurred inner shadow alone, which the layer
//                              draws once per pixel scale and keeps
//   BM_FurnitureBlit/scale     the yardstick: drawing such an image once

#include "horizon/ScreenOverlay.h"
#include "horizon/WellFurnitureLayer.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>


namespace
{

darv::ui::OverlayState busyState()
{
    darv::ui::OverlayState s;
    s.bandNumber = 3;
    s.freqHz = 1290.0;
    s.gainDb = 7.9;
    s.q = 1.0;
    s.peakDb = 4.7;
    s.delta = true;
    s.glowIndex = 0;
    s.glowHover = 1.0f;
    return s;
}

void BM_OverlayRebuild(benchmark::State& state)
{
    darv::ui::DrawList list;
    auto a = busyState();
    auto b = a;
    b.peakDb = 4.8;
    darv::ui::rebuildScreenOverlay(list, a);
    bool flip = false;
    for (auto _ : state)
    {
        darv::ui::rebuildScreenOverlay(list, flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(list.items.data());
    }
    state.counters["items"] = static_cast<double>(list.items.size());
}
BENCHMARK(BM_OverlayRebuild);

void BM_FurniturePaint(benchmark::State& state)
{
    const float scale = static_cast<float>(state.range(0));
    darv::ui::DrawList list;
    darv::ui::buildScreenOverlay(list, busyState());
    darv::ui::WellFurnitureLayer layer;
    layer.list = list;
    juce::Image image(juce::Image::ARGB, juce::roundToInt(700 * scale), juce::roundToInt(500 * scale), true);
    for (auto _ : state)
    {
        image.clear(image.getBounds());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::translation(-12.0f, -48.0f).scaled(scale));
        layer.paintFurniture(g);
    }
}
BENCHMARK(BM_FurniturePaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_WellShadow(benchmark::State& state)
{
    const float scale = static_cast<float>(state.range(0));
    juce::Image image(juce::Image::ARGB, juce::roundToInt(700 * scale), juce::roundToInt(500 * scale), true);
    for (auto _ : state)
    {
        image.clear(image.getBounds());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::translation(-12.0f, -48.0f).scaled(scale));
        darv::ui::WellFurnitureLayer::paintWellShadow(g);
    }
}
BENCHMARK(BM_WellShadow)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_FurnitureBlit(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    juce::Image cached(juce::Image::ARGB, 700 * scale, 500 * scale, true);
    juce::Image target(juce::Image::RGB, 700 * scale, 500 * scale, true);
    for (auto _ : state)
    {
        juce::Graphics g(target);
        g.drawImageAt(cached, 0, 0);
    }
}
BENCHMARK(BM_FurnitureBlit)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
