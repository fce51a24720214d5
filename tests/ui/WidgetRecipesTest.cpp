// The widget recipes as data: for each widget and each state a user can put
// it in (at rest, hovered, pressed, selected, disabled), the whole items it
// draws, in order.

#include "ui/WidgetRecipes.h"
#include "ui/RecipeExpect.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace kesta::test;
using darv::ui::darkenRgb;
using darv::ui::HoverPress;
using darv::ui::mixRgb;
using darv::ui::mixRgbHoverPress;
using darv::ui::RailSlot;

// The recipes' hover-and-press mix, worked out from the colour
// functions: resting colour a, lit toward b.
std::uint32_t litMix(std::uint32_t a, std::uint32_t b, HoverPress levels)
{
    // The press target is the darkened resting colour a, not the darkened lit colour b. A full
    // press therefore hides the hover: the action button's Pressed case passes {1, 1} and still
    // expects darkenRgb(0x2A2B30), with nothing left of the lit 0x37383F. The levels are written
    // hover first, press second.
    return mixRgbHoverPress(a, b, darkenRgb(a), levels);
}

// One row of the parameterised test: a drawing call paired with the items it must produce. The
// tables below differ only in these rows, so a new widget state needs a new row, not a new test
// body.
struct WidgetCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table.
    std::string label;
    // Runs long after the helper that made it has returned, so the lambdas stored here capture by
    // value. A reference to a helper's parameter or to a loop variable would dangle.
    std::function<void(DrawList&)> build;
    // Kept in drawing order, back to front, so moving an entry changes what the case demands.
    std::vector<Expect> items;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// WidgetCase. Without it a failing case would be reported as a dump of the struct's raw bytes.
void PrintTo(const WidgetCase& c, std::ostream* os)
{
    *os << c.label;
}

class WidgetRecipe : public ::testing::TestWithParam<WidgetCase>
{
};

// The single test body behind every table in this file. Each case starts from its own empty list,
// so items cannot carry over from one case to the next.
TEST_P(WidgetRecipe, DrawsTheItemsOfItsState)
{
    DrawList list;
    GetParam().build(list);
    expectItems(list, GetParam().items);
}

// ---- Toggle: DELTA at (742, 500, 110, 40) ---------------------------------

WidgetCase toggle(const std::string& label, const std::string& state, bool accent, HoverPress levels, Expect body,
                  Expect lamp, std::uint32_t caption)
{
    return {"Toggle" + label,
            [=](DrawList& l) { darv::ui::buildToggle(l, "DELTA", 742, 500, 110, 40, "DELTA", state, accent, levels); },
            {body, lamp, textItem("DELTA yazi", 772, 512.1f, "DELTA", 12, caption, 18, 'L')}};
}

// The stroke defaults to none because the lit "on" plates have no outline, while the off and
// disabled plates are outlined in 0x2E2F35.
Expect toggleBody(std::uint32_t fill, std::uint32_t stroke = none)
{
    return boxItem("DELTA govde", 742, 500, 110, 40, fill, stroke);
}
Expect lamp(std::uint32_t fill, std::uint32_t stroke)
{
    return boxItem("DELTA lamba", 754, 516, 8, 8, fill, stroke);
}
// An off toggle's raised plate with these levels.
Expect offBody(HoverPress l)
{
    // Each gradient stop is mixed on its own, from its own resting colour to its own lit one.
    // Cases at whole levels also spell out the stops as plain colours: OffHovered names 0x393A41
    // and 0x2C2D33, the two lit ends given here.
    return toggleBody(none, 0x2E2F35).gradientOf(litMix(0x2C2D32, 0x393A41, l), litMix(0x1F2024, 0x2C2D33, l));
}

