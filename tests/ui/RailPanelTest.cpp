// The control rail: its display texts and the shared depth table, its recipe
// as data, and the mouse through the editor's transform, with every host
// gesture the processor reports recorded and checked for balance.

#include "ui/RailPanel.h"
#include "ui/DepthTable.h"
#include "ui/PanelHarness.h"
#include "ui/RecipeExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using namespace kesta::test;
using darv::ui::buildRail;
using darv::ui::millisecondsText;
using darv::ui::RailDisplay;
using darv::ui::railItemBounds;
using darv::ui::railLabelAnchor;
using darv::ui::RailPanel;

// ---- Depth table and texts -----------------------------------------------

TEST(DepthTable, InterpolatesPerModeAndClampsTheDepth)
{
    // Table entries lie 0.05 of depth apart, and a depth between two of them is mixed linearly. In
    // SOFT, 0.31 is 0.2 of the way from 3.08 at 0.30 to 3.56 at 0.35, so 3.08 + 0.2 * 0.48 =
    // 3.176, and 0.33 is 0.6 of the way, 3.368. Depths outside 0 to 1 read the nearer end, and NaN
    // reads as no reduction.
    struct Case
    {
        double depth;
        bool hard;
        double dB;
    } cases[] = {{0.0, false, 0.0},    {0.0, true, 0.0},     {0.5, false, 4.57},
                 {0.5, true, 5.84},    {1.0, false, 6.82},   {1.0, true, 8.29},
                 {0.33, false, 3.368}, {0.31, false, 3.176}, {0.31, true, 4.184},
                 {-0.5, false, 0.0},   {2.0, true, 8.29},    {std::numeric_limits<double>::quiet_NaN(), false, 0.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.depth) + (c.hard ? " HARD" : " SOFT"));
        EXPECT_NEAR(darv::ui::depthReductionDb(c.depth, c.hard), c.dB, 1e-9);
    }
}

TEST(RailTexts, MillisecondsFormat)
{
    // Below 10 the text keeps one decimal and drops it when it is zero; from 10 up it is whole.
    // Rounding comes before the choice of form, so 9.96 reads "10 MS" and not "10.0 MS". The tie
    // 10.5 goes down to 10, so a formatter that rounds halves up fails here.
    struct Case
    {
        double ms;
        const char* text;
    } cases[] = {{40.0, "40 MS"},  {7.5, "7.5 MS"},  {9.96, "10 MS"}, {9.94, "9.9 MS"},  {5.0, "5 MS"},
                 {5.04, "5 MS"},   {5.06, "5.1 MS"}, {10.0, "10 MS"}, {120.4, "120 MS"}, {999.6, "1000 MS"},
                 {10.5, "10 MS"},  {10.96, "11 MS"}, {5.96, "6 MS"},  {5.94, "5.9 MS"},  {8.04, "8 MS"},
                 {8.06, "8.1 MS"}, {0.0, "0 MS"},    {0.06, "0.1 MS"}};
    for (const auto& c : cases)
        EXPECT_EQ(millisecondsText(c.ms), c.text) << c.ms;
}

// Runs a rail on a bare processor with no editor, so the texts are checked without a window or a
// mouse.
struct RailDisplayTexts : ::testing::Test
{
    RailDisplayTexts() : rail(processor) {}

    // Takes the value in the parameter's own units and converts it through the parameter's range,
    // because the host-facing setter expects 0 to 1. The id must be one the processor declares.
    void setPlain(const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plain));
    }

    // Declared before the rail: the rail is built from the processor, and members are destroyed in
    // reverse order, so the rail goes first.
    darv::DarvProcessor processor;
    RailPanel rail;
};

TEST_F(RailDisplayTexts, TextsFollowThePlainValues)
{
    struct Case
    {
        const char* id;
        float plain;
        const char* mode; // "HARD" or null
        // A pointer to member, so one table can check different text fields of the display.
        std::string RailDisplay::*text;
        const char* expected;
    } cases[] = {
        {"depth", 0.31f, nullptr, &RailDisplay::depthText, "-3.2"},
        {"depth", 0.31f, "HARD", &RailDisplay::depthText, "-4.2"},
        {"depth", 0.0f, nullptr, &RailDisplay::depthText, "0.0"},
        {"depth", 0.0f, "HARD", &RailDisplay::depthText, "0.0"},
        {"depth", 1.0f, nullptr, &RailDisplay::depthText, "-6.8"},
        {"depth", 1.0f, "HARD", &RailDisplay::depthText, "-8.3"},
        {"sharpness", 0.5f, nullptr, &RailDisplay::sharpnessText, "5.0"},
        {"selectivity", 0.35f, nullptr, &RailDisplay::selectivityText, "3.5"},
        {"mix", 1.0f, nullptr, &RailDisplay::mixText, "100 %"},
        {"mix", 0.5f, nullptr, &RailDisplay::mixText, "50 %"},
        {"trim", -0.04f, nullptr, &RailDisplay::trimText, "0.0 DB"},
        {"trim", 3.0f, nullptr, &RailDisplay::trimText, "+3.0 DB"},
        {"trim", -12.0f, nullptr, &RailDisplay::trimText, "-12.0 DB"},
        {"attack", 40.0f, nullptr, &RailDisplay::attackText, "40 MS"},
        {"attack", 7.5f, nullptr, &RailDisplay::attackText, "7.5 MS"},
        {"release", 220.0f, nullptr, &RailDisplay::releaseText, "220 MS"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.plain) + (c.mode ? " HARD" : ""));
        // Set in each row, because the processor keeps its state between rows and the depth text
        // depends on the mode: 0.31 reads 3.176 dB in SOFT and 4.184 dB in HARD, shown as -3.2 and
        // -4.2.
        setPlain("mode", c.mode != nullptr ? 1.0f : 0.0f);
        setPlain(c.id, c.plain);
        // Rebuilt by hand, so the text read next follows the values just set without relying on a
        // tick.
        rail.rebuildDisplay();
        EXPECT_EQ(rail.getDisplay().*c.text, c.expected);
    }
}

