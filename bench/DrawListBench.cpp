// Painting draw lists as the editor's panels do on every repaint: the top
// strip's recipe and the preset browser's recipe (over the factory library,
// a row hovered), both built once and painted per iteration into a canvas
// image at the editor's scale (the argument: 1 or 2). The lists come from the
// recipes themselves, so the figures follow what the editor draws.
//
// Counters:
//   items/s   draw items painted per second

#include "processor/DarvProcessor.h"
#include "ui/BrowserPanel.h"
#include "ui/DrawListRendering.h"
#include "ui/StripPanel.h"
#include "ui/look/PemdakFontCache.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace darv::ui;

// The strip with undo and redo enabled and UNDO hovered, so that its lit and
// gradient paths are painted too.
DrawList stripList()
{
    StripState state;
    state.folder = "FACTORY";
    state.name = "Vocal Air Tamer";
    state.canUndo = true;
    state.canRedo = true;
    state.levels[12] = HoverPress{1.0f, 0.0f};
    DrawList list;
    buildTopStrip(list, state);
    return list;
}

DrawList browserList(darv::DarvProcessor& processor)
{
    BrowserPanel browser(processor);
    browser.syncToCurrentPreset();
    browser.hoveredRow = 3;
    DrawList list;
    buildBrowser(list, browser.makeView(), 240.0f, 38.0f);
    return list;
}

void BM_DrawListPaint(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    darv::DarvProcessor processor;
    const DrawList strip = stripList();
    const DrawList browser = browserList(processor);
    juce::Image canvas(juce::Image::ARGB, 1000 * scale, 560 * scale, true);
    for (auto _ : state)
    {
        juce::Graphics g(canvas);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        renderDrawList(g, strip);
        renderDrawList(g, browser);
        benchmark::ClobberMemory();
    }
    pemdak::ui::PemdakFontCache::deleteInstance();
    state.counters["strip_items"] = static_cast<double>(strip.items.size());
    state.counters["browser_items"] = static_cast<double>(browser.items.size());
    state.counters["items/s"] =
        benchmark::Counter(static_cast<double>((strip.items.size() + browser.items.size()) * state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawListPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
