// The software renderer and its drawing functions, judged by pixel probes on
// images rendered at scales 1 and 2: the background, the path, rectangle and
// text rules, and which items the second pass over OpenGL draws.

#include "horizon/render/SceneRendererSoft.h"
#include "horizon/Frame.h"
#include "horizon/render/SceneDrawing.h"
#include "support/BusyFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using darv::ufuk::Frame;
using darv::ufuk::FrameItem;
using darv::ufuk::noColour;
using kesta::test::addPath;
using kesta::test::addRect;

const juce::Colour base(18, 19, 21);
const juce::Colour amberColour(0xFF, 0xBE, 0x26);
constexpr juce::uint32 amber = 0xFFBE26;

FrameItem& addText(Frame& frame, int layer, float x, float y, const char* text)
{
    auto& item = frame.allocItem(layer);
    item.kind = 2;
    item.x = x;
    item.y = y;
    item.text = text;
    item.fontSize = 14.0f;
    item.tracking = 0.0f;
    item.colour = 0xEDE9E1;
    item.align = 'L';
    item.opacity = 1.0f;
    return item;
}

// Colours within a small tolerance (antialiasing and gradient dithering).
::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const int d =
        std::max({std::abs(actual.getRed() - expected.getRed()), std::abs(actual.getGreen() - expected.getGreen()),
                  std::abs(actual.getBlue() - expected.getBlue()), std::abs(actual.getAlpha() - expected.getAlpha())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString(true) << " expected "
                                         << expected.toDisplayString(true);
}

// Renders at a scale and reads the pixels that show canvas points.
struct Rendered
{
    juce::Image image;
    float scale = 1.0f;

    juce::Colour at(float cx, float cy) const
    {
        // The pixel whose area holds the canvas point, away from its edges.
        const int px = static_cast<int>(std::floor((cx - 12.0f) * scale));
        const int py = static_cast<int>(std::floor((cy - 48.0f) * scale));
        return image.getPixelAt(px, py);
    }
};

Rendered render(const Frame& frame, float scale)
{
    Rendered r;
    r.scale = scale;
    EXPECT_TRUE(darv::scene::renderFrameToImage(frame, scale, r.image));
    return r;
}

// Whether anything but the base fill shows inside a canvas rectangle.
bool anyInk(const Rendered& r, float x, float y, float w, float h)
{
    const int x0 = static_cast<int>((x - 12.0f) * r.scale), y0 = static_cast<int>((y - 48.0f) * r.scale);
    const int x1 = static_cast<int>((x + w - 12.0f) * r.scale), y1 = static_cast<int>((y + h - 48.0f) * r.scale);
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px)
            if (!near(r.image.getPixelAt(px, py), base, 6))
                return true;
    return false;
}

class SoftwareDrawingAtScale : public ::testing::TestWithParam<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, SoftwareDrawingAtScale, ::testing::Values(1.0f, 2.0f));

TEST_P(SoftwareDrawingAtScale, BackgroundIsOpaqueWithTopGradientAndDarkOutline)
{
    const float scale = GetParam();
    const Frame empty;
    const auto r = render(empty, scale);
    ASSERT_EQ(r.image.getWidth(), juce::roundToInt(700 * scale));
    ASSERT_EQ(r.image.getHeight(), juce::roundToInt(500 * scale));
    EXPECT_EQ(r.image.getFormat(), juce::Image::ARGB);

    // The one-unit outline covers the outermost canvas unit on every side.
    const juce::Colour outline(11, 12, 14);
    EXPECT_TRUE(near(r.image.getPixelAt(0, 0), outline));
    EXPECT_TRUE(near(r.image.getPixelAt(r.image.getWidth() - 1, r.image.getHeight() - 1), outline));
    EXPECT_TRUE(near(r.at(400.5f, 547.5f), outline));
    EXPECT_TRUE(near(r.at(12.5f, 300.0f), outline));

    // The gradient: (26, 27, 31) at the top, halfway at y 96, the base from y 144.
    EXPECT_TRUE(near(r.at(300.0f, 49.5f), juce::Colour(26, 27, 31), 3));
    EXPECT_TRUE(near(r.at(300.0f, 96.0f), juce::Colour(22, 23, 26), 2));
    EXPECT_TRUE(near(r.at(300.0f, 150.0f), base, 0));
    EXPECT_TRUE(near(r.at(700.0f, 540.0f), base, 0));

    for (int y = 0; y < r.image.getHeight(); y += 37)
        for (int x = 0; x < r.image.getWidth(); x += 41)
            ASSERT_EQ(r.image.getPixelAt(x, y).getAlpha(), 255) << x << ", " << y;
}

