// Draw lists as data: the builders' rounding and groups, names, and the colour
// arithmetic the recipes use for hover, press and fades.

#include "ui/DrawList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace darv::ui
{
namespace
{

// Covers a draw list that stamps its current group on items as they are added, builders that round
// coordinates before storing them, and free functions that do arithmetic on packed 0xRRGGBB
// colours. The list tests read results back through list.items or through the reference a builder
// returns. The colour tests lean on mixRgb and darkenRgb to build expected values for the hover
// and press blend. Several inputs sit on exact halves or carry a set top byte, so a changed
// rounding rule or a missing mask shows up as a different result.
TEST(DrawList, NewListIsEmptyInRootAndGroupsStampOnlyLaterItems)
{
    DrawList list;
    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(list.group, "root");

    list.add(DrawItem::Kind::box, "first");
    list.setGroup("ust_serit");
    list.addText("UNDO yazi", 1.0f, 2.0f, "UNDO", 10.0f, 0xEDE9E1, 14.0f, 'C', 1.0f);
    std::vector<DrawPoint> points{{0.0f, 0.0f}, {1.0f, 1.0f}};
    list.addPath("kural", points, 0x2E2F35, 1.0f, 1.0f, false, noColour);

    // The size check aborts the test on failure because the lines after it index the first three
    // items.
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[0].group, "root");
    EXPECT_EQ(list.items[1].group, "ust_serit");
    EXPECT_EQ(list.items[2].group, "ust_serit");
    EXPECT_EQ(list.items[0].name, "first");
    EXPECT_EQ(list.items[1].kind, DrawItem::Kind::text);
    EXPECT_EQ(list.items[2].kind, DrawItem::Kind::path);
}

TEST(DrawList, DefaultItemHoldsTheDocumentedDefaults)
{
    const DrawItem item;
    EXPECT_EQ(item.kind, DrawItem::Kind::box);
    EXPECT_EQ(item.fill, noColour);
    EXPECT_EQ(item.stroke, noColour);
    EXPECT_EQ(item.strokeWidth, 1.0f);
    EXPECT_EQ(item.opacity, 1.0f);
    EXPECT_EQ(item.fontSize, 10.0f);
    EXPECT_EQ(item.tracking, 14.0f);
    EXPECT_EQ(item.align, 'L');
    EXPECT_EQ(item.textColour, 0x8C8A85u);
    EXPECT_EQ(item.fontStyle, 0);
    EXPECT_FALSE(item.closed);
    // One check covers three flags: a failure says that at least one is set, not which.
    EXPECT_FALSE(item.gradient || item.shadow || item.softShadow);
}

// Width and height are rounded on their own, not derived from rounded edges. With x and w both
// 0.125 the stored w is 0.13, while rounding the edges 0.125 and 0.25 and subtracting would give
// 0.12.
TEST(DrawList, BuildersRoundToHundredthsHalvesAwayFromZero)
{
    struct Case
    {
        float in;
        float out;
    };
    // 0.125 and 0.625 are exact in binary, so x 100 is an exact half: ties to
    // even would give 0.12 and 0.62. The float 999.995f lies below the half,
    // which only a double-precision product sees (in float it becomes 99999.5).
    const Case cases[] = {{0.125f, 0.13f}, {-0.125f, -0.13f},   {0.625f, 0.63f},  {2.5f, 2.5f},
                          {1.004f, 1.0f},  {999.995f, 999.99f}, {-0.004f, -0.0f}, {12.3456f, 12.35f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        DrawList list;
        const DrawItem& box = list.addBox("kutu", c.in, c.in, c.in, c.in, 0x121315, noColour, 1.0f, 1.0f);
        // The float comparison allows a few units in the last place and treats -0 and +0 as equal,
        // so the -0.004 case proves a zero result but not its sign.
        EXPECT_FLOAT_EQ(box.x, c.out);
        EXPECT_FLOAT_EQ(box.y, c.out);
        EXPECT_FLOAT_EQ(box.w, c.out);
        EXPECT_FLOAT_EQ(box.h, c.out);
        const DrawItem& text = list.addText("yazi", c.in, c.in, "x", 10.0f, 0, 0.0f, 'L', 1.0f);
        EXPECT_FLOAT_EQ(text.x, c.out);
        EXPECT_FLOAT_EQ(text.y, c.out);
    }
}

// Rounding belongs to the builders, not to the list: add returns a reference to the stored item,
// and a later write through it stays exact. A builder would have turned 0.125 into 0.13 and a
// third into 0.33.
TEST(DrawList, DirectAssignmentAfterAddIsKeptUnrounded)
{
    DrawList list;
    DrawItem& item = list.add(DrawItem::Kind::icon, "ikon");
    item.x = 0.125f;
    item.w = 1.0f / 3.0f;
    EXPECT_EQ(list.items[0].x, 0.125f);
    EXPECT_EQ(list.items[0].w, 1.0f / 3.0f);
    EXPECT_EQ(list.items[0].kind, DrawItem::Kind::icon);
}

TEST(DrawList, BoxAndTextBuildersStoreTheirFields)
{
    DrawList list;
    // All checks on this reference come before the next item is added, because growing a list can
    // move its items and leave older references dangling.
    const DrawItem& box = list.addBox("A yuvasi", 1, 2, 3, 4, 0x1C1D21, 0x2E2F35, 1.5f, 0.25f);
    EXPECT_EQ(box.fill, 0x1C1D21u);
    EXPECT_EQ(box.stroke, 0x2E2F35u);
    EXPECT_EQ(box.strokeWidth, 1.5f);
    EXPECT_EQ(box.opacity, 0.25f);

    const DrawItem& text = list.addText("A harf", 5, 6, "A", 12.5f, 0xFFBE26, 20.0f, 'R', 0.5f);
    EXPECT_EQ(text.text, "A");
    EXPECT_EQ(text.fontSize, 12.5f);
    EXPECT_EQ(text.textColour, 0xFFBE26u);
    EXPECT_EQ(text.tracking, 20.0f);
    EXPECT_EQ(text.align, 'R');
    EXPECT_EQ(text.opacity, 0.5f);
}

// The caller's vector is empty afterwards, so it must not be reused as if it still held the path.
// The outline colour is found in textColour, while fill holds the inside colour and stroke is not
// part of this check.
TEST(DrawList, AddPathTakesThePointsOverRoundedAndKeepsStrokeInTextColour)
{
    DrawList list;
    std::vector<DrawPoint> points{{0.125f, -0.125f}, {10.004f, 3.0f}, {5.0f, 5.556f}};
    const DrawItem& path = list.addPath("ok", points, 0xEDE9E1, 1.25f, 0.75f, true, 0x16171A);
    EXPECT_TRUE(points.empty());
    ASSERT_EQ(path.points.size(), 3u);
    EXPECT_FLOAT_EQ(path.points[0].x, 0.13f);
    EXPECT_FLOAT_EQ(path.points[0].y, -0.13f);
    EXPECT_FLOAT_EQ(path.points[1].x, 10.0f);
    EXPECT_FLOAT_EQ(path.points[2].y, 5.56f);
    EXPECT_EQ(path.textColour, 0xEDE9E1u);
    EXPECT_EQ(path.fill, 0x16171Au);
    EXPECT_EQ(path.strokeWidth, 1.25f);
    EXPECT_EQ(path.opacity, 0.75f);
    EXPECT_TRUE(path.closed);

    // A braced list works as well as a named vector, so callers need no local variable for a short
    // path.
    const DrawItem& temporary = list.addPath("ok 2", {{1.0f, 1.0f}, {2.0f, 2.0f}}, 0, 1.0f, 1.0f, false, noColour);
    EXPECT_EQ(temporary.points.size(), 2u);
}

TEST(DrawList, IndexedNameAndFormatNumber)
{
    EXPECT_EQ(indexedName("govde", 2), "govde 2");
    EXPECT_EQ(indexedName("govde", -3), "govde -3");
    EXPECT_EQ(indexedName("hucre", 0), "hucre 0");
    // An empty stem still gets the separating space, so the result starts with a blank.
    EXPECT_EQ(indexedName("", 12), " 12");

    EXPECT_EQ(formatNumber("%.1f", 2.0), "2.0");
    // -3.25 is exact in binary, so one decimal is a true tie and goes to the even digit: -3.2, not
    // -3.3. This differs from the coordinate builders, which round halves away from zero.
    EXPECT_EQ(formatNumber("%+.1f dB", -3.25), "-3.2 dB");
    EXPECT_EQ(formatNumber("%.0f", 1500.0), "1500");

    const std::string longest = formatNumber("%.50f", 1.0); // 52 characters in full
    // Long output is cut off rather than rejected: what remains is "1." and 45 of the 50 zeros.
    EXPECT_EQ(longest.size(), 47u);
    EXPECT_EQ(longest.substr(0, 4), "1.00");
}

// A row of the mixing table: t = 0 stands for a and t = 1 for b. The expected value is compared
// over all 32 bits, so its top byte must be zero.
struct MixCase
{
    std::uint32_t a;
    std::uint32_t b;
    double t;
    std::uint32_t expected;
};

TEST(DrawColours, MixRgbClampsTAndRoundsTiesToEven)
{
    // NaN needs its own case because it fails both comparisons of an ordinary clamp and would pass
    // through to the channel arithmetic.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const MixCase cases[] = {
        {0x000000, 0x010101, 0.5, 0x000000},  // 0.5 rounds to the even 0
        {0x000000, 0x030303, 0.5, 0x020202},  // 1.5 rounds to the even 2
        {0x000000, 0x050505, 0.5, 0x020202},  // 2.5 rounds to the even 2
        {0x123456, 0xABCDEF, -1.0, 0x123456}, // t below 0 gives a
        {0x123456, 0xABCDEF, nan, 0x123456},  // NaN counts as 0
        {0x123456, 0xABCDEF, 7.0, 0xABCDEF},  // above 1 gives b
        {0x123456, 0xABCDEF, 1.0, 0xABCDEF},
        {0xFF0000, 0x00FF00, 0.5, 0x808000},     // 127.5 rounds to the even 128, per channel
        {0xFF0000, 0x0000FF, 0.25, 0xBF0040},    // 191.25 and 63.75
        {0xFF123456, 0xEE000000, 0.0, 0x123456}, // the top byte never leaks into a result
    };
    for (const MixCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b << " " << c.t);
        EXPECT_EQ(mixRgb(c.a, c.b, c.t), c.expected);
    }
}

