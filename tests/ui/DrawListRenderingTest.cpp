// The draw-list renderer and the shared text and shadow drawing, probed at a
// few pixels of small images (no whole-image comparisons: anti-aliasing and
// font rasterising differ between machines).

#include "ui/DrawListRendering.h"
#include "ui/look/PemdakFontCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace darv::ui
{
namespace
{

// The final true clears the pixels, so alpha starts at 0 everywhere and any non-zero alpha read
// later was put there by drawing.
juce::Image blankImage(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, true);
}

// Paints at scale 1 into a cleared image, so list coordinates and pixel coordinates are the same
// numbers in the tests that probe the result. The default range starts at the first item and has
// no practical end.
juce::Image render(const DrawList& list, int w, int h, std::size_t from = 0,
                   std::size_t to = std::numeric_limits<std::size_t>::max())
{
    juce::Image image = blankImage(w, h);
    juce::Graphics g(image);
    renderDrawList(g, list, from, to);
    return image;
}

// JUCE returns a transparent colour for coordinates outside the image, so a probe past the edge
// reads as 0 instead of failing.
int alphaAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getAlpha();
}

// Drops the alpha byte. The colour has been un-premultiplied, so on faintly covered pixels it is
// coarsely rounded, and on an untouched one it is 0, the same as black; exact colours are
// therefore compared where coverage is strong.
std::uint32_t rgbAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB() & 0xFFFFFFu;
}

// The threshold is exactly 0: a single pixel of faint anti-aliasing is enough to make the image
// count as painted.
bool isBlank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (alphaAt(image, x, y) != 0)
                return false;
    return true;
}

// Columns holding any ink, as [first, last], or {-1, -1} without ink.
std::pair<int, int> inkColumns(const juce::Image& image)
{
    // Stays -1 until a column with ink turns up, which yields the {-1, -1} result for an empty
    // image. Pixels of alpha 40 or less are not counted, so weak anti-aliased fringes do not widen
    // the range.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (alphaAt(image, x, y) > 40)
            {
                if (first < 0)
                    first = x;
                last = x;
                // One strong pixel settles the column, and the scan moves on to the next x.
                break;
            }
    return {first, last};
}

// The squares touch but do not overlap, so the pixel at the middle of square i depends on item i
// alone.
DrawList threeSquares()
{
    // Three 4 x 4 squares side by side, one colour each.
    DrawList list;
    list.addBox("kutu 0", 0, 0, 4, 4, 0xFF0000, noColour, 1.0f, 1.0f);
    list.addBox("kutu 1", 4, 0, 4, 4, 0x00FF00, noColour, 1.0f, 1.0f);
    list.addBox("kutu 2", 8, 0, 4, 4, 0x0000FF, noColour, 1.0f, 1.0f);
    return list;
}

// The range is half-open: {0, 2} paints items 0 and 1. An end past the list is cut to its length,
// while an inverted, empty or out-of-list range paints nothing.
TEST(DrawListRendering, PaintsOnlyTheRequestedRangeOfItems)
{
    struct Case
    {
        std::size_t from;
        std::size_t to;
        bool painted[3];
    };
    const std::size_t all = std::numeric_limits<std::size_t>::max();
    const Case cases[] = {
        {0, all, {true, true, true}},  {1, all, {false, true, true}},   {0, 2, {true, true, false}},
        {3, 2, {false, false, false}}, {5, all, {false, false, false}}, {2, 2, {false, false, false}},
        {1, 99, {false, true, true}},
    };
    const DrawList list = threeSquares();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        const juce::Image image = render(list, 12, 4, c.from, c.to);
        // Probes columns 2, 6 and 10 in row 2, well inside each square, where a painted item gives
        // full alpha.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(alphaAt(image, i * 4 + 2, 2) == 255, c.painted[i]) << "item " << i;
    }
}

TEST(DrawListRendering, BoxOutlineLiesInsideAndTheInteriorKeepsTheFill)
{
    DrawList list;
    // The box covers pixels 4 to 19 both ways. A 2 wide outline drawn inside it takes columns 4
    // and 5 on the left and 18 and 19 on the right, leaving 6 to 17 to the fill.
    list.addBox("kutu", 4, 4, 16, 16, 0x1C1D21, 0xFFBE26, 2.0f, 1.0f);
    const juce::Image image = render(list, 24, 24);
    EXPECT_EQ(rgbAt(image, 12, 12), 0x1C1D21u);
    EXPECT_EQ(alphaAt(image, 12, 12), 255);
    // One or two pixels from each side of the outline. Had it been centred on the edge, column 5
    // would show the fill and column 3 would have ink.
    for (const auto& p : {juce::Point<int>(4, 12), juce::Point<int>(5, 12), juce::Point<int>(19, 12),
                          juce::Point<int>(12, 4), juce::Point<int>(12, 19)})
    {
        SCOPED_TRACE(p.toString());
        EXPECT_EQ(rgbAt(image, p.x, p.y), 0xFFBE26u);
    }
    // The first column past the outline already has the fill colour, and the two probes below it
    // show no ink just outside the box.
    EXPECT_EQ(rgbAt(image, 6, 12), 0x1C1D21u);
    EXPECT_EQ(alphaAt(image, 3, 12), 0);
    EXPECT_EQ(alphaAt(image, 20, 12), 0);
}

// Everything a box can draw is switched on, so a single part that skips the size check would leave
// ink. NaN is in the list because comparisons with it are false: a test written as w <= 0 would
// let it through.
TEST(DrawListRendering, EmptyBoxDrawsNeitherFillNorShadowsNorOutline)
{
    for (const float w : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(w);
        DrawList list;
        DrawItem& box = list.add(DrawItem::Kind::box, "kutu");
        box.x = 10;
        box.y = 10;
        box.w = w;
        box.h = 10;
        box.fill = 0xFFFFFF;
        box.stroke = 0xFFFFFF;
        box.shadow = true;
        box.shadowRadius = 4;
        box.shadowAlpha = 1;
        box.softShadow = true;
        box.softShadowBlur = 4;
        box.softShadowAlpha = 1;
        EXPECT_TRUE(isBlank(render(list, 30, 30)));
    }
}