std::vector<WidgetCase> toggleCases()
{
    const auto onLamp = lamp(0x16171A, none);
    // An "on" toggle keeps this one soft shadow at rest, hovered and pressed; only its fill
    // changes. Pressed fills come to about 0.87 of the resting channels: 0xED (237) becomes 0xCE
    // (206), and the accent's 0xBE (190) becomes 0xA5 (165).
    const auto onShadow = [](std::uint32_t fill) { return toggleBody(fill).softShadowOf(0, 2, 4, 0.35f); };
    // On an off toggle the two shadows trade places as the press deepens. The drop shadow's
    // opacity follows 0.5 * (1 - 2 * press) and the soft one 0.5 * press: a quarter press gives
    // 0.25 and 0.125, and from half a press the drop shadow is gone. The lamp outline brightens
    // with the press even without hover. Its halfway colour 0xBCBAB3 also fixes the rounding:
    // 188.5 goes to 188 and 185.5 to 186, so ties go to the even number.
    return {
        toggle("OnAtRest", "on", false, {0, 0}, onShadow(0xEDE9E1), onLamp, 0x16171A),
        toggle("OnAccentAtRest", "on", true, {0, 0}, onShadow(0xFFBE26), onLamp, 0x16171A),
        toggle("OnHovered", "on", false, {1, 0}, onShadow(0xF5F3EE), onLamp, 0x16171A),
        toggle("OnAccentHovered", "on", true, {1, 0}, onShadow(0xFFC233), onLamp, 0x16171A),
        toggle("OnPressed", "on", false, {0, 1}, onShadow(0xCECBC4), onLamp, 0x16171A),
        toggle("OnAccentPressed", "on", true, {0, 1}, onShadow(0xDEA521), onLamp, 0x16171A),
        toggle("DisabledIgnoresLevelsAndAccent", "disabled", true, {1, 1}, toggleBody(0x1C1D21, 0x2E2F35),
               lamp(none, 0x6A6965), 0x6A6965),
        toggle("OffAtRest", "off", false, {0, 0},
               offBody({0, 0}).gradientOf(0x2C2D32, 0x1F2024).dropShadow(0, 2, 6, 0.5f), lamp(none, 0x8C8A85),
               0xEDE9E1),
        toggle("OffAccentIsPlainOff", "off", true, {0, 0}, offBody({0, 0}).dropShadow(0, 2, 6, 0.5f),
               lamp(none, 0x8C8A85), 0xEDE9E1),
        toggle("OffHovered", "off", false, {1, 0},
               offBody({1, 0}).gradientOf(0x393A41, 0x2C2D33).dropShadow(0, 2, 6, 0.5f), lamp(none, 0xEDE9E1),
               0xEDE9E1),
        toggle("EmptyStateIsOff", "", false, {1, 0}, offBody({1, 0}).dropShadow(0, 2, 6, 0.5f), lamp(none, 0xEDE9E1),
               0xEDE9E1),
        toggle("OffPressedAQuarter", "off", false, {0, 0.25f},
               offBody({0, 0.25f}).dropShadow(0, 2, 6, 0.25f).softShadowOf(0, 2, 4, 0.125f),
               lamp(none, mixRgb(0x8C8A85, 0xEDE9E1, 0.25)), 0xEDE9E1),
        toggle("OffPressedHalfwayLosesTheDropShadow", "off", false, {0, 0.5f},
               offBody({0, 0.5f}).softShadowOf(0, 2, 4, 0.25f), lamp(none, 0xBCBAB3), 0xEDE9E1),
        toggle("OffPressed", "off", false, {0, 1},
               offBody({0, 1}).gradientOf(darkenRgb(0x2C2D32), darkenRgb(0x1F2024)).softShadowOf(0, 2, 4, 0.5f),
               lamp(none, 0xEDE9E1), 0xEDE9E1),
    };
}

// The lambda names the cases by label; without it GoogleTest would number them, and inserting a
// row would shift the names after it.
INSTANTIATE_TEST_SUITE_P(Toggle, WidgetRecipe, ::testing::ValuesIn(toggleCases()),
                         [](const auto& info) { return info.param.label; });

// ---- Section label --------------------------------------------------------

