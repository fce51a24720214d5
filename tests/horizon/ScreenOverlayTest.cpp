// The horizon's screen overlay as data: the items the recipe appends for a few
// states, its text formats at their rounding edges, and the view's rebuilds
// (from what, and only when a shown value changed).

#include "horizon/ScreenOverlay.h"
#include "horizon/HorizonAxis.h"
#include "horizon/UfukView.h"
#include "processor/DarvProcessor.h"
#include "support/AllocationCounter.h"
#include "ui/DrawListRendering.h"
#include "ui/PanelHarness.h"
#include "ui/WidgetRecipes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using darv::ui::DrawItem;
using darv::ui::DrawList;
using darv::ui::OverlayState;

// One character in two bytes: std::string counts it as 2, juce::String as 1. Length and index
// checks have to say which they mean.
const std::string dot = "\xC2\xB7";

DrawList built(const OverlayState& s)
{
    DrawList list;
    darv::ui::buildScreenOverlay(list, s);
    return list;
}

// Finds the first item with exactly this name. The pointer leads into the list's own vector, so
// the list must stay alive and unchanged while it is used; a rebuild may leave it pointing at
// other content.
const DrawItem* find(const DrawList& list, const std::string& name)
{
    for (const auto& item : list.items)
        if (item.name == name)
            return &item;
    return nullptr;
}

std::vector<std::string> names(const DrawList& list)
{
    std::vector<std::string> out;
    for (const auto& item : list.items)
        out.push_back(item.name);
    return out;
}

TEST(ScreenOverlay, ItemsInDrawingOrderWithTheirGroups)
{
    // Order matters as much as content, since later items are drawn over earlier ones. A new item
    // has to be added here at its place in the recipe.
    const auto list = built(OverlayState{});
    const std::vector<std::string> expected = {
        "hassasiyet etiketi //", "hassasiyet etiketi", "secili bant bilgisi", "on kenar",
        "frekans tik 63",        "frekans 63",         "frekans tik 125",     "frekans 125",
        "frekans tik 250",       "frekans 250",        "frekans tik 500",     "frekans 500",
        "frekans tik 1K",        "frekans 1K",         "frekans tik 2K",      "frekans 2K",
        "frekans tik 4K",        "frekans 4K",         "frekans tik 8K",      "frekans 8K",
        "frekans tik 16K",       "frekans 16K",        "focus alt sinir",     "focus alt tutamak",
        "focus alt deger",       "focus ust sinir",    "focus ust tutamak",   "focus ust deger",
        "focus bandi",           "gecmis etiketi //",  "gecmis etiketi",      "gecmis sure",
        "toplam etiketi //",     "toplam etiketi",     "toplam tepe",         "toplam deger",
        "toplam birim"};
    EXPECT_EQ(names(list), expected);

    for (const auto& item : list.items)
    {
        SCOPED_TRACE(item.name);
        // rfind with position 0 tests for a prefix. The frequency, focus and history items have
        // none of the three prefixes and fall through to the last group.
        const std::string group = item.name.rfind("hassas", 0) == 0 || item.name.rfind("secili", 0) == 0 ? "ekran"
                                  : item.name.rfind("toplam", 0) == 0                                    ? "toplam"
                                                                      : "zemin_cizgisi";
        EXPECT_EQ(item.group, group);
    }

    const auto* readout = find(list, "secili bant bilgisi");
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->text, "BAND 4 " + dot + " BELL " + dot + " 1.00 KHZ " + dot + " +0.0 DB " + dot + " Q 1.00");
    // Aligned right, the readout ends at x = 702 and grows to the left as its text gets longer.
    EXPECT_FLOAT_EQ(readout->x, 702.0f);
    EXPECT_FLOAT_EQ(readout->y, 56.0f);
    EXPECT_EQ(readout->align, 'R');
    EXPECT_EQ(readout->textColour, 0xEDE9E1u);
    EXPECT_FLOAT_EQ(readout->fontSize, 10.0f);
    EXPECT_FLOAT_EQ(readout->tracking, 10.0f);

    // Ticks on the axis, boxes centred on them.
    const float x1k = static_cast<float>(darv::ufuk::frequencyToX(1000.0));
    const auto* tick = find(list, "frekans tik 1K");
    const auto* label = find(list, "frekans 1K");
    ASSERT_NE(tick, nullptr);
    ASSERT_NE(label, nullptr);
    // The tick's left edge lies half a unit left of the axis position: 1 kHz is at about 361.53,
    // so the tick starts near 361.03. The tolerance leaves room for a position rounded to
    // hundredths.
    EXPECT_NEAR(tick->x, x1k - 0.5f, 0.006f);
    EXPECT_FLOAT_EQ(tick->y, 457.0f);
    EXPECT_FLOAT_EQ(tick->h, 3.0f);
    EXPECT_EQ(tick->fill, 0x6A6965u);
    EXPECT_EQ(label->text, "1K");
    EXPECT_EQ(label->align, 'C');
    EXPECT_NEAR(label->x, x1k, 0.006f);

    const auto* history = find(list, "gecmis sure");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->text, "8 S " + dot + " NOW IN FRONT");
    EXPECT_EQ(find(list, "toplam deger")->text, "0.0");
    // Without delta or bypass the badge items are absent from the list, not merely invisible.
    EXPECT_EQ(find(list, "delta rozet"), nullptr);
    EXPECT_EQ(find(list, "bypass rozet"), nullptr);
}