// The gradient runs from the box's own top to its own bottom, wherever the box
// lies in the list's coordinates (a box lower down a list is not a slice of
// one gradient from the top).
TEST(DrawListRendering, GradientFillsFromTheBoxTopToItsBottomAndOverridesFill)
{
    // With a gradient anchored to the list's origin, the box at 0 would still look right; the
    // boxes at 40 and 100 would not.
    for (int y : {0, 40, 100})
    {
        SCOPED_TRACE(y);
        DrawList list;
        DrawItem& box = list.add(DrawItem::Kind::box, "dolgu");
        box.x = 0;
        box.y = static_cast<float>(y);
        box.w = 8;
        box.h = 64;
        box.gradient = true;
        box.gradientTop = 0xFF0000;
        box.gradientBottom = 0x0000FF;
        box.fill = noColour;
        // The image is 16 rows taller than the box's lower edge, which leaves untouched rows below
        // it to probe.
        const juce::Image image = render(list, 8, y + 80);
        // The row just above the box is probed, except when the box starts at 0 and there is none;
        // then row 70 is used, 6 rows below the bottom edge at 64.
        EXPECT_EQ(alphaAt(image, 4, y - 1 < 0 ? y + 70 : y - 1), 0) << "nothing outside the box";
        const juce::Colour top = image.getPixelAt(4, y);
        const juce::Colour bottom = image.getPixelAt(4, y + 63);
        EXPECT_EQ(top.getAlpha(), 255);
        EXPECT_GT(top.getRed(), 240);
        EXPECT_LT(top.getBlue(), 15);
        EXPECT_GT(bottom.getBlue(), 240);
        EXPECT_LT(bottom.getRed(), 15);
        // The centre of this row lies 32.5 / 64 = 0.508 of the way down, so red is about 125 and
        // blue about 130, both within 8 of 127.
        const juce::Colour middle = image.getPixelAt(4, y + 32);
        EXPECT_NEAR(middle.getRed(), 127, 8);
        EXPECT_NEAR(middle.getBlue(), 127, 8);

        box.fill = 0x00FF00; // ignored while the gradient is on
        // A blend of red and blue has no green in it, so green showing up here could come from the
        // fill alone.
        EXPECT_LT(render(list, 8, y + 80).getPixelAt(4, y + 32).getGreen(), 10);
    }
}

// The same opacity goes to a box and to a text. Values above 1 act as 1; zero, negative values and
// NaN must leave the whole image empty, including the text.
TEST(DrawListRendering, OpacityIsClampedAndNaNOrNegativeDrawsNothing)
{
    struct Case
    {
        float opacity;
        int alpha;
    };
    const Case cases[] = {{1.5f, 255}, {1.0f, 255}, {0.5f, 128},
                          {0.0f, 0},   {-1.0f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.opacity);
        DrawList list;
        list.addBox("kutu", 0, 0, 8, 8, 0xEDE9E1, noColour, 1.0f, c.opacity);
        // Starts at y 8, under the box, so the probe at (4, 4) measures the box by itself.
        list.addText("yazi", 0, 8, "MMMM", 10.0f, 0xEDE9E1, 0.0f, 'L', c.opacity);
        const juce::Image image = render(list, 40, 24);
        // 0.5 of 255 is 127.5, which may round either way, hence the tolerance of 1.
        EXPECT_NEAR(alphaAt(image, 4, 4), c.alpha, 1);
        if (c.alpha == 0)
        {
            EXPECT_TRUE(isBlank(image));
        }
    }
}

// The four lists cover a lone point, an open outline, a fill without stroke and a fill with
// stroke. Fill and stroke have different colours so that a probe tells which of them painted it.
TEST(DrawListRendering, PathsNeedTwoPointsAndFillOnlyWhenClosed)
{
    const std::vector<DrawPoint> square{{4, 4}, {20, 4}, {20, 20}, {4, 20}};

    DrawList single;
    // Closed, filled and given a 3 wide stroke, yet one point makes neither an area nor a line, so
    // nothing may appear, not even a dot.
    single.addPath("ok", {{5, 5}}, 0xFFFFFF, 3.0f, 1.0f, true, 0xFFFFFF);
    EXPECT_TRUE(isBlank(render(single, 24, 24)));

    DrawList open;
    // Has a fill colour but is not closed, so the middle must stay empty.
    open.addPath("ok", std::vector<DrawPoint>(square), 0x0000FF, 1.0f, 1.0f, false, 0xFF0000);
    const juce::Image openImage = render(open, 24, 24);
    EXPECT_EQ(alphaAt(openImage, 12, 12), 0);
    // A 1 wide line centred on y = 4 spans 3.5 to 4.5 and covers half of this row, so the check
    // asks for some ink and not for full alpha.
    EXPECT_GT(alphaAt(openImage, 12, 4), 0);

    DrawList filledOnly;
    filledOnly.addPath("ok", std::vector<DrawPoint>(square), 0x0000FF, 0.0f, 1.0f, true, 0xFF0000);
    const juce::Image filledImage = render(filledOnly, 24, 24);
    EXPECT_EQ(rgbAt(filledImage, 12, 12), 0xFF0000u);
    EXPECT_EQ(rgbAt(filledImage, 4, 12), 0xFF0000u);
    // Stroke width 0 must mean no stroke, not a hairline: the stroke colour is blue, so no pixel
    // of the image may contain a noticeable amount of it.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_LT(filledImage.getPixelAt(x, y).getBlue(), 10) << x << "," << y;

    DrawList stroked;
    stroked.addPath("ok", std::vector<DrawPoint>(square), 0x0000FF, 2.0f, 1.0f, true, 0xFF0000);
    const juce::Image strokedImage = render(stroked, 24, 24);
    EXPECT_EQ(rgbAt(strokedImage, 12, 12), 0xFF0000u);
    // The 2 wide stroke centred on x = 4 spans 3 to 5. It covers column 4 completely and hides the
    // fill there, so the stroke is painted after the fill.
    EXPECT_EQ(rgbAt(strokedImage, 4, 12), 0x0000FFu);
    EXPECT_GT(alphaAt(strokedImage, 3, 12), 0); // the stroke straddles the outline
}

// Places the icon at (4, 4), which is why the probes below are written as 4 + n: n is the offset
// inside the icon.
juce::Image renderIcon(const std::string& name, float w = 12.0f, float h = 14.0f)
{
    DrawList list;
    DrawItem& icon = list.add(DrawItem::Kind::icon, "ikon");
    icon.icon = name;
    icon.x = 4;
    icon.y = 4;
    icon.w = w;
    icon.h = h;
    icon.textColour = 0xEDE9E1;
    return render(list, 24, 24);
}

