// The preset browser's paint at scale 1 and 2: the panel's own paint against
// rendering its recipe's list whole. Both take their blurred shadows from the
// renderer's shared cache.

#include "processor/DarvProcessor.h"
#include "ui/BrowserPanel.h"
#include "ui/DrawListRendering.h"
#include "ui/look/PemdakFontCache.h"

#include <benchmark/benchmark.h>

namespace
{
using darv::ui::BrowserPanel;

void BM_BrowserPaint(benchmark::State& state, bool throughPanel)
{
    const int scale = static_cast<int>(state.range(0));
    darv::DarvProcessor processor;
    BrowserPanel browser(processor);
    browser.syncToCurrentPreset();
    browser.hoveredRow = 3;
    juce::Image canvas(juce::Image::ARGB, 1000 * scale, 560 * scale, true);
    for (auto _ : state)
    {
        juce::Graphics g(canvas);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        if (throughPanel)
        {
            browser.paint(g);
        }
        else
        {
            darv::ui::DrawList list;
            darv::ui::buildBrowser(list, browser.makeView(), 240, 38);
            darv::ui::renderDrawList(g, list);
        }
        benchmark::ClobberMemory();
    }
    pemdak::ui::PemdakFontCache::deleteInstance();
}
BENCHMARK_CAPTURE(BM_BrowserPaint, panel, true)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowserPaint, recipe_list_whole, false)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