TEST_P(SoftwareDrawingAtScale, PathRules)
{
    const float scale = GetParam();
    Frame frame;
    // A single point draws nothing, whatever its width.
    addPath(frame, 3, {{100.0f, 200.0f}}, amber, 8.0f);
    // A closed square with a fill and width 0 is filled and not stroked.
    {
        auto& square = addPath(frame, 0, {{200, 200}, {240, 200}, {240, 240}, {200, 240}}, 0xFFFFFF, 0.0f);
        square.closed = 1;
        square.fill = amber;
    }
    // An open path with a fill is stroked only.
    {
        auto& open = addPath(frame, 0, {{300, 200}, {340, 200}, {340, 240}, {300, 240}}, 0xFFFFFF, 2.0f);
        open.fill = amber;
    }
    // A closed path with a fill and a stroke gets both.
    {
        auto& both = addPath(frame, 1, {{400, 200}, {440, 200}, {440, 240}, {400, 240}}, 0xFFFFFF, 2.0f);
        both.closed = 1;
        both.fill = amber;
    }
    const auto r = render(frame, scale);

    EXPECT_FALSE(anyInk(r, 90, 190, 20, 20)) << "one point";
    EXPECT_TRUE(near(r.at(220, 220), amberColour));
    EXPECT_TRUE(near(r.at(201, 199), base, 0)) << "no stroke outside the filled square";
    EXPECT_TRUE(near(r.at(320, 220), base, 0)) << "open path not filled";
    EXPECT_TRUE(near(r.at(320, 200), juce::Colours::white, 40)) << "open path stroked";
    EXPECT_TRUE(near(r.at(420, 220), amberColour));
    EXPECT_TRUE(near(r.at(420, 200), juce::Colours::white, 40));
}