// Floats are compared exactly, which works because both lists come from the same recipe with the
// same numbers. Of the points only their number is compared.
bool sameItem(const DrawItem& a, const DrawItem& b)
{
    return a.kind == b.kind && a.name == b.name && a.group == b.group && a.x == b.x && a.y == b.y && a.w == b.w &&
           a.h == b.h && a.fill == b.fill && a.stroke == b.stroke && a.strokeWidth == b.strokeWidth &&
           a.opacity == b.opacity && a.text == b.text && a.fontSize == b.fontSize && a.tracking == b.tracking &&
           a.align == b.align && a.textColour == b.textColour && a.closed == b.closed &&
           a.points.size() == b.points.size();
}

// The captions are the widget recipes' section labels, item for item.
TEST(ScreenOverlay, CaptionsAreTheSectionLabelRecipe)
{
    const auto list = built(OverlayState{});
    struct Label
    {
        const char* name;
        const char* group;
        float x, y;
        const char* text;
    };
    for (const Label& l : {Label{"hassasiyet etiketi", "ekran", 22, 56, "SENSITIVITY"},
                           Label{"gecmis etiketi", "zemin_cizgisi", 22, 146, "HISTORY"},
                           Label{"toplam etiketi", "toplam", 476, 504, "REDUCTION"}})
    {
        SCOPED_TRACE(l.name);
        DrawList expected;
        // The group has to be set before the label is built, because items take the list's current
        // group and sameItem compares it.
        expected.setGroup(l.group);
        darv::ui::buildSectionLabel(expected, l.name, l.x, l.y, l.text, 0x8C8A85, 9.0f, 'L');
        // A section label is two items, the slashes and then the caption; the comparisons below
        // rely on that order.
        ASSERT_EQ(expected.items.size(), 2u);
        const auto* slashes = find(list, std::string(l.name) + " //");
        const auto* caption = find(list, l.name);
        ASSERT_NE(slashes, nullptr);
        ASSERT_NE(caption, nullptr);
        EXPECT_TRUE(sameItem(*slashes, expected.items[0]));
        EXPECT_TRUE(sameItem(*caption, expected.items[1]));
        // Both pointers lead into the same vector, so this says that nothing was inserted between
        // slashes and caption.
        EXPECT_EQ(slashes + 1, caption);
    }
}

// A rebuild in place gives the same items as a fresh build, appends after
// what a list held, and allocates nothing once the list has its shape.
TEST(ScreenOverlay, RebuildInPlaceMatchesAFreshBuildWithoutAllocating)
{
    OverlayState a;
    OverlayState b;
    // State b differs from a in its texts, their lengths and a pressed focus handle, so switching
    // between them rewrites strings and colours rather than repeating the same values.
    b.peakDb = 4.7;
    b.focusLowHz = 999.6;
    b.freqHz = 19999.0;
    b.gainDb = -11.5;
    b.typeName = "HIGH SHELF";
    b.glowIndex = 0;
    b.glowPress = 1.0f;

    DrawList list;
    // Three rebuilds come before the count so that the list has met both states and its strings
    // have grown to the longer texts. Allocations up to here are expected.
    darv::ui::rebuildScreenOverlay(list, b);
    darv::ui::rebuildScreenOverlay(list, a);
    darv::ui::rebuildScreenOverlay(list, b);
    std::size_t allocations = 0;
    for (const auto* s : {&a, &b, &a, &b})
    {
        // The counter covers just its own scope, so it is created anew for each rebuild and holds
        // nothing but that call.
        kesta::test::ScopedAllocationCount count;
        darv::ui::rebuildScreenOverlay(list, *s);
        allocations += count.allocations();
    }
    EXPECT_EQ(allocations, 0u);

    // The fresh list allocates, so it is built after the counting. The last rebuild above used b,
    // hence the comparison with b.
    const auto fresh = built(b);
    ASSERT_EQ(list.items.size(), fresh.items.size());
    for (std::size_t i = 0; i < fresh.items.size(); ++i)
    {
        SCOPED_TRACE(fresh.items[i].name);
        EXPECT_TRUE(sameItem(list.items[i], fresh.items[i]));
    }
    // A badge adds its two items; without it they go again.
    OverlayState badge = b;
    badge.bypass = true;
    darv::ui::rebuildScreenOverlay(list, badge);
    EXPECT_EQ(list.items.size(), fresh.items.size() + 2);
    EXPECT_EQ(list.items.back().name, "bypass rozet yazi");
    // Going back to a state without a badge must drop the two extra items; a reused list may not
    // keep stale ones at its end.
    darv::ui::rebuildScreenOverlay(list, a);
    EXPECT_EQ(list.items.size(), built(a).items.size());

    // buildScreenOverlay appends.
    DrawList appended;
    appended.addBox("before", 0, 0, 1, 1, 0, darv::ui::noColour, 1, 1);
    darv::ui::buildScreenOverlay(appended, a);
    EXPECT_EQ(appended.items.size(), built(a).items.size() + 1);
    EXPECT_EQ(appended.items[0].name, "before");
}

