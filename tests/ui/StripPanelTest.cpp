// The preset and history strip: its recipe as data, its hit rectangles, its
// mouse handling (acting on press, disabled history buttons), the easing of
// its levels and its repaints, and what it shows after the host loads a
// preset.

#include "ui/StripPanel.h"
#include "support/XTestSupport.h"
#include "ui/PanelHarness.h"
#include "ui/RecipeExpect.h"

#include <gtest/gtest.h>

#include <functional>

#include <vector>

namespace
{
using namespace kesta::test;
using darv::ui::buildTopStrip;
using darv::ui::stripItemBounds;
using darv::ui::StripPanel;
using darv::ui::StripState;

// Short alias that keeps the tables below in columns. expectItem skips a colour given as this
// value, whereas none is compared like a real colour and so fails if the item has one.
constexpr auto any = anyColour;

// ---- Recipe --------------------------------------------------------------

TEST(TopStripRecipe, DefaultStateItemsInOrder)
{
    // Starts empty, so the indices used further down count from the first item that buildTopStrip
    // appends.
    DrawList list;
    buildTopStrip(list, StripState{});
    // A row reads name, kind, x, y, w, h, fill, stroke, text colour, opacity, text. Item i is
    // compared with row i and the sizes must match, so a new, dropped or reordered item has to be
    // mirrored here. The zeros for w and h of texts and for the geometry of the path are fillers
    // that expectItem does not compare.
    expectItems(list, {
                          {"ust serit", box, 0, 0, 1000, 40, none, none, any, 1},
                          {"ust serit alt kenar", box, 0, 39, 1000, 1, 0x0B0C0E, none, any, 1},
                          {"isaret", icon, 14, 8, 22, 22, any, any, 0xEDE9E1, 1},
                          {"kelime", text, 44, 9, 0, 0, any, any, 0xEDE9E1, 1, "PEMDAK KESTA"},
                          {"UNDO dugme", box, 176, 8, 52, 24, 0x1C1D21, 0x2E2F35, any, 1},
                          {"UNDO yazi", text, 202, 15, 0, 0, any, any, 0x6A6965, 1, "UNDO"},
                          {"REDO dugme", box, 234, 8, 52, 24, 0x1C1D21, 0x2E2F35, any, 1},
                          {"REDO yazi", text, 260, 15, 0, 0, any, any, 0x6A6965, 1, "REDO"},
                          {"preset onceki", box, 334, 7, 26, 26, none, 0x2E2F35, any, 1},
                          {"preset onceki ok", text, 347, 12.5f, 0, 0, any, any, 0x8C8A85, 1, "\xE2\x80\xB9"},
                          {"preset alani", box, 364, 7, 272, 26, 0x121315, 0x2E2F35, any, 1},
                          {"preset klasor", text, 376, 14, 0, 0, any, any, 0x6A6965, 1, "FACTORY /"},
                          {"preset adi", text, 452, 14, 0, 0, any, any, 0xEDE9E1, 1, "PRESET"},
                          {"preset caret", path, 0, 0, 0, 0, 0x8C8A85, any, 0x8C8A85, 1},
                          {"preset sonraki", box, 640, 7, 26, 26, none, 0x2E2F35, any, 1},
                          {"preset sonraki ok", text, 653, 12.5f, 0, 0, any, any, 0x8C8A85, 1, "\xE2\x80\xBA"},
                          {"A yuvasi", box, 818, 8, 26, 24, 0x2A2A24, 0xFFBE26, any, 1},
                          {"A harf", text, 831, 15, 0, 0, any, any, 0xFFBE26, 1, "A"},
                          {"B yuvasi", box, 848, 8, 26, 24, none, 0x2E2F35, any, 1},
                          {"B harf", text, 861, 15, 0, 0, any, any, 0x6A6965, 1, "B"},
                          {"A>B dugme", box, 878, 8, 54, 24, none, 0x2E2F35, any, 1},
                          {"A>B yazi", text, 905, 15, 0, 0, any, any, 0x8C8A85, 1,
                           "A\xE2\x86\x92"
                           "B"},
                          {"menu dugme", box, 674, 8, 40, 24, none, 0x2E2F35, any, 1},
                          {"menu ikon", icon, 686, 12, 16, 16, any, any, 0x8C8A85, 1},
                      });
    // The group is not part of ExpectedItem, so it is checked separately for the whole list.
    for (const auto& item : list.items)
        EXPECT_EQ(item.group, "ust_serit") << item.name;

    // Row 0 expects no fill because the band takes its colours from the gradient, which the table
    // cannot express.
    const auto& band = list.items[0];
    EXPECT_TRUE(band.gradient);
    EXPECT_EQ(band.gradientTop, 0x1F2024u);
    EXPECT_EQ(band.gradientBottom, 0x191A1Du);
    // These positions follow the table: 2 is the mark at the left end and 23 is the menu icon, the
    // last of the 24 rows. Inserting an item shifts them.
    EXPECT_EQ(list.items[2].icon, "mark");
    EXPECT_EQ(list.items[23].icon, "bars");

    const auto& word = list.items[3];
    EXPECT_EQ(word.fontStyle, 1);
    EXPECT_FLOAT_EQ(word.fontSize, 16.67f);
    EXPECT_FLOAT_EQ(word.tracking, 0.0f);
    // Must hold before runs[0] is read. The run covers characters 7 to 11 of "PEMDAK KESTA", end
    // excluded, so the second word gets the accent colour and the first keeps the item's own text
    // colour.
    ASSERT_EQ(word.runs.size(), 1u);
    EXPECT_EQ(word.runs[0].start, 7);
    EXPECT_EQ(word.runs[0].end, 12);
    EXPECT_EQ(word.runs[0].rgb, 0xFFBE26u);

    // The caret points down while the browser is closed.
    const auto& caret = list.items[13];
    // A closed outline with no stroke width: the triangle is drawn by its fill alone. The table
    // row cannot check this, since expectItem compares no geometry for paths.
    EXPECT_TRUE(caret.closed);
    EXPECT_FLOAT_EQ(caret.strokeWidth, 0.0f);
    ASSERT_EQ(caret.points.size(), 3u);
    // y grows downwards, so a third point at 23 lies below the first at 18 and the triangle points
    // down.
    EXPECT_FLOAT_EQ(caret.points[0].y, 18.0f);
    EXPECT_FLOAT_EQ(caret.points[2].y, 23.0f);
}

// One state and the items it should change. Only the items that matter to the case are listed; the
// rest of the strip is covered by the default-state test.
struct StripStateCase
{
    // Becomes the suffix of the generated test name, so it must be unique among the cases and made
    // of letters, digits or underscores.
    const char* label;
    StripState state;
    std::vector<ExpectedItem> items;
};

// Needs no set-up of its own; it exists to tie the parameter type to the TEST_P body and the list
// of cases.
class TopStripStates : public ::testing::TestWithParam<StripStateCase>
{
};

TEST_P(TopStripStates, ItemsFollowTheState)
{
    const auto& c = GetParam();
    DrawList list;
    buildTopStrip(list, c.state);
    for (const auto& e : c.items)
    {
        // Looked up by name rather than by index, so a case does not depend on the order or number
        // of items in the strip.
        const auto* item = findItem(list, e.name);
        // Leaves the test here if the name is missing, because the next line dereferences the
        // pointer.
        ASSERT_NE(item, nullptr) << e.name;
        expectItem(*item, e);
    }
}

// Builds a case's state from the defaults, so each case spells out just the fields that differ.
// The parameter is a plain function pointer, which means the lambdas passed in cannot capture
// anything.
StripState with(void (*edit)(StripState&))
{
    StripState s;
    edit(s);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopStripStates,
    ::testing::Values(StripStateCase{"UndoEnabledAndHovered",
                                     with(
                                         [](StripState& s)
                                         {
                                             s.canUndo = true;
                                             // levels is indexed by the same item numbers as
                                             // stripItemBounds, 12 for undo up to 20 for the menu,
                                             // and each entry is {hover, press}. REDO is listed as
                                             // a control: canRedo is still false, so its label
                                             // must stay dim.
                                             s.levels[12] = {1.0f, 0.0f};
                                         }),
                                     {{"UNDO dugme", box, 176, 8, 52, 24, none, 0x2E2F35, any, 1},
                                      {"UNDO yazi", text, 202, 15, 0, 0, any, any, 0xEDE9E1, 1, "UNDO"},
                                      {"REDO yazi", text, 260, 15, 0, 0, any, any, 0x6A6965, 1, "REDO"}}},
                      StripStateCase{"DisabledUndoIgnoresItsLevels",
                                     with(
                                         [](StripState& s) {
                                             // canUndo is left false, so even full hover and press
                                             // must give the same two rows as the default state.
                                             s.levels[12] = {1.0f, 1.0f};
                                         }),
                                     {{"UNDO dugme", box, 176, 8, 52, 24, 0x1C1D21, 0x2E2F35, any, 1},
                                      {"UNDO yazi", text, 202, 15, 0, 0, any, any, 0x6A6965, 1, "UNDO"}}},
                      StripStateCase{"SlotBActive",
                                     with([](StripState& s) { s.slotBActive = true; }),
                                     {{"A yuvasi", box, 818, 8, 26, 24, none, 0x2E2F35, any, 1},
                                      {"A harf", text, 831, 15, 0, 0, any, any, 0x6A6965, 1, "A"},
                                      {"B yuvasi", box, 848, 8, 26, 24, 0x2A2A24, 0xFFBE26, any, 1},
                                      {"B harf", text, 861, 15, 0, 0, any, any, 0xFFBE26, 1, "B"}}},
                      StripStateCase{"InactiveSlotHovered",
                                     with(
                                         [](StripState& s) {
                                             // Item 18 is slot B, which is inactive by default.
                                             // Hover gives it a fill and a lighter outline, but
                                             // not the accent colours of the active slot.
                                             s.levels[18] = {1.0f, 0.0f};
                                         }),
                                     {{"B yuvasi", box, 848, 8, 26, 24, 0x1F2024, 0x8C8A85, any, 1},
                                      {"B harf", text, 861, 15, 0, 0, any, any, 0x8C8A85, 1, "B"}}},
                      StripStateCase{"BrowserOpenOutlinesTheFieldRegardlessOfHover",
                                     with([](StripState& s) { s.browserOpen = true; }),
                                     {{"preset alani", box, 364, 7, 272, 26, 0x121315, 0x8C8A85, any, 1}}},
                      StripStateCase{"FieldHoveredLightsFolderAndCaret",
                                     with(
                                         [](StripState& s) {
                                             // Item 16 is the preset field. Its hover reaches
                                             // three items: the outline, which takes the same
                                             // colour as with the browser open, the folder text
                                             // and the caret.
                                             s.levels[16] = {1.0f, 0.0f};
                                         }),
                                     {{"preset alani", box, 364, 7, 272, 26, 0x121315, 0x8C8A85, any, 1},
                                      {"preset klasor", text, 376, 14, 0, 0, any, any, 0x8C8A85, 1, "FACTORY /"},
                                      {"preset caret", path, 0, 0, 0, 0, 0xEDE9E1, any, 0xEDE9E1, 1}}},
                      StripStateCase{"FolderWidthPlacesTheName",
                                     with(
                                         [](StripState& s)
                                         {
                                             // The recipe appends " /" to the folder. "MIX BUS /"
                                             // and "FACTORY /" both have nine characters, and the
                                             // name is expected at x 452 after either of them.
                                             s.folder = "MIX BUS";
                                             s.name = "GLUE";
                                         }),
                                     {{"preset klasor", text, 376, 14, 0, 0, any, any, 0x6A6965, 1, "MIX BUS /"},
                                      {"preset adi", text, 452, 14, 0, 0, any, any, 0xEDE9E1, 1, "GLUE"}}},
                      StripStateCase{"ArrowsAndCopyLightOnHover",
                                     with(
                                         [](StripState& s)
                                         {
                                             s.levels[14] = {1.0f, 0.0f};
                                             // The copy button has press without hover, and its
                                             // label must still light up fully. Item 15, the next
                                             // arrow, is left at zero and serves as the control
                                             // that stays dim.
                                             s.levels[19] = {0.0f, 1.0f};
                                             s.levels[20] = {1.0f, 0.0f};
                                         }),
                                     {{"preset onceki ok", text, 347, 12.5f, 0, 0, any, any, 0xEDE9E1, 1},
                                      {"preset sonraki ok", text, 653, 12.5f, 0, 0, any, any, 0x8C8A85, 1},
                                      {"A>B yazi", text, 905, 15, 0, 0, any, any, 0xEDE9E1, 1},
                                      {"menu ikon", icon, 686, 12, 16, 16, any, any, 0xEDE9E1, 1}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TopStripRecipe, CaretPointsUpWhileOpenOrPressedPastHalf)
{
    struct Case
    {
        bool browserOpen;
        float press;
        bool up;
    } cases[] = {{false, 0.0f, false}, {true, 0.0f, true}, {false, 0.5f, false}, {false, 0.51f, true}};
    // The table brackets the threshold: a press of exactly 0.5 leaves the caret down and 0.51
    // turns it up. An open browser turns it up with no press at all.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.press);
        StripState s;
        s.browserOpen = c.browserOpen;
        // Hover stays at zero so that press alone decides the direction.
        s.levels[16] = {0.0f, c.press};
        DrawList list;
        buildTopStrip(list, s);
        const auto* caret = findItem(list, "preset caret");
        ASSERT_NE(caret, nullptr);
        // Turning the caret swaps the two heights: the first point moves from 18 to 23 and the
        // third from 23 to 18.
        EXPECT_FLOAT_EQ(caret->points[0].y, c.up ? 23.0f : 18.0f);
        EXPECT_FLOAT_EQ(caret->points[2].y, c.up ? 18.0f : 23.0f);
    }
}

TEST(TopStripRecipe, PressedInactiveSlotCastsASoftShadow)
{
    StripState s;
    // Full press with no hover on slot B, which is inactive in a default state.
    s.levels[18] = {0.0f, 1.0f};
    DrawList list;
    buildTopStrip(list, s);
    const auto* slot = findItem(list, "B yuvasi");
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->softShadow);
    EXPECT_FLOAT_EQ(slot->softShadowAlpha, 0.6f);
    EXPECT_FLOAT_EQ(slot->softShadowBlur, 4.0f);
    // The pressed fill starts from 0x1F2024, the colour of a hovered inactive slot, even though
    // hover is zero here. The last argument is the full press level.
    EXPECT_EQ(slot->fill, darv::ui::mixRgb(0x1F2024, darv::ui::darkenRgb(0x1F2024), 1.0));
}

// ---- Hit rectangles ------------------------------------------------------

TEST(StripHitRectangles, EachTargetHasItsRectangle)
{
    // Rows are x, y, width, height in order of item number, not of position: the menu at x 674
    // comes last because it is item 20.
    const float expected[9][4] = {{176, 8, 52, 24}, {234, 8, 52, 24},  {334, 7, 26, 26},
                                  {640, 7, 26, 26}, {364, 7, 272, 26}, {818, 8, 26, 24},
                                  {848, 8, 26, 24}, {878, 8, 54, 24},  {674, 8, 40, 24}};
    for (int item = 12; item <= 20; ++item)
    {
        SCOPED_TRACE(item);
        const auto r = stripItemBounds(item);
        // Item 12 maps to row 0, so for example item 16, the preset field, is checked against row
        // 4, {364, 7, 272, 26}.
        const auto* e = expected[item - 12];
        EXPECT_EQ(r, juce::Rectangle<float>(e[0], e[1], e[2], e[3]));
    }
    // The values include -1, which itemAt returns for no hit, and 11 and 21, the direct neighbours
    // of the valid range. Each must give an empty rectangle.
    for (int item : {-1, 0, 11, 21, 23})
        EXPECT_TRUE(stripItemBounds(item).isEmpty()) << item;
}

// A point in strip coordinates, whether the history buttons are enabled, and the item expected
// there, with -1 for no hit.
struct HitCase
{
    float x, y;
    bool canUndo, canRedo;
    int expected;
};

TEST(StripHitRectangles, LeftAndTopEdgesIncludedRightAndBottomExcluded)
{
    // Undo spans x 176 to 228, so 227.9 still hits and 228 misses. The two rows with one history
    // flag off show that a disabled button counts as no hit even well inside its rectangle.
    const HitCase cases[] = {
        {176, 8, true, true, StripPanel::undo},
        {227.9f, 31.9f, true, true, StripPanel::undo},
        {228, 20, true, true, -1},
        {234, 8, true, true, StripPanel::redo},
        {234, 8, true, false, -1},
        {200, 20, false, true, -1},
        {347, 20, true, true, StripPanel::previousPreset},
        {665.9f, 20, true, true, StripPanel::nextPreset},
        {364, 7, true, true, StripPanel::presetField},
        {636, 20, true, true, -1},
        {818, 8, true, true, StripPanel::slotA},
        {874, 20, true, true, -1},
        {848, 31.9f, true, true, StripPanel::slotB},
        {900, 20, true, true, StripPanel::copyToOther},
        {694, 20, true, true, StripPanel::menu},
        {694, 32, true, true, -1},
        {20, 20, true, true, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.x) + ", " + juce::String(c.y));
        // A new panel for each row, so no hover or state carries over from the row before.
        StripPanel strip;
        strip.setState("F", "N", c.canUndo, c.canRedo, false, false);
        EXPECT_EQ(strip.itemAt({c.x, c.y}), c.expected);
    }
}

// ---- Mouse, state and animation (standalone: local = canvas units) -------

struct StandaloneStrip : ::testing::Test
{
    // Starts with both history buttons enabled, so the mouse tests can use them at once; tests
    // that need them disabled call setState again.
    StandaloneStrip()
    {
        strip.setVisible(true);
        strip.onHit = [this](StripPanel::Hit hit) { hits.push_back(hit); };
        strip.setState("FACTORY", "INIT", true, true, false, false);
        counter = &RepaintCounter::attach(strip);
    }