// Each text as the user reads it just below, on and just above the places
// where its rounding or its sign changes: the depth readout's 0.05 dB floor,
// the trim's band of 0.05 dB around zero, whole milliseconds below 10 and the
// 10 ms step, the mix percentage's halves, the tenths of the others.
TEST_F(RailDisplayTexts, TextsAtEveryRoundingAndSignBoundary)
{
    // The table's first steps are 0.11 then 0.38 dB (SOFT) and 0.16 dB (HARD)
    // per 0.05 of depth, so these depths read the reductions named beside them.
    const auto soft = [](double dB)
    { return static_cast<float>(dB < 0.11 ? dB / 2.2 : (1.0 + (dB - 0.11) / 0.38) / 20.0); };
    // 0.16 dB per 0.05 of depth is 3.2 dB per unit, which holds only within the first table step,
    // up to 0.16 dB. The SOFT inverse above needs two branches because 0.149 dB lies past its
    // first step: (1 + 0.039 / 0.38) / 20 gives a depth of about 0.0551. If the table's first
    // entries change, both inverses must change with them.
    const auto hard = [](double dB) { return static_cast<float>(dB / 3.2); };
    // No row sits exactly on a tie, where the nearest float would decide the outcome. Sharpness
    // and selectivity show ten times their value, so 0.994 becomes 9.94 and reads "9.9", while
    // 0.996 becomes 9.96 and reads "10.0".
    struct Case
    {
        const char* id;
        float plain;
        bool hardMode;
        std::string RailDisplay::*text;
        const char* expected;
    } cases[] = {
        {"depth", soft(0.049), false, &RailDisplay::depthText, "0.0"},
        {"depth", soft(0.051), false, &RailDisplay::depthText, "-0.1"},
        {"depth", soft(0.149), false, &RailDisplay::depthText, "-0.1"},
        {"depth", soft(0.151), false, &RailDisplay::depthText, "-0.2"},
        {"depth", hard(0.049), true, &RailDisplay::depthText, "0.0"},
        {"depth", hard(0.051), true, &RailDisplay::depthText, "-0.1"},
        {"depth", 0.0f, true, &RailDisplay::depthText, "0.0"},
        {"trim", -0.051f, false, &RailDisplay::trimText, "-0.1 DB"},
        {"trim", -0.049f, false, &RailDisplay::trimText, "0.0 DB"},
        {"trim", 0.0f, false, &RailDisplay::trimText, "0.0 DB"},
        {"trim", 0.049f, false, &RailDisplay::trimText, "0.0 DB"},
        {"trim", 0.051f, false, &RailDisplay::trimText, "+0.1 DB"},
        {"trim", 0.149f, false, &RailDisplay::trimText, "+0.1 DB"},
        {"trim", 0.151f, false, &RailDisplay::trimText, "+0.2 DB"},
        {"trim", -0.151f, false, &RailDisplay::trimText, "-0.2 DB"},
        {"trim", 12.0f, false, &RailDisplay::trimText, "+12.0 DB"},
        {"trim", -12.0f, false, &RailDisplay::trimText, "-12.0 DB"},
        {"mix", 0.0f, false, &RailDisplay::mixText, "0 %"},
        {"mix", 0.004f, false, &RailDisplay::mixText, "0 %"},
        {"mix", 0.006f, false, &RailDisplay::mixText, "1 %"},
        {"mix", 0.0149f, false, &RailDisplay::mixText, "1 %"},
        {"mix", 0.0151f, false, &RailDisplay::mixText, "2 %"},
        {"mix", 0.994f, false, &RailDisplay::mixText, "99 %"},
        {"mix", 0.996f, false, &RailDisplay::mixText, "100 %"},
        {"sharpness", 0.0049f, false, &RailDisplay::sharpnessText, "0.0"},
        {"sharpness", 0.0051f, false, &RailDisplay::sharpnessText, "0.1"},
        {"sharpness", 0.994f, false, &RailDisplay::sharpnessText, "9.9"},
        {"sharpness", 0.996f, false, &RailDisplay::sharpnessText, "10.0"},
        {"selectivity", 0.0f, false, &RailDisplay::selectivityText, "0.0"},
        {"selectivity", 1.0f, false, &RailDisplay::selectivityText, "10.0"},
        {"attack", 5.0f, false, &RailDisplay::attackText, "5 MS"},
        {"attack", 6.949f, false, &RailDisplay::attackText, "6.9 MS"},
        {"attack", 6.951f, false, &RailDisplay::attackText, "7 MS"},
        {"attack", 7.049f, false, &RailDisplay::attackText, "7 MS"},
        {"attack", 7.051f, false, &RailDisplay::attackText, "7.1 MS"},
        {"attack", 9.949f, false, &RailDisplay::attackText, "9.9 MS"},
        {"attack", 9.951f, false, &RailDisplay::attackText, "10 MS"},
        {"attack", 10.0f, false, &RailDisplay::attackText, "10 MS"},
        {"attack", 10.49f, false, &RailDisplay::attackText, "10 MS"},
        {"attack", 10.51f, false, &RailDisplay::attackText, "11 MS"},
        {"attack", 200.0f, false, &RailDisplay::attackText, "200 MS"},
        {"release", 40.0f, false, &RailDisplay::releaseText, "40 MS"},
        {"release", 999.4f, false, &RailDisplay::releaseText, "999 MS"},
        {"release", 1000.0f, false, &RailDisplay::releaseText, "1000 MS"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.plain) + (c.hardMode ? " HARD" : ""));
        // The mode goes in first for every row, including those whose text does not depend on it,
        // so no row inherits HARD from the one before.
        setPlain("mode", c.hardMode ? 1.0f : 0.0f);
        setPlain(c.id, c.plain);
        rail.rebuildDisplay();
        EXPECT_EQ(rail.getDisplay().*c.text, c.expected);
    }
}