TEST(ScreenOverlay, SelectedBandReadout)
{
    OverlayState s;
    // These values give the longest readout of the ranges tried here: 51 characters, or 55 bytes
    // as each of the four dots takes two.
    s.bandNumber = 5;
    s.typeName = "HIGH SHELF";
    s.freqHz = 20000.0;
    s.gainDb = 12.0;
    s.q = 8.0;
    const auto list = built(s);
    const auto* readout = find(list, "secili bant bilgisi");
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->text,
              "BAND 5 " + dot + " HIGH SHELF " + dot + " 20.00 KHZ " + dot + " +12.0 DB " + dot + " Q 8.00");
    EXPECT_LT(readout->text.size(), 60u);
    // Stored as UTF-8: JUCE reads the dots as U+00B7, four of them.
    const auto shown = juce::String::fromUTF8(readout->text.data(), static_cast<int>(readout->text.size()));
    // "BAND 5 " is seven characters, so the first dot is at index 7. Read byte by byte instead of
    // as UTF-8, the 0xB7 would turn up at index 8, behind a stray 0xC2.
    EXPECT_EQ(shown.indexOfChar(static_cast<juce::juce_wchar>(0xB7)), 7);
    int dots = 0;
    for (auto c : shown)
        dots += c == 0xB7 ? 1 : 0;
    EXPECT_EQ(dots, 4);
}