TEST(DrawListRendering, IconsDrawTheirShapesAndUnknownNamesTheMagnifier)
{
    // Magnifier: rim of a 6 x 6 square at (1.5, 1.5), handle towards (10.8, 10.8).
    for (const std::string name : {"lens", "", "anything"})
    {
        SCOPED_TRACE(name);
        const juce::Image lens = renderIcon(name);
        // Column 4 + 1 spans offsets 1 to 2 and so contains the left rim at 1.5; row 4 + 4
        // contains offset 4.5, half-way down the 6 high circle.
        EXPECT_GT(alphaAt(lens, 4 + 1, 4 + 4), 100); // left rim
        EXPECT_EQ(alphaAt(lens, 4 + 4, 4 + 4), 0);   // inside the rim
        EXPECT_GT(alphaAt(lens, 4 + 9, 4 + 9), 100); // on the handle
        EXPECT_EQ(alphaAt(lens, 4 + 12, 4 + 12), 0); // beyond the handle
        EXPECT_EQ(alphaAt(lens, 4 + 10, 4 + 1), 0);
    }

    // Bars 1.5 high from 7.25, 11 and 14.75: pixel rows 7 and 14 are covered
    // by three quarters and one quarter, 11 and 15 fully; 9 and 13 are gaps.
    const juce::Image bars = renderIcon("bars");
    // Three quarters of 255 is 191.25 and one quarter is 63.75; the tolerance of 2 takes up the
    // rasteriser's rounding. Moving a bar by a quarter pixel would break these values.
    EXPECT_NEAR(alphaAt(bars, 10, 7), 191, 2);
    EXPECT_EQ(alphaAt(bars, 10, 11), 255);
    EXPECT_NEAR(alphaAt(bars, 10, 14), 64, 2);
    EXPECT_EQ(alphaAt(bars, 10, 15), 255);
    EXPECT_EQ(alphaAt(bars, 10, 9), 0);
    EXPECT_EQ(alphaAt(bars, 10, 13), 0);
    // The item covers columns 4 to 15, so both end columns are full and column 16 is empty.
    EXPECT_EQ(alphaAt(bars, 4, 11), 255);
    EXPECT_EQ(alphaAt(bars, 15, 11), 255);
    EXPECT_EQ(alphaAt(bars, 16, 11), 0); // bars are the item's width

    // The gear is probed about its centre, 8 right of and 8 below the item's corner. The tooth at
    // column 19 lies beyond the 12 wide item, which ends at 16, so this shape is not confined to
    // the item's rectangle.
    const juce::Image gear = renderIcon("gear");
    EXPECT_EQ(alphaAt(gear, 4 + 8, 4 + 8), 0);    // the hub is a hole
    EXPECT_EQ(alphaAt(gear, 4 + 12, 4 + 8), 255); // the ring between hub and teeth
    EXPECT_GT(alphaAt(gear, 4 + 15, 4 + 8), 100); // a tooth at angle 0
    EXPECT_EQ(rgbAt(gear, 4 + 12, 4 + 8), 0xEDE9E1u);

    // The mark fits into its rectangle, centred, and reaches its top and bottom.
    const juce::Image mark = renderIcon("mark", 16.0f, 8.0f);
    // Starting values outside the image: if the mark drew nothing, top would stay 99 and bottom
    // -1, and the two checks after the loop would fail.
    int top = 99;
    int bottom = -1;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (alphaAt(mark, x, y) > 0)
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                // The emblem should span x 8 to 16, that is columns 8 to 15. One extra column is
                // allowed on each side for anti-aliasing.
                EXPECT_GE(x, 4 + 4 - 1); // an 8-high emblem is 8 wide, centred in 16
                EXPECT_LE(x, 4 + 12);
            }
    EXPECT_EQ(top, 4);
    EXPECT_EQ(bottom, 11);
}

// The emblem as designed: three upright needles of one width, their tops
// cut at one slant, standing on one line above a wave that is symmetric about
// the middle, the whole filling the 100 x 100 square from top to bottom and
// side to side. Any vertex moved is another emblem on the strip.
TEST(DrawListRendering, TheEmblemKeepsItsDesign)
{
    using P = juce::Point<float>;
    // Corners in drawing order, one inner list per closed shape. The needles run top left, top
    // right, bottom right, bottom left; the last shape is the wave from left to right, then the
    // two bottom corners.
    const std::vector<std::vector<P>> design = {
        {{20, 28}, {31, 24}, {31, 64}, {20, 64}},
        {{44.5f, 4}, {55.5f, 0}, {55.5f, 64}, {44.5f, 64}},
        {{69, 18}, {80, 14}, {80, 64}, {69, 64}},
        {{0, 80},
         {12, 73},
         {25, 77},
         {38, 71},
         {50, 75},
         {62, 71},
         {75, 77},
         {88, 73},
         {100, 80},
         {100, 100},
         {0, 100}},
    };
    std::vector<std::vector<P>> polygons;
    bool closedAll = true;
    const juce::Path mark = buildMarkPath();
    // Turns the path back into lists of corners: a new sub-path opens a polygon and each line adds
    // its end point to the latest one. A JUCE path starts with a sub-path, so there is a polygon
    // for back() when the first line arrives.
    for (juce::Path::Iterator it(mark); it.next();)
    {
        switch (it.elementType)
        {
        case juce::Path::Iterator::startNewSubPath:
            polygons.push_back({{it.x1, it.y1}});
            break;
        case juce::Path::Iterator::lineTo:
            polygons.back().push_back({it.x1, it.y1});
            break;
        case juce::Path::Iterator::closePath:
            break;
        default:
            closedAll = false; // curves have no place in it
            break;
        }
    }
    EXPECT_TRUE(closedAll);
    // Compared without tolerance, so the number of shapes, their order, their starting corner and
    // every coordinate count. The table holds whole and half numbers, which a float represents
    // exactly.
    EXPECT_EQ(polygons, design);
    EXPECT_TRUE(mark.isUsingNonZeroWinding());
    EXPECT_EQ(mark.getBounds(), juce::Rectangle<float>(0, 0, 100, 100));

    // Its properties, so that a redesign that keeps them reads as intended.
    for (int n = 0; n < 3; ++n)
    {
        SCOPED_TRACE(n);
        const auto& q = design[static_cast<size_t>(n)];
        EXPECT_EQ(q[0].x, q[3].x);
        EXPECT_EQ(q[1].x, q[2].x);
        EXPECT_EQ(q[1].x - q[0].x, 11.0f);
        EXPECT_EQ(q[2].y, 64.0f);
        EXPECT_EQ(q[3].y, 64.0f);
        EXPECT_EQ(q[0].y - q[1].y, 4.0f);
    }
    const auto& wave = design[3];
    // Only the first nine points form the wave. Point i is paired with 8 - i: point 1 at 12 and
    // point 7 at 88 add up to 100 and share y 73, while point 4 at 50 is its own partner.
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(wave[i].x + wave[8 - i].x, 100.0f) << i;
        EXPECT_EQ(wave[i].y, wave[8 - i].y) << i;
    }
}