TEST_F(RailDisplayTexts, ChoicesAndStereoCellOrder)
{
    // Parameter choices L/R, LINK, M/S show in the cells LINK, L/R, M/S.
    const int cellOfChoice[3] = {1, 0, 2};
    // One counter drives both parameters, since each has three choices. Quality shows its choice
    // unchanged while stereo swaps the first two, so using the stereo mapping for quality, or
    // leaving it out for stereo, fails at choice 0.
    for (int choice = 0; choice < 3; ++choice)
    {
        setPlain("stereo", static_cast<float>(choice));
        setPlain("quality", static_cast<float>(choice));
        rail.rebuildDisplay();
        EXPECT_EQ(rail.getDisplay().stereo, cellOfChoice[choice]) << choice;
        EXPECT_EQ(rail.getDisplay().quality, choice);
        // The two mappings must undo each other, or a click on a cell would select something other
        // than what the cell then shows.
        EXPECT_EQ(darv::ui::stereoChoiceForCell(darv::ui::stereoCellForChoice(choice)), choice);
    }
    setPlain("mode", 1.0f);
    setPlain("delta", 1.0f);
    rail.rebuildDisplay();
    EXPECT_EQ(rail.getDisplay().mode, 1);
    EXPECT_TRUE(rail.getDisplay().delta);
    // Delta was switched on and bypass was not, so a display that mixed up the two flags would
    // fail here.
    EXPECT_FALSE(rail.getDisplay().bypass);
    // The construction defaults never survive: the first refresh ran already.
    EXPECT_EQ(RailPanel(processor).getDisplay().attackText, "40 MS");
}

TEST(RailGeometry, HitRectanglesAndTrackAnchors)
{
    // Left, top, width and height in canvas units, by control index: the seven faders from depth
    // to trim, then mode, stereo, quality, delta and bypass. A fader's hit rectangle reaches 6
    // units past its track on both sides: depth is hit from 736 to 976, but its track runs from
    // 742 to 970.
    const float rects[12][4] = {{736, 144, 240, 34}, {736, 224, 240, 26}, {736, 274, 240, 26}, {736, 328, 118, 22},
                                {858, 328, 118, 22}, {736, 368, 118, 22}, {858, 368, 118, 22}, {806, 408, 164, 22},
                                {806, 438, 164, 22}, {806, 468, 164, 22}, {742, 500, 110, 40}, {860, 500, 110, 40}};
    // Left end and width of each fader's track. These set the scale from pointer to value, so a
    // change here moves the result of every press on a fader.
    const float anchors[7][2] = {{742, 228}, {742, 228}, {742, 228}, {742, 106}, {864, 106}, {742, 106}, {864, 106}};
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        const auto* r = rects[i];
        EXPECT_EQ(railItemBounds(i), juce::Rectangle<float>(r[0], r[1], r[2], r[3]));
        // Only the first seven controls are faders and have a track. The expected centre is that
        // of the hit rectangle: for depth, 144 + 34 / 2 = 161.
        if (i < 7)
        {
            const auto a = railLabelAnchor(i);
            EXPECT_FLOAT_EQ(a.x, anchors[i][0]);
            EXPECT_FLOAT_EQ(a.width, anchors[i][1]);
            EXPECT_FLOAT_EQ(a.centreY, r[1] + r[3] / 2);
        }
    }
    // An index just outside 0 to 11 gives an empty rectangle at both ends, so -1, which the rail
    // uses for no control, covers no area.
    EXPECT_TRUE(railItemBounds(-1).isEmpty());
    EXPECT_TRUE(railItemBounds(12).isEmpty());
}

// ---- Recipe --------------------------------------------------------------

using darv::ui::HoverPress;
using darv::ui::mixRgb;
using darv::ui::RailSlot;

// The rail's widgets are compared whole against the widget recipes (whose own
// items are stated in WidgetRecipesTest) called with the arguments the rail
// must pass.
std::vector<Expect> label(const std::string& name, float x, float y, const std::string& t, std::uint32_t rgb,
                          float size)
{
    // The widget recipe is run into a list of its own and its items become the expectation, so a
    // change inside the widget does not break these tests, but a wrong argument from the rail
    // does.
    return itemsOf([=](DrawList& l) { darv::ui::buildSectionLabel(l, name, x, y, t, rgb, size, 'L'); });
}
// Levels left out mean neither hovered nor pressed. The rail passes 21 ticks and a cap height of 0
// for the big depth fader, and no ticks with a height of 16 or 12 for the others.
std::vector<Expect> fader(const std::string& name, float x, float cy, float w, double value, bool big, bool enabled,
                          int ticks, float capHeight, HoverPress levels = {})
{
    return itemsOf([=](DrawList& l)
                   { darv::ui::buildFader(l, name, x, cy, w, value, big, enabled, ticks, capHeight, levels); });
}
// Left edge, width and height are fixed at 806, 164 and 22, the same as the hit rectangles of
// controls 7 to 9, so what is drawn and what is clicked stay aligned. The default slot has -1 as
// its segment: no cell is hovered.
std::vector<Expect> selector(const std::string& name, float y, std::vector<std::string> options, int selected,
                             bool enabled, RailSlot slot = {0, 0, -1})
{
    return itemsOf([=](DrawList& l)
                   { darv::ui::buildSegmented(l, name, 806, y, 164, options, selected, 22, enabled, slot); });
}
// The name is passed twice, once to name the items and once as the text on the button. Top and
// size match the hit rectangles of controls 10 and 11.
std::vector<Expect> toggle(const std::string& name, float x, const std::string& state, bool accent,
                           HoverPress levels = {})
{
    return itemsOf([=](DrawList& l) { darv::ui::buildToggle(l, name, x, 500, 110, 40, name, state, accent, levels); });
}
// Right-aligned, so x is the right end of the text. The default colour is the one for an active
// rail; bypass cases pass the grey.
Expect value(const std::string& name, float x, float y, const std::string& t, float size, float tracking,
             std::uint32_t rgb = 0xEDE9E1)
{
    return textItem(name + " deger", x, y, t, size, rgb, tracking, 'R');
}
Expect smallLabel(const std::string& name, float x, float y, float size, std::uint32_t rgb = 0x8C8A85)
{
    return textItem(name + " etiket", x, y, name, size, rgb, 14, 'L');
}
// Starts at 742 and is 228 wide, so it spans exactly the track of a full-width fader.
Expect separatorAt(int n, float y)
{
    return boxItem("ray ayrac " + std::to_string(n), 742, y, 228, 1, 0x2E2F35);
}