TEST(ScreenOverlay, TextFormatsAtTheirRoundingEdges)
{
    struct Case
    {
        double hz;
        const char* band;
        const char* focus;
    };
    // The unit is chosen from the value before rounding. 999.6 is below 1000 and so stays in hertz
    // as "1000 HZ", while 1000.0 becomes "1.00 KHZ". The readout keeps two decimals and the focus
    // value one, which is why 1005.1 reads 1.01 in one and 1.0 in the other.
    const Case cases[] = {
        {20.0, "20 HZ", "20 HZ"},        {999.4, "999 HZ", "999 HZ"},        {999.6, "1000 HZ", "1000 HZ"},
        {999.7, "1000 HZ", "1000 HZ"},   {1000.0, "1.00 KHZ", "1.0 KHZ"},    {1004.9, "1.00 KHZ", "1.0 KHZ"},
        {1005.1, "1.01 KHZ", "1.0 KHZ"}, {19999.9, "20.00 KHZ", "20.0 KHZ"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(darv::ui::bandFrequencyText(c.hz), c.band);
        EXPECT_EQ(darv::ui::focusValueText(c.hz), c.focus);
    }

    struct Gain
    {
        double db;
        const char* text;
    };
    // Zero and gains that round to it from above carry a plus, so the sign column is never empty:
    // 0.04 reads "+0.0 DB".
    for (const Gain& g : {Gain{3.0, "+3.0 DB"}, Gain{0.0, "+0.0 DB"}, Gain{-3.0, "-3.0 DB"}, Gain{12.0, "+12.0 DB"},
                          Gain{-12.0, "-12.0 DB"}, Gain{0.04, "+0.0 DB"}})
    {
        SCOPED_TRACE(g.db);
        const auto readout = darv::ui::bandReadout(1, "BELL", 500.0, g.db, 0.71);
        // The tail begins with its own separator, so it can follow the head directly. The drag
        // label repeats frequency and gain but leaves out Q.
        EXPECT_EQ(readout.tail, " " + dot + " 500 HZ " + dot + " " + g.text + " " + dot + " Q 0.71");
        EXPECT_EQ(darv::ui::bandDragLabel(500.0, g.db), "500 HZ " + dot + " " + g.text);
    }

    // The readout of a selected band at 999.6 Hz and its parts.
    OverlayState s;
    s.bandNumber = 2;
    s.typeName = "LOW SHELF";
    s.freqHz = 999.6;
    s.gainDb = 3.0;
    s.q = 0.707;
    const auto r = darv::ui::bandReadout(2, "LOW SHELF", 999.6, 3.0, 0.707);
    // The prefix ends after the separator, the head adds the type name, and line() is head and
    // tail together. The overlay must show precisely that line.
    EXPECT_EQ(r.prefix, "BAND 2 " + dot + " ");
    EXPECT_EQ(r.head(), "BAND 2 " + dot + " LOW SHELF");
    const auto list = built(s);
    EXPECT_EQ(find(list, "secili bant bilgisi")->text, r.line());
    EXPECT_EQ(r.line(), "BAND 2 " + dot + " LOW SHELF " + dot + " 1000 HZ " + dot + " +3.0 DB " + dot + " Q 0.71");

    // Reduction is held as a positive amount and written with a minus. Zero gets no sign, and
    // bypass shows zero whatever the peak is.
    EXPECT_EQ(darv::ui::peakValueText(4.7, false), "-4.7");
    EXPECT_EQ(darv::ui::peakValueText(4.7, true), "0.0");
    EXPECT_EQ(darv::ui::peakValueText(0.0, false), "0.0");
    EXPECT_EQ(darv::ui::bandTypeName(0), "BELL");
    EXPECT_EQ(darv::ui::bandTypeName(1), "LOW SHELF");
    EXPECT_EQ(darv::ui::bandTypeName(2), "HIGH SHELF");
    // A type number outside the known ones falls back to BELL.
    EXPECT_EQ(darv::ui::bandTypeName(7), "BELL");
}

TEST(ScreenOverlay, BadgesForDeltaAndBypass)
{
    struct Case
    {
        bool delta;
        bool bypass;
        const char* badge;
        const char* text;
        std::uint32_t fill;
    };
    // Both badges use the same place, so at most one is shown, and bypass wins when both switches
    // are on.
    const Case cases[] = {
        {false, false, nullptr, nullptr, 0},
        {true, false, "delta rozet", "DELTA \xC2\xB7 REMOVED ONLY", 0xFFBE26},
        {false, true, "bypass rozet", "BYPASS \xC2\xB7 KESTA IS OFF", 0xEDE9E1},
        {true, true, "bypass rozet", "BYPASS \xC2\xB7 KESTA IS OFF", 0xEDE9E1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << " bypass " << c.bypass);
        OverlayState s;
        s.delta = c.delta;
        s.bypass = c.bypass;
        s.peakDb = 4.7;
        const auto list = built(s);
        const auto all = names(list);
        int badges = 0;
        // The plate and its text both have "rozet" in their names, so one badge counts as two.
        for (const auto& n : all)
            badges += n.find("rozet") != std::string::npos ? 1 : 0;
        // Bypass alone clears the peak value. With delta on, the reduction still takes place and
        // stays visible.
        EXPECT_EQ(find(list, "toplam deger")->text, c.bypass ? "0.0" : "-4.7");
        if (c.badge == nullptr)
        {
            EXPECT_EQ(badges, 0);
            // There is no plate to look at in this case, and the checks below would build a string
            // from a null name.
            continue;
        }
        EXPECT_EQ(badges, 2);
        // The badge closes the list: its plate, then its text.
        ASSERT_GE(list.items.size(), 2u);
        const auto& plate = list.items[list.items.size() - 2];
        const auto& text = list.items.back();
        EXPECT_EQ(plate.name, c.badge);
        EXPECT_EQ(plate.group, "toplam");
        EXPECT_EQ(plate.fill, c.fill);
        EXPECT_FLOAT_EQ(plate.x, 26.0f);
        EXPECT_FLOAT_EQ(plate.y, 496.0f);
        EXPECT_FLOAT_EQ(plate.w, 200.0f);
        EXPECT_FLOAT_EQ(plate.h, 20.0f);
        EXPECT_EQ(text.name, std::string(c.badge) + " yazi");
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text.textColour, 0x16171Au);
        EXPECT_EQ(text.align, 'C');
        // 126 is the plate's centre, 26 + 200 / 2, which suits centred text.
        EXPECT_FLOAT_EQ(text.x, 126.0f);
        EXPECT_FLOAT_EQ(text.y, 500.5f);
    }
}

TEST(ScreenOverlay, BypassFadeGreysTheInk)
{
    OverlayState s;
    // The fade works without the bypass switch: colours follow the number, while the badge and the
    // peak text depend on the switch. A picture halfway through a fade is therefore a valid state.
    s.bypassFade = 1.0;
    const auto list = built(s);
    EXPECT_EQ(find(list, "secili bant bilgisi")->textColour, 0x8C8A85u);
    EXPECT_EQ(find(list, "on kenar")->fill, 0x8C8A85u);
    EXPECT_FLOAT_EQ(find(list, "on kenar")->opacity, 0.3f);
    // The large value goes to a darker grey than the rest of the ink.
    EXPECT_EQ(find(list, "toplam deger")->textColour, 0x6A6965u);
    // At rest the focus grips take the ink; the line stays light.
    EXPECT_EQ(find(list, "focus alt tutamak")->fill, 0x8C8A85u);
    EXPECT_EQ(find(list, "focus alt sinir")->fill, 0xEDE9E1u);
}