// Every field of an item that reaches the screen, honoured by the renderer:
// the item drawn with the field as the base has it and drawn with the field
// changed differ at a probe where the change must show. (fontStyle 1 asks the
// font cache for a face that is the Regular one, so it must draw the same.)
TEST(DrawListRendering, EveryFieldOfAnItemChangesThePicture)
{
    // The base items set what makes them visible and leave the remaining fields at their defaults;
    // the variants below are copies with one feature added.
    DrawItem box;
    box.kind = DrawItem::Kind::box;
    box.x = 12;
    box.y = 12;
    box.w = 16;
    box.h = 16;
    box.fill = 0x808080;
    // Fields that refine a feature need a base with that feature on. Changing gradientTop, for
    // example, shows nothing on a box whose gradient is off.
    DrawItem gradient = box;
    gradient.gradient = true;
    gradient.gradientTop = 0xFF0000;
    gradient.gradientBottom = 0x0000FF;
    DrawItem stroked = box;
    stroked.stroke = 0xFFBE26;
    DrawItem shadowed = box;
    shadowed.shadow = true;
    shadowed.shadowRadius = 3;
    shadowed.shadowAlpha = 0.5f;
    // A non-zero offset in the base lets the shadowDy case set it to 0 and see the shadow leave
    // row 31, below the box that ends at 28.
    shadowed.shadowDy = 4;
    DrawItem soft = box;
    soft.softShadow = true;
    soft.softShadowBlur = 3;
    soft.softShadowAlpha = 0.5f;
    soft.softShadowDy = 2;

    DrawItem text;
    text.kind = DrawItem::Kind::text;
    text.x = 4;
    text.y = 8;
    text.text = "HH";
    text.fontSize = 16;
    text.tracking = 0;
    text.textColour = 0xFFFFFF;

    // Left open, so that closing it adds the missing left side from (8, 32) back to (8, 8), which
    // is where that case probes.
    DrawItem path;
    path.kind = DrawItem::Kind::path;
    path.points = {{8, 8}, {32, 8}, {32, 32}, {8, 32}};
    path.strokeWidth = 2;
    path.textColour = 0xFFFFFF;

    DrawItem bars;
    bars.kind = DrawItem::Kind::icon;
    bars.icon = "bars";
    bars.x = 8;
    bars.y = 8;
    bars.w = 16;
    bars.h = 16;
    bars.textColour = 0xFFFFFF;
    DrawItem mark = bars;
    mark.icon = "mark";
    mark.w = 24;
    mark.h = 24;

    struct Case
    {
        const char* field;
        DrawItem base;
        std::function<void(DrawItem&)> change;
        // A probe of {-2, -2} names no pixel: it is enough that the pictures differ somewhere. The
        // text cases, where glyph shapes vary between machines, mostly use it.
        juce::Point<int> probe; // {-1, -1}: the pictures must be the same
    };
    // Each probe sits where the change adds or removes something. Moving the box from x 12 to 16
    // uncovers column 13; widening the path's stroke from 2 to 6 about y = 8 makes it span 5 to 11
    // and reach row 10. A new field that affects the drawing needs its own line here, as nothing
    // finds missing ones.
    const Case cases[] = {
        {"box x", box, [](DrawItem& i) { i.x = 16; }, {13, 20}},
        {"box y", box, [](DrawItem& i) { i.y = 16; }, {20, 13}},
        {"box w", box, [](DrawItem& i) { i.w = 8; }, {24, 20}},
        {"box h", box, [](DrawItem& i) { i.h = 8; }, {20, 24}},
        {"box fill", box, [](DrawItem& i) { i.fill = 0xFF0000; }, {20, 20}},
        {"box fill none", box, [](DrawItem& i) { i.fill = noColour; }, {20, 20}},
        {"box opacity", box, [](DrawItem& i) { i.opacity = 0.5f; }, {20, 20}},
        {"box stroke", box, [](DrawItem& i) { i.stroke = 0xFFBE26; }, {12, 20}},
        {"box strokeWidth", stroked, [](DrawItem& i) { i.strokeWidth = 3; }, {14, 20}},
        {"box gradient", box, [](DrawItem& i) { i.gradient = true; }, {20, 13}},
        {"box gradientTop", gradient, [](DrawItem& i) { i.gradientTop = 0x00FF00; }, {20, 13}},
        {"box gradientBottom", gradient, [](DrawItem& i) { i.gradientBottom = 0x00FF00; }, {20, 26}},
        {"box shadow", box, [](DrawItem& i) { i.shadow = true, i.shadowRadius = 3, i.shadowAlpha = 0.5f; }, {20, 29}},
        {"box shadowDx", shadowed, [](DrawItem& i) { i.shadowDx = 4; }, {30, 20}},
        {"box shadowDy", shadowed, [](DrawItem& i) { i.shadowDy = 0; }, {20, 31}},
        {"box shadowRadius", shadowed, [](DrawItem& i) { i.shadowRadius = 8; }, {20, 36}},
        {"box shadowAlpha", shadowed, [](DrawItem& i) { i.shadowAlpha = 1; }, {20, 30}},
        {"box softShadow",
         box,
         [](DrawItem& i) { i.softShadow = true, i.softShadowBlur = 3, i.softShadowAlpha = 0.5f; },
         {20, 29}},
        {"box softShadowDx", soft, [](DrawItem& i) { i.softShadowDx = 4; }, {29, 20}},
        {"box softShadowDy", soft, [](DrawItem& i) { i.softShadowDy = -2; }, {20, 10}},
        {"box softShadowBlur", soft, [](DrawItem& i) { i.softShadowBlur = 8; }, {20, 36}},
        {"box softShadowAlpha", soft, [](DrawItem& i) { i.softShadowAlpha = 1; }, {20, 29}},
        {"text x", text, [](DrawItem& i) { i.x = 14; }, {5, 20}},
        {"text y", text, [](DrawItem& i) { i.y = 18; }, {-2, -2}},
        {"text text", text, [](DrawItem& i) { i.text = "HHH"; }, {-2, -2}},
        {"text fontSize", text, [](DrawItem& i) { i.fontSize = 24; }, {-2, -2}},
        {"text tracking", text, [](DrawItem& i) { i.tracking = 60; }, {-2, -2}},
        {"text align", text, [](DrawItem& i) { i.align = 'C'; }, {-2, -2}},
        {"text textColour", text, [](DrawItem& i) { i.textColour = 0xFF0000; }, {-2, -2}},
        {"text opacity", text, [](DrawItem& i) { i.opacity = 0.5f; }, {-2, -2}},
        {"text runs",
         text,
         [](DrawItem& i) {
             // Colours the second of the two letters and leaves the first as it was.
             i.runs = {{1, 2, 0xFF0000}};
         },
         {-2, -2}},
        {"text fontStyle", text, [](DrawItem& i) { i.fontStyle = 1; }, {-1, -1}},
        {"path points",
         path,
         [](DrawItem& i) {
             // Tilts the first side: it now runs from (8, 8) to (32, 20) and passes x = 20 at y =
             // 14, so the probe at (20, 8) loses its ink.
             i.points[1] = {32, 20};
         },
         {20, 8}},
        {"path closed", path, [](DrawItem& i) { i.closed = true; }, {8, 20}},
        {"path fill", path, [](DrawItem& i) { i.closed = true, i.fill = 0xFF0000; }, {20, 20}},
        {"path strokeWidth", path, [](DrawItem& i) { i.strokeWidth = 6; }, {20, 10}},
        {"path textColour", path, [](DrawItem& i) { i.textColour = 0xFF0000; }, {20, 8}},
        {"path opacity", path, [](DrawItem& i) { i.opacity = 0.5f; }, {20, 8}},
        {"icon icon", bars, [](DrawItem& i) { i.icon = "gear"; }, {-2, -2}},
        {"icon x", bars, [](DrawItem& i) { i.x = 16; }, {10, 19}},
        {"icon y", bars, [](DrawItem& i) { i.y = 16; }, {-2, -2}},
        {"icon w", bars, [](DrawItem& i) { i.w = 8; }, {20, 19}},
        {"icon textColour", bars, [](DrawItem& i) { i.textColour = 0xFF0000; }, {16, 19}},
        {"icon opacity", bars, [](DrawItem& i) { i.opacity = 0.5f; }, {16, 19}},
        {"mark w", mark, [](DrawItem& i) { i.w = 12; }, {-2, -2}},
        {"mark h", mark, [](DrawItem& i) { i.h = 12; }, {-2, -2}},
    };
    // Each item is drawn alone on a 40 x 40 image, the size the comparison loop below walks and
    // within which the non-negative probes lie.
    const auto draw = [](const DrawItem& item)
    {
        DrawList list;
        list.items.push_back(item);
        return render(list, 40, 40);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        // A copy, because the base is still needed for the picture before the change.
        auto changed = c.base;
        c.change(changed);
        const juce::Image before = draw(c.base), after = draw(changed);
        int differing = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                differing += before.getPixelAt(x, y) != after.getPixelAt(x, y) ? 1 : 0;
        // For a case that expects equality, one differing pixel is a failure; the checks for a
        // difference are skipped.
        if (c.probe.x == -1)
        {
            EXPECT_EQ(differing, 0);
            continue;
        }
        EXPECT_GT(differing, 0);
        if (c.probe.x >= 0)
        {
            // The values include alpha, so a change of coverage counts here as well as a change of
            // colour.
            EXPECT_NE(before.getPixelAt(c.probe.x, c.probe.y).getARGB(),
                      after.getPixelAt(c.probe.x, c.probe.y).getARGB())
                << "at " << c.probe.toString();
        }
    }
}

