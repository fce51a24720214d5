// Painting draw lists as the editor's panels do on every repaint: a strip-sized
// list of 24 items and a browser-sized list of 89, both painted per iteration
// into a canvas image at the editor's scale (the argument: 1 or 2).
//
// Counters:
//   items/s   draw items painted per second
//
// Painting needs no message loop, so JUCE's GUI support is not started here
// (a static initialiser would shut down after JUCE's own list of objects to
// delete at shutdown, which the font machinery creates later, is gone).

#include "ui/DrawListRendering.h"
#include "ui/look/PemdakFontCache.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
using namespace darv::ui;

// Top strip: plate, edge, emblem and wordmark, undo and redo, A/B slots, the
// preset field with its arrows, and the icons at the right.
DrawList stripList()
{
    DrawList list;
    list.setGroup("ust_serit");
    DrawItem& plate = list.add(DrawItem::Kind::box, "ust serit");
    plate.w = 1000;
    plate.h = 48;
    plate.gradient = true;
    plate.gradientTop = 0x1C1D21;
    plate.gradientBottom = 0x16171A;
    list.addBox("alt kenar", 0, 47, 1000, 1, 0x2E2F35, noColour, 1, 1);
    DrawItem& mark = list.add(DrawItem::Kind::icon, "isaret");
    mark.icon = "mark";
    mark.x = 16;
    mark.y = 14;
    mark.w = 20;
    mark.h = 20;
    mark.textColour = 0xFFBE26;
    DrawItem& word = list.addText("kelime", 44, 16, "PEMDAK KESTA", 12.5f, 0xEDE9E1, 18, 'L', 1);
    word.runs.push_back({7, 12, 0xFFBE26});
    for (const char* base : {"UNDO", "REDO"})
    {
        const float x = base[0] == 'U' ? 220.0f : 280.0f;
        list.addBox(std::string(base) + " dugme", x, 12, 54, 24, 0x1C1D21, 0x2E2F35, 1, 1);
        list.addText(std::string(base) + " yazi", x + 27, 18, base, 9, 0xEDE9E1, 14, 'C', 1);
    }
    for (const char* letter : {"A", "B"})
    {
        const float x = letter[0] == 'A' ? 360.0f : 392.0f;
        DrawItem& slot = list.addBox(std::string(letter) + " yuvasi", x, 12, 28, 24, 0x1C1D21, 0x2E2F35, 1, 1);
        slot.shadow = true;
        slot.shadowRadius = 4;
        slot.shadowAlpha = 0.4f;
        slot.shadowDy = 1;
        list.addText(std::string(letter) + " harf", x + 14, 18, letter, 10, 0xFFBE26, 0, 'C', 1);
    }
    list.addText("kopya yazi", 432, 18,
                 "A\xe2\x86\x92"
                 "B",
                 9, 0x8C8A85, 10, 'L', 1);
    DrawItem& field = list.addBox("preset alani", 480, 10, 300, 28, 0x121315, 0x2E2F35, 1, 1);
    field.softShadow = true;
    field.softShadowBlur = 3;
    field.softShadowAlpha = 0.5f;
    field.softShadowDy = 1;
    list.addText("preset adi", 630, 18, "FACTORY / Vocal Air Tamer", 9.5f, 0xEDE9E1, 8, 'C', 1);
    list.addText("onceki ok", 492, 17, "\xe2\x80\xb9", 11, 0x8C8A85, 0, 'C', 1);
    list.addText("sonraki ok", 768, 17, "\xe2\x80\xba", 11, 0x8C8A85, 0, 'C', 1);
    for (const char* icon : {"bars", "gear", "lens"})
    {
        const float x = icon[0] == 'b' ? 900.0f : icon[0] == 'g' ? 930.0f : 960.0f;
        DrawItem& item = list.add(DrawItem::Kind::icon, std::string(icon) + " ikon");
        item.icon = icon;
        item.x = x;
        item.y = 16;
        item.w = 14;
        item.h = 14;
        item.textColour = 0x8C8A85;
    }
    std::vector<DrawPoint> rule{{800, 12}, {800, 36}};
    list.addPath("ayrac", rule, 0x2E2F35, 1, 1, false, noColour);
    list.addBox("lamba", 820, 21, 6, 6, 0xFFBE26, noColour, 1, 0.8f);
    list.addText("lamba yazi", 832, 19, "DELTA", 8, 0x6A6965, 14, 'L', 1);
    std::vector<DrawPoint> tick{{880, 20}, {884, 28}, {888, 20}};
    list.addPath("tik", tick, 0x8C8A85, 1.2f, 1, false, noColour);
    return list;
}