std::vector<WidgetCase> sectionLabelCases()
{
    // The left-aligned caption starts after the slashes, at an offset that grows with the text
    // size. Both cases fit 6 + 1.368 * size: size 10 gives 19.68, hence 742 + 19.68 = 761.68, and
    // size 11 gives 21.05. The slashes stay 0x6A6965 whatever the caption's colour.
    std::vector<WidgetCase> cases{
        {"LeftAlignedSplitsTheSlashesIntoADimItem",
         [](DrawList& l) { darv::ui::buildSectionLabel(l, "DEPTH etiket", 742, 64, "DEPTH", 0xFFBE26, 10, 'L'); },
         {textItem("DEPTH etiket //", 742, 64, "//", 10, 0x6A6965, 14, 'L'),
          textItem("DEPTH etiket", 761.68f, 64, "DEPTH", 10, 0xFFBE26, 14, 'L')}},
        {"LeftAlignedSize11",
         [](DrawList& l) { darv::ui::buildSectionLabel(l, "b", 0, 0, "X", 0x8C8A85, 11, 'L'); },
         {textItem("b //", 0, 0, "//", 11, 0x6A6965, 14, 'L'), textItem("b", 21.05f, 0, "X", 11, 0x8C8A85, 14, 'L')}},
    };
    // For other alignments the slashes and the caption form one string in the caption's colour,
    // placed at the given x with no offset. The 'x' stands for a letter that is none of L, C or R:
    // it takes the same path and reaches the item unchanged.
    for (char align : {'C', 'R', 'x'})
        cases.push_back({std::string("OneItemAligned") + (align == 'x' ? std::string("Other") : std::string(1, align)),
                         [align](DrawList& l)
                         { darv::ui::buildSectionLabel(l, "baslik", 500, 20, "PRESETS", 0xEDE9E1, 9, align); },
                         {textItem("baslik", 500, 20, "// PRESETS", 9, 0xEDE9E1, 14, align)}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SectionLabel, WidgetRecipe, ::testing::ValuesIn(sectionLabelCases()),
                         [](const auto& info) { return info.param.label; });

// ---- Action button: (100, 200, 80, 26) -------------------------------------

WidgetCase actionButton(const std::string& label, std::uint32_t textRgb, HoverPress levels, bool accent, bool disabled,
                        float size, std::vector<Expect> items)
{
    // The button's name and its caption differ here, so the expected item names are built from
    // "kaydet" while the drawn text is "SAVE".
    return {"ActionButton" + label,
            [=](DrawList& l) {
                darv::ui::buildActionButton(l, "kaydet", 100, 200, 80, 26, "SAVE", textRgb, levels, accent, disabled,
                                            size);
            },
            std::move(items)};
}

// The stroke is what sets the accent apart: 0xFFBE26 for an accented button, 0x000000 for a plain
// one. That black is a real outline, unlike none, and the gradient is the same for both.
Expect actionBody(std::uint32_t stroke, HoverPress l)
{
    return boxItem("kaydet govde", 100, 200, 80, 26, none, stroke)
        .gradientOf(litMix(0x2A2B30, 0x37383F, l), litMix(0x1F2024, 0x2C2D33, l));
}
// One unit high and inset by one on the left, top and right, so it lies just inside the outline:
// 100 + 1, 200 + 1, 80 - 2. Only enabled buttons without the accent expect it.
Expect edgeLight(float opacity)
{
    return boxItem("kaydet kenar isik", 101, 201, 78, 1, 0xFFFFFF, none, opacity);
}
// Centred on x = 100 + 80 / 2. The y stays at 206.5 for size 10 and size 11 alike, so the size
// moves nothing.
Expect caption(std::uint32_t rgb, float size = 10)
{
    return textItem("kaydet yazi", 140, 206.5f, "SAVE", size, rgb, 14, 'C');
}

std::vector<WidgetCase> actionButtonCases()
{
    // The edge light fades together with the drop shadow, both scaled by 1 - 2 * press: a quarter
    // press halves 0.05 to 0.025 and 0.5 to 0.25, and at half a press both items are dropped, not
    // drawn with zero opacity. The soft shadow grows as 0.6 * press, so 0.15, 0.3 and 0.6. The
    // disabled case passes full levels and the accent to show that neither has any effect.
    return {
        actionButton("DisabledIgnoresLevelsAndAccent", 0xEDE9E1, {1, 1}, true, true, 10,
                     {boxItem("kaydet govde", 100, 200, 80, 26, 0x1C1D21, 0x2E2F35), caption(0x6A6965)}),
        actionButton("AtRest", 0x8C8A85, {0, 0}, false, false, 10,
                     {actionBody(0x000000, {0, 0}).gradientOf(0x2A2B30, 0x1F2024).dropShadow(0, 1, 4, 0.5f),
                      edgeLight(0.05f), caption(0x8C8A85)}),
        actionButton("Hovered", 0x8C8A85, {1, 0}, false, false, 11,
                     {actionBody(0x000000, {1, 0}).gradientOf(0x37383F, 0x2C2D33).dropShadow(0, 1, 4, 0.5f),
                      edgeLight(0.05f), caption(0xEDE9E1, 11)}),
        actionButton("PressedAQuarter", 0x8C8A85, {0, 0.25f}, false, false, 10,
                     {actionBody(0x000000, {0, 0.25f}).dropShadow(0, 1, 4, 0.25f).softShadowOf(0, 1, 4, 0.15f),
                      edgeLight(0.025f), caption(mixRgb(0x8C8A85, 0xEDE9E1, 0.25))}),
        actionButton(
            "PressedHalfwayLosesEdgeLightAndDropShadow", 0x8C8A85, {0, 0.5f}, false, false, 10,
            {actionBody(0x000000, {0, 0.5f}).softShadowOf(0, 1, 4, 0.3f), caption(mixRgb(0x8C8A85, 0xEDE9E1, 0.5))}),
        actionButton("Pressed", 0x8C8A85, {1, 1}, false, false, 10,
                     {actionBody(0x000000, {1, 1})
                          .gradientOf(darkenRgb(0x2A2B30), darkenRgb(0x1F2024))
                          .softShadowOf(0, 1, 4, 0.6f),
                      caption(0xEDE9E1)}),
        actionButton("AccentAtRestHasNoEdgeLight", 0xEDE9E1, {0, 0}, true, false, 10,
                     {actionBody(0xFFBE26, {0, 0}).dropShadow(0, 1, 4, 0.5f), caption(0xEDE9E1)}),
        actionButton("AccentPressedKeepsTheAmberOutline", 0x8C8A85, {0, 1}, true, false, 11,
                     {actionBody(0xFFBE26, {0, 1}).softShadowOf(0, 1, 4, 0.6f), caption(0xEDE9E1, 11)}),
    };
}

INSTANTIATE_TEST_SUITE_P(ActionButton, WidgetRecipe, ::testing::ValuesIn(actionButtonCases()),
                         [](const auto& info) { return info.param.label; });

// ---- Segmented selector: MODE at (806, 408, 164, 22), cells of 82 -----------

WidgetCase selector(const std::string& label, int selected, bool enabled, RailSlot slot, std::vector<Expect> items)
{
    // The slot holds hover, press and the index of the cell they apply to; -1 means no cell. The
    // index is separate from the selection, so a case can press one cell while another stays
    // selected.
    return {"Selector" + label,
            [=](DrawList& l) {
                darv::ui::buildSegmented(l, "MODE", 806, 408, 164, {"SOFT", "HARD"}, selected, 22, enabled, slot);
            },
            std::move(items)};
}

Expect selectorFrame(const std::string& name = "MODE", float x = 806, float y = 408, float w = 164)
{
    return boxItem(name + " kutu", x, y, w, 22, 0x141517, 0x2E2F35);
}
// The plate sits one unit inside its 82-wide cell, hence x = 806 + 1 and a width of 80. For the
// second cell the caller passes 807 + 82 = 889.
Expect selected(HoverPress l, float x = 807, const std::string& name = "MODE", float w = 80)
{
    return boxItem(name + " secili", x, 409, w, 20, none)
        .gradientOf(litMix(0x303137, 0x3D3E46, l), litMix(0x2A2B30, 0x37383F, l));
}
// The opacity stays 0.55 in every case; a disabled selector is told apart by the fill, 0x8C8A85 in
// place of 0xEDE9E1.
Expect selectedTop(std::uint32_t fill, float x = 807)
{
    return boxItem("MODE secili ust", x, 409, 80, 1, fill, none, 0.55f);
}
// Expected only for an unselected cell that the slot points at. An idle one has no plate, so the
// frame's fill shows through.
Expect cell(int i, std::uint32_t fill)
{
    return boxItem("MODE hucre " + std::to_string(i), 807 + 82.0f * static_cast<float>(i), 409, 80, 20, fill);
}
// Stands on the border between the cells, 806 + 82 = 888, and is centred in the height: 408 + (22
// - 12) / 2 = 413. It carries the index of the cell to its right, so cell 0 has none.
const Expect separator = boxItem("MODE ayrac 1", 888, 413, 1, 12, 0x2E2F35);
Expect soft(std::uint32_t rgb)
{
    return textItem("MODE SOFT", 847, 412.4f, "SOFT", 9, rgb, 12, 'C');
}
Expect hard(std::uint32_t rgb)
{
    return textItem("MODE HARD", 929, 412.4f, "HARD", 9, rgb, 12, 'C');
}

std::vector<WidgetCase> selectorCases()
{
    // Items come cell by cell: plate, separator, caption, with the top line right after a selected
    // plate. In OtherCellPressedHalfway the press does two things to the fill: it lights 0x141517
    // halfway to 0x212226, then takes that result halfway to the darkened 0x212226. The soft
    // shadow is 0.6 * 0.5 = 0.3. An index outside the options, such as 5, leaves both cells
    // unselected.
    return {
        {"SelectorWithoutOptionsDrawsOnlyItsFrame",
         [](DrawList& l) { darv::ui::buildSegmented(l, "MODE", 806, 408, 164, {}, 0, 22, true, {}); },
         {selectorFrame()}},
        selector("FirstSelectedAtRest", 0, true, {0, 0, -1},
                 {selectorFrame(), selected({0, 0}).gradientOf(0x303137, 0x2A2B30), selectedTop(0xEDE9E1),
                  soft(0xEDE9E1), separator, hard(0x6A6965)}),
        selector("SelectedCellHovered", 0, true, {1, 0, 0},
                 {selectorFrame(), selected({1, 0}).gradientOf(0x3D3E46, 0x37383F), selectedTop(0xEDE9E1),
                  soft(0xEDE9E1), separator, hard(0x6A6965)}),
        selector("SelectedCellPressed", 0, true, {0, 1, 0},
                 {selectorFrame(),
                  selected({0, 1}).gradientOf(darkenRgb(0x303137), darkenRgb(0x2A2B30)).softShadowOf(0, 1, 4, 0.6f),
                  selectedTop(0xEDE9E1), soft(0xEDE9E1), separator, hard(0x6A6965)}),
        selector("OtherCellHovered", 0, true, {1, 0, 1},
                 {selectorFrame(), selected({0, 0}), selectedTop(0xEDE9E1), soft(0xEDE9E1), cell(1, 0x212226),
                  separator, hard(0x8C8A85)}),
        selector("OtherCellPressed", 0, true, {0, 1, 1},
                 {selectorFrame(), selected({0, 0}), selectedTop(0xEDE9E1), soft(0xEDE9E1),
                  cell(1, darkenRgb(0x212226)).softShadowOf(0, 1, 4, 0.6f), separator, hard(0x8C8A85)}),
        selector(
            "OtherCellPressedHalfway", 0, true, {0, 0.5f, 1},
            {selectorFrame(), selected({0, 0}), selectedTop(0xEDE9E1), soft(0xEDE9E1),
             cell(1, mixRgb(mixRgb(0x141517, 0x212226, 0.5), darkenRgb(0x212226), 0.5)).softShadowOf(0, 1, 4, 0.3f),
             separator, hard(mixRgb(0x6A6965, 0x8C8A85, 0.5))}),
        selector("SelectionOutOfRangeSelectsNothing", 5, true, {0, 0, -1},
                 {selectorFrame(), soft(0x6A6965), separator, hard(0x6A6965)}),
        selector("DisabledGreysCaptionsAndTopLine", 1, false, {1, 0, 0},
                 {selectorFrame(), cell(0, 0x212226), soft(0x6A6965), selected({0, 0}, 889), selectedTop(0x8C8A85, 889),
                  separator, hard(0x8C8A85)}),
        {"SelectorOfThreePressedLastCell",
         [](DrawList& l) {
             // Three cells of 90 / 3 = 30 show that positions follow the option count: captions
             // centre on 15, 45 and 75, separators stand at 30 and 60, and plates are 28 wide. The
             // last cell has both levels at 1, and the press wins over the hover.
             darv::ui::buildSegmented(l, "Q", 0, 0, 90, {"A", "B", "C"}, 0, 22, true, RailSlot{1, 1, 2});
         },
         {boxItem("Q kutu", 0, 0, 90, 22, 0x141517, 0x2E2F35),
          boxItem("Q secili", 1, 1, 28, 20, none).gradientOf(0x303137, 0x2A2B30),
          boxItem("Q secili ust", 1, 1, 28, 1, 0xEDE9E1, none, 0.55f),
          textItem("Q A", 15, 4.4f, "A", 9, 0xEDE9E1, 12, 'C'), boxItem("Q ayrac 1", 30, 5, 1, 12, 0x2E2F35),
          textItem("Q B", 45, 4.4f, "B", 9, 0x6A6965, 12, 'C'),
          boxItem("Q hucre 2", 61, 1, 28, 20, darkenRgb(0x212226)).softShadowOf(0, 1, 4, 0.6f),
          boxItem("Q ayrac 2", 60, 5, 1, 12, 0x2E2F35), textItem("Q C", 75, 4.4f, "C", 9, 0x8C8A85, 12, 'C')}},
    };
}

INSTANTIATE_TEST_SUITE_P(Selector, WidgetRecipe, ::testing::ValuesIn(selectorCases()),
                         [](const auto& info) { return info.param.label; });

// ---- Fader -------------------------------------------------------------------

WidgetCase mixFader(const std::string& label, double value, bool big, bool enabled, int ticks, float capHeight,
                    HoverPress levels, std::vector<Expect> items)
{
    return {"Fader" + label,
            [=](DrawList& l)
            { darv::ui::buildFader(l, "MIX", 742, 338, 106, value, big, enabled, ticks, capHeight, levels); },
            std::move(items)};
}

// The fader's y is the centre line of the track, not its top, so the thickness t moves the top
// edge: 337 for a thickness of 2, 336.5 for the big fader's 3.
Expect track(std::uint32_t fill, float t = 2)
{
    return boxItem("MIX iz", 742, 338 - t / 2, 106, t, fill);
}
// The width is 106 * value, so 0.5 gives 53. At value 0 the item is still expected, with zero
// width.
Expect fill(float w, std::uint32_t rgb, float t = 2)
{
    return boxItem("MIX dolgu", 742, 338 - t / 2, w, t, rgb);
}
// Centred on the end of the fill and on the track's line. With value 0.5 and width 2, x = 742 + 53
// - 1 = 794; with height 12, y = 338 - 6 = 332. A capHeight of 0 selects the built-in height: 14
// for a small fader, 22 for a big one.
Expect cap(float x, float y, float w, float h, std::uint32_t rgb)
{
    return boxItem("MIX kapak", x, y, w, h, rgb).dropShadow(0, 1, 3, 0.6f);
}
// The light halo reaches 3 units past the cap on each side and the amber one 4, whatever the
// level; only the opacity varies. Light is 0.14 * hover * (1 - press) and amber 0.3 * press, so
// two halves give 0.035 and 0.15, and a full press removes the light one.
Expect halo(float x, float y, float w, float h, std::uint32_t rgb, float opacity)
{
    return boxItem("MIX kapak hale", x, y, w, h, rgb, none, opacity);
}

std::vector<WidgetCase> faderCases()
{
    // The big DEPTH fader: 21 ticks every 11.4 units, every fifth one taller.
    std::vector<Expect> depth{boxItem("DEPTH iz", 742, 158.5f, 228, 3, 0x0D0E10),
                              boxItem("DEPTH dolgu", 742, 158.5f, 114, 3, 0xFFBE26)};
    // The extra half unit to the left centres each 1-wide tick on its position: the first on 742,
    // the last on 742 + 20 * 11.4 = 970, the track's right end.
    for (int i = 0; i < 21; ++i)
        depth.push_back(boxItem("DEPTH tik " + std::to_string(i), 741.5f + 11.4f * static_cast<float>(i), 168, 1,
                                i % 5 == 0 ? 4.0f : 2.0f, 0x6A6965));
    // Added after the ticks because the cap is drawn last, on top of them.
    depth.push_back(boxItem("DEPTH kapak", 854.5f, 149, 3, 22, 0xEDE9E1).dropShadow(0, 1, 3, 0.6f));

    // Tick spacing divides the width by the number of gaps, ticks - 1. Two ticks land on 742 and
    // 848, the second short because 1 is no multiple of five, while a single tick has no gap and
    // is left out. A value above 1 runs past the track: 1.5 gives a fill of 159 and a cap at 742 +
    // 159 - 1 = 900, so keeping the value in range is up to the caller.
    return {
        {"FaderBigWithTwentyOneTicks",
         [](DrawList& l) {
             darv::ui::buildFader(l, "DEPTH", 742, 160, 228, 0.5, true, true, 21, 0, {0, 0});
         },
         depth},
        mixFader("ValueZeroPutsTheCapOnTheLeftEnd", 0.0, false, true, 0, 12, {0, 0},
                 {track(0x0D0E10), fill(0, 0x8C8A85), cap(741, 332, 2, 12, 0xEDE9E1)}),
        mixFader("ValueOneHoveredShowsTheLightHalo", 1.0, false, true, 0, 0, {1, 0},
                 {track(0x1A1B1F), fill(106, 0x8C8A85), halo(844, 328, 8, 20, 0xEDE9E1, 0.14f),
                  cap(847, 331, 2, 14, 0xEDE9E1)}),
        mixFader("HoveredAndPressedShowsOnlyTheAmberHalo", 0.5, false, true, 0, 12, {1, 1},
                 {track(0x1A1B1F), fill(53, 0xEDE9E1), halo(790, 328, 10, 20, 0xFFBE26, 0.3f),
                  cap(794, 332, 2, 12, 0xEDE9E1)}),
        mixFader("HalfHoveredHalfPressedShowsBothHalos", 0.5, false, true, 0, 12, {0.5f, 0.5f},
                 {track(mixRgb(0x0D0E10, 0x1A1B1F, 0.5)), fill(53, mixRgb(0x8C8A85, 0xEDE9E1, 0.5)),
                  halo(791, 329, 8, 18, 0xEDE9E1, 0.035f), halo(790, 328, 10, 20, 0xFFBE26, 0.15f),
                  cap(794, 332, 2, 12, 0xEDE9E1)}),
        mixFader("BigAndDisabledIsGrey", 0.5, true, false, 0, 0, {0, 0},
                 {track(0x0D0E10, 3), fill(53, 0x3A3B40, 3), cap(793.5f, 327, 3, 22, 0x8C8A85)}),
        mixFader("OneTickDrawsNoTicks", 0.5, false, true, 1, 12, {0, 0},
                 {track(0x0D0E10), fill(53, 0x8C8A85), cap(794, 332, 2, 12, 0xEDE9E1)}),
        mixFader("TwoTicksAtBothEnds", 0.0, false, true, 2, 12, {0, 0},
                 {track(0x0D0E10), fill(0, 0x8C8A85), boxItem("MIX tik 0", 741.5f, 346, 1, 4, 0x6A6965),
                  boxItem("MIX tik 1", 847.5f, 346, 1, 2, 0x6A6965), cap(741, 332, 2, 12, 0xEDE9E1)}),
        mixFader("ValueIsNotClamped", 1.5, false, true, 0, 12, {0, 0},
                 {track(0x0D0E10), fill(159, 0x8C8A85), cap(900, 332, 2, 12, 0xEDE9E1)}),
    };
}

INSTANTIATE_TEST_SUITE_P(Fader, WidgetRecipe, ::testing::ValuesIn(faderCases()),
                         [](const auto& info) { return info.param.label; });
} // namespace