TEST_P(SoftwareDrawingAtScale, DashedStrokes)
{
    const float scale = GetParam();
    Frame frame;
    // Dash 10, gap 10 from x 100: dashes over 100..110, 120..130, ...
    {
        auto& dashed = addPath(frame, 1, {{100, 150}, {300, 150}}, 0xFFFFFF, 3.0f);
        dashed.dashed = 1;
        dashed.dashLength = 10.0f;
        dashed.dashGap = 10.0f;
    }
    // A dash of 0 or below draws nothing (a zero pattern never ends in JUCE).
    for (float dash : {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        auto& none = addPath(frame, 1, {{100, 250}, {300, 250}}, 0xFFFFFF, 3.0f);
        none.dashed = 1;
        none.dashLength = dash;
        none.dashGap = 4.0f;
    }
    // A negative gap counts as 0: the line is solid.
    {
        auto& solid = addPath(frame, 1, {{100, 350}, {300, 350}}, 0xFFFFFF, 3.0f);
        solid.dashed = 1;
        solid.dashLength = 10.0f;
        solid.dashGap = -5.0f;
    }
    const auto r = render(frame, scale);

    const juce::Colour white = juce::Colours::white;
    EXPECT_TRUE(near(r.at(101, 150), white, 40)) << "a dash at the first point";
    EXPECT_TRUE(near(r.at(105, 150), white, 40));
    EXPECT_TRUE(near(r.at(115, 150), base, 3)) << "the first gap";
    EXPECT_TRUE(near(r.at(125, 150), white, 40));
    EXPECT_TRUE(near(r.at(135, 150), base, 3));
    EXPECT_FALSE(anyInk(r, 90, 240, 220, 20)) << "dash length 0 or below";
    for (float x : {105.0f, 115.0f, 125.0f, 135.0f, 295.0f})
        EXPECT_TRUE(near(r.at(x, 350), white, 40)) << x;
}

TEST_P(SoftwareDrawingAtScale, RectangleRulesAndOpacity)
{
    const float scale = GetParam();
    Frame frame;
    addRect(frame, 3, 100, 200, 50, 50, amber);
    // The delta frame: no fill, a one-unit outline only.
    addRect(frame, 5, 200, 200, 50, 50, noColour, amber);
    // Half opacity blends over the base.
    addRect(frame, 3, 300, 200, 50, 50, 0xFFFFFF, noColour, 0.5f);
    // Opacity above 1 is opaque; below 0 is invisible.
    addRect(frame, 3, 400, 200, 50, 50, amber, noColour, 1.5f);
    addRect(frame, 3, 500, 200, 50, 50, amber, noColour, -1.0f);
    // Fill and outline together.
    addRect(frame, 3, 600, 200, 50, 50, 0x0000FF, amber);
    const auto r = render(frame, scale);

    EXPECT_TRUE(near(r.at(125, 225), amberColour));
    EXPECT_TRUE(near(r.at(200.5f, 225), amberColour));
    EXPECT_TRUE(near(r.at(249.5f, 249.5f), amberColour));
    EXPECT_TRUE(near(r.at(225, 225), base, 0)) << "outline only";
    EXPECT_TRUE(near(r.at(201.5f, 225), base, 0)) << "the outline is one unit wide";
    EXPECT_TRUE(near(r.at(325, 225), juce::Colour(137, 137, 138), 2));
    EXPECT_TRUE(near(r.at(425, 225), amberColour));
    EXPECT_TRUE(near(r.at(525, 225), base, 0));
    EXPECT_TRUE(near(r.at(625, 225), juce::Colour(0, 0, 255)));
    EXPECT_TRUE(near(r.at(600.5f, 225), amberColour));
}

TEST_P(SoftwareDrawingAtScale, TextsDrawAndUnknownKindsAndSpareItemsDoNot)
{
    const float scale = GetParam();
    Frame frame;
    addText(frame, 3, 100, 300, "-3.5");
    // An unknown kind is skipped.
    {
        auto& odd = addRect(frame, 3, 300, 300, 50, 50, amber);
        odd.kind = 7;
    }
    // A spare item beyond the live count is not drawn.
    addRect(frame, 3, 400, 300, 50, 50, amber);
    frame.used[3] -= 1;
    const auto r = render(frame, scale);

    EXPECT_TRUE(anyInk(r, 100, 300, 40, 22)) << "text";
    EXPECT_FALSE(anyInk(r, 90, 330, 40, 20)) << "text stays near its anchor";
    EXPECT_FALSE(anyInk(r, 300, 300, 50, 50)) << "unknown kind";
    EXPECT_FALSE(anyInk(r, 400, 300, 50, 50)) << "spare item";
}

TEST_P(SoftwareDrawingAtScale, ItemsWithCoordinatesThatAreNotFiniteAreDropped)
{
    const float scale = GetParam();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Frame frame;
    addPath(frame, 0, {{100, 200}, {nan, 210}, {300, 200}}, 0xFFFFFF, 2.0f);
    addPath(frame, 0, {{100, 300}, {200, inf}, {300, 300}}, 0xFFFFFF, 2.0f);
    addPath(frame, 0, {{100, 400}, {300, 400}}, 0xFFFFFF, nan);
    addRect(frame, 3, nan, 450, 50, 50, amber);
    addRect(frame, 3, 100, 450, inf, 50, amber);
    const auto r = render(frame, scale);
    EXPECT_FALSE(anyInk(r, 14, 150, 696, 396));
}

TEST(SoftwareDrawing, SecondPassDrawsTextsPlatesAndTheFocusAndDeltaLayers)
{
    // Which items the OpenGL mesh leaves to the second pass, by kind, layer and fill.
    struct Variant
    {
        const char* name;
        int kind;
        juce::uint32 fill;
        juce::uint32 outline;
        bool drawnInAnyLayer; // drawn whatever the layer
        bool drawnInLayers45; // drawn in layers 4 and 5
    };
    const Variant variants[] = {
        {"open path", 0, noColour, noColour, false, false},
        {"closed filled path in the plate colour", 0, darv::scene::valuePlateFill, noColour, false, false},
        {"rectangle filled like a value plate", 1, darv::scene::valuePlateFill, noColour, true, true},
        {"rectangle in another fill", 1, amber, noColour, false, true},
        {"rectangle with an outline only", 1, noColour, amber, false, true},
        {"rectangle of a fill that differs in the alpha byte", 1, 0xFF121315u, noColour, false, true},
        {"text", 2, noColour, noColour, true, true},
    };

    for (const auto& v : variants)
    {
        for (int layer = 0; layer < 6; ++layer)
        {
            SCOPED_TRACE(juce::String(v.name) + " in layer " + juce::String(layer));
            const bool expected = v.drawnInAnyLayer || (v.drawnInLayers45 && layer >= 4);

            Frame frame;
            FrameItem* item = nullptr;
            if (v.kind == 2)
                item = &addText(frame, layer, 300, 300, "BAND");
            else if (v.kind == 1)
                item = &addRect(frame, layer, 300, 300, 60, 40, v.fill, v.outline);
            else
            {
                item = &addPath(frame, layer, {{300, 300}, {360, 300}, {360, 340}, {300, 340}}, 0xFFFFFF, 2.0f);
                item->fill = v.fill;
                item->closed = v.fill != noColour;
            }
            EXPECT_EQ(darv::scene::isOverlayPassItem(layer, *item), expected);

            juce::Image image(juce::Image::ARGB, 700, 500, true);
            {
                juce::Graphics g(image);
                g.addTransform(juce::AffineTransform::translation(-12.0f, -48.0f));
                darv::scene::paintOverlayItems(g, frame);
            }
            bool inked = false;
            for (int y = 250; y < 300 && !inked; ++y)
                for (int x = 285; x < 350 && !inked; ++x)
                    inked = image.getPixelAt(x, y).getAlpha() != 0;
            EXPECT_EQ(inked, expected);
        }
    }
}

TEST(SoftwareDrawing, SecondPassKeepsTheFrameOrder)
{
    // A plate in layer 3 and a text over it: the text lands on the plate; the
    // focus shading of layer 4 then darkens both.
    Frame frame;
    addRect(frame, 3, 100, 100, 100, 100, darv::scene::valuePlateFill);
    addRect(frame, 4, 150, 100, 100, 100, 0xFFFFFF);
    addRect(frame, 1, 100, 100, 200, 200, amber); // left to the mesh
    juce::Image image(juce::Image::ARGB, 700, 500, true);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::translation(-12.0f, -48.0f));
        darv::scene::paintOverlayItems(g, frame);
    }
    EXPECT_TRUE(near(image.getPixelAt(120 - 12, 150 - 48), juce::Colour(0x12, 0x13, 0x15)));
    EXPECT_TRUE(near(image.getPixelAt(170 - 12, 150 - 48), juce::Colours::white));
    EXPECT_TRUE(near(image.getPixelAt(270 - 12, 250 - 48), juce::Colours::transparentBlack, 0));
}

