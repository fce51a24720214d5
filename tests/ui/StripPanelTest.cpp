// The preset and history strip: its recipe as data, its hit rectangles, its
// mouse handling (acting on press, disabled history buttons), the easing of
// its levels and its repaints, and what it shows after the host loads a
// preset.

#include "ui/StripPanel.h"
#include "support/XTestSupport.h"
#include "ui/DrawListRendering.h"
#include "ui/PanelHarness.h"
#include "ui/RecipeExpect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include <vector>

namespace
{
using namespace kesta::test;
using darv::ui::buildTopStrip;
using darv::ui::stripItemBounds;
using darv::ui::StripPanel;
using darv::ui::StripState;

// ---- Recipe --------------------------------------------------------------

using darv::ui::darkenRgb;
using darv::ui::HoverPress;
using darv::ui::mixRgb;

// The last literal is split because a hex escape takes in as many hex digits as follow it:
// unsplit, the B would be read as part of the escape.
const std::string leftArrow = "\xE2\x80\xB9", rightArrow = "\xE2\x80\xBA",
                  copyArrow = "A\xE2\x86\x92"
                              "B";
// The same three corners with the two heights swapped: the flat side at y 18 and the tip at 23
// point down, the reverse points up.
const std::vector<DrawPoint> caretDown{{612, 18}, {620, 18}, {616, 23}}, caretUp{{612, 23}, {620, 23}, {616, 18}};

// A raised button of the strip: no fill, the strip's outline, the gradient
// lit by hover and sunk by press.
Expect raised(const std::string& name, float x, float y, float w, float h, HoverPress l)
{
    // The pressed colour is derived from the resting one. Mixing goes through the same library
    // functions the tests are about, so several tests add gradientOf with literal colours to pin
    // the end values independently.
    const auto mixHP = [&l](std::uint32_t a, std::uint32_t b)
    { return darv::ui::mixRgbHoverPress(a, b, darkenRgb(a), l); };
    return boxItem(name, x, y, w, h, none, 0x2E2F35).gradientOf(mixHP(0x2C2D32, 0x393A41), mixHP(0x232428, 0x303137));
}
// Flat fill and no gradient. The gradient flag is compared, so a disabled button cannot pass for a
// raised one.
Expect disabledButton(const std::string& name, float x)
{
    return boxItem(name, x, 8, 52, 24, 0x1C1D21, 0x2E2F35);
}
// Centred text, so x is the middle of the button: 176 + 52 / 2 = 202 for UNDO and 234 + 26 = 260
// for REDO.
Expect historyCaption(const std::string& base, float x, std::uint32_t rgb)
{
    return textItem(base + " yazi", x, 15, base, 9, rgb, 14, 'C');
}
// A closed path of width 0 whose outline and fill share one colour.
Expect caret(const std::vector<DrawPoint>& points, std::uint32_t rgb)
{
    return pathItem("preset caret", points, rgb, 0, true, rgb);
}
// The caller passes the text as drawn, with its separator: the folder "MIX BUS" is expected as
// "MIX BUS /".
Expect folderText(const std::string& folder, std::uint32_t rgb)
{
    return textItem("preset klasor", 376, 14, folder, 10, rgb, 14, 'L');
}
Expect slot(const char* letter, float x, std::uint32_t fill, std::uint32_t stroke)
{
    return boxItem(std::string(letter) + " yuvasi", x, 8, 26, 24, fill, stroke);
}
// Takes the left edge of the slot, the same x that slot takes, and adds half of its width of 26 to
// centre the letter: 818 becomes 831.
Expect letter(const char* l, float x, std::uint32_t rgb)
{
    return textItem(std::string(l) + " harf", x + 13, 15, l, 10, rgb, 0, 'C');
}

TEST(TopStripRecipe, BeforeAnyStateEveryItemInOrder)
{
    DrawList list;
    buildTopStrip(list, StripState{});
    // The one test that fixes the order and the group of the whole strip; the state tests below
    // look items up by name. The run from 7 to 12 covers the second word of the twelve-character
    // title, with its end excluded. The first arrow states its gradient in literals, which ties
    // the resting colours to fixed values.
    expectItems(list,
                {
                    boxItem("ust serit", 0, 0, 1000, 40, none).gradientOf(0x1F2024, 0x191A1D),
                    boxItem("ust serit alt kenar", 0, 39, 1000, 1, 0x0B0C0E),
                    iconItem("isaret", "mark", 14, 8, 22, 22, 0xEDE9E1),
                    textItem("kelime", 44, 9, "PEMDAK KESTA", 16.67f, 0xEDE9E1, 0, 'L')
                        .withStyle(1)
                        .withRuns({{7, 12, 0xFFBE26}}),
                    disabledButton("UNDO dugme", 176),
                    historyCaption("UNDO", 202, 0x6A6965),
                    disabledButton("REDO dugme", 234),
                    historyCaption("REDO", 260, 0x6A6965),
                    raised("preset onceki", 334, 7, 26, 26, {}).gradientOf(0x2C2D32, 0x232428),
                    textItem("preset onceki ok", 347, 12.5f, leftArrow, 12, 0x8C8A85, 0, 'C'),
                    boxItem("preset alani", 364, 7, 272, 26, 0x121315, 0x2E2F35),
                    folderText("FACTORY /", 0x6A6965),
                    textItem("preset adi", 452, 14, "PRESET", 10, 0xEDE9E1, 14, 'L'),
                    caret(caretDown, 0x8C8A85),
                    raised("preset sonraki", 640, 7, 26, 26, {}),
                    textItem("preset sonraki ok", 653, 12.5f, rightArrow, 12, 0x8C8A85, 0, 'C'),
                    slot("A", 818, 0x2A2A24, 0xFFBE26),
                    letter("A", 818, 0xFFBE26),
                    slot("B", 848, none, 0x2E2F35),
                    letter("B", 848, 0x6A6965),
                    raised("A>B dugme", 878, 8, 54, 24, {}),
                    textItem("A>B yazi", 905, 15, copyArrow, 10, 0x8C8A85, 6, 'C'),
                    raised("menu dugme", 674, 8, 40, 24, {}),
                    iconItem("menu ikon", "bars", 686, 12, 16, 16, 0x8C8A85),
                },
                "ust_serit");
}

// Hover comes first, then press. Pressed has both at 1, as when the pointer is over the button it
// holds down.
const HoverPress hovered{1, 0}, pressed{1, 1};

// A strip state built in one expression.
struct State : StripState
{
    // Sets the levels of one item by its number, the same numbering stripItemBounds takes: 12
    // UNDO, 13 REDO, 14 and 15 the arrows, 16 the preset field, 17 and 18 the slots, 19 the copy
    // button, 20 the menu. Returns the state itself, so calls chain on a temporary that lives
    // until the call to add ends.
    State& lit(int item, HoverPress l)
    {
        levels[static_cast<size_t>(item)] = l;
        return *this;
    }
    State& history(bool undo, bool redo)
    {
        canUndo = undo;
        canRedo = redo;
        return *this;
    }
    State& preset(const char* f, const char* n)
    {
        folder = f;
        name = n;
        return *this;
    }
};

// Each state a user can put the strip in, with the items it changes, whole.
TEST(TopStripRecipe, EachStateDrawsItsItemsWhole)
{
    // Draws the state straight from the recipe, with no panel, mouse or easing involved, so levels
    // that a panel passes through in a moment can be held still. The label is traced, because many
    // states share this one lambda and its line numbers.
    const auto add = [](const char* label, const StripState& s, const std::vector<Expect>& items)
    {
        SCOPED_TRACE(label);
        DrawList list;
        buildTopStrip(list, s);
        // The same 24 items as in the full list above: a state changes how items look but adds and
        // drops none. expectNamedItems would not notice an extra item by itself.
        EXPECT_EQ(list.items.size(), 24u);
        expectNamedItems(list, items);
    };
    // Enabling turns the flat plate into a raised one and lifts the caption from 0x6A6965 to
    // 0x8C8A85, before there is any hover.
    add("HistoryEnabledAtRest", State().history(true, true),
        {raised("UNDO dugme", 176, 8, 52, 24, {}).gradientOf(0x2C2D32, 0x232428), historyCaption("UNDO", 202, 0x8C8A85),
         raised("REDO dugme", 234, 8, 52, 24, {}), historyCaption("REDO", 260, 0x8C8A85)});
    // REDO is stated at rest as well, to show that the level of item 12 reaches its own button and
    // not its neighbour.
    add("UndoHoveredLifts", State().history(true, true).lit(12, hovered),
        {raised("UNDO dugme", 176, 8, 52, 24, hovered).gradientOf(0x393A41, 0x303137),
         historyCaption("UNDO", 202, 0xEDE9E1), raised("REDO dugme", 234, 8, 52, 24, {}),
         historyCaption("REDO", 260, 0x8C8A85)});
    // At full press the gradient is the darkened resting one and nothing of the hover colour is
    // left, although hover is 1 too. The caption stays lit.
    add("RedoPressedSinks", State().history(false, true).lit(13, pressed),
        {disabledButton("UNDO dugme", 176),
         raised("REDO dugme", 234, 8, 52, 24, pressed).gradientOf(darkenRgb(0x2C2D32), darkenRgb(0x232428)),
         historyCaption("REDO", 260, 0xEDE9E1)});
    // Undo is disabled in a default state, so full levels on item 12 must leave no trace.
    add("DisabledUndoIgnoresItsLevels", State().lit(12, pressed),
        {disabledButton("UNDO dugme", 176), historyCaption("UNDO", 202, 0x6A6965)});
    add("PreviousArrowHovered", State().lit(14, hovered),
        {raised("preset onceki", 334, 7, 26, 26, hovered).gradientOf(0x393A41, 0x303137),
         textItem("preset onceki ok", 347, 12.5f, leftArrow, 12, 0xEDE9E1, 0, 'C'),
         raised("preset sonraki", 640, 7, 26, 26, {})});
    // Press without hover lights the arrow as well: at 0.5 its colour is halfway between the
    // resting and the lit one.
    add("NextArrowPressedHalfway", State().lit(15, {0, 0.5f}),
        {raised("preset sonraki", 640, 7, 26, 26, {0, 0.5f}),
         textItem("preset sonraki ok", 653, 12.5f, rightArrow, 12, mixRgb(0x8C8A85, 0xEDE9E1, 0.5), 0, 'C')});
    // One hover moves three items: the outline and the folder both end at 0x8C8A85, the caret goes
    // on to 0xEDE9E1.
    add("FieldHoveredLightsOutlineFolderAndCaret", State().lit(16, hovered),
        {boxItem("preset alani", 364, 7, 272, 26, 0x121315, 0x8C8A85), folderText("FACTORY /", 0x8C8A85),
         caret(caretDown, 0xEDE9E1)});
    // With the next state this brackets the turning point: at 0.5 the caret still points down, at
    // 0.51 it points up. The turn is a switch between two shapes, while the colour follows the
    // press smoothly.
    add("FieldPressedHalfwayKeepsTheCaretDown", State().lit(16, {0, 0.5f}),
        {caret(caretDown, mixRgb(0x8C8A85, 0xEDE9E1, 0.5))});
    add("FieldPressedPastHalfTurnsTheCaretUp", State().lit(16, {0, 0.51f}),
        {caret(caretUp, mixRgb(0x8C8A85, 0xEDE9E1, 0.51))});
    // An open browser turns the caret without any level being set, so the caret keeps its resting
    // colour while the outline is lit.
    State open;
    open.browserOpen = true;
    add("BrowserOpenOutlinesTheFieldAndTurnsTheCaretUp", open,
        {boxItem("preset alani", 364, 7, 272, 26, 0x121315, 0x8C8A85), caret(caretUp, 0x8C8A85)});
    // "MIX BUS /" has nine characters like "FACTORY /", so the name stays at 452.
    add("FolderWidthPlacesTheName", State().preset("MIX BUS", "GLUE"),
        {folderText("MIX BUS /", 0x6A6965), textItem("preset adi", 452, 14, "GLUE", 10, 0xEDE9E1, 14, 'L')});
    // "KEYS /" is three characters shorter, which moves the name left by 22.2, or 7.4 per
    // character: 452 - 22.2 = 429.8.
    add("ShortFolderPlacesTheNameCloser", State().preset("KEYS", "PRESET"),
        {folderText("KEYS /", 0x6A6965), textItem("preset adi", 429.8f, 14, "PRESET", 10, 0xEDE9E1, 14, 'L')});
    // The two slots trade their colours; both plates and both letters are checked, so a half-done
    // swap fails.
    State b;
    b.slotBActive = true;
    add("SlotBSelected", b,
        {slot("A", 818, none, 0x2E2F35), letter("A", 818, 0x6A6965), slot("B", 848, 0x2A2A24, 0xFFBE26),
         letter("B", 848, 0xFFBE26)});
    // The slot in use looks the same under full hover and press as at rest.
    add("SelectedSlotIgnoresHover", State().lit(17, pressed),
        {slot("A", 818, 0x2A2A24, 0xFFBE26), letter("A", 818, 0xFFBE26)});
    add("OtherSlotHovered", State().lit(18, hovered), {slot("B", 848, 0x1F2024, 0x8C8A85), letter("B", 848, 0x8C8A85)});
    // A full press ends in the darkened plate with the soft shadow at its full strength of 0.6.
    add("OtherSlotPressedSinksWithASoftShadow", State().lit(18, {0, 1}),
        {slot("B", 848, darkenRgb(0x1F2024), 0x8C8A85).softShadowOf(0, 1, 4, 0.6f), letter("B", 848, 0x8C8A85)});
    // On the way down and back up the shadow deepens and fades with the press.
    for (const auto& [press, alpha] : {std::pair{0.25f, 0.15f}, {0.5f, 0.3f}, {0.65f, 0.39f}})
    {
        const auto label = "OtherSlotPartlyPressed " + std::to_string(press);
        // The press is applied twice: first it brings the plate from 0x121315 towards 0x1F2024,
        // then it moves the result towards the darkened colour. At 1 this gives
        // darkenRgb(0x1F2024), the full press stated above. The expected shadow strength is 0.6
        // times the press: 0.25 gives 0.15 and 0.65 gives 0.39.
        const auto plate = mixRgb(0x121315, 0x1F2024, press);
        // The label is a local of the loop body, so its characters outlive the call.
        add(label.c_str(), State().lit(18, {0, press}),
            {slot("B", 848, mixRgb(plate, darkenRgb(0x1F2024), press), mixRgb(0x2E2F35, 0x8C8A85, press))
                 .softShadowOf(0, 1, 4, alpha),
             letter("B", 848, mixRgb(0x6A6965, 0x8C8A85, press))});
    }
    // Two buttons are lit at once, each from its own level. The copy button is pressed without
    // hover, and the menu is hovered without press.
    add("CopyPressedAndMenuHovered", State().lit(19, {0, 1}).lit(20, hovered),
        {raised("A>B dugme", 878, 8, 54, 24, {0, 1}).gradientOf(darkenRgb(0x2C2D32), darkenRgb(0x232428)),
         textItem("A>B yazi", 905, 15, copyArrow, 10, 0xEDE9E1, 6, 'C'),
         raised("menu dugme", 674, 8, 40, 24, hovered).gradientOf(0x393A41, 0x303137),
         iconItem("menu ikon", "bars", 686, 12, 16, 16, 0xEDE9E1)});
}

// ---- Hit rectangles ------------------------------------------------------

TEST(StripHitRectangles, EachTargetHasItsRectangle)
{
    // Rows follow the item numbers from 12 up, not the order on screen: the wide preset field is
    // the fifth row, after both arrows, although it lies between them.
    const float expected[9][4] = {{176, 8, 52, 24}, {234, 8, 52, 24},  {334, 7, 26, 26},
                                  {640, 7, 26, 26}, {364, 7, 272, 26}, {818, 8, 26, 24},
                                  {848, 8, 26, 24}, {878, 8, 54, 24},  {674, 8, 40, 24}};
    for (int item = 12; item <= 20; ++item)
    {
        SCOPED_TRACE(item);
        const auto r = stripItemBounds(item);
        const auto* e = expected[item - 12];
        // Whole numbers are exact in float, so the rectangles can be compared without a margin.
        EXPECT_EQ(r, juce::Rectangle<float>(e[0], e[1], e[2], e[3]));
    }
    // The numbers just outside the range of targets, 11 and 21, a few further away, and the -1
    // that stands for no target: they give an empty rectangle.
    for (int item : {-1, 0, 11, 21, 23})
        EXPECT_TRUE(stripItemBounds(item).isEmpty()) << item;
}

// A point on the strip with the history flags that apply, and the target it should hit, or -1 for
// none.
struct HitCase
{
    float x, y;
    bool canUndo, canRedo;
    int expected;
};

TEST(StripHitRectangles, LeftAndTopEdgesIncludedRightAndBottomExcluded)
{
    // The cases sit on the edges. UNDO spans 176 to 228, so 227.9 hits and 228 does not; its
    // bottom is 8 + 24 = 32, so 31.9 hits. 874 is the first x past slot B and lies in the gap
    // before the copy button at 878. A history button that is disabled is no target, even at its
    // own corner.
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
        StripPanel strip;
        // After the folder, the name and the two history flags come slot B active and browser
        // open.
        strip.setState("F", "N", c.canUndo, c.canRedo, false, false);
        EXPECT_EQ(strip.itemAt({c.x, c.y}), c.expected);
    }
}