TEST(DrawListRendering, UnknownKindDrawsNothing)
{
    DrawList list;
    DrawItem& item = list.addBox("kutu", 0, 0, 8, 8, 0xFFFFFF, 0xFFFFFF, 1.0f, 1.0f);
    // Everything else about the item describes a visible box filling the image, so the blank
    // result comes from the kind alone.
    item.kind = static_cast<DrawItem::Kind>(7);
    EXPECT_TRUE(isBlank(render(list, 8, 8)));
}

TEST(StyledText, MeasuresWithTrailingTrackingInTheRegularFace)
{
    // Twelve glyphs at 16.67 give 12 x 0.6 x 16.67 = 120.024. One glyph at 10 with tracking 14
    // gives 6 + 1.4 = 7.4, and with tracking -50 it gives 6 - 5 = 1, so negative tracking is not
    // clamped.
    struct Case
    {
        const char* text;
        float size;
        float tracking;
        float width;
    };
    // Every glyph of the face advances 0.6 of the nominal size; tracking adds
    // size x tracking / 100 after each glyph, the last one included.
    const Case cases[] = {
        {"PEMDAK KESTA", 16.67f, 0.0f, 120.024f},
        {"PEMDAK KESTA", 16.67f, 14.0f, 120.024f + 12 * 16.67f * 0.14f},
        {"A", 10.0f, 14.0f, 7.4f},
        {"A", 10.0f, -50.0f, 1.0f},
        {"", 10.0f, 14.0f, 0.0f},
        {"A\xe2\x86\x92"
         "B",
         10.0f, 0.0f, 18.0f},
        {"12.5 dB \xc2\xb7 48 kHz", 9.0f, 10.0f, 16 * (5.4f + 0.9f)},
    };
    // Widths count characters, not bytes: the arrow takes three bytes but one advance, so A,
    // arrow, B measure 3 x 6 = 18. That literal is split in two because the B would otherwise be
    // read as another digit of the hex escape.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(measureStyledText(juce::String::fromUTF8(c.text), c.size, c.tracking), c.width, 0.01f);
    }
}