    juce::MouseEvent at(float x, float y) { return mouseEvent(strip, {x, y}, buttonDown()); }
    // Runs ticks until one reports nothing left to do and returns how many did report work. An
    // animation that never ends stops at 201 instead of hanging the test, which then fails on the
    // levels or the count it checks.
    int settle()
    {
        int ticks = 0;
        while (strip.tick())
            if (++ticks > 200)
                break;
        return ticks;
    }

    StripPanel strip;
    std::vector<StripPanel::Hit> hits;
    RepaintCounter* counter = nullptr;
};

TEST_F(StandaloneStrip, ActsOnThePressNotTheRelease)
{
    // x 900 lies in the copy button, which spans 878 to 932.
    strip.mouseDown(at(900, 20));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], StripPanel::copyToOther);
    EXPECT_EQ(strip.getPressed(), StripPanel::copyToOther);
    // The mouse handlers move the targets at once, while the levels that get drawn follow during
    // tick. No tick has run yet, so the target is what can be checked here.
    EXPECT_FLOAT_EQ(strip.getAnim(StripPanel::copyToOther).pressTarget, 1.0f);
    strip.mouseUp(at(900, 20));
    // Still the one hit from the press: the release clears the pressed item and its target but
    // must not report a second time.
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(strip.getPressed(), -1);
    EXPECT_FLOAT_EQ(strip.getAnim(StripPanel::copyToOther).pressTarget, 0.0f);
}