// ---- Mouse, state and animation (standalone: local = canvas units) -------

struct StandaloneStrip : ::testing::Test
{
    // Both history buttons start enabled, so a test that needs them disabled has to say so with
    // setState.
    StandaloneStrip()
    {
        strip.setVisible(true);
        strip.onHit = [this](StripPanel::Hit hit) { hits.push_back(hit); };
        strip.setState("FACTORY", "INIT", true, true, false, false);
        counter = &RepaintCounter::attach(strip);
    }

    // Reports the button as held in moves and releases as well. The tests call the handlers
    // directly, so the handler called, not the event, says what happened.
    juce::MouseEvent at(float x, float y) { return mouseEvent(strip, {x, y}, buttonDown()); }
    // Runs the easing to its end: tick returns true while there is still something to repaint. The
    // result is the number of such ticks. The cap makes an easing that does not end return 201
    // instead of hanging the test.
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
    strip.mouseDown(at(900, 20));
    // Asserted before hits[0] is read, which would be out of range if no callback came.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], StripPanel::copyToOther);
    EXPECT_EQ(strip.getPressed(), StripPanel::copyToOther);
    EXPECT_FLOAT_EQ(strip.getAnim(StripPanel::copyToOther).pressTarget, 1.0f);
    strip.mouseUp(at(900, 20));
    // Still the one hit from the press. The release changes the target of the press level; the
    // level itself follows in later ticks.
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(strip.getPressed(), -1);
    EXPECT_FLOAT_EQ(strip.getAnim(StripPanel::copyToOther).pressTarget, 0.0f);
}