TEST(ScreenOverlay, FocusLimitsPlacedClampedAndGlowing)
{
    struct Case
    {
        double hz;
        float x; // the clamped handle x
    };
    const float x100 = static_cast<float>(darv::ufuk::frequencyToX(100.0));
    // The handles stop half a unit inside the horizon, at 12.5 and 711.5. Unclamped, 20 kHz would
    // stand near 714.3 and 20 Hz near -99, both outside. 100 Hz needs no clamping and keeps its
    // axis position.
    for (const Case& c : {Case{20000.0, 711.5f}, Case{20.0, 12.5f}, Case{100.0, x100}})
    {
        SCOPED_TRACE(c.hz);
        OverlayState s;
        // Both limits get the same frequency so that each case is checked for the low and the high
        // handle alike, including ends that a handle would seldom reach.
        s.focusLowHz = c.hz;
        s.focusHighHz = c.hz;
        const auto list = built(s);
        for (const char* side : {"alt", "ust"})
        {
            const auto* line = find(list, std::string("focus ") + side + " sinir");
            const auto* grip = find(list, std::string("focus ") + side + " tutamak");
            ASSERT_NE(line, nullptr);
            ASSERT_NE(grip, nullptr);
            EXPECT_NEAR(line->x, c.x - 0.5f, 0.006f);
            EXPECT_FLOAT_EQ(line->y, 74.0f);
            // From 74 the line runs 474 units down to 548, the lower edge of the well that starts
            // at 48 and is 500 high.
            EXPECT_FLOAT_EQ(line->h, 474.0f);
            // The grip is a closed triangle without an outline. Point 0 sits on the line and point
            // 1 is the tip, 5 units away.
            ASSERT_EQ(grip->points.size(), 3u);
            EXPECT_NEAR(grip->points[0].x, c.x, 0.006f);
            EXPECT_TRUE(grip->closed);
            EXPECT_FLOAT_EQ(grip->strokeWidth, 0.0f);
        }
        // Each grip points into the range.
        EXPECT_NEAR(find(list, "focus alt tutamak")->points[1].x, c.x + 5.0f, 0.006f);
        EXPECT_NEAR(find(list, "focus ust tutamak")->points[1].x, c.x - 5.0f, 0.006f);
        // And each value stands 9 units inside the range from its line, at
        // the ends of the horizon as in its middle.
        for (const bool low : {true, false})
        {
            const auto* value = find(list, low ? "focus alt deger" : "focus ust deger");
            ASSERT_NE(value, nullptr);
            EXPECT_NEAR(value->x, low ? c.x + 9.0f : c.x - 9.0f, 0.006f) << (low ? "low" : "high");
            EXPECT_FLOAT_EQ(value->y, 481.0f);
            EXPECT_EQ(value->align, low ? 'L' : 'R');
        }
    }

    // Values beside the grips; a low limit above the high one gives the band a
    // negative width (it draws nothing) but keeps both lines.
    OverlayState s;
    // The two limits differ by 0.3 Hz but lie on either side of the unit change, so they read
    // "1000 HZ" and "1.0 KHZ".
    s.focusLowHz = 999.7;
    s.focusHighHz = 1000.0;
    auto list = built(s);
    EXPECT_EQ(find(list, "focus alt deger")->text, "1000 HZ");
    EXPECT_EQ(find(list, "focus alt deger")->align, 'L');
    EXPECT_EQ(find(list, "focus ust deger")->text, "1.0 KHZ");
    EXPECT_EQ(find(list, "focus ust deger")->align, 'R');
    s.focusLowHz = 5000.0;
    s.focusHighHz = 500.0;
    list = built(s);
    EXPECT_LT(find(list, "focus bandi")->w, 0.0f);
    EXPECT_NE(find(list, "focus alt sinir"), nullptr);
    EXPECT_NE(find(list, "focus ust sinir"), nullptr);

    // Line opacity and colours at rest, hovered and held.
    struct Glow
    {
        float hover;
        float press;
        float opacity;
        std::uint32_t line;
        std::uint32_t grip;
    };
    // Hovering raises the line from 0.22 to 0.45 opacity and leaves the colours alone; holding
    // raises it to 0.60 and turns line, grip and value yellow.
    for (const Glow& g : {Glow{0.0f, 0.0f, 0.22f, 0xEDE9E1, 0xEDE9E1}, Glow{1.0f, 0.0f, 0.45f, 0xEDE9E1, 0xEDE9E1},
                          Glow{1.0f, 1.0f, 0.60f, 0xFFBE26, 0xFFBE26}})
    {
        SCOPED_TRACE(testing::Message() << "hover " << g.hover << " press " << g.press);
        OverlayState glow;
        // Index 1 is the high handle and 0 the low one.
        glow.glowIndex = 1;
        glow.glowHover = g.hover;
        glow.glowPress = g.press;
        const auto l = built(glow);
        EXPECT_NEAR(find(l, "focus ust sinir")->opacity, g.opacity, 1e-6);
        EXPECT_EQ(find(l, "focus ust sinir")->fill, g.line);
        EXPECT_EQ(find(l, "focus ust tutamak")->fill, g.grip);
        EXPECT_EQ(find(l, "focus ust deger")->textColour, g.grip);
        // The other handle stays at rest.
        EXPECT_NEAR(find(l, "focus alt sinir")->opacity, 0.22f, 1e-6);
        EXPECT_EQ(find(l, "focus alt tutamak")->fill, 0xEDE9E1u);
    }
}