// The factor is 0.87 per channel, rounded to nearest: 10 becomes 8.7 and then 9, 100 becomes 87
// (0x57). A set top byte is dropped, not scaled.
TEST(DrawColours, DarkenRgbScalesEachChannel)
{
    EXPECT_EQ(darkenRgb(0xFFFFFF), 0xDEDEDEu); // 221.85 rounds up to 222
    EXPECT_EQ(darkenRgb(0x000000), 0x000000u);
    EXPECT_EQ(darkenRgb(0x0A6400), 0x095700u); // 8.7 and 87
    EXPECT_EQ(darkenRgb(0xFF000000), 0x000000u);
}

TEST(DrawColours, HoverAndPressMixFromRestingThroughHoverToPressed)
{
    const std::uint32_t base = 0x1C1D21;
    const std::uint32_t hover = 0x2E2F35;
    // Works out to 0x18191D: 28, 29 and 33 scale to 24.36, 25.23 and 28.71.
    const std::uint32_t pressed = darkenRgb(base);
    EXPECT_EQ(mixRgbHoverPress(base, hover, pressed, {0.0f, 0.0f}), base);
    EXPECT_EQ(mixRgbHoverPress(base, hover, pressed, {1.0f, 0.0f}), hover);
    // A full press mixes all the way from the hover colour to the dark one.
    EXPECT_EQ(mixRgbHoverPress(base, hover, pressed, {0.0f, 1.0f}), pressed);
    EXPECT_EQ(mixRgbHoverPress(base, hover, pressed, {1.0f, 1.0f}), pressed);
    // Half a press: lit halfway, then half of the way down from there.
    const std::uint32_t lit = mixRgb(base, hover, 0.5);
    // Traced for red: 28 to 46 gives 37 when lit, then halfway down to 24 is 30.5, which rounds to
    // the even 30. The intermediate colour is already rounded to whole channels, so blending in
    // one pass could differ by a unit.
    EXPECT_EQ(mixRgbHoverPress(base, hover, pressed, {0.0f, 0.5f}), mixRgb(lit, pressed, 0.5));
}