TEST(SoftwareDrawing, ImageSizesRoundHalfToEvenAndAreCapped)
{
    struct Case
    {
        float scale;
        bool ok;
        int width, height;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.0f, true, 700, 500},       {2.0f, true, 1400, 1000}, {1.25f, true, 875, 625},
        {0.125f, true, 88, 62},       // 87.5 and 62.5 round to even
        {0.001953125f, true, 1, 1},   // 1.37 x 0.98
        {0.0009765625f, false, 0, 0}, // the height rounds to 0
        {30.0f, true, 16384, 15000},  // the width is capped
        {100.0f, true, 16384, 16384}, {0.0f, false, 0, 0},      {-1.0f, false, 0, 0},
        {nan, false, 0, 0},           {inf, false, 0, 0},       {-inf, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        int w = -1, h = -1;
        EXPECT_EQ(darv::scene::frameImageSize(c.scale, w, h), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
    }
}

TEST(SoftwareRenderer, RenderToImageRefusesScalesWithoutAnImageAndLeavesTheOutputAlone)
{
    juce::Component view;
    darv::scene::SceneRendererSoft renderer(view);
    const Frame frame;
    for (float scale :
         {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0005f})
    {
        SCOPED_TRACE(scale);
        juce::Image out(juce::Image::RGB, 3, 3, true);
        out.setPixelAt(1, 1, juce::Colours::red);
        const juce::Image before = out;
        EXPECT_FALSE(renderer.renderToImage(frame, scale, out));
        EXPECT_TRUE(out == before);
        EXPECT_EQ(out.getPixelAt(1, 1), juce::Colours::red);
    }

    juce::Image out;
    ASSERT_TRUE(renderer.renderToImage(frame, 2.0f, out));
    EXPECT_EQ(out.getWidth(), 1400);
    EXPECT_EQ(out.getHeight(), 1000);
}

TEST(SoftwareRenderer, FixedAnswersAndPaintOnlyAfterASubmit)
{
    juce::Component view;
    view.setBounds(0, 0, 700, 500);
    darv::scene::SceneRendererSoft renderer(view);
    EXPECT_STREQ(renderer.name(), "software");
    EXPECT_EQ(renderer.describe(), "software (juce::Graphics)");
    EXPECT_TRUE(renderer.isReady());
    EXPECT_FALSE(renderer.hasFailed());
    EXPECT_TRUE(renderer.isSoftware());
    juce::Component host;
    EXPECT_TRUE(renderer.attach(host, view));

    const auto paintOnto = [&renderer]
    {
        juce::Image image(juce::Image::ARGB, 700, 500, true);
        image.clear(image.getBounds(), juce::Colours::magenta);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::translation(-12.0f, -48.0f));
        renderer.paint(g);
        return image;
    };

    // Before any submit the component below shows through.
    auto before = paintOnto();
    EXPECT_EQ(before.getPixelAt(0, 0), juce::Colours::magenta);
    EXPECT_EQ(before.getPixelAt(350, 250), juce::Colours::magenta);

    Frame frame;
    addRect(frame, 3, 300, 250, 20, 20, amber);
    renderer.submit(frame);
    auto after = paintOnto();
    EXPECT_TRUE(near(after.getPixelAt(0, 0), juce::Colour(11, 12, 14)));
    EXPECT_TRUE(near(after.getPixelAt(300, 210), amberColour));

    // The renderer keeps the pointer, not a copy: a later change to the frame
    // shows in the next paint.
    frame.layers[3][0].fill = 0x0000FF;
    EXPECT_TRUE(near(paintOnto().getPixelAt(300, 210), juce::Colour(0, 0, 255)));

    renderer.detach();
    renderer.requestRedraw(); // without a view: nothing to repaint, no crash
}

} // namespace