// Preset browser: backdrop and card, heading, tabs, search, seven folders and
// a list of preset rows with a selection, a scroll bar and the actions.
DrawList browserList()
{
    DrawList list;
    list.setGroup("preset_menu");
    list.addBox("perde", 0, 0, 1000, 560, 0x000000, noColour, 1, 0.45f);
    DrawItem& card = list.addBox("kart", 150, 60, 700, 440, 0x1C1D21, 0x2E2F35, 1, 1);
    card.softShadow = true;
    card.softShadowBlur = 12;
    card.softShadowAlpha = 0.6f;
    card.softShadowDy = 4;
    list.addText("baslik", 170, 76, "PRESETS", 11, 0xEDE9E1, 18, 'L', 1);
    for (int i = 0; i < 2; ++i)
    {
        list.addBox(indexedName("sekme dugme", i), 600.0f + i * 110, 72, 100, 22, i == 0 ? 0x2E2F35 : 0x1C1D21,
                    0x2E2F35, 1, 1);
        list.addText(indexedName("sekme yazi", i), 650.0f + i * 110, 78, i == 0 ? "FACTORY" : "USER", 8.5f, 0xEDE9E1,
                     14, 'C', 1);
    }
    list.addBox("arama alani", 170, 104, 660, 24, 0x121315, 0x2E2F35, 1, 1);
    DrawItem& lens = list.add(DrawItem::Kind::icon, "arama mercek");
    lens.x = 178;
    lens.y = 110;
    lens.textColour = 0x8C8A85;
    list.addText("arama yazi", 196, 110, "search presets", 9, 0x6A6965, 8, 'L', 1);
    for (int i = 0; i < 7; ++i)
    {
        const float y = 140.0f + i * 26;
        list.addBox(indexedName("klasor dugme", i), 170, y, 180, 24, i == 2 ? 0x2E2F35 : 0x1C1D21, noColour, 1, 1);
        list.addText(indexedName("klasor yazi", i), 180, y + 6, formatNumber("FOLDER %.0f", i + 1.0), 9, 0xEDE9E1, 12,
                     'L', 1);
    }
    for (int i = 0; i < 29; ++i)
    {
        const float y = 140.0f + i * 11.0f;
        list.addBox(indexedName("satir", i), 364, y, 440, 13, i == 5 ? 0x2E2F35 : 0x1C1D21, noColour, 1, 1);
        DrawItem& name =
            list.addText(indexedName("satir adi", i), 372, y + 2, formatNumber("Preset number %.0f", i + 1.0), 8,
                         i == 5 ? 0xFFBE26 : 0xEDE9E1, 6, 'L', 1);
        if (i == 5)
            name.runs.push_back({0, 6, 0xEDE9E1});
    }
    list.addBox("kaydirma iz", 812, 140, 4, 324, 0x121315, noColour, 1, 1);
    list.addBox("kaydirma tutamak", 812, 160, 4, 80, 0x6A6965, noColour, 1, 1);
    for (int i = 0; i < 4; ++i)
        list.addText(indexedName("eylem yazi", i), 200.0f + i * 160, 478,
                     i == 0   ? "SAVE"
                     : i == 1 ? "SAVE AS"
                     : i == 2 ? "SET DEFAULT"
                              : "IMPORT",
                     8.5f, 0x8C8A85, 14, 'C', 1);
    list.addText("durum", 500, 462, "23 presets \xc2\xb7 7 folders", 8, 0x6A6965, 10, 'C', 1);
    return list;
}

void BM_DrawListPaint(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    const DrawList strip = stripList();
    const DrawList browser = browserList();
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