TEST(RailRecipe, AtRestEveryItemInOrder)
{
    RailDisplay display; // the construction defaults
    DrawList list;
    buildRail(list, display);
    // The whole list is compared in sequence, so an item that is added, dropped or moved in the
    // rail's recipe has to be changed here too.
    expectItems(
        list,
        concat({
            {boxItem("ray", 724, 48, 264, 500, none, 0x2E2F35).gradientOf(0x222328, 0x1C1D21),
             boxItem("ray ust isik", 725, 49, 262, 1, 0xFFFFFF, none, 0.05f)},
            label("DEPTH etiket", 742, 64, "DEPTH", 0xEDE9E1, 11),
            {textItem("DEPTH ortalama", 742, 116, "AVG", 13, 0x8C8A85, 14, 'L'), value("DEPTH", 940, 86, "6.0", 44, 2),
             textItem("DEPTH birim", 970, 116, "DB", 13, 0x8C8A85, 14, 'R')},
            fader("DEPTH", 742, 160, 228, 0.42, true, true, 21, 0),
            {separatorAt(1, 192)},
            label("SHARPNESS etiket", 742, 206, "SHARPNESS", 0x8C8A85, 10),
            {value("SHARPNESS", 970, 203, "4.0", 15, 4)},
            fader("SHARPNESS", 742, 236, 228, 0.4, false, true, 0, 16),
            label("SELECTIVITY etiket", 742, 256, "SELECTIVITY", 0x8C8A85, 10),
            {value("SELECTIVITY", 970, 253, "3.5", 15, 4)},
            fader("SELECTIVITY", 742, 286, 228, 0.35, false, true, 0, 16),
            {separatorAt(2, 304), smallLabel("ATTACK", 742, 316, 9), value("ATTACK", 848, 316, "5 MS", 9, 4)},
            fader("ATTACK", 742, 338, 106, 0.18, false, true, 0, 12),
            {smallLabel("RELEASE", 864, 316, 9), value("RELEASE", 970, 316, "120 MS", 9, 4)},
            fader("RELEASE", 864, 338, 106, 0.46, false, true, 0, 12),
            {smallLabel("MIX", 742, 356, 9), value("MIX", 848, 356, "100 %", 9, 4)},
            fader("MIX", 742, 378, 106, 1.0, false, true, 0, 12),
            {smallLabel("TRIM", 864, 356, 9), value("TRIM", 970, 356, "0.0 DB", 9, 4)},
            fader("TRIM", 864, 378, 106, 0.5, false, true, 0, 12),
            {separatorAt(3, 396), smallLabel("MODE", 742, 415, 8)},
            selector("MODE", 408, {"SOFT", "HARD"}, 0, true),
            {smallLabel("STEREO", 742, 445, 8)},
            selector("STEREO", 438, {"LINK", "L/R", "M/S"}, 0, true),
            {smallLabel("QUALITY", 742, 475, 8)},
            selector("QUALITY", 468, {"LOW LAT", "NORMAL", "HIGH"}, 1, true),
            toggle("DELTA", 742, "off", true),
            toggle("BYPASS", 860, "off", false),
        }),
        "ray");
}

// Default display with one control's slot replaced. The slot holds the hover level, the press
// level and the hovered cell, in that order, with -1 for no cell.
RailDisplay withSlot(int control, RailSlot slot, bool bypass = false)
{
    RailDisplay d;
    d.slots[static_cast<size_t>(control)] = slot;
    d.bypass = bypass;
    return d;
}

// Each state a user can put the rail in, with the items it changes, whole.
TEST(RailRecipe, EachStateDrawsItsItemsWhole)
{
    // Builds the rail for one state and compares just the items listed, so a case names what the
    // state changes, plus a few neighbours that must stay as they were.
    const auto add = [](const char* label, const RailDisplay& d, std::initializer_list<std::vector<Expect>> items)
    {
        SCOPED_TRACE(label);
        DrawList list;
        buildRail(list, d);
        expectNamedItems(list, concat(items));
    };
    const std::vector<std::string> modes{"SOFT", "HARD"}, stereo{"LINK", "L/R", "M/S"},
        quality{"LOW LAT", "NORMAL", "HIGH"};
    // Hover and press are both full here, and the label is pure amber: a full press leaves nothing
    // of the hover colour.
    add("DepthPressedTurnsItsLabelAmber", withSlot(0, {1, 1, -1}),
        {label("DEPTH etiket", 742, 64, "DEPTH", 0xFFBE26, 11),
         fader("DEPTH", 742, 160, 228, 0.42, true, true, 21, 0, {1, 1})});
    // RELEASE is listed in its resting grey to show that hovering ATTACK does not light the label
    // beside it.
    add("SmallFaderHovered", withSlot(3, {1, 0, -1}),
        {{smallLabel("ATTACK", 742, 316, 9, 0xEDE9E1), smallLabel("RELEASE", 864, 316, 9)},
         fader("ATTACK", 742, 338, 106, 0.18, false, true, 0, 12, {1, 0})});
    add("SmallFaderPressedTurnsItsLabelAmber", withSlot(3, {0, 1, -1}),
        {{smallLabel("ATTACK", 742, 316, 9, 0xFFBE26)},
         fader("ATTACK", 742, 338, 106, 0.18, false, true, 0, 12, {0, 1})});
    // With the press at half, a full hover counts only half in the label: grey goes halfway to the
    // bright colour, then that result halfway to amber. In the red channel this is 140, then
    // 188.5, then about 222. Mixing in the other order gives about 217, so the order matters.
    add("SmallFaderHoveredAndHalfPressed", withSlot(6, {1, 0.5f, -1}),
        {{smallLabel("TRIM", 864, 356, 9, mixRgb(mixRgb(0x8C8A85, 0xEDE9E1, 0.5), 0xFFBE26, 0.5))},
         fader("TRIM", 864, 378, 106, 0.5, false, true, 0, 12, {1, 0.5f})});
    // The hover shows in the cell alone; unlike a fader's label, the selector's stays grey.
    add("SelectorCellHovered", withSlot(8, {1, 0, 2}),
        {{smallLabel("STEREO", 742, 445, 8)}, selector("STEREO", 438, stereo, 0, true, {1, 0, 2})});
    // Each selection differs from its default of 0, 0 and 1, so a recipe that ignored one of the
    // fields would fail.
    RailDisplay cells;
    cells.mode = 1;
    cells.stereo = 2;
    cells.quality = 0;
    add("OtherCellsSelected", cells,
        {selector("MODE", 408, modes, 1, true), selector("STEREO", 438, stereo, 2, true),
         selector("QUALITY", 468, quality, 0, true)});
    // DELTA's state comes from the flag and BYPASS's light from slot 11, so one display checks
    // that the two toggles do not share either.
    auto delta = withSlot(11, {1, 0, -1});
    delta.delta = true;
    add("DeltaOnAndBypassHovered", delta,
        {toggle("DELTA", 742, "on", true), toggle("BYPASS", 860, "off", false, {1, 0})});
    auto bypassed = withSlot(0, {0, 0, -1}, true);
    // Delta is on as well, to show that under bypass its toggle draws "disabled" rather than "on".
    bypassed.delta = true;
    // The text changes while the fader is still expected at 0.42: the recipe draws the stored text
    // and does not work it out from the value.
    bypassed.depthText = "-3.2";
    add("BypassGreysValuesFadersSelectorsAndDisablesDelta", bypassed,
        {label("DEPTH etiket", 742, 64, "DEPTH", 0x8C8A85, 11),
         {value("DEPTH", 940, 86, "-3.2", 44, 2, 0x8C8A85), value("SHARPNESS", 970, 203, "4.0", 15, 4, 0x8C8A85),
          value("ATTACK", 848, 316, "5 MS", 9, 4, 0x8C8A85), value("TRIM", 970, 356, "0.0 DB", 9, 4, 0x8C8A85)},
         fader("DEPTH", 742, 160, 228, 0.42, true, false, 21, 0),
         fader("MIX", 742, 378, 106, 1.0, false, false, 0, 12),
         selector("MODE", 408, modes, 0, false),
         selector("QUALITY", 468, quality, 1, false),
         toggle("DELTA", 742, "disabled", true),
         toggle("BYPASS", 860, "on", false)});
    // Under bypass the label starts from grey, so a half press mixes grey with amber. Without
    // bypass it would start from the bright colour 0xEDE9E1.
    add("BypassedDepthPressedMixesItsGreyLabelToAmber", withSlot(0, {0, 0.5f, -1}, true),
        {label("DEPTH etiket", 742, 64, "DEPTH", mixRgb(0x8C8A85, 0xFFBE26, 0.5), 11)});
}

