// The widget recipes as data: item order, names, geometry and colours per
// state, and the effects (gradients, shadows) that carry hover and press.

#include "ui/WidgetRecipes.h"
#include "ui/RecipeExpect.h"

#include <gtest/gtest.h>

namespace
{
using namespace kesta::test;
using darv::ui::buildActionButton;
using darv::ui::buildFader;
using darv::ui::buildSectionLabel;
using darv::ui::buildSegmented;
using darv::ui::buildToggle;
using darv::ui::HoverPress;
using darv::ui::RailSlot;

// Wildcard for an expected colour. A row uses it where the item has no such colour to pin down, as
// with the fill of a text, or where the value is left open on purpose. The gradient check below
// has to test for it by hand before comparing.
constexpr auto any = anyColour;

// ---- Toggle --------------------------------------------------------------

struct ToggleCase
{
    // Becomes the last part of the gtest name through the lambda at the end of the table, so it
    // must be unique there and made of letters, digits or underscores.
    const char* label;
    // Passed to buildToggle as it stands. The table covers "on", "off" and "disabled", and shows
    // that an empty string draws like "off".
    const char* state;
    // Changes the expected colours in the "on" rows alone. OffAccentIsPlainOff repeats the
    // expectations of OffAtRest, and the disabled row sets it and still expects grey.
    bool accent;
    // Hover first, then press, from 0 to 1: {1, 0} is fully hovered, {0, 0.5f} is half pressed.
    HoverPress levels;
    // `none` is an expectation in itself: the item must carry no such colour. An "on" body is a
    // flat fill without outline, an "off" body has an outline and a gradient instead of a fill.
    // Press also lights the "off" lamp outline: at half press it lies midway between 0x8C8A85 and
    // 0xEDE9E1, so the last channel is (133 + 225) / 2 = 179, or 0xB3.
    std::uint32_t bodyFill, bodyStroke, lampFill, lampStroke, caption;
    bool gradient;
    // The two stops are compared together or not at all: `any` in the top one skips both, so a row
    // cannot leave just the bottom one open.
    std::uint32_t gradientTop, gradientBottom;
    bool dropShadow;
    // Falls twice as fast as press rises: 0.5 at rest, 0.5 * (1 - 2 * 0.25) = 0.25 at a quarter
    // press, and nothing left at half press, where the row expects the flag itself to be false.
    float dropAlpha;
    bool softShadow;
    // On an "off" toggle it is half the press level: 0.125 at a quarter press, 0.25 at half. Both
    // shadows are therefore present together at a quarter press. An "on" toggle keeps 0.35 at
    // rest, hovered and pressed.
    float softAlpha;
};

// Needs no set-up of its own; it ties the row type to TEST_P, and gtest makes a fresh instance for
// each row.
class ToggleRecipe : public ::testing::TestWithParam<ToggleCase>
{
};

TEST_P(ToggleRecipe, DrawsBodyLampAndCaptionForItsState)
{
    const auto& c = GetParam();
    DrawList list;
    buildToggle(list, "DELTA", 742.0f, 500.0f, 110.0f, 40.0f, "DELTA", c.state, c.accent, c.levels);
    // The places follow from the body at 742, 500 with size 110 by 40. The lamp is inset by 12
    // (742 + 12 = 754) and centred in height: 500 + (40 - 8) / 2 = 516. The caption starts 10 past
    // the lamp: 754 + 8 + 10 = 772. Text items are listed with zero width and height, since they
    // are placed by a point.
    expectItems(list, {
                          {"DELTA govde", box, 742, 500, 110, 40, c.bodyFill, c.bodyStroke, any, 1},
                          {"DELTA lamba", box, 754, 516, 8, 8, c.lampFill, c.lampStroke, any, 1},
                          {"DELTA yazi", text, 772, 512.1f, 0, 0, any, any, c.caption, 1, "DELTA"},
                      });
    const auto& body = list.items[0];
    EXPECT_EQ(body.gradient, c.gradient);
    // The flag was compared just above, so a row with open stops still proves that a gradient is
    // there.
    if (c.gradient && c.gradientTop != any)
    {
        EXPECT_EQ(body.gradientTop, c.gradientTop) << std::hex << body.gradientTop;
        EXPECT_EQ(body.gradientBottom, c.gradientBottom) << std::hex << body.gradientBottom;
    }
    EXPECT_EQ(body.shadow, c.dropShadow);
    // Offset, radius and alpha are read when the flag is set. The zeros in rows without a shadow
    // are fillers, not expected values.
    if (c.dropShadow)
    {
        EXPECT_FLOAT_EQ(body.shadowDy, 2.0f);
        EXPECT_FLOAT_EQ(body.shadowRadius, 6.0f);
        EXPECT_FLOAT_EQ(body.shadowAlpha, c.dropAlpha);
    }
    EXPECT_EQ(body.softShadow, c.softShadow);
    if (c.softShadow)
    {
        EXPECT_FLOAT_EQ(body.softShadowDy, 2.0f);
        EXPECT_FLOAT_EQ(body.softShadowBlur, 4.0f);
        EXPECT_FLOAT_EQ(body.softShadowAlpha, c.softAlpha);
    }
    const auto& caption = list.items[2];
    EXPECT_FLOAT_EQ(caption.fontSize, 12.0f);
    EXPECT_FLOAT_EQ(caption.tracking, 18.0f);
    EXPECT_EQ(caption.align, 'L');
}

// The pressed "on" bodies are the resting ones with each channel times 0.87, rounded: 0xED is 237,
// 237 * 0.87 = 206.19, and 206 is 0xCE. The disabled row passes accent, full hover and full press
// to show that none of them gets through. OffPressedHalfway takes its stops from mixRgbHoverPress,
// so it checks which colours and levels the recipe feeds to the mix, not the mixing itself.
INSTANTIATE_TEST_SUITE_P(
    States, ToggleRecipe,
    ::testing::Values(ToggleCase{"OnAtRest",
                                 "on",
                                 false,
                                 {0, 0},
                                 0xEDE9E1,
                                 none,
                                 0x16171A,
                                 none,
                                 0x16171A,
                                 false,
                                 0,
                                 0,
                                 false,
                                 0,
                                 true,
                                 0.35f},
                      ToggleCase{"OnAccentAtRest",
                                 "on",
                                 true,
                                 {0, 0},
                                 0xFFBE26,
                                 none,
                                 0x16171A,
                                 none,
                                 0x16171A,
                                 false,
                                 0,
                                 0,
                                 false,
                                 0,
                                 true,
                                 0.35f},
                      ToggleCase{"OnHovered",
                                 "on",
                                 false,
                                 {1, 0},
                                 0xF5F3EE,
                                 none,
                                 0x16171A,
                                 none,
                                 0x16171A,
                                 false,
                                 0,
                                 0,
                                 false,
                                 0,
                                 true,
                                 0.35f},
                      ToggleCase{"OnAccentHovered",
                                 "on",
                                 true,
                                 {1, 0},
                                 0xFFC233,
                                 none,
                                 0x16171A,
                                 none,
                                 0x16171A,
                                 false,
                                 0,
                                 0,
                                 false,
                                 0,
                                 true,
                                 0.35f},
                      ToggleCase{"OnPressed",
                                 "on",
                                 false,
                                 {0, 1},
                                 0xCECBC4,
                                 none,
                                 0x16171A,
                                 none,
                                 0x16171A,
                                 false,
                                 0,
                                 0,
                                 false,
                                 0,
                                 true,
                                 0.35f},
                      ToggleCase{"OnAccentPressed",
                                 "on",
                                 true,
                                 {0, 1},
                                 0xDEA521,
                                 none,
                                 0x16171A,
                                 none,
                                 0x16171A,
                                 false,
                                 0,
                                 0,
                                 false,
                                 0,
                                 true,
                                 0.35f},
                      ToggleCase{"Disabled",
                                 "disabled",
                                 true,
                                 {1, 1},
                                 0x1C1D21,
                                 0x2E2F35,
                                 none,
                                 0x6A6965,
                                 0x6A6965,
                                 false,
                                 0,
                                 0,
                                 false,
                                 0,
                                 false,
                                 0},
                      ToggleCase{"OffAtRest",
                                 "off",
                                 false,
                                 {0, 0},
                                 none,
                                 0x2E2F35,
                                 none,
                                 0x8C8A85,
                                 0xEDE9E1,
                                 true,
                                 0x2C2D32,
                                 0x1F2024,
                                 true,
                                 0.5f,
                                 false,
                                 0},
                      ToggleCase{"OffAccentIsPlainOff",
                                 "off",
                                 true,
                                 {0, 0},
                                 none,
                                 0x2E2F35,
                                 none,
                                 0x8C8A85,
                                 0xEDE9E1,
                                 true,
                                 0x2C2D32,
                                 0x1F2024,
                                 true,
                                 0.5f,
                                 false,
                                 0},
                      ToggleCase{"EmptyStateIsOff",
                                 "",
                                 false,
                                 {1, 0},
                                 none,
                                 0x2E2F35,
                                 none,
                                 0xEDE9E1,
                                 0xEDE9E1,
                                 true,
                                 0x393A41,
                                 0x2C2D33,
                                 true,
                                 0.5f,
                                 false,
                                 0},
                      ToggleCase{
                          "OffPressedHalfway",
                          "off",
                          false,
                          {0, 0.5f},
                          none,
                          0x2E2F35,
                          none,
                          0xBCBAB3,
                          0xEDE9E1,
                          true,
                          darv::ui::mixRgbHoverPress(0x2C2D32, 0x393A41, darv::ui::darkenRgb(0x2C2D32), {0, 0.5f}),
                          darv::ui::mixRgbHoverPress(0x1F2024, 0x2C2D33, darv::ui::darkenRgb(0x1F2024), {0, 0.5f}),
                          false,
                          0,
                          true,
                          0.25f},
                      ToggleCase{"OffPressedAQuarter",
                                 "off",
                                 false,
                                 {0, 0.25f},
                                 none,
                                 0x2E2F35,
                                 none,
                                 any,
                                 0xEDE9E1,
                                 true,
                                 any,
                                 any,
                                 true,
                                 0.25f,
                                 true,
                                 0.125f}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Section label -------------------------------------------------------

TEST(SectionLabelRecipe, LeftAlignedSplitsTheSlashesIntoADimItem)
{
    DrawList list;
    buildSectionLabel(list, "DEPTH etiket", 742.0f, 64.0f, "DEPTH", 0xFFBE26, 10.0f, 'L');
    // With 'L' the label becomes two items: the slashes at the given x in the dim 0x6A6965, then
    // the caption 19.68 further right in the colour passed in. The slashes take the label's name
    // plus " //", so the caption keeps the plain name for lookups.
    expectItems(list, {
                          {"DEPTH etiket //", text, 742, 64, 0, 0, any, any, 0x6A6965, 1, "//"},
                          {"DEPTH etiket", text, 761.68f, 64, 0, 0, any, any, 0xFFBE26, 1, "DEPTH"},
                      });
    // Both halves must agree in tracking, size and alignment, or they would no longer read as one
    // line of text.
    for (const auto& item : list.items)
    {
        EXPECT_FLOAT_EQ(item.tracking, 14.0f);
        EXPECT_FLOAT_EQ(item.fontSize, 10.0f);
        EXPECT_EQ(item.align, 'L');
    }
}

TEST(SectionLabelRecipe, OtherAlignmentsDrawOneItemInTheGivenColour)
{
    // 'x' names no alignment. It shows that the split hangs on 'L' alone and that another letter
    // takes the single-item path and is stored unchanged.
    for (char align : {'C', 'R', 'x'})
    {
        // Puts the letter into a failure message, since the three passes share the same
        // assertions.
        SCOPED_TRACE(std::string(1, align));
        DrawList list;
        buildSectionLabel(list, "baslik", 500.0f, 20.0f, "PRESETS", 0xEDE9E1, 9.0f, align);
        // Slashes, space and caption form one string here, so x stays the anchor that was given,
        // 500, and the whole text takes the caller's colour with no dim part.
        expectItems(list, {{"baslik", text, 500, 20, 0, 0, any, any, 0xEDE9E1, 1, "// PRESETS"}});
        EXPECT_EQ(list.items[0].align, align);
    }
}

// ---- Action button -------------------------------------------------------

TEST(ActionButtonRecipe, DisabledIgnoresLevelsAndAccent)
{
    DrawList list;
    // The two bools before the font size are accent and then disabled. True switches the button
    // off, the opposite sense of the enabled flag that buildSegmented and buildFader take.
    buildActionButton(list, "kaydet", 100.0f, 200.0f, 80.0f, 26.0f, "SAVE", 0xEDE9E1, {1.0f, 1.0f}, true, true, 10.0f);
    // Two items instead of three: a disabled button has no edge light. The caller's 0xEDE9E1 is
    // replaced by grey, and the caption's x is the middle of the button, 100 + 80 / 2 = 140.
    expectItems(list, {
                          {"kaydet govde", box, 100, 200, 80, 26, 0x1C1D21, 0x2E2F35, any, 1},
                          {"kaydet yazi", text, 140, 206.5f, 0, 0, any, any, 0x6A6965, 1, "SAVE"},
                      });
    EXPECT_FALSE(list.items[0].gradient);
    EXPECT_FALSE(list.items[0].shadow);
    EXPECT_FALSE(list.items[0].softShadow);
}

TEST(ActionButtonRecipe, EnabledAtRestHasEdgeLightAndDropShadow)
{
    DrawList list;
    buildActionButton(list, "kaydet", 100.0f, 200.0f, 80.0f, 26.0f, "SAVE", 0x8C8A85, {0.0f, 0.0f}, false, false,
                      10.0f);
    // The edge light lies just inside the outline: 1 in from the left and top, 80 - 2 = 78 wide
    // and one unit high. The body's 0x000000 is a real black outline, unlike `none`, and its fill
    // is `none` because the gradient paints the inside.
    expectItems(list, {
                          {"kaydet govde", box, 100, 200, 80, 26, none, 0x000000, any, 1},
                          {"kaydet kenar isik", box, 101, 201, 78, 1, 0xFFFFFF, none, any, 0.05f},
                          {"kaydet yazi", text, 140, 206.5f, 0, 0, any, any, 0x8C8A85, 1, "SAVE"},
                      });
    const auto& body = list.items[0];
    EXPECT_TRUE(body.gradient);
    EXPECT_EQ(body.gradientTop, 0x2A2B30u);
    EXPECT_EQ(body.gradientBottom, 0x1F2024u);
    EXPECT_TRUE(body.shadow);
    EXPECT_FLOAT_EQ(body.shadowAlpha, 0.5f);
    // The toggle's drop shadow has radius 6 and this one 4, so the two recipes cannot share one
    // shadow setting, though both start from alpha 0.5.
    EXPECT_FLOAT_EQ(body.shadowRadius, 4.0f);
    EXPECT_FALSE(body.softShadow);
    EXPECT_EQ(list.items[2].align, 'C');
    EXPECT_FLOAT_EQ(list.items[2].fontSize, 10.0f);
}

TEST(ActionButtonRecipe, AccentPressedKeepsAmberOutlineAndSinks)
{
    DrawList list;
    buildActionButton(list, "tamam", 100.0f, 200.0f, 80.0f, 26.0f, "OK", 0x8C8A85, {0.0f, 1.0f}, true, false, 11.0f);
    // At full press the caption has gone from the 0x8C8A85 passed in to 0xEDE9E1, and the edge
    // light is gone. The caption's y is 206.5 for font size 11 just as for 10 above, so it does
    // not follow the size.
    expectItems(list, {
                          {"tamam govde", box, 100, 200, 80, 26, none, 0xFFBE26, any, 1},
                          {"tamam yazi", text, 140, 206.5f, 0, 0, any, any, 0xEDE9E1, 1, "OK"},
                      });
    // The pressed look swaps the shadows: the drop shadow is gone and the soft one has reached
    // 0.6.
    EXPECT_FALSE(list.items[0].shadow);
    EXPECT_TRUE(list.items[0].softShadow);
    EXPECT_FLOAT_EQ(list.items[0].softShadowAlpha, 0.6f);
}

TEST(ActionButtonRecipe, EdgeLightFadesWithPressAndGoesAtHalf)
{
    // Edge light and drop shadow fade by the same factor, 1 - 2 * press. At 0.25 the light is 0.05
    // * 0.5 = 0.025 and the shadow 0.5 * 0.5 = 0.25; at 0.5 both reach zero.
    for (float press : {0.25f, 0.5f})
    {
        SCOPED_TRACE(press);
        DrawList list;
        buildActionButton(list, "b", 0.0f, 0.0f, 50.0f, 20.0f, "B", 0x8C8A85, {0.0f, press}, false, false, 10.0f);
        // Looked up by name, because the item exists in one pass and not in the other, which moves
        // the indices behind it.
        const auto* light = findItem(list, "b kenar isik");
        if (press < 0.5f)
        {
            // A fatal check, as the next line dereferences the pointer.
            ASSERT_NE(light, nullptr);
            EXPECT_FLOAT_EQ(light->opacity, 0.025f);
            EXPECT_TRUE(list.items[0].shadow);
            EXPECT_FLOAT_EQ(list.items[0].shadowAlpha, 0.25f);
        }
        else
        {
            // At zero strength the item is left out of the list, not added with opacity 0.
            EXPECT_EQ(light, nullptr);
            EXPECT_FALSE(list.items[0].shadow);
        }
    }
}

// ---- Segmented selector --------------------------------------------------

struct SegmentedCase
{
    const char* label;
    // An option's text also names its caption item ("MODE SOFT"), while cells and separators are
    // named by index.
    std::vector<std::string> options;
    // Zero-based. An index past the end, such as 5 with two options, is accepted and selects
    // nothing.
    int selected;
    bool enabled;
    // Hover level, press level and the cell they apply to. Cell -1 means that no cell is lit.
    RailSlot slot;
    // The expected items in drawing order. What comes later is painted over what came before, so
    // the order is part of the look.
    std::vector<ExpectedItem> items;
};

class SegmentedRecipe : public ::testing::TestWithParam<SegmentedCase>
{
};

TEST_P(SegmentedRecipe, DrawsFrameCellsSeparatorsAndCaptions)
{
    const auto& c = GetParam();
    DrawList list;
    // Two options split the width of 164 into slots of 82. A cell is its slot less 1 on either
    // side: 806 + 1 = 807, 82 - 2 = 80 wide, and 888 + 1 = 889 for the second. The separator
    // stands on the slot edge at 888, and the captions are centred at 806 + 41 = 847 and 888 + 41
    // = 929.
    buildSegmented(list, "MODE", 806.0f, 408.0f, 164.0f, c.options, c.selected, 22.0f, c.enabled, c.slot);
    expectItems(list, c.items);
}

// Opens the list in all the rows, as the frame does not change with selection, hover or the
// enabled flag.
const ExpectedItem frame{"MODE kutu", box, 806, 408, 164, 22, 0x141517, 0x2E2F35, any, 1};
// Numbered after the cell to its right, so there is no separator 0. It is 5 short of the frame at
// top and bottom: 408 + 5 = 413, 22 - 10 = 12 high.
const ExpectedItem separator1{"MODE ayrac 1", box, 888, 413, 1, 12, 0x2E2F35, none, any, 1};

// Within a cell the plate comes first, then the separator on its left edge, then the caption.
// Disabling takes the captions one step down, the selected one from 0xEDE9E1 to 0x8C8A85 and a
// hovered one from 0x8C8A85 to 0x6A6965, but the hover plate is still drawn.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentedRecipe,
    ::testing::Values(SegmentedCase{"NoOptionsDrawsOnlyTheFrame", {}, 0, true, {}, {frame}},
                      SegmentedCase{"FirstSelectedAtRest",
                                    {"SOFT", "HARD"},
                                    0,
                                    true,
                                    {0, 0, -1},
                                    {frame,
                                     {"MODE secili", box, 807, 409, 80, 20, none, none, any, 1},
                                     {"MODE secili ust", box, 807, 409, 80, 1, 0xEDE9E1, none, any, 0.55f},
                                     {"MODE SOFT", text, 847, 412.4f, 0, 0, any, any, 0xEDE9E1, 1, "SOFT"},
                                     separator1,
                                     {"MODE HARD", text, 929, 412.4f, 0, 0, any, any, 0x6A6965, 1, "HARD"}}},
                      SegmentedCase{"HoveredOtherCellLights",
                                    {"SOFT", "HARD"},
                                    0,
                                    true,
                                    {1, 0, 1},
                                    {frame,
                                     {"MODE secili", box, 807, 409, 80, 20, none, none, any, 1},
                                     {"MODE secili ust", box, 807, 409, 80, 1, 0xEDE9E1, none, any, 0.55f},
                                     {"MODE SOFT", text, 847, 412.4f, 0, 0, any, any, 0xEDE9E1, 1, "SOFT"},
                                     {"MODE hucre 1", box, 889, 409, 80, 20, 0x212226, none, any, 1},
                                     separator1,
                                     {"MODE HARD", text, 929, 412.4f, 0, 0, any, any, 0x8C8A85, 1, "HARD"}}},
                      SegmentedCase{"SelectionOutOfRangeSelectsNothing",
                                    {"SOFT", "HARD"},
                                    5,
                                    true,
                                    {0, 0, -1},
                                    {frame,
                                     {"MODE SOFT", text, 847, 412.4f, 0, 0, any, any, 0x6A6965, 1, "SOFT"},
                                     separator1,
                                     {"MODE HARD", text, 929, 412.4f, 0, 0, any, any, 0x6A6965, 1, "HARD"}}},
                      SegmentedCase{"DisabledGreysCaptionsAndTopLine",
                                    {"SOFT", "HARD"},
                                    1,
                                    false,
                                    {1, 0, 0},
                                    {frame,
                                     {"MODE hucre 0", box, 807, 409, 80, 20, 0x212226, none, any, 1},
                                     {"MODE SOFT", text, 847, 412.4f, 0, 0, any, any, 0x6A6965, 1, "SOFT"},
                                     {"MODE secili", box, 889, 409, 80, 20, none, none, any, 1},
                                     {"MODE secili ust", box, 889, 409, 80, 1, 0x8C8A85, none, any, 0.55f},
                                     separator1,
                                     {"MODE HARD", text, 929, 412.4f, 0, 0, any, any, 0x8C8A85, 1, "HARD"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// A plain TEST may share this suite name because gtest registers the table above as
// Cases/SegmentedRecipe. A filter needs a leading asterisk to catch both.
TEST(SegmentedRecipe, PressedCellSinksWithASoftShadow)
{
    DrawList list;
    // Hover and press are both 1 on cell 2. With three options in 90 units a slot is 30 wide, so
    // that cell starts at 2 * 30 + 1 = 61.
    buildSegmented(list, "Q", 0.0f, 0.0f, 90.0f, {"A", "B", "C"}, 0, 22.0f, true, RailSlot{1.0f, 1.0f, 2});
    const auto* cell = findItem(list, "Q hucre 2");
    ASSERT_NE(cell, nullptr);
    // Press darkens the hover fill rather than bringing in a colour of its own.
    EXPECT_EQ(cell->fill, darv::ui::darkenRgb(0x212226));
    EXPECT_TRUE(cell->softShadow);
    EXPECT_FLOAT_EQ(cell->softShadowAlpha, 0.6f);
    EXPECT_FLOAT_EQ(cell->x, 61.0f);
    EXPECT_NE(findItem(list, "Q ayrac 2"), nullptr);
    // The slot lights one cell, so an unselected neighbour gets no plate at all.
    EXPECT_EQ(findItem(list, "Q hucre 1"), nullptr);
}

// ---- Fader ---------------------------------------------------------------

TEST(FaderRecipe, BigFaderWithTwentyOneTicks)
{
    DrawList list;
    // 160 is the centre line and not a top edge: a track 3 high starts at 160 - 1.5 = 158.5. The
    // bools are big and then enabled, followed by the tick count. A cap height of 0 asks for the
    // default, here 22.
    buildFader(list, "DEPTH", 742.0f, 160.0f, 228.0f, 0.5, true, true, 21, 0.0f, {0.0f, 0.0f});
    // Track and fill, then the ticks, then the cap. This must be fatal, because the lines below
    // index the list by that layout.
    ASSERT_EQ(list.items.size(), 2u + 21u + 1u);
    expectItem(list.items[0], {"DEPTH iz", box, 742, 158.5f, 228, 3, 0x0D0E10, none, any, 1});
    expectItem(list.items[1], {"DEPTH dolgu", box, 742, 158.5f, 114, 3, 0xFFBE26, none, any, 1});
    for (int i = 0; i < 21; ++i)
    {
        SCOPED_TRACE(i);
        const auto& tick = list.items[static_cast<size_t>(2 + i)];
        EXPECT_EQ(tick.name, "DEPTH tik " + std::to_string(i));
        // 21 ticks leave 20 gaps, so the spacing is 228 / 20 = 11.4. The 0.5 taken off centres the
        // one-unit tick on its position.
        EXPECT_NEAR(tick.x, 742.0f + 11.4f * static_cast<float>(i) - 0.5f, 0.006f);
        EXPECT_FLOAT_EQ(tick.y, 168.0f);
        EXPECT_FLOAT_EQ(tick.w, 1.0f);
        // Every fifth tick is the tall one, counted from zero: 0, 5, 10, 15 and 20.
        EXPECT_FLOAT_EQ(tick.h, i % 5 == 0 ? 4.0f : 2.0f);
        EXPECT_EQ(tick.fill, 0x6A6965u);
    }
    // The cap comes last so that it covers the track and fill. It is centred on the value: 742 +
    // 114 - 1.5 = 854.5 across and 160 - 11 = 149 down.
    expectItem(list.items.back(), {"DEPTH kapak", box, 854.5f, 149, 3, 22, 0xEDE9E1, none, any, 1});
    EXPECT_TRUE(list.items.back().shadow);
    EXPECT_FLOAT_EQ(list.items.back().shadowRadius, 3.0f);
    EXPECT_FLOAT_EQ(list.items.back().shadowAlpha, 0.6f);
}

struct FaderCase
{
    const char* label;
    double value;
    // Size sets the track thickness (3 or 2), the cap width (3 or 2) and, in the enabled rows,
    // whether the fill is amber or grey. Disabled greys both fill and cap.
    bool big, enabled;
    // Spacing is the width divided by ticks - 1, which has no value for a single tick; 0 and 1
    // both draw none.
    int ticks;
    // 0 picks the default for the size: 22 for a big fader, 14 for a small one. Other values are
    // used as given.
    float capHeight;
    HoverPress levels;
    std::vector<ExpectedItem> items;
};

class FaderRecipe : public ::testing::TestWithParam<FaderCase>
{
};

TEST_P(FaderRecipe, DrawsTrackFillHalosAndCap)
{
    const auto& c = GetParam();
    DrawList list;
    buildFader(list, "MIX", 742.0f, 338.0f, 106.0f, c.value, c.big, c.enabled, c.ticks, c.capHeight, c.levels);
    expectItems(list, c.items);
}

// A halo is the cap grown on all sides, by 3 when hovered and by 4 when pressed. At value 1 the
// cap is at 742 + 106 - 1 = 847, so the light halo starts at 844 and is 2 + 6 = 8 wide. Pressed at
// 0.5 the cap is at 794 and the amber halo at 790, 10 wide. Press replaces the light halo even
// with hover at 1. At value 0 the fill stays in the list with zero width.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaderRecipe,
    ::testing::Values(FaderCase{"ValueZeroCapOnTheLeftEnd",
                                0.0,
                                false,
                                true,
                                0,
                                12.0f,
                                {0, 0},
                                {{"MIX iz", box, 742, 337, 106, 2, 0x0D0E10, none, any, 1},
                                 {"MIX dolgu", box, 742, 337, 0, 2, 0x8C8A85, none, any, 1},
                                 {"MIX kapak", box, 741, 332, 2, 12, 0xEDE9E1, none, any, 1}}},
                      FaderCase{"ValueOneHoveredShowsTheLightHalo",
                                1.0,
                                false,
                                true,
                                0,
                                0.0f,
                                {1, 0},
                                {{"MIX iz", box, 742, 337, 106, 2, 0x1A1B1F, none, any, 1},
                                 {"MIX dolgu", box, 742, 337, 106, 2, 0x8C8A85, none, any, 1},
                                 {"MIX kapak hale", box, 844, 328, 8, 20, 0xEDE9E1, none, any, 0.14f},
                                 {"MIX kapak", box, 847, 331, 2, 14, 0xEDE9E1, none, any, 1}}},
                      FaderCase{"PressedShowsOnlyTheAmberHalo",
                                0.5,
                                false,
                                true,
                                0,
                                12.0f,
                                {1, 1},
                                {{"MIX iz", box, 742, 337, 106, 2, 0x1A1B1F, none, any, 1},
                                 {"MIX dolgu", box, 742, 337, 53, 2, 0xEDE9E1, none, any, 1},
                                 {"MIX kapak hale", box, 790, 328, 10, 20, 0xFFBE26, none, any, 0.3f},
                                 {"MIX kapak", box, 794, 332, 2, 12, 0xEDE9E1, none, any, 1}}},
                      FaderCase{"DisabledIsGrey",
                                0.5,
                                true,
                                false,
                                0,
                                0.0f,
                                {0, 0},
                                {{"MIX iz", box, 742, 336.5f, 106, 3, 0x0D0E10, none, any, 1},
                                 {"MIX dolgu", box, 742, 336.5f, 53, 3, 0x3A3B40, none, any, 1},
                                 {"MIX kapak", box, 793.5f, 327, 3, 22, 0x8C8A85, none, any, 1}}},
                      FaderCase{"OneTickDrawsNoTicks",
                                0.5,
                                false,
                                true,
                                1,
                                12.0f,
                                {0, 0},
                                {{"MIX iz", box, 742, 337, 106, 2, 0x0D0E10, none, any, 1},
                                 {"MIX dolgu", box, 742, 337, 53, 2, 0x8C8A85, none, any, 1},
                                 {"MIX kapak", box, 794, 332, 2, 12, 0xEDE9E1, none, any, 1}}},
                      FaderCase{"TwoTicksAtBothEnds",
                                0.0,
                                false,
                                true,
                                2,
                                12.0f,
                                {0, 0},
                                {{"MIX iz", box, 742, 337, 106, 2, 0x0D0E10, none, any, 1},
                                 {"MIX dolgu", box, 742, 337, 0, 2, 0x8C8A85, none, any, 1},
                                 {"MIX tik 0", box, 741.5f, 346, 1, 4, 0x6A6965, none, any, 1},
                                 {"MIX tik 1", box, 847.5f, 346, 1, 2, 0x6A6965, none, any, 1},
                                 {"MIX kapak", box, 741, 332, 2, 12, 0xEDE9E1, none, any, 1}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FaderRecipe, ValueIsNotClamped)
{
    DrawList list;
    buildFader(list, "F", 0.0f, 10.0f, 100.0f, 1.5, false, true, 0, 0.0f, {0.0f, 0.0f});
    // 1.5 * 100 = 150 runs past the track's end at 100, and the cap follows to 150 - 1 = 149.
    // Keeping the value within 0 to 1 is the caller's task.
    EXPECT_FLOAT_EQ(list.items[1].w, 150.0f);
    EXPECT_FLOAT_EQ(list.items.back().x, 149.0f);
}
} // namespace