TEST(StyledText, FontForUsesTheCachedTypefaceAtTheGivenHeight)
{
    // The arguments are the style, the font height and the extra kerning. A height of 13.2 belongs
    // to a nominal text size of 10, as the factor between the two is 1.32; the ascent is then 13.2
    // x 1020 / 1320 = 10.2.
    const juce::Font plain = fontFor(0, 13.2f, 0.0f);
    EXPECT_EQ(plain.getTypefacePtr().get(), pemdak::ui::PemdakFontCache::getTypeface(0).get());
    EXPECT_FLOAT_EQ(plain.getHeight(), 13.2f);
    EXPECT_EQ(plain.getExtraKerningFactor(), 0.0f);
    EXPECT_NEAR(plain.getAscent(), 10.2f, 0.01f); // the face's ascent is 1020 of 1320 units

    const juce::Font tracked = fontFor(2, 13.2f, 0.1f);
    // Style 2 resolves to the same typeface as style 0, whereas style 3 below is expected to match
    // the cache's own entry for 3. Pointers are compared, so an equal but separately loaded face
    // would fail.
    EXPECT_EQ(tracked.getTypefacePtr().get(), pemdak::ui::PemdakFontCache::getTypeface(0).get());
    EXPECT_FLOAT_EQ(tracked.getExtraKerningFactor(), 0.1f);

    EXPECT_EQ(fontFor(3, 10.0f, 0.0f).getTypefacePtr().get(), pemdak::ui::PemdakFontCache::getTypeface(3).get());
}

// Draws one line and returns its ink columns.
std::pair<int, int> inkOf(const juce::String& text, float x, float tracking, char align, float size = 20.0f)
{
    // Wide enough for two size 20 letters at x = 100 with a tracking of 100, whichever way they
    // are anchored, so no ink is cut off at the sides.
    juce::Image image = blankImage(200, 40);
    juce::Graphics g(image);
    drawStyledText(g, x, 4.0f, text, size, tracking, align, 0xFFFFFF, 1.0f, nullptr, 0);
    return inkColumns(image);
}

// With a single glyph, its tracking is entirely trailing, so the ink must stay in the same columns
// for every tracking value under all three anchors.
TEST(StyledText, AnchorsExcludeTheTrailingTracking)
{
    for (const float tracking : {0.0f, 14.0f, 100.0f})
    {
        SCOPED_TRACE(tracking);
        const auto centred = inkOf("H", 100.0f, tracking, 'C');
        // The last column is inclusive, so 1 is added to get the right edge: ink in columns 95 to
        // 104 has its middle at (95 + 104 + 1) / 2 = 100.
        EXPECT_NEAR((centred.first + centred.second + 1) / 2.0f, 100.0f, 1.0f);
        EXPECT_EQ(centred, inkOf("H", 100.0f, 0.0f, 'C'));

        const auto right = inkOf("H", 100.0f, tracking, 'R');
        EXPECT_EQ(right, inkOf("H", 100.0f, 0.0f, 'R'));
        // The ink must end before the anchor, and by no more than a small side margin; an anchor
        // that included a tracking of 100 would push it 20 pixels further left.
        EXPECT_LT(right.second, 100);
        EXPECT_GT(right.second, 94);

        const auto left = inkOf("H", 100.0f, tracking, 'L');
        EXPECT_GE(left.first, 100);
        EXPECT_LT(left.first, 104);
    }
    // Two glyphs: tracking moves the first glyph by half a spacing to the left.
    const auto plain = inkOf("HH", 100.0f, 0.0f, 'C');
    // Tracking 100 at size 20 puts 20 pixels between the letters. Centring spreads that evenly, so
    // each outer edge moves by 10; counting the trailing 20 too would shift the whole line left by
    // another 10.
    const auto wide = inkOf("HH", 100.0f, 100.0f, 'C');
    EXPECT_NEAR(plain.first - wide.first, 10.0f, 1.0f);
    EXPECT_NEAR(wide.second - plain.second, 10.0f, 1.0f);
}

TEST(StyledText, TextBoxTopIsAtY)
{
    juce::Image image = blankImage(60, 60);
    juce::Graphics g(image);
    // Size 20: ascent 20.4 below the top; the cap height of the face is 730 of
    // 1000 units, so capitals reach from about 5.8 to 20.4 below y.
    drawStyledText(g, 4.0f, 10.0f, "H", 20.0f, 0.0f, 'L', 0xFFFFFF, 1.0f, nullptr, 0);
    int top = -1;
    int bottom = -1;
    // Alpha above 128 selects rows that are more than half covered. From y = 10 the capital spans
    // about 15.8 to 30.4, so the first such row is 16 and the last 29, inside the tolerance of 1.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if (alphaAt(image, x, y) > 128)
            {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    EXPECT_NEAR(top, 10 + 6, 1);
    EXPECT_NEAR(bottom, 10 + 20, 1);
}

// The strongest pixel inside each glyph's box, per glyph index (blanks skipped).
std::vector<std::uint32_t> glyphColours(const juce::String& text, const std::vector<ColourRun>& runs, std::uint32_t rgb)
{
    const float size = 24.0f;
    juce::Image image = blankImage(260, 40);
    {
        // The inner scope ends the Graphics object before the pixels are read.
        juce::Graphics g(image);
        drawStyledText(g, 4.0f, 4.0f, text, size, 0.0f, 'L', rgb, 1.0f, &runs, 0);
    }
    // Repeats the layout expected of drawStyledText, with height 24 x 1.32 and the baseline one
    // ascent below the top, to learn where each glyph lies. If the drawing changes its height or
    // baseline, this has to follow, or the boxes will frame the wrong pixels.
    const juce::Font font = fontFor(0, size * 1.32f, 0.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 4.0f, 4.0f + font.getAscent());
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto box = glyphs.getGlyph(i).getBounds().getSmallestIntegerContainer();
        int bestAlpha = 0;
        std::uint32_t best = 0xFFFFFFFFu;
        // The outermost columns of the box are left out, since the edge of a neighbouring glyph
        // may reach into them.
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX() + 1; x < box.getRight() - 1; ++x)
                if (alphaAt(image, x, y) > bestAlpha)
                {
                    bestAlpha = alphaAt(image, x, y);
                    best = rgbAt(image, x, y);
                }
        // Accepts a colour only from a fully opaque pixel, where it is exact. The marker for
        // anything less cannot be mistaken for a colour, because rgbAt never sets the top byte.
        colours.push_back(bestAlpha == 255 ? best : 0xFFFFFFFFu);
    }
    return colours;
}