// ---- Mouse through the editor --------------------------------------------

struct RailMouse : ::testing::Test
{
    // The rail is the one the editor owns, reached after the harness has built the editor, so
    // events pass through the real layout and scale.
    RailMouse() : recorder(h.processor), rail(*h.editor->rail), mouse{h, rail} {}

    float centreY(int index) const { return railItemBounds(index).getCentreY(); }
    // A point at the given canvas x on the control's centre line. The x may lie outside the
    // control, which the drag tests use to run past the ends.
    juce::Point<float> on(int index, float x) const { return {x, centreY(index)}; }
    juce::Point<float> centreOf(int index) const { return railItemBounds(index).getCentre(); }
    // Centre of one cell when the selector is split into equal parts. For the middle stereo cell
    // that is 806 + 1.5 * 164 / 3 = 888.
    juce::Point<float> cell(int index, int cellIndex, int cells) const
    {
        const auto r = railItemBounds(index);
        return {r.getX() + (static_cast<float>(cellIndex) + 0.5f) * r.getWidth() / static_cast<float>(cells),
                r.getCentreY()};
    }
    // The normalised value from 0 to 1. The function after it gives the same value in the
    // parameter's own units, such as milliseconds or a choice number.
    float value(const char* id) { return h.param(id).getValue(); }
    float plain(const char* id)
    {
        auto& p = h.param(id);
        return p.convertFrom0to1(p.getValue());
    }

    // Must stay first: the recorder, the rail reference and the mouse are all built from it, and
    // in destruction it goes last.
    EditorHarness h;
    GestureRecorder recorder;
    RailPanel& rail;
    CanvasMouse mouse;
};

TEST_F(RailMouse, ThePanelSitsAtItsCanvasPlaceUnderTheScale)
{
    EXPECT_FLOAT_EQ(h.scale(), 1.5f);
    // The panel keeps canvas units even though the editor is scaled by 1.5; the scale lies in the
    // transform. A local point is therefore the canvas point less the panel's origin: 856 - 724 =
    // 132 and 161 - 48 = 113.
    EXPECT_EQ(rail.getBounds(), juce::Rectangle<int>(724, 48, 264, 500));
    EXPECT_EQ(h.local(rail, {856, 161}), juce::Point<float>(132, 113));
}

struct PressCase
{
    const char* id;
    int index;
    float x;
    float normalised;
};

TEST_F(RailMouse, APressSetsTheValueUnderThePointerInOneGesture)
{
    // The expected value is the distance along the track over its width: 114 / 228 = 0.5 for depth
    // at 856, and 26.5 / 106 = 0.25 for release at 890.5. Depth at 737 and 975 lies inside the hit
    // rectangle but past the track, and pins to 0 and 1.
    const PressCase cases[] = {
        {"depth", 0, 856.0f, 0.5f},        {"depth", 0, 742.0f, 0.0f},  {"depth", 0, 970.0f, 1.0f},
        {"depth", 0, 737.0f, 0.0f},        {"depth", 0, 975.0f, 1.0f},  {"sharpness", 1, 799.0f, 0.25f},
        {"selectivity", 2, 913.0f, 0.75f}, {"attack", 3, 795.0f, 0.5f}, {"release", 4, 890.5f, 0.25f},
        {"mix", 5, 742.0f, 0.0f},          {"trim", 6, 917.0f, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(c.x));
        recorder.clear();
        mouse.down(on(c.index, c.x));
        EXPECT_NEAR(value(c.id), c.normalised, 1e-5f) << "set before any drag";
        EXPECT_EQ(recorder.begins(), 1);
        EXPECT_FALSE(recorder.balanced()) << "the gesture stays open until the release";
        mouse.up(on(c.index, c.x));
        EXPECT_TRUE(recorder.balanced());
        // One begin and one end. Value changes are not among the recorded events.
        EXPECT_EQ(recorder.events.size(), 2u);
    }
}

TEST_F(RailMouse, DragsFollowThePointerAndPinAtTheEnds)
{
    mouse.down(on(0, 856.0f));
    mouse.drag(on(0, 799.0f));
    EXPECT_NEAR(value("depth"), 0.25f, 1e-5f);
    // This point is off the depth fader both ways. The drag stays with the control that was
    // pressed, and only x counts, so the value pins at 0 instead of the drag moving to another
    // control or stopping.
    mouse.drag({600.0f, 300.0f});
    EXPECT_EQ(value("depth"), 0.0f);
    mouse.drag({1400.0f, 10.0f});
    EXPECT_EQ(value("depth"), 1.0f);
    mouse.up({1400.0f, 10.0f});
    EXPECT_EQ(recorder.begins(), 1);
    EXPECT_TRUE(recorder.balanced());

    // Small fader: its own track.
    recorder.clear();
    // Release starts at 864 and is 106 wide. Measuring against the depth track instead would give
    // a different value for the same pointer.
    mouse.down(on(4, 864.0f));
    mouse.drag(on(4, 2000.0f));
    EXPECT_EQ(value("release"), 1.0f);
    mouse.drag(on(4, -50.0f));
    EXPECT_EQ(value("release"), 0.0f);
    mouse.up(on(4, 0.0f));
    EXPECT_TRUE(recorder.balanced());
    EXPECT_EQ(recorder.begins(), 1);
}