// The view's rebuilds, driven by hand (no editor, no renderer needed for the
// overlay; a software renderer makes frames run).
class OverlayInView : public ::testing::Test
{
  protected:
    // The view works on the processor it is given, so the processor is created first.
    void SetUp() override
    {
        processor = std::make_unique<darv::DarvProcessor>();
        view = std::make_unique<darv::ui::UfukView>(*processor);
        view->createRenderer(true);
    }

    void set(const char* id, float real)
    {
        // The host interface takes values from 0 to 1, so a real value such as 5 dB or 250 Hz is
        // converted through the parameter's own range first.
        auto* p = processor->apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(real));
    }

    int rebuildsOver(int frames)
    {
        // Returns the difference of the running count, so earlier rebuilds do not matter. Each
        // pass is one frame of 1/60 s.
        const int before = view->overlayRebuilds;
        for (int i = 0; i < frames; ++i)
            view->renderFrame(1.0 / 60.0);
        return view->overlayRebuilds - before;
    }

    // Members are destroyed in reverse order: the view goes first, while the processor it refers
    // to still exists. Swapping the two declarations would break that.
    std::unique_ptr<darv::DarvProcessor> processor;
    std::unique_ptr<darv::ui::UfukView> view;
};

TEST_F(OverlayInView, RebuiltOnlyWhenAShownValueChanged)
{
    EXPECT_TRUE(view->overlayList->items.empty()) << "nothing before the first frame";
    EXPECT_EQ(rebuildsOver(1), 1) << "the first frame always builds it";
    EXPECT_FALSE(view->overlayList->items.empty());
    // The view's list pointer and the still layer's list are one object, so a rebuild changes what
    // the layer paints without copying.
    EXPECT_EQ(view->overlayList, &view->furniture.list);
    // Settle the curve and anything easing, then nothing changes.
    rebuildsOver(30);
    // The still layer is asked to repaint only by a rebuild, though the view
    // repaints every frame. (The counter stands in for its cached image.)
    view->setVisible(true);
    // Attached after the settling frames and reset, so that it counts repaints from here on.
    auto& layer = kesta::test::RepaintCounter::attach(view->furniture);
    layer.repaints = 0;
    EXPECT_EQ(rebuildsOver(120), 0);
    EXPECT_EQ(layer.repaints, 0);

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // The changes add up: none is taken back, so each starts from the state the previous one left,
    // and the checks after the loop see all five together.
    const Change changes[] = {
        {"band gain of the selected band", [&] { set("b4_gain", 5.0f); }},
        {"focus limit from the host", [&] { set("focus_low", 250.0f); }},
        {"delta on", [&] { set("delta", 1.0f); }},
        {"bypass on", [&] { set("bypass", 1.0f); }},
        {"a focus handle hovered", [&] { view->focusGlow[0].hoverTarget = 1.0f; }},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.what);
        c.apply();
        layer.repaints = 0;
        // One frame must be enough to notice the change. More than one rebuild is not ruled out,
        // hence the lower bound.
        EXPECT_GE(rebuildsOver(1), 1);
        EXPECT_GE(layer.repaints, 1);
        // Easing values keep changing the picture after the switch itself has moved, so rebuilds
        // are expected during these two seconds and not counted.
        rebuildsOver(120); // fades and glows settle
        layer.repaints = 0;
        // Once settled, a full second must pass without a rebuild. An easing value that never came
        // to rest would show up here.
        EXPECT_EQ(rebuildsOver(60), 0);
        EXPECT_EQ(layer.repaints, 0);
    }

    const auto& s = view->overlayState;
    EXPECT_DOUBLE_EQ(s.focusLowHz, view->snapshot.focusLowHz);
    EXPECT_NEAR(s.focusLowHz, 250.0, 0.01);
    EXPECT_TRUE(s.delta);
    EXPECT_TRUE(s.bypass);
    // Exact equality: the last rebuild must have used the fade's final value, not one from a few
    // steps before.
    EXPECT_DOUBLE_EQ(s.bypassFade, view->scene.bypassFade);
    EXPECT_EQ(s.bandNumber, 4);
    EXPECT_NEAR(s.gainDb, 5.0, 1e-4);
    EXPECT_EQ(s.glowIndex, 0);
    EXPECT_FLOAT_EQ(s.glowHover, 1.0f);
    // Only the BYPASS badge, though delta is on too.
    bool bypassBadge = false, deltaBadge = false;
    // The comparison is with the plate's full name, so the badge's text item does not count.
    for (const auto& item : view->overlayList->items)
    {
        bypassBadge |= item.name == "bypass rozet";
        deltaBadge |= item.name == "delta rozet";
    }
    EXPECT_TRUE(bypassBadge);
    EXPECT_FALSE(deltaBadge);
}