// A run covers glyph indices from its start up to but not including its end. The blank is index 6,
// so {7, 12} colours the second word. Ends outside the text are cut, an inverted run does nothing,
// and where runs overlap the later one wins, as index 3 shows.
TEST(StyledText, RunsColourGlyphsByIndexCountingBlanks)
{
    const std::uint32_t light = 0xEDE9E1;
    const std::uint32_t amber = 0xFFBE26;
    const std::uint32_t blank = 0xFFFFFFFFu; // no full-strength pixel: a blank
    const std::uint32_t L = light;
    const std::uint32_t A = amber;
    struct Case
    {
        std::vector<ColourRun> runs;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {{{7, 12, amber}}, {L, L, L, L, L, L, blank, A, A, A, A, A}},
        {{{10, 99, amber}}, {L, L, L, L, L, L, blank, L, L, L, A, A}},
        {{{-5, 2, amber}}, {A, A, L, L, L, L, blank, L, L, L, L, L}},
        {{{0, 12, amber}, {3, 4, light}}, {A, A, A, L, A, A, blank, A, A, A, A, A}},
        {{{5, 3, amber}}, {L, L, L, L, L, L, blank, L, L, L, L, L}},
    };
    // The index serves as the trace label, since the cases have no names.
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(glyphColours("PEMDAK KESTA", cases[i].runs, light), cases[i].expected);
    }
}

juce::Path squarePath(float x, float y, float w, float h)
{
    juce::Path p;
    p.addRectangle(x, y, w, h);
    return p;
}

// The shape's edges lie on whole pixels, so the area cut out has no half-covered border and its
// alpha can be required to be exactly 0.
TEST(Shadows, SoftShadowPaintsOnlyOutsideItsShape)
{
    juce::Image image = blankImage(40, 40);
    {
        juce::Graphics g(image);
        drawPathSoftShadow(g, squarePath(10, 10, 20, 20), juce::Colours::black, 4.0f, 0.0f, 1.0f);
    }
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            ASSERT_EQ(alphaAt(image, x, y), 0) << x << "," << y;
    EXPECT_GT(alphaAt(image, 20, 31), 40); // below, where the offset pushes it
    EXPECT_GT(alphaAt(image, 8, 20), 10);  // still blurred out to the side
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
}

TEST(Shadows, NarrowBlurFallsBackToTheHardShadow)
{
    juce::Image none = blankImage(40, 40);
    {
        juce::Graphics g(none);
        // Two draws that must leave nothing: a blur too narrow to spread with no offset to shift
        // it, and a colour that is fully transparent despite a proper blur and offset.
        drawPathSoftShadow(g, squarePath(10, 10, 20, 20), juce::Colours::black, 0.3f, 0.0f, 0.0f);
        drawPathSoftShadow(g, squarePath(10, 10, 20, 20), juce::Colours::transparentBlack, 4.0f, 2.0f, 2.0f);
    }
    EXPECT_TRUE(isBlank(none));

    // The hard shadow is the band of the shape that its shifted copy leaves
    // uncovered: inside, along the edges facing away from the offset.
    juce::Image band = blankImage(40, 40);
    {
        juce::Graphics g(band);
        // The shape spans x 10 to 30 and its copy, moved by 3, spans 13 to 33. What the copy
        // leaves uncovered is columns 10 to 12, so 11 and 12 are solid and 14 is empty.
        drawPathSoftShadow(g, squarePath(10, 10, 20, 20), juce::Colours::black, 0.3f, 3.0f, 0.0f);
    }
    EXPECT_EQ(alphaAt(band, 11, 20), 255);
    EXPECT_EQ(alphaAt(band, 12, 20), 255);
    EXPECT_EQ(alphaAt(band, 14, 20), 0);
    EXPECT_EQ(alphaAt(band, 28, 20), 0);
    EXPECT_EQ(alphaAt(band, 9, 20), 0);
    // Column 31 lies in the shifted copy but outside the shape. Unlike the soft shadow, this one
    // never leaves the shape.
    EXPECT_EQ(alphaAt(band, 31, 20), 0);
}

TEST(Shadows, BoxShadowsWithSubPixelRadiusStillBlur)
{
    DrawList list;
    DrawItem& box = list.addBox("kart", 10, 10, 20, 20, 0xFFFFFF, noColour, 1.0f, 1.0f);
    box.shadow = true;
    box.shadowRadius = 0.4f; // rounds to 0, which would blur nothing
    box.shadowAlpha = 1.0f;
    box.shadowDy = 2.0f;
    const juce::Image drop = render(list, 40, 40);
    // Unblurred, the shadow would be the box moved down by 2 and end at 32.
    EXPECT_GT(alphaAt(drop, 20, 32), 0);
    EXPECT_LT(alphaAt(drop, 20, 31), 255);
    EXPECT_EQ(rgbAt(drop, 20, 20), 0xFFFFFFu);

    DrawList soft;
    DrawItem& card = soft.addBox("kart", 10, 10, 20, 20, 0xFFFFFF, noColour, 1.0f, 0.5f);
    card.softShadow = true;
    card.softShadowBlur = 0.5f;  // rounds to the even 0: an unblurred shadow hides under its box
    card.softShadowAlpha = 2.0f; // times the opacity 0.5 gives 1
    const juce::Image softImage = render(soft, 40, 40);
    // With no offset, an unblurred shadow would coincide with the box and be cut away entirely.
    // Ink in row 30 and column 9, each just outside the box, shows that some blur was applied.
    EXPECT_GT(alphaAt(softImage, 20, 30), 0);
    EXPECT_GT(alphaAt(softImage, 9, 20), 0);
    // Half opacity gives about 128. A shadow lying under the translucent fill would raise this
    // alpha.
    EXPECT_NEAR(alphaAt(softImage, 20, 20), 128, 1); // the fill at half opacity, no shadow on it
}