TEST_F(RailMouse, ShiftPressKeepsTheValueAndShiftDragIsFine)
{
    // Set with no gesture around it, so the single begin counted at the end belongs to the drag.
    h.param("depth").setValueNotifyingHost(0.5f);
    mouse.down(on(0, 856.0f + 57.0f), true); // a quarter further right
    EXPECT_NEAR(value("depth"), 0.5f, 1e-6f);
    // The pointer is held to the track before the difference is taken: 1027 counts as 970,
    // position 1.0, and the press was at 0.75. The movement is therefore 0.25, not 0.5.
    mouse.drag(on(0, 856.0f + 57.0f + 114.0f), true);
    EXPECT_NEAR(value("depth"), 0.525f, 1e-5f); // 0.25 of pointer movement x 0.1

    // Back to the press point and beyond: a tenth as fast, pinned by the track.
    mouse.drag(on(0, 600.0f), true);
    // 600 lies left of the track and counts as position 0, which is 0.75 below the press point.
    // The sum starts from the value at the press, 0.5, and not from the 0.525 just reached, so it
    // gives 0.425.
    EXPECT_NEAR(value("depth"), 0.5f - 0.75f * 0.1f, 1e-5f);
    // Shift released mid-drag: the value jumps to the pointer again.
    mouse.drag(on(0, 799.0f), false);
    EXPECT_NEAR(value("depth"), 0.25f, 1e-5f);
    mouse.up(on(0, 799.0f));
    EXPECT_EQ(recorder.begins(), 1);
    EXPECT_TRUE(recorder.balanced());
}

// A wheel step is 0.02 whatever the size of the movement: deltas of -0.1 and 1.0 both move the
// value by 0.02. Shift makes it 0.002, and the result is held within 0 and 1, so 0.99 goes to 1.0.
// A purely sideways movement opens no gesture at all.
TEST_F(RailMouse, WheelStepsAsGesturesAndIgnoresSidewaysSwipes)
{
    struct Case
    {
        const char* id;
        int index;
        float start;
        float deltaY, deltaX;
        bool shift;
        float expected;
        int gestures;
    } cases[] = {
        {"mix", 5, 0.99f, 0.5f, 0, false, 1.0f, 1},    {"mix", 5, 0.5f, -0.1f, 0, false, 0.48f, 1},
        {"mix", 5, 0.5f, 0.1f, 0, true, 0.502f, 1},    {"mix", 5, 0.01f, -1.0f, 0, false, 0.0f, 1},
        {"depth", 0, 0.3f, 1.0f, 0, false, 0.32f, 1},  {"mix", 5, 0.5f, 0.0f, 0.7f, false, 0.5f, 0},
        {"mix", 5, 0.5f, 0.0f, -0.7f, false, 0.5f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " dy " + std::to_string(c.deltaY) + " dx " + std::to_string(c.deltaX));
        h.param(c.id).setValueNotifyingHost(c.start);
        // Cleared after the start value is set, so the count covers the wheel step alone.
        recorder.clear();
        mouse.wheel(centreOf(c.index), c.deltaY, c.shift, c.deltaX);
        EXPECT_NEAR(value(c.id), c.expected, 1e-5f);
        EXPECT_EQ(recorder.begins(), c.gestures);
        EXPECT_TRUE(recorder.balanced());
    }

    // Over selectors, toggles and empty rail space nothing changes.
    const auto before = h.processor.editState.capture();
    recorder.clear();
    // The last point is inside the panel but above the first hit rectangle, which begins at 144.
    for (const auto p : {centreOf(7), centreOf(8), centreOf(10), centreOf(11), juce::Point<float>{740.0f, 60.0f}})
        mouse.wheel(p, 1.0f);
    // Two checks, because neither is enough alone: the recorder would show an empty gesture, and
    // the snapshot a value changed without one.
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(darv::EditState::snapshotsEqual(before, h.processor.editState.capture()));
}

TEST_F(RailMouse, DoubleClickSetsTheDefaultAsAGestureOfItsOwn)
{
    // The clicks themselves first move attack to where the pointer is, 18 / 106 of the track, so
    // the default has to be applied after them to be the value that stays.
    mouse.doubleClick(on(3, 760.0f));
    EXPECT_NEAR(plain("attack"), 40.0f, 1e-3f);
    EXPECT_EQ(recorder.begins(), 3); // two clicks, then the default
    EXPECT_TRUE(recorder.balanced());

    // On a selector the double-click adds nothing to the two clicks.
    recorder.clear();
    mouse.doubleClick(cell(7, 1, 2));
    EXPECT_EQ(plain("mode"), 1.0f);
    // The second click lands on the cell already chosen and still makes a gesture of its own.
    EXPECT_EQ(recorder.begins(), 2);
}

TEST_F(RailMouse, TogglesFlipOnThePressEvenWhenDraggedAway)
{
    mouse.down(centreOf(11));
    EXPECT_EQ(value("bypass"), 1.0f);
    EXPECT_TRUE(recorder.balanced()); // begun and ended around the one change
    mouse.drag({400.0f, 300.0f});
    mouse.up({400.0f, 300.0f});
    EXPECT_EQ(value("bypass"), 1.0f);
    mouse.click(centreOf(11));
    EXPECT_EQ(value("bypass"), 0.0f);
    mouse.click(centreOf(10));
    EXPECT_EQ(value("delta"), 1.0f);
    // Three presses, three gestures. Dragging away and releasing elsewhere added none and did not
    // flip the toggle back.
    EXPECT_EQ(recorder.begins(), 3);
    EXPECT_TRUE(recorder.balanced());
}