// DELTA and BYPASS count as on above half of their normalised range, as the
// audio path reads them: at exactly one half the badge stays off.
TEST_F(OverlayInView, BadgesFollowTheSwitchesAtTheirMidpoint)
{
    const auto badge = [this]
    {
        std::string name = "none";
        // Yields the name of the badge plate, or "none". The state table allows one badge at a
        // time, so the last match is the only one.
        for (const auto& item : view->overlayList->items)
            if (item.name == "delta rozet" || item.name == "bypass rozet")
                name = item.name;
        return name;
    };
    const struct
    {
        float delta, bypass;
        // The pairs at one half and just above it find the threshold from both sides. In the last
        // two rows one switch is fully on while the other rests at one half, which must not count:
        // with bypass at 0.5 the delta badge still shows.
        const char* badge;
    } cases[] = {{0.5f, 0.0f, "none"},        {0.5001f, 0.0f, "delta rozet"},
                 {0.0f, 0.5f, "none"},        {0.0f, 0.5001f, "bypass rozet"},
                 {1.0f, 0.5f, "delta rozet"}, {0.5f, 1.0f, "bypass rozet"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << ", bypass " << c.bypass);
        // The values are already normalised, so they go to the host directly and not through
        // set(), which would convert them as real values.
        processor->apvts.getParameter("delta")->setValueNotifyingHost(c.delta);
        processor->apvts.getParameter("bypass")->setValueNotifyingHost(c.bypass);
        rebuildsOver(2);
        EXPECT_EQ(badge(), c.badge);
    }
}

// The selected band's gain as the readout writes it, at the sign's edge: a
// gain smaller than 0.005 dB is no gain and reads +0.0; from 0.005 dB it
// keeps its sign.
TEST_F(OverlayInView, ReadoutGainAtTheEdgeOfZero)
{
    const struct
    {
        float gain;
        // Two rules meet here. Gains nearer to zero than 0.005 dB lose their sign, so -0.0049
        // reads +0.0. Beyond that the sign stays even if the digits round to zero: -0.049 reads
        // -0.0 and -0.05 reads -0.1.
        const char* text;
    } cases[] = {{-0.0049f, "+0.0 DB"}, {-0.005f, "-0.0 DB"}, {-0.05f, "-0.1 DB"}, {0.0049f, "+0.0 DB"},
                 {0.049f, "+0.0 DB"},   {0.051f, "+0.1 DB"},  {-0.049f, "-0.0 DB"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gain);
        set("b4_gain", c.gain);
        rebuildsOver(2);
        std::string line;
        for (const auto& item : view->overlayList->items)
            if (item.name == "secili bant bilgisi")
                line = item.text;
        // The spaces around the text make it match as a whole field between two separators.
        EXPECT_NE(line.find(" " + std::string(c.text) + " "), std::string::npos) << line;
    }
}