// The step limits the channel with the largest gap, and the others move by the same fraction. From
// black to 0x0A0500 with step 4 the fraction is 4/10, so red moves 4 and green 2. A gap no larger
// than the step lands exactly on the target.
TEST(DrawColours, StepRgbTowardMovesAlongAStraightLineAndLands)
{
    EXPECT_EQ(stepRgbToward(0x000000, 0x0A0500, 4), 0x040200u);
    EXPECT_EQ(stepRgbToward(0x123456, 0x123456, 5), 0x123456u);
    EXPECT_EQ(stepRgbToward(0x000000, 0x030303, 4), 0x030303u);
    // One unit towards a far target: an integer fraction would stay put.
    EXPECT_EQ(stepRgbToward(0x000000, 0x640000, 1), 0x010000u);
    EXPECT_EQ(stepRgbToward(0x640000, 0x000000, 1), 0x630000u);
    EXPECT_EQ(stepRgbToward(0x000000, 0x640000, 0), 0x000000u);

    std::uint32_t c = 0x102030;
    const std::uint32_t target = 0xF0A000;
    int steps = 0;
    // The cap keeps a step that stalls short of the target from hanging the test; the checks below
    // then fail instead.
    while (c != target && steps < 100)
    {
        c = stepRgbToward(c, target, 8);
        ++steps;
    }
    EXPECT_EQ(c, target);
    EXPECT_EQ(steps, 28); // the red channel is 224 away: 28 steps of 8
}

TEST(DrawColours, ColourFromRgbClampsAlpha)
{
    const juce::Colour opaque = colourFromRgb(0x123456, 1.5f);
    EXPECT_EQ(opaque.getAlpha(), 255);
    EXPECT_EQ(opaque.getRed(), 0x12);
    EXPECT_EQ(opaque.getGreen(), 0x34);
    EXPECT_EQ(opaque.getBlue(), 0x56);
    EXPECT_EQ(colourFromRgb(0x123456, -0.2f).getAlpha(), 0);
    EXPECT_EQ(colourFromRgb(0x123456, std::numeric_limits<float>::quiet_NaN()).getAlpha(), 0);
    EXPECT_EQ(colourFromRgb(0xFF123456, 0.5f).getRed(), 0x12);
    // Alpha is held in 8 bits, so one half becomes 127/255 or 128/255. Both are about 0.002 off,
    // inside the tolerance.
    EXPECT_NEAR(colourFromRgb(0xFFFFFF, 0.5f).getFloatAlpha(), 0.5f, 0.003f);
}

} // namespace
} // namespace darv::ui