TEST_F(RailMouse, DeltaIsInertUnderBypass)
{
    mouse.click(centreOf(11));
    ASSERT_EQ(value("bypass"), 1.0f);
    // Brings the display up to date with the bypass that was just switched on, before DELTA is
    // tried.
    rail.tick();
    // Drops the gesture of the bypass click, so the later check for no events is about DELTA
    // alone.
    recorder.clear();

    mouse.move(centreOf(10));
    EXPECT_EQ(rail.getControl(10).hoverTarget, 0.0f); // no hover light
    // The cursor is still the pointing hand; only the light and the press are withheld.
    EXPECT_EQ(rail.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    mouse.click(centreOf(10));
    EXPECT_EQ(value("delta"), 0.0f);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(rail.getControl(10).pressTarget, 0.0f);
    // The press was not taken up, so no control is held and no release is owed.
    EXPECT_EQ(rail.getPressedIndex(), -1);

    // Everything else still responds.
    mouse.click(on(5, 742.0f));
    EXPECT_EQ(value("mix"), 0.0f);
    mouse.click(cell(9, 2, 3));
    EXPECT_EQ(plain("quality"), 2.0f);
}

TEST_F(RailMouse, StereoCellsMapToChoicesBothWays)
{
    const int choiceOfCell[3] = {1, 0, 2}; // LINK, L/R, M/S
    for (int c = 0; c < 3; ++c)
    {
        SCOPED_TRACE(c);
        recorder.clear();
        mouse.click(cell(8, c, 3));
        EXPECT_EQ(plain("stereo"), static_cast<float>(choiceOfCell[c]));
        EXPECT_EQ(recorder.begins(), 1);
        // The display follows the parameter on a tick, not on the click itself.
        rail.tick();
        EXPECT_EQ(rail.getDisplay().stereo, c);
    }
    // Cells at the exact edges of the selector.
    int segment = 7;
    // The left edge belongs to the selector and the right edge, 806 + 164 = 970, does not. The
    // segment starts at a value no cell has, which proves that it is written, also on the miss,
    // where it becomes -1.
    EXPECT_EQ(rail.itemAt({806.0f, 449.0f}, &segment), 8);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(rail.itemAt({969.99f, 449.0f}, &segment), 8);
    EXPECT_EQ(segment, 2);
    EXPECT_EQ(rail.itemAt({970.0f, 449.0f}, &segment), -1);
    EXPECT_EQ(segment, -1);
}

TEST_F(RailMouse, ReleasedAwayTheControlStaysLitUntilEnteredAndLeft)
{
    mouse.move(on(0, 800.0f));
    mouse.down(on(0, 800.0f));
    mouse.drag({400.0f, 300.0f});
    mouse.up({400.0f, 300.0f});
    // No control is hovered any more, yet the light's target is still 1: releasing outside does
    // not dim the control. It takes a later move onto it and off again, which the next two moves
    // do.
    EXPECT_EQ(rail.getControl(0).hoverTarget, 1.0f);
    EXPECT_EQ(rail.getControl(0).pressTarget, 0.0f);
    EXPECT_EQ(rail.getHoverIndex(), -1);

    mouse.move(on(0, 800.0f));
    mouse.move(centreOf(11));
    EXPECT_EQ(rail.getControl(0).hoverTarget, 0.0f);
    EXPECT_EQ(rail.getControl(11).hoverTarget, 1.0f);

    // Released over another control: that one lights as well.
    mouse.down(on(5, 760.0f));
    // The drag began on mix and ends over trim. Mix keeps its light as in the case above, while
    // trim becomes the hovered control and sets the cursor.
    mouse.up(on(6, 900.0f));
    EXPECT_EQ(rail.getControl(5).hoverTarget, 1.0f);
    EXPECT_EQ(rail.getControl(6).hoverTarget, 1.0f);
    EXPECT_EQ(rail.getHoverIndex(), 6);
    EXPECT_EQ(rail.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::LeftRightResizeCursor));
}