TEST_F(OverlayInView, StateTakesTheSelectedBandAndTheGlowingHandle)
{
    set("b2_type", 1.0f);
    set("b2_freq", 999.6f);
    set("b2_gain", 3.0f);
    set("b2_q", 2.0f);
    // The view counts bands from 0 and the readout from 1, so index 1 is shown as BAND 2 and takes
    // the b2 parameters set above.
    view->selectedBand = 1;
    // Both handles glow: the high one wins.
    view->focusGlow[0].hover = 0.5f;
    // The high handle's own hover and press must be passed on with its index; a mix with the low
    // handle's 0.5 would light the wrong amount.
    view->focusGlow[1].hover = 0.8f;
    view->focusGlow[1].press = 0.3f;
    // Called directly, without rendering a frame: the rebuild itself reads the parameters and
    // glows, and clears overlayDirty so that the next frame does not repeat it.
    view->rebuildOverlay();
    const auto& s = view->overlayState;
    EXPECT_EQ(s.bandNumber, 2);
    EXPECT_EQ(s.typeName, "LOW SHELF");
    EXPECT_NEAR(s.freqHz, 999.6, 1e-3);
    EXPECT_NEAR(s.gainDb, 3.0, 1e-5);
    EXPECT_NEAR(s.q, 2.0, 1e-5);
    EXPECT_EQ(s.glowIndex, 1);
    EXPECT_FLOAT_EQ(s.glowHover, 0.8f);
    EXPECT_FLOAT_EQ(s.glowPress, 0.3f);
    EXPECT_FALSE(view->overlayDirty);
    const DrawItem* readout = nullptr;
    for (const auto& item : view->overlayList->items)
        if (item.name == "secili bant bilgisi")
            readout = &item;
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->text, "BAND 2 " + dot + " LOW SHELF " + dot + " 1000 HZ " + dot + " +3.0 DB " + dot + " Q 2.00");

    // A rebuild empties the list first: the same number of items again.
    const auto count = view->overlayList->items.size();
    view->rebuildOverlay();
    EXPECT_EQ(view->overlayList->items.size(), count);
}

TEST_F(OverlayInView, FurnitureIsACachedChildThatTakesNoClicks)
{
    auto& layer = view->furniture;
    EXPECT_EQ(layer.getParentComponent(), view.get());
    EXPECT_TRUE(layer.isVisible());
    // The layer covers the whole view, so its coordinates are the view's own.
    EXPECT_EQ(layer.getBounds(), view->getLocalBounds());
    EXPECT_NE(layer.getCachedComponentImage(), nullptr);
    // The layer lies over a picture that changes every frame. If it claimed to be opaque, what is
    // beneath could be left unpainted.
    EXPECT_FALSE(layer.isOpaque());
    // Both start as true so that the false values checked below must come from the layer. Clicks
    // then reach the view, including those on the focus handles drawn here.
    bool self = true, children = true;
    layer.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
}

// The well's inner shadow darkens the rim inside the well, most along the
// top, and leaves the middle alone.
TEST(WellFurniture, InnerShadowDarkensTheRimInsideTheWell)
{
    darv::ui::WellFurnitureLayer layer;
    // The same layer is painted at scale 1, then 2, then 1 again. A shadow kept from one scale
    // must not be used for another, and returning to the first has to work too.
    for (int scale : {1, 2, 1})
    {
        SCOPED_TRACE(scale);
        juce::Image image(juce::Image::ARGB, 700 * scale, 500 * scale, true);
        {
            // The inner block ends the Graphics before any pixel is read, so that all drawing has
            // reached the image.
            juce::Graphics g(image);
            // Moves the well's corner at (12, 48) to the origin and then scales, so the image
            // holds exactly the 700 by 500 units of the well.
            g.addTransform(juce::AffineTransform::translation(-12.0f, -48.0f).scaled(static_cast<float>(scale)));
            layer.paintFurniture(g);
        }
        // Takes positions in well units and scales them, so the same checks hold at either scale.
        const auto alphaAt = [&](int x, int y) { return image.getPixelAt(x * scale, y * scale).getAlpha(); };
        EXPECT_GT(alphaAt(350, 0), 60) << "top rim";
        EXPECT_GT(alphaAt(350, 0), alphaAt(350, 499)) << "strongest along the top";
        EXPECT_GT(alphaAt(0, 250), 20) << "left rim";
        // The shadow is confined to the rim: 30 units below the top edge and in the middle the
        // layer leaves full transparency.
        EXPECT_EQ(alphaAt(350, 250), 0) << "middle";
        EXPECT_EQ(alphaAt(350, 30), 0) << "well inside the rim";

        // The kept shadow is the shadow drawn directly.
        juce::Image direct(juce::Image::ARGB, 700 * scale, 500 * scale, true);
        {
            juce::Graphics g(direct);
            g.addTransform(juce::AffineTransform::translation(-12.0f, -48.0f).scaled(static_cast<float>(scale)));
            // Draws the same shadow without the layer object, so nothing kept from an earlier
            // paint can take part in the reference.
            darv::ui::WellFurnitureLayer::paintWellShadow(g);
        }
        for (int y : {0, 3, 10, 250, 497})
            for (int x : {0, 2, 350, 699})
                EXPECT_NEAR(image.getPixelAt(x * scale, y * scale).getAlpha(),
                            direct.getPixelAt(x * scale, y * scale).getAlpha(), 2)
                    << x << ", " << y;
    }
}

} // namespace