TEST_F(StandaloneStrip, DisabledHistoryButtonsGiveNoCallbackAndNoAnimation)
{
    strip.setState("FACTORY", "INIT", false, false, false, false);
    // Lets the levels settle in the disabled state before the mouse events arrive.
    settle();
    counter->repaints = 0;
    // The two positions lie inside undo (176 to 228) and redo (234 to 286), so a missing reaction
    // comes from the disabled state and not from a miss.
    for (float x : {200.0f, 260.0f})
    {
        strip.mouseMove(at(x, 20));
        strip.mouseDown(at(x, 20));
        strip.mouseUp(at(x, 20));
    }
    EXPECT_TRUE(hits.empty());
    for (int hit : {StripPanel::undo, StripPanel::redo})
    {
        // With both targets at zero there is nothing for tick to ease towards; the levels are
        // confirmed after the second settle.
        const auto& a = strip.getAnim(hit);
        EXPECT_EQ(a.hoverTarget, 0.0f);
        EXPECT_EQ(a.pressTarget, 0.0f);
    }
    EXPECT_EQ(strip.getHovered(), -1);
    EXPECT_EQ(strip.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    settle();
    EXPECT_EQ(strip.getState().levels[12].hover, 0.0f);
    EXPECT_EQ(strip.getState().levels[13].press, 0.0f);
}

TEST_F(StandaloneStrip, UndoThatBecomesDisabledDropsItsLight)
{
    strip.mouseMove(at(200, 20));
    settle();
    EXPECT_EQ(strip.getState().levels[12].hover, 1.0f);
    // The pointer stays where it is and no mouse event follows, so setState itself has to drop the
    // hover, its target and the hand cursor.
    strip.setState("FACTORY", "INIT", false, true, false, false);
    settle();
    EXPECT_EQ(strip.getState().levels[12].hover, 0.0f);
    EXPECT_EQ(strip.getHovered(), -1);
    EXPECT_EQ(strip.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

TEST_F(StandaloneStrip, ReleasedOutsideKeepsTheLightUntilEnteredAndLeft)
{
    strip.mouseMove(at(900, 20));
    strip.mouseDown(at(900, 20));
    // Far below the 40 unit high strip, so both the release and the exit happen outside it.
    strip.mouseDrag(at(500, 300));
    EXPECT_EQ(strip.getHovered(), StripPanel::copyToOther); // a drag moves no hover
    strip.mouseUp(at(500, 300));
    strip.mouseExit(at(500, 300));
    settle();
    EXPECT_EQ(strip.getHovered(), -1);
    // The hovered item and the hover level part here: nothing counts as hovered any more, yet the
    // button's light stays on. Only the press has eased away.
    EXPECT_EQ(strip.getState().levels[19].hover, 1.0f);
    EXPECT_EQ(strip.getState().levels[19].press, 0.0f);

    strip.mouseMove(at(900, 20));
    // x 960 is past the right edge of the copy button at 932. Moving on and off again resets the
    // hover target, and the light then fades.
    strip.mouseMove(at(960, 20));
    settle();
    EXPECT_EQ(strip.getState().levels[19].hover, 0.0f);
}

TEST_F(StandaloneStrip, HoverFollowsThePointerWithHandCursor)
{
    strip.mouseMove(at(347, 20));
    EXPECT_EQ(strip.getHovered(), StripPanel::previousPreset);
    EXPECT_EQ(strip.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    // Goes straight from one arrow to the other with no exit between, so a single move must clear
    // the old target as well as set the new one.
    strip.mouseMove(at(653, 20));
    EXPECT_EQ(strip.getAnim(StripPanel::previousPreset).hoverTarget, 0.0f);
    EXPECT_EQ(strip.getAnim(StripPanel::nextPreset).hoverTarget, 1.0f);
    // y 50 is below the strip, as when the pointer leaves through the bottom edge.
    strip.mouseExit(at(653, 50));
    EXPECT_EQ(strip.getHovered(), -1);
    EXPECT_EQ(strip.getAnim(StripPanel::nextPreset).hoverTarget, 0.0f);
    EXPECT_EQ(strip.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

TEST_F(StandaloneStrip, AnimationConvergesExactlyAndThenStopsRepainting)
{
    // Uses up the initial paint, so the counts and ticks that follow belong to the mouse events.
    settle();
    counter->repaints = 0;

    strip.mouseMove(at(500, 20));
    strip.mouseDown(at(500, 20));
    const int pressTicks = settle();
    // The lower bound shows that the level is eased rather than set in one jump, the upper one
    // that it finishes promptly. A run that never converged would return 201.
    EXPECT_GT(pressTicks, 5);
    EXPECT_LT(pressTicks, 60);
    // Compared exactly on purpose: an easing that only came close to its target would keep tick
    // returning true and the strip repainting.
    EXPECT_EQ(strip.getState().levels[16].hover, 1.0f);
    EXPECT_EQ(strip.getState().levels[16].press, 1.0f);

    strip.mouseUp(at(500, 20));
    // (20, 20) is inside the strip but on no target, so the hover has to end without an exit
    // event.
    strip.mouseMove(at(20, 20));
    settle();
    // The levels land on their targets exactly: no faded residue stays.
    EXPECT_EQ(strip.getState().levels[16].hover, 0.0f);
    EXPECT_EQ(strip.getState().levels[16].press, 0.0f);
    // Confirms that the counter registers the animation, so the zero below means rest and not a
    // counter that fails to count.
    EXPECT_GT(counter->repaints, 0);

    counter->repaints = 0;
    for (int i = 0; i < 120; ++i)
        EXPECT_FALSE(strip.tick());
    EXPECT_EQ(counter->repaints, 0);
}

TEST_F(StandaloneStrip, SameStateSetsNothingDirtyNewStateRepaintsOnce)
{
    settle();
    counter->repaints = 0;
    strip.setState("FACTORY", "INIT", true, true, false, false);
    EXPECT_FALSE(strip.tick());
    EXPECT_EQ(counter->repaints, 0);

    // Empty strings do not blank the field: the strip keeps the folder and name it had, and since
    // nothing changed, the next tick has no work.
    strip.setState("", "", true, true, false, false);
    EXPECT_EQ(strip.getState().folder, "FACTORY");
    EXPECT_EQ(strip.getState().name, "INIT");
    EXPECT_FALSE(strip.tick());

    // Folder, name and one flag change in one call, yet they cost one repaint together, made by
    // the following tick.
    strip.setState("MIX BUS", "GLUE", true, true, true, false);
    EXPECT_TRUE(strip.tick());
    EXPECT_EQ(strip.getState().name, "GLUE");
    EXPECT_EQ(counter->repaints, 1);
    EXPECT_FALSE(strip.tick());
}

TEST(StripPanelStart, ShowsFactoryPresetBeforeAnyState)
{
    StripPanel strip;
    // These come from the panel's own defaults, the same texts the recipe test expects for a fresh
    // StripState.
    EXPECT_EQ(strip.getState().folder, "FACTORY");
    EXPECT_EQ(strip.getState().name, "PRESET");
    EXPECT_EQ(strip.getBounds(), juce::Rectangle<int>(0, 0, 1000, 40));
    EXPECT_FALSE(strip.isOpaque());
    EXPECT_TRUE(strip.tick()); // the first tick paints
    EXPECT_FALSE(strip.tick());
}

// The name is clipped short of the caret, so a long name never runs under it.
TEST(StripPanelPaint, LongNameStopsBeforeTheCaret)
{
    // Renders the strip with a given name into an image. The calls differ in nothing but the name,
    // so any pixel that differs between the results comes from the name.
    const auto render = [](const juce::String& name)
    {
        StripPanel strip;
        strip.setState("FACTORY", name, false, false, false, false);
        strip.tick();
        // Cleared to transparent at the start, since the strip is not opaque and may leave pixels
        // unpainted that would otherwise hold garbage.
        juce::Image image(juce::Image::ARGB, 1000, 40, true);
        juce::Graphics g(image);
        strip.paint(g);
        return image;
    };
    const auto shortName = render("A");
    const auto longName = render(juce::String::repeatedString("W", 60));

    int differentBeforeCaret = 0;
    // Rows 8 to 31 stay inside the field, which spans y 7 to 33.
    for (int y = 8; y < 32; ++y)
    {
        for (int x = 400; x < 600; ++x)
            differentBeforeCaret += shortName.getPixelAt(x, y) != longName.getPixelAt(x, y) ? 1 : 0;
        // From x 609 to the field's right edge at 636, the area that holds the caret, the two
        // images must match pixel for pixel.
        for (int x = 609; x < 636; ++x)
            EXPECT_EQ(shortName.getPixelAt(x, y).getARGB(), longName.getPixelAt(x, y).getARGB()) << x << ", " << y;
    }
    // Without this the test would also pass if the name were not drawn at all.
    EXPECT_GT(differentBeforeCaret, 0) << "the long name should be drawn inside the field";
}

// ---- Through the editor --------------------------------------------------

TEST(StripInEditor, ClicksThroughTheCanvasTransformReachTheHistory)
{
    EditorHarness h;
    ASSERT_NE(h.editor, nullptr);
    auto& strip = *h.editor->strip;
    CanvasMouse mouse{h, strip};

    // Scaled editor pixels land on canvas rectangles.
    EXPECT_EQ(h.local(strip, {861, 20}), juce::Point<float>(861, 20));
    mouse.click({861, 20}); // slot B
    EXPECT_TRUE(h.processor.editState.isSlotBActive());
    mouse.click({831, 20}); // slot A
    EXPECT_FALSE(h.processor.editState.isSlotBActive());

    auto& depth = h.param("depth");
    depth.beginChangeGesture();
    // Set between the begin and end of a gesture, as a control drag would do it; the ASSERT below
    // makes sure this left something to undo.
    depth.setValueNotifyingHost(0.8f);
    depth.endChangeGesture();
    ASSERT_TRUE(h.processor.editState.canUndo());
    // The strip has to learn that undo is available before the click. With its old state itemAt
    // would give -1 over the button and the click would do nothing.
    h.editor->refreshStrip();
    mouse.click({202, 20}); // UNDO
    // Back at the value depth had before the gesture.
    EXPECT_NEAR(depth.getValue(), 0.31f, 1e-6f);
    EXPECT_TRUE(h.processor.editState.canRedo());
    // No refreshStrip call comes between the click and this check, so handling the click must
    // itself bring the strip up to date.
    EXPECT_TRUE(strip.getState().canRedo);
    EXPECT_FALSE(strip.getState().canUndo);
}

TEST(StripInEditor, ShowsThePresetTheHostLoads)
{
    EditorHarness h;
    ASSERT_NE(h.editor, nullptr);

    // A project saved with another preset, restored by the host.
    juce::MemoryBlock chunk;
    {
        darv::DarvProcessor other;
        // Makes sure index 3 exists before it is loaded.
        ASSERT_GT(other.presetLibrary.entries.size(), 3u);
        other.loadPreset(3);
        // The second processor is gone at the end of this block, so the saved bytes are all that
        // carries the preset over.
        other.getStateInformation(chunk);
    }
    h.processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    const auto shown = h.processor.presetDisplayName();
    // The expected texts are cut at this separator. Without it the folder would be the whole
    // string and the name empty.
    ASSERT_TRUE(shown.contains(" / "));

    // Nothing refreshes the strip by hand here: the running editor must pick up the restored
    // preset by itself within this time.
    EditorHarness::pump(100);
    const auto& state = h.editor->strip->getState();
    // Split at the first separator, which belongs to neither part: "FACTORY / INIT" would give
    // "FACTORY" and "INIT".
    EXPECT_EQ(state.folder, shown.upToFirstOccurrenceOf(" / ", false, false).toStdString());
    EXPECT_EQ(state.name, shown.fromFirstOccurrenceOf(" / ", false, false).toStdString());
}

TEST(PanelsAtRestOnScreen, TheTickRepaintsNothing)
{
    // The horizon in software: an OpenGL context repaints the whole canvas
    // when it comes up, at a moment a loaded machine makes unpredictable, and
    // that paint is not the panels' doing.
    auto& factory = darv::ui::UfukView::defaultRendererFactory();
    // A copy, because factory refers to the shared default that the next line overwrites.
    const auto savedFactory = factory;
    factory = nullptr;
    // Puts the factory back on every way out, including a failed ASSERT, so later tests get the
    // usual renderer. It is declared before the harness and therefore destroyed after it, once the
    // editor is gone.
    struct Restore
    {
        darv::ui::UfukView::RendererFactory& factory;
        darv::ui::UfukView::RendererFactory saved;
        ~Restore() { factory = saved; }
    } restore{factory, savedFactory};

    EditorHarness h;
    ASSERT_NE(h.editor, nullptr);
    h.editor->quickstart->setVisible(false);
    // On the desktop, so that JUCE really paints what is asked for. Without a
    // window manager JUCE asks for atoms that do not exist; ignore those errors
    // as hosts do.
    kesta::x::installHostErrorHandler();
    // Away from the screen's corner, where tests that do not hold the desktop
    // lock put their small windows: closing one there would expose the
    // panels and paint them, which is the X server's doing, not the tick's.
    h.editor->setTopLeftPosition(800, 480);
    h.editor->addToDesktop(0);
    h.editor->setVisible(true);
    auto& stripCounter = RepaintCounter::attach(*h.editor->strip);
    auto& railCounter = RepaintCounter::attach(*h.editor->rail);
    const auto reset = [&]
    {
        stripCounter.repaints = stripCounter.paints = 0;
        railCounter.repaints = railCounter.paints = 0;
    };

    // The first paints come when the X server has mapped the window, which
    // on a loaded machine takes a while; then any start-up easing settles.
    const auto pumpUntil = [](const std::function<bool()>& condition)
    {
        // Gives up silently after 20 seconds; the checks that follow report what did not happen.
        const auto end = juce::Time::getMillisecondCounter() + 20000u;
        while (!condition() && juce::Time::getMillisecondCounter() < end)
            EditorHarness::pump(20);
    };
    pumpUntil([&] { return stripCounter.paints > 0 && railCounter.paints > 0; });
    // Confirms that clearing the factory really led to the software renderer, which the counts
    // below depend on.
    ASSERT_TRUE(h.editor->ufukView->renderer != nullptr && h.editor->ufukView->renderer->isSoftware());
    EXPECT_GT(stripCounter.paints + railCounter.paints, 0) << "the panels were never painted";
    // The server's expose of the newly mapped window may come well after
    // JUCE's own first paint when the machine is busy: wait for a quiet spell.
    for (int before = -1; before != stripCounter.paints + railCounter.paints;)
    {
        // The loop ends once 400 ms pass without a new paint. Starting from -1, which no count can
        // equal, guarantees at least one such wait.
        before = stripCounter.paints + railCounter.paints;
        EditorHarness::pump(400);
        // Panels that keep painting would hold the loop forever; past 200 paints it stops and the
        // zero checks below then fail.
        if (stripCounter.paints + railCounter.paints > 200)
            break;
    }
    reset();
    EditorHarness::pump(500); // about 30 ticks with nothing moving
    // Requests and actual paints are checked apart: a repaint count shows that a panel asked, a
    // paint count that it was drawn, whoever caused it.
    EXPECT_EQ(stripCounter.repaints, 0);
    EXPECT_EQ(railCounter.repaints, 0);
    EXPECT_EQ(stripCounter.paints, 0);
    EXPECT_EQ(railCounter.paints, 0);

    // A value changed by the host shows at the next tick, then rest again.
    h.param("mix").setValueNotifyingHost(0.5f);
    pumpUntil([&] { return railCounter.paints >= 1; });
    // Gives whatever still follows the first paint time to finish, so that the reset further down
    // starts from rest.
    EditorHarness::pump(100);
    EXPECT_GE(railCounter.repaints, 1);
    EXPECT_GE(railCounter.paints, 1);
    // The mix value belongs to the rail, so the strip must not be painted along with it.
    EXPECT_EQ(stripCounter.paints, 0);
    reset();
    EditorHarness::pump(300);
    EXPECT_EQ(railCounter.repaints + railCounter.paints, 0);
    EXPECT_EQ(stripCounter.repaints + stripCounter.paints, 0);
    // Takes the window down while the editor still exists, before the harness is destroyed.
    h.editor->removeFromDesktop();
}
} // namespace