// Leaving the rail dims the control under the pointer (a cell of a selector
// too) and the cursor is the arrow again; a control held down keeps its light
// until the release.
TEST_F(RailMouse, LeavingTheRailTakesTheHoverLightOff)
{
    // Ticks until the rail reports that nothing is moving, so the checks see levels at rest. The
    // limit of 200 keeps a rail that never settles from hanging the test.
    const auto settle = [&]
    {
        for (int i = 0; i < 200 && rail.tick(); ++i)
        {
        }
    };
    struct Case
    {
        const char* label;
        juce::Point<float> at;
        int index;
    };
    // One control of each kind, since only a selector also has a hovered cell to clear.
    const Case cases[] = {{"toggle", centreOf(11), 11}, {"selector cell", cell(8, 2, 3), 8}, {"fader", on(5, 760), 5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        mouse.move(c.at);
        settle();
        // An assertion, because the exit proves nothing unless the light was fully on before it.
        ASSERT_EQ(rail.getDisplay().slots[static_cast<size_t>(c.index)].hover, 1.0f);
        mouse.exit({1200, 700});
        settle();
        EXPECT_EQ(rail.getHoverIndex(), -1);
        EXPECT_EQ(rail.getHoverSegment(), -1);
        // The drawn level is checked, not its target: it must reach exactly 0, not merely come
        // near it.
        EXPECT_EQ(rail.getDisplay().slots[static_cast<size_t>(c.index)].hover, 0.0f);
        EXPECT_EQ(rail.getDisplay().slots[static_cast<size_t>(c.index)].segment, -1);
        EXPECT_EQ(rail.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    }

    mouse.move(on(5, 760));
    mouse.down(on(5, 760));
    // The same exit as above, but with the button held.
    mouse.exit({1200, 700});
    settle();
    EXPECT_EQ(rail.getDisplay().slots[5].hover, 1.0f) << "held: the light stays";
    // The release comes from outside the rail and must still close the gesture that the press
    // opened.
    mouse.up({1200, 700});
    EXPECT_TRUE(recorder.balanced());
}

// The pointer over any control lights it, and leaving takes the light off
// again; under BYPASS every control but DELTA still lights (DELTA is inert
// then). Checked on the levels the recipe draws, after the easing settles.
TEST_F(RailMouse, HoverLightsEveryControlButDeltaUnderBypass)
{
    const auto settle = [&]
    {
        for (int i = 0; i < 200 && rail.tick(); ++i)
        {
        }
    };
    for (const bool bypass : {false, true})
        for (int index = 0; index < 12; ++index)
        {
            SCOPED_TRACE(std::string(bypass ? "bypass on, control " : "control ") + std::to_string(index));
            // Set through the parameter and not by a click, so no press or hover is left on the
            // bypass toggle. The exit after it gives every round an unlit start.
            h.param("bypass").setValueNotifyingHost(bypass ? 1.0f : 0.0f);
            mouse.exit({1200, 700});
            settle();
            const bool lit = !(bypass && index == 10);
            mouse.move(centreOf(index));
            settle();
            // All twelve are checked after each move, so a light that stays behind or spreads to a
            // neighbour is caught as well.
            for (int other = 0; other < 12; ++other)
                EXPECT_EQ(rail.getDisplay().slots[static_cast<size_t>(other)].hover,
                          other == index && lit ? 1.0f : 0.0f)
                    << "control " << other;
            mouse.exit({1200, 700});
            settle();
            EXPECT_EQ(rail.getDisplay().slots[static_cast<size_t>(index)].hover, 0.0f) << "left lit";
        }
}

// After a drag, every later press makes gestures of its own that begin and
// end in pairs: a selector, a toggle, another drag, a wheel step.
TEST_F(RailMouse, GesturesStayPairedAcrossKindsOfControl)
{
    mouse.down(on(0, 800.0f));
    mouse.drag(on(0, 850.0f));
    mouse.up(on(0, 850.0f));
    mouse.click(cell(7, 1, 2));
    mouse.click(centreOf(10));
    mouse.down(on(5, 760.0f));
    mouse.up(on(5, 760.0f));
    mouse.click(cell(9, 0, 3));
    mouse.wheel(centreOf(1), 1.0f);
    EXPECT_TRUE(recorder.balanced());
    // Depth drag, mode, delta, mix press, quality and one wheel step make six. Each gives a begin
    // and an end, hence twelve events; the drag's movement adds none.
    EXPECT_EQ(recorder.begins(), 6);
    EXPECT_EQ(recorder.events.size(), 12u);
}

TEST_F(RailMouse, OneUndoStepPerGesture)
{
    mouse.down(on(0, 800.0f));
    // Twenty moves, from 800 to 895, within one press. They must end up as a single undo step,
    // recorded on release.
    for (float x = 800.0f; x < 900.0f; x += 5.0f)
        mouse.drag(on(0, x));
    EXPECT_TRUE(h.processor.editState.undoStack.empty()) << "nothing is recorded while the drag is held";
    mouse.up(on(0, 900.0f));
    EXPECT_EQ(h.processor.editState.undoStack.size(), 1u);
    mouse.wheel(centreOf(5), -1.0f);
    mouse.click(cell(7, 1, 2));
    // The wheel step and the click each add a step of their own to the one from the drag.
    EXPECT_EQ(h.processor.editState.undoStack.size(), 3u);
}

TEST(RailLifetime, AGestureOpenWhenTheEditorClosesMidDragIsEnded)
{
    // Built here rather than in the fixture, because the editor is destroyed halfway through while
    // the processor and the recorder must live on to be checked.
    EditorHarness h;
    ASSERT_NE(h.editor, nullptr);
    GestureRecorder recorder(h.processor);
    {
        // The mouse refers to the editor's rail, so it is confined to this block and gone before
        // the editor is.
        CanvasMouse mouse{h, *h.editor->rail};
        mouse.down({800.0f, 161.0f});
        mouse.drag({900.0f, 161.0f});
    }
    EXPECT_FALSE(recorder.balanced());
    h.made.reset(); // the host closes the window while the button is held
    EXPECT_TRUE(recorder.balanced());
    EXPECT_EQ(recorder.begins(), 1);

    // The edit history was not left waiting: the drag is one step, and the
    // next gesture records a step of its own.
    EXPECT_EQ(h.processor.editState.undoStack.size(), 1u);
    // This gesture comes straight from the parameter, with no rail left. It would add no step if
    // the history still believed the drag was open.
    auto& mix = h.param("mix");
    mix.beginChangeGesture();
    mix.setValueNotifyingHost(0.25f);
    mix.endChangeGesture();
    EXPECT_EQ(h.processor.editState.undoStack.size(), 2u);
}

TEST(RailLifetime, PanelDestroyedMidDragOnItsOwn)
{
    darv::DarvProcessor processor;
    GestureRecorder recorder(processor);
    {
        // No editor here: the panel alone has to end its open gesture when it is destroyed. The
        // recorder is declared outside the block so that it is still there to see the end.
        RailPanel rail(processor);
        rail.mouseDown(mouseEvent(rail, {100.0f, 192.0f}, buttonDown())); // canvas (824, 240): sharpness
        EXPECT_EQ(rail.getPressedIndex(), 1);
    }
    EXPECT_TRUE(recorder.balanced());
    EXPECT_EQ(recorder.begins(), 1);
}

TEST_F(RailMouse, TickEasesLevelsAndRestsWhenStill)
{
    // A rail that never comes to rest fails here, bounded, rather than
    // spinning until the test runner's time limit.
    const auto ticksUntilRest = [&]
    {
        // Counts the ticks that reported movement; the last one, which returns false, is not
        // included.
        int ticks = 0;
        while (rail.tick() && ticks < 600)
            ++ticks;
        return ticks;
    };
    auto& counter = RepaintCounter::attach(rail);
    // A new rail may still be easing, so it is brought to rest first and the repaint count then
    // reset. Otherwise that movement would be counted with the hover's.
    ASSERT_LT(ticksUntilRest(), 600) << "the rail never rests after construction";
    counter.repaints = 0;
    mouse.move(centreOf(11));
    const int ticks = ticksUntilRest();
    // The lower limit shows that the light eases in rather than jumping, the upper one that it
    // arrives. The level then has to be exactly 1.
    EXPECT_GT(ticks, 5);
    EXPECT_LT(ticks, 60);
    EXPECT_EQ(rail.getDisplay().slots[11].hover, 1.0f);
    // One repaint for each tick that moved something, and none for the tick that found the rail at
    // rest.
    EXPECT_EQ(counter.repaints, ticks);
    counter.repaints = 0;
    for (int i = 0; i < 60; ++i)
        EXPECT_FALSE(rail.tick());
    EXPECT_EQ(counter.repaints, 0);
}
} // namespace