TEST_F(StandaloneStrip, DisabledHistoryButtonsGiveNoCallbackAndNoAnimation)
{
    // Disabled and settled first, so what follows starts from a strip at rest.
    strip.setState("FACTORY", "INIT", false, false, false, false);
    settle();
    counter->repaints = 0;
    // One point inside UNDO, 176 to 228, and one inside REDO, 234 to 286.
    for (float x : {200.0f, 260.0f})
    {
        strip.mouseMove(at(x, 20));
        strip.mouseDown(at(x, 20));
        strip.mouseUp(at(x, 20));
    }
    EXPECT_TRUE(hits.empty());
    for (int hit : {StripPanel::undo, StripPanel::redo})
    {
        // The targets are checked before settling, so an animation that starts and falls back
        // again would be caught too.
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
    // The pointer has not moved and no mouse event follows: setState itself must drop the hover,
    // its light and the hand cursor when the button under the pointer becomes disabled.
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
    // Far below the strip, which is 40 high.
    strip.mouseDrag(at(500, 300));
    EXPECT_EQ(strip.getHovered(), StripPanel::copyToOther); // a drag moves no hover
    strip.mouseUp(at(500, 300));
    strip.mouseExit(at(500, 300));
    settle();
    EXPECT_EQ(strip.getHovered(), -1);
    // Hovered is already -1 here, yet the light stays: the exit after an outside release clears
    // the hovered item without sending its level back to 0. The press level does fall.
    EXPECT_EQ(strip.getState().levels[19].hover, 1.0f);
    EXPECT_EQ(strip.getState().levels[19].press, 0.0f);

    // Entering again and then leaving to 960, past the button's right edge at 932, is what puts
    // the light out.
    strip.mouseMove(at(900, 20));
    strip.mouseMove(at(960, 20));
    settle();
    EXPECT_EQ(strip.getState().levels[19].hover, 0.0f);
}

TEST_F(StandaloneStrip, HoverFollowsThePointerWithHandCursor)
{
    strip.mouseMove(at(347, 20));
    EXPECT_EQ(strip.getHovered(), StripPanel::previousPreset);
    EXPECT_EQ(strip.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    strip.mouseMove(at(653, 20));
    // Going straight from one arrow to the other must clear the first and light the second within
    // the same move event.
    EXPECT_EQ(strip.getAnim(StripPanel::previousPreset).hoverTarget, 0.0f);
    EXPECT_EQ(strip.getAnim(StripPanel::nextPreset).hoverTarget, 1.0f);
    // The exit point lies below the strip, as it does when the pointer leaves downwards.
    strip.mouseExit(at(653, 50));
    EXPECT_EQ(strip.getHovered(), -1);
    EXPECT_EQ(strip.getAnim(StripPanel::nextPreset).hoverTarget, 0.0f);
    EXPECT_EQ(strip.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

TEST_F(StandaloneStrip, AnimationConvergesExactlyAndThenStopsRepainting)
{
    settle();
    counter->repaints = 0;

    strip.mouseMove(at(500, 20));
    strip.mouseDown(at(500, 20));
    const int pressTicks = settle();
    // More than 5 ticks shows that the levels ease instead of jumping, fewer than 60 that they
    // arrive soon.
    EXPECT_GT(pressTicks, 5);
    EXPECT_LT(pressTicks, 60);
    EXPECT_EQ(strip.getState().levels[16].hover, 1.0f);
    EXPECT_EQ(strip.getState().levels[16].press, 1.0f);

    strip.mouseUp(at(500, 20));
    // No target lies at x 20, so this ends the hover while the pointer is still on the strip.
    strip.mouseMove(at(20, 20));
    settle();
    // The levels land on their targets exactly: no faded residue stays.
    EXPECT_EQ(strip.getState().levels[16].hover, 0.0f);
    EXPECT_EQ(strip.getState().levels[16].press, 0.0f);
    EXPECT_GT(counter->repaints, 0);

    counter->repaints = 0;
    // At rest, tick must both return false and ask for no repaint; either one alone could hide
    // idle work.
    for (int i = 0; i < 120; ++i)
        EXPECT_FALSE(strip.tick());
    EXPECT_EQ(counter->repaints, 0);
}

TEST_F(StandaloneStrip, SameStateSetsNothingDirtyNewStateRepaintsOnce)
{
    settle();
    counter->repaints = 0;
    // The values the fixture already set, so there is nothing new to show.
    strip.setState("FACTORY", "INIT", true, true, false, false);
    EXPECT_FALSE(strip.tick());
    EXPECT_EQ(counter->repaints, 0);

    // An empty folder and name leave the shown text as it was, and cause no repaint.
    strip.setState("", "", true, true, false, false);
    EXPECT_EQ(strip.getState().folder, "FACTORY");
    EXPECT_EQ(strip.getState().name, "INIT");
    EXPECT_FALSE(strip.tick());

    // Folder, name and slot change together, and one tick covers them with a single repaint.
    strip.setState("MIX BUS", "GLUE", true, true, true, false);
    EXPECT_TRUE(strip.tick());
    EXPECT_EQ(strip.getState().name, "GLUE");
    EXPECT_EQ(counter->repaints, 1);
    EXPECT_FALSE(strip.tick());
}

TEST(StripPanelStart, ShowsFactoryPresetBeforeAnyState)
{
    // Nothing is pushed before the checks, so these are the values the constructor sets, the
    // bounds included.
    StripPanel strip;
    EXPECT_EQ(strip.getState().folder, "FACTORY");
    EXPECT_EQ(strip.getState().name, "PRESET");
    EXPECT_EQ(strip.getBounds(), juce::Rectangle<int>(0, 0, 1000, 40));
    EXPECT_FALSE(strip.isOpaque());
    EXPECT_TRUE(strip.tick()); // the first tick paints
    EXPECT_FALSE(strip.tick());
}

// What the strip paints is its recipe, every item of it: the name's clip
// takes nothing from a name that fits, and no item before or after it is
// left out. Each state is reached with the mouse and the editor's pushes.
TEST(StripPanelPaint, PaintsEveryItemOfItsRecipe)
{
    // A way to bring a fresh strip into a state through its real handlers, so the levels painted
    // are the ones the panel eased to itself.
    struct Case
    {
        const char* name;
        std::function<void(StripPanel&)> reach;
    };
    // A move carries no button and a press does, unlike the fixture's events.
    const auto move = [](StripPanel& s, float x) { s.mouseMove(mouseEvent(s, {x, 20})); };
    const auto press = [](StripPanel& s, float x) { s.mouseDown(mouseEvent(s, {x, 20}, buttonDown())); };
    const Case cases[] = {
        {"at rest", [](StripPanel&) {}},
        {"history enabled, UNDO hovered",
         [&](StripPanel& s)
         {
             s.setState("MIX BUS", "GLUE", true, true, false, false);
             move(s, 200);
         }},
        {"slot B pressed", [&](StripPanel& s) { press(s, 860); }},
        {"A>B pressed, B active",
         [&](StripPanel& s)
         {
             s.setState("KEYS", "PRESET", false, true, true, false);
             press(s, 900);
         }},
        {"browser open, menu hovered",
         [&](StripPanel& s)
         {
             s.setState("FACTORY", "INIT", false, false, false, true);
             move(s, 694);
         }},
        {"next arrow hovered", [&](StripPanel& s) { move(s, 653); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StripPanel strip;
        c.reach(strip);
        // Lets the easing finish, for at most 100 ticks, so that a settled picture is compared.
        for (int i = 0; i < 100 && strip.tick(); ++i)
        {
        }
        // Both images start out cleared, so pixels that neither drawing touches are equal.
        juce::Image painted(juce::Image::ARGB, 1000, 40, true), recipe(juce::Image::ARGB, 1000, 40, true);
        {
            // The scope ends the Graphics before the pixels are read.
            juce::Graphics g(painted);
            strip.paint(g);
        }
        {
            DrawList list;
            // The recipe is fed the strip's own state. This test therefore checks the painting
            // against the recipe, while the recipe's values are checked by the tests above.
            buildTopStrip(list, strip.getState());
            juce::Graphics g(recipe);
            darv::ui::renderDrawList(g, list);
        }
        int different = 0, firstX = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 1000; ++x)
                if (painted.getPixelAt(x, y) != recipe.getPixelAt(x, y))
                {
                    // The scan goes row by row, so this is the x of the first differing pixel
                    // found from the top, which need not be the leftmost one.
                    if (different++ == 0)
                        firstX = x;
                }
        EXPECT_EQ(different, 0) << "pixels differ from the recipe's picture, the first at x " << firstX;
    }
}

// The name is clipped short of the caret, so a long name never runs under it.
TEST(StripPanelPaint, LongNameStopsBeforeTheCaret)
{
    const auto render = [](const juce::String& name)
    {
        StripPanel strip;
        strip.setState("FACTORY", name, false, false, false, false);
        // One tick before painting, as when the editor drives the strip.
        strip.tick();
        juce::Image image(juce::Image::ARGB, 1000, 40, true);
        juce::Graphics g(image);
        strip.paint(g);
        return image;
    };
    const auto shortName = render("A");
    // Sixty wide letters are far more than the field, 272 wide, can hold at this size.
    const auto longName = render(juce::String::repeatedString("W", 60));

    int differentBeforeCaret = 0;
    // Rows inside the field, which runs from y 7 to 33.
    for (int y = 8; y < 32; ++y)
    {
        for (int x = 400; x < 600; ++x)
            differentBeforeCaret += shortName.getPixelAt(x, y) != longName.getPixelAt(x, y) ? 1 : 0;
        // The caret spans 612 to 620 and the field ends at 636. From 609 on the two pictures must
        // be identical, so nothing of the long name may show there. Columns 600 to 608 are left
        // unchecked, as the clip ends near them.
        for (int x = 609; x < 636; ++x)
            EXPECT_EQ(shortName.getPixelAt(x, y).getARGB(), longName.getPixelAt(x, y).getARGB()) << x << ", " << y;
    }
    // Without this, a strip that drew no name at all would pass the comparison around the caret.
    EXPECT_GT(differentBeforeCaret, 0) << "the long name should be drawn inside the field";
}

// ---- Through the editor --------------------------------------------------

TEST(StripInEditor, ClicksThroughTheCanvasTransformReachTheHistory)
{
    EditorHarness h;
    ASSERT_NE(h.editor, nullptr);
    auto& strip = *h.editor->strip;
    // Sends its events through the editor's transform, where the fixture above calls the strip
    // directly.
    CanvasMouse mouse{h, strip};

    // Scaled editor pixels land on canvas rectangles.
    EXPECT_EQ(h.local(strip, {861, 20}), juce::Point<float>(861, 20));
    // The middle of slot B, 848 + 13; slot A's is 818 + 13 = 831.
    mouse.click({861, 20}); // slot B
    EXPECT_TRUE(h.processor.editState.isSlotBActive());
    mouse.click({831, 20}); // slot A
    EXPECT_FALSE(h.processor.editState.isSlotBActive());

    auto& depth = h.param("depth");
    // The gesture around the value makes it one finished edit, which the history can then undo.
    depth.beginChangeGesture();
    depth.setValueNotifyingHost(0.8f);
    depth.endChangeGesture();
    ASSERT_TRUE(h.processor.editState.canUndo());
    // Must come before the click: the strip hits UNDO only when its own state says it is enabled,
    // and that state is pushed by the editor.
    h.editor->refreshStrip();
    mouse.click({202, 20}); // UNDO
    // Back at the value the parameter had before the edit to 0.8.
    EXPECT_NEAR(depth.getValue(), 0.31f, 1e-6f);
    EXPECT_TRUE(h.processor.editState.canRedo());
    // The test calls no refresh after the click, so the strip's flags must have been brought up to
    // date by the editor.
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
        // Guards index 3 in the load below.
        ASSERT_GT(other.presetLibrary.entries.size(), 3u);
        other.loadPreset(3);
        other.getStateInformation(chunk);
    }
    // The state reaches the processor without passing through the editor, as when a host opens a
    // project.
    h.processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    const auto shown = h.processor.presetDisplayName();
    // The checks below split the display name at this separator, into folder and name; without it
    // they would compare nothing useful.
    ASSERT_TRUE(shown.contains(" / "));

    // Lets the editor's own timer run. The test does not refresh the strip by hand, so a strip
    // that missed the change would still show the old preset.
    EditorHarness::pump(100);
    const auto& state = h.editor->strip->getState();
    EXPECT_EQ(state.folder, shown.upToFirstOccurrenceOf(" / ", false, false).toStdString());
    EXPECT_EQ(state.name, shown.fromFirstOccurrenceOf(" / ", false, false).toStdString());
}

// What the strip shows changes only when the editor's tick eases its levels
// and repaints it: a preset the host loads, an edit that enables UNDO and the
// pointer's hover all reach the screen through the tick.
TEST(StripInEditor, TheEditorsTickKeepsThePictureCurrent)
{
    EditorHarness h;
    ASSERT_NE(h.editor, nullptr);
    auto& strip = *h.editor->strip;
    auto& counter = RepaintCounter::attach(strip);
    // Calls the timer's callback directly, so the number of ticks is exact and does not depend on
    // how fast the machine runs.
    const auto tick = [&](int n)
    {
        for (int i = 0; i < n; ++i)
            h.editor->timerCallback();
    };
    // Builds a new list from the strip's state at the moment of the call, so earlier results do
    // not follow later changes.
    const auto shown = [&]
    {
        DrawList list;
        buildTopStrip(list, strip.getState());
        return list;
    };
    // Uses up the first paint, which a new strip asks for in any case.
    tick(5);
    counter.repaints = 0;
    ASSERT_FALSE(strip.getState().canUndo);

    auto& depth = h.param("depth");
    depth.beginChangeGesture();
    depth.setValueNotifyingHost(0.8f);
    depth.endChangeGesture();
    // Exactly one repaint is expected, so the edit must neither wait for a second tick nor be
    // painted twice.
    tick(1);
    EXPECT_EQ(counter.repaints, 1) << "UNDO, enabled by an edit, shows at the next tick";
    expectNamedItems(shown(), {raised("UNDO dugme", 176, 8, 52, 24, {}), historyCaption("UNDO", 202, 0x8C8A85)});

    ASSERT_GT(h.processor.presetLibrary.entries.size(), 3u);
    // Loaded through the processor, not with the strip's arrows, so the strip has to learn of it
    // from the tick.
    h.processor.loadPreset(3);
    const auto name = h.processor.presetDisplayName().fromFirstOccurrenceOf(" / ", false, false).toStdString();
    counter.repaints = 0;
    tick(1);
    EXPECT_EQ(counter.repaints, 1) << "a preset loaded elsewhere shows at the next tick";
    // The temporary list lives to the end of this statement, so the pointer findItem returns into
    // it is still good when the text is read.
    EXPECT_EQ(findItem(shown(), "preset adi")->text, name);

    CanvasMouse mouse{h, strip};
    mouse.move({202, 20});
    // Set to zero after the move, so the count below covers the ticks alone.
    counter.repaints = 0;
    // Sixty ticks are enough for the hover to arrive at exactly 1, which the comparison after it
    // requires.
    tick(60);
    EXPECT_GT(counter.repaints, 5) << "the hover eases in over several ticks";
    EXPECT_EQ(strip.getState().levels[12].hover, 1.0f);
    expectNamedItems(shown(), {raised("UNDO dugme", 176, 8, 52, 24, hovered), historyCaption("UNDO", 202, 0xEDE9E1)});
    counter.repaints = 0;
    tick(30);
    EXPECT_EQ(counter.repaints, 0) << "and then rests";
}

// The panels at rest ask for no repaint, and a change on the rail asks for
// the rail alone. What is checked are the requests the components make of the
// window: the X server's expose of the newly mapped window paints every panel
// too, and JUCE handles that expose whenever the next event arrives on its
// connection (its check for finished shared-memory paints can pull the expose
// into Xlib's queue), which on a loaded machine may fall in the measured spell.
TEST(PanelsAtRestOnScreen, TheTickRepaintsNothing)
{
    // The horizon in software: an OpenGL context repaints the whole canvas
    // when it comes up, at a moment a loaded machine makes unpredictable, and
    // that paint is not the panels' doing.
    auto& factory = darv::ui::UfukView::defaultRendererFactory();
    const auto savedFactory = factory;
    factory = nullptr;
    // Puts the shared factory back on every way out, including the early return of a failed
    // ASSERT. It is declared before the harness and so destroyed after it: the editor is gone
    // before the setting changes again. The factory is held by reference and the saved one by
    // value.
    struct Restore
    {
        darv::ui::UfukView::RendererFactory& factory;
        darv::ui::UfukView::RendererFactory saved;
        ~Restore() { factory = saved; }
    } restore{factory, savedFactory};

    // Created after the factory is cleared, so that the view starts with the software renderer;
    // the assertion on isSoftware below confirms it.
    EditorHarness h;
    ASSERT_NE(h.editor, nullptr);
    h.editor->quickstart->setVisible(false);
    // On the desktop, so that JUCE really paints what is asked for. Without a
    // window manager JUCE asks for atoms that do not exist; ignore those errors
    // as hosts do.
    kesta::x::installHostErrorHandler();
    h.editor->setTopLeftPosition(800, 480);
    h.editor->addToDesktop(0);
    h.editor->setVisible(true);
    // Records the areas the window is asked to repaint, while the two counters record what single
    // panels ask for and paint. A request from some other panel shows up only here.
    auto& window = WindowRequests::attach(*h.editor);
    auto& stripCounter = RepaintCounter::attach(*h.editor->strip);
    auto& railCounter = RepaintCounter::attach(*h.editor->rail);
    // Clears counters and areas together, so they describe the same spell.
    const auto reset = [&]
    {
        stripCounter.repaints = stripCounter.paints = 0;
        railCounter.repaints = railCounter.paints = 0;
        window.areas.clear();
    };
    // Waits up to five seconds and then returns whether or not the condition holds, so the checks
    // after a call must test the result themselves.
    const auto pumpUntil = [](const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 5000u;
        while (!condition() && juce::Time::getMillisecondCounter() < end)
            EditorHarness::pump(20);
    };
    // In window pixels (scale 1.5): the horizon animates on its own, the rail
    // is the one panel a rail value may repaint.
    const juce::Rectangle<int> horizon(18, 72, 1050, 750), rail(1086, 72, 396, 750);
    // An area counts as allowed if it lies wholly inside one of the rectangles. One that covers
    // part of the horizon and part of the rail is inside neither and is reported.
    const auto requestsOutside = [&](std::initializer_list<juce::Rectangle<int>> allowed)
    {
        std::vector<juce::Rectangle<int>> outside;
        for (const auto& a : window.areas)
        {
            bool inside = false;
            for (const auto& r : allowed)
                inside = inside || r.contains(a);
            if (!inside)
                outside.push_back(a);
        }
        return outside;
    };
    // Gives an empty string when there are no areas, so comparing it with "" prints the offending
    // rectangles on failure.
    const auto listed = [](const std::vector<juce::Rectangle<int>>& areas)
    {
        juce::String s;
        for (const auto& a : areas)
            s << " (" << a.toString() << ")";
        return s.toStdString();
    };

    // The first paints come when the X server has mapped the window, which
    // on a loaded machine takes a while; the first ticks paint the panels.
    pumpUntil([&] { return stripCounter.paints > 0 && railCounter.paints > 0; });
    // Checks the setup: with another renderer, whole-canvas paints could fall into the measured
    // spell.
    ASSERT_TRUE(h.editor->ufukView->renderer != nullptr && h.editor->ufukView->renderer->isSoftware());
    ASSERT_GT(stripCounter.paints, 0) << "the strip was never painted";
    ASSERT_GT(railCounter.paints, 0) << "the rail was never painted";
    // Requests come only from ticks: wait until a spell of ticks passes
    // without any from the panels.
    for (int before = -1; before != stripCounter.repaints + railCounter.repaints;)
    {
        // The starting value of -1 forces a first round. A round in which the sum stays the same
        // ends the loop; if repaints go on past 200 the loop gives up, and the checks below report
        // them.
        before = stripCounter.repaints + railCounter.repaints;
        EditorHarness::pump(300);
        if (before > 200)
            break;
    }
    // Whatever was asked for during start-up must not count towards the resting spell.
    reset();
    EditorHarness::pump(500); // about 30 ticks with nothing moving
    EXPECT_EQ(stripCounter.repaints, 0);
    EXPECT_EQ(railCounter.repaints, 0);
    EXPECT_EQ(listed(requestsOutside({horizon})), "");

    // A value changed by the host shows at the next tick, then rest again.
    h.param("mix").setValueNotifyingHost(0.5f);
    // Waits for a real paint and not just a request, then a little longer so that late requests
    // fall before the checks.
    pumpUntil([&] { return railCounter.paints >= 1; });
    EditorHarness::pump(100);
    // At least one, since the number of ticks and paints in the wait depends on the machine. What
    // must be exact is that the strip stays at 0.
    EXPECT_GE(railCounter.repaints, 1);
    EXPECT_GE(railCounter.paints, 1);
    EXPECT_EQ(stripCounter.repaints, 0);
    EXPECT_EQ(listed(requestsOutside({horizon, rail})), "") << "only the rail asks to be painted";
    // A new spell: the rail must come to rest again after showing the value.
    reset();
    EditorHarness::pump(300);
    EXPECT_EQ(railCounter.repaints, 0);
    EXPECT_EQ(stripCounter.repaints, 0);
    EXPECT_EQ(listed(requestsOutside({horizon})), "");
    // Takes the window off the screen while the editor still exists, before the harness is
    // destroyed.
    h.editor->removeFromDesktop();
}
} // namespace