// The soft shadow as juce::DropShadow draws it, blurred at canvas resolution:
// the picture the device-resolution shadow must reproduce.
void referenceSoftShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour, float blur, float dx, float dy)
{
    // How far the clip area reaches beyond the shape: enough for offset and blur, and at least 8.
    // Blur 12 with offset (0, 4) gives 0 + 36 + 4 + 2 = 42, so the clip does not trim the shadow's
    // outer edge.
    const float margin = std::max(std::abs(dx) + 3.0f * blur + std::abs(dy) + 2.0f, 8.0f);
    juce::Path outside;
    // With even-odd filling, the path lying inside the rectangle counts as a hole, so the clip
    // keeps the surroundings and excludes the shape itself.
    outside.setUsingNonZeroWinding(false);
    outside.addRectangle(path.getBounds().expanded(margin));
    outside.addPath(path);
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(outside);
    // DropShadow takes a whole-number radius and offset, hence the rounding; the cases below use
    // whole numbers so that nothing is lost by it.
    juce::DropShadow(colour, juce::roundToInt(blur), {juce::roundToInt(dx), juce::roundToInt(dy)}).drawForPath(g, path);
}

TEST(Shadows, SoftShadowMatchesTheCanvasResolutionShadowAtEveryScale)
{
    struct Case
    {
        const char* name;
        juce::Path path;
        float blur, dx, dy;
    };
    // The rounded rectangle starts at fractional coordinates and the triangle has slanted sides,
    // so shapes that do not align with the pixel grid are compared too.
    juce::Path rounded;
    rounded.addRoundedRectangle(20.3f, 14.6f, 60.0f, 24.0f, 6.0f);
    juce::Path ellipse;
    ellipse.addEllipse(30.0f, 20.0f, 40.0f, 30.0f);
    juce::Path triangle;
    triangle.addTriangle(20.0f, 60.0f, 60.0f, 12.0f, 90.0f, 58.0f);
    const Case cases[] = {
        {"field", squarePath(20, 20, 70, 20), 3.0f, 0.0f, 1.0f},
        {"card", squarePath(24, 22, 60, 36), 12.0f, 0.0f, 4.0f},
        {"rounded", rounded, 6.0f, 2.0f, -1.0f},
        {"ellipse", ellipse, 4.0f, 0.0f, 0.0f},
        {"triangle", triangle, 8.0f, -3.0f, 2.0f},
    };
    for (const float scale : {1.0f, 1.5f, 2.0f})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            // The canvas is 110 x 80 units, giving 165 x 120 pixels at scale 1.5. Both images are
            // drawn under the same transform and differ only in the function that paints the
            // shadow.
            const int w = juce::roundToInt(110 * scale), h = juce::roundToInt(80 * scale);
            juce::Image fast = blankImage(w, h), reference = blankImage(w, h);
            const auto colour = juce::Colours::black.withAlpha(0.6f);
            {
                juce::Graphics g(fast);
                g.addTransform(juce::AffineTransform::scale(scale));
                drawPathSoftShadow(g, c.path, colour, c.blur, c.dx, c.dy);
            }
            {
                juce::Graphics g(reference);
                g.addTransform(juce::AffineTransform::scale(scale));
                referenceSoftShadow(g, c.path, colour, c.blur, c.dx, c.dy);
            }
            // Three measures of the difference: the largest at one pixel, the sum over the image,
            // and the total alpha of the reference, against which the overall strength is judged.
            int worst = 0;
            double total = 0.0, mass = 0.0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const int a = alphaAt(fast, x, y), b = alphaAt(reference, x, y);
                    worst = std::max(worst, std::abs(a - b));
                    total += std::abs(a - b);
                    mass += b;
                }
            // Two empty images would agree perfectly, so this keeps the comparisons below from
            // passing on nothing.
            EXPECT_GT(mass, 1000.0); // the reference drew a shadow at all
            // No pixel may be off by more than 6 of 255, and the average over the whole image,
            // empty areas included, may not exceed 0.3.
            EXPECT_LE(worst, 6);
            EXPECT_LE(total / (w * h), 0.3);
            // Compares the total alpha of both images to within 3 percent. This catches a shadow
            // that is slightly too strong or too weak everywhere, where each single pixel would
            // still pass.
            EXPECT_NEAR(
                mass,
                [&]
                {
                    double m = 0.0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            m += alphaAt(fast, x, y);
                    return m;
                }(),
                mass * 0.03);
        }
}

TEST(Shadows, KeptSoftShadowsFollowPositionAndColour)
{
    // The second draw of one shape reuses its blur; it must still land where
    // the shape is and take the colour asked for.
    juce::Image first = blankImage(60, 60), moved = blankImage(60, 60), red = blankImage(60, 60);
    for (int pass = 0; pass < 2; ++pass)
    {
        // Without clearing, the second pass would blend over the first and come out darker. As it
        // stands, the image holds just the repeated draw.
        first.clear(first.getBounds());
        juce::Graphics g(first);
        drawPathSoftShadow(g, squarePath(10, 10, 20, 20), juce::Colours::black, 4.0f, 0.0f, 1.0f);
    }
    {
        juce::Graphics g(moved);
        // The same shape and blur moved by whole pixels, 7 right and 3 down, so the result can be
        // compared pixel for pixel without rounding differences.
        drawPathSoftShadow(g, squarePath(17, 13, 20, 20), juce::Colours::black, 4.0f, 0.0f, 1.0f);
    }
    {
        juce::Graphics g(red);
        drawPathSoftShadow(g, squarePath(10, 10, 20, 20), juce::Colours::red, 4.0f, 0.0f, 1.0f);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            // Reading at an offset of (7, 3) undoes the move; the furthest pixel read is (46, 42),
            // still inside the 60 x 60 image. The second check requires the alpha to be
            // independent of the shadow's colour.
            ASSERT_EQ(alphaAt(first, x, y), alphaAt(moved, x + 7, y + 3)) << x << "," << y;
            ASSERT_EQ(alphaAt(first, x, y), alphaAt(red, x, y)) << x << "," << y;
        }
    // Makes sure there is a shadow at the probe before its colour is judged, because the
    // equalities above also hold for empty images.
    EXPECT_GT(alphaAt(red, 20, 31), 40);
    EXPECT_EQ(rgbAt(red, 20, 31), 0xFF0000u);
}

} // namespace
} // namespace darv::ui
