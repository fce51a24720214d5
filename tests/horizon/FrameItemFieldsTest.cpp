// Every field of a frame item, honoured by both renderers: for each case a
// frame of one item with the field at a base value and the same frame with
// the field changed, drawn by the software renderer and by the OpenGL renderer
// as the user sees it (the mesh on the OpenGL surface, the view's second pass
// painted over it). The change must show, or not show where the rule says it
// does not, in both; and the two renderers must show the same picture.

#include "horizon/render/SceneDrawing.h"
#include "horizon/render/SceneRendererGL.h"
#include "support/GlDrivers.h"
#include "tests/horizon/GlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace
{
using darv::ufuk::FrameItem;
using darv::ufuk::noColour;

constexpr std::uint32_t light = 0xEDE9E1, amber = 0xFFBE26, grey = 0x8C8A85, plate = 0x121315;

FrameItem path()
{
    FrameItem item;
    item.kind = 0;
    item.points = {{100, 200}, {250, 320}, {400, 180}, {600, 300}};
    item.colour = light;
    item.width = 2.0f;
    item.opacity = 1.0f;
    return item;
}

// A needle's stem: a half-transparent vertical line of one unit.
FrameItem stem()
{
    FrameItem item = path();
    item.points = {{300.5f, 74}, {300.5f, 400}};
    item.colour = amber;
    item.width = 1.0f;
    item.opacity = 0.5f;
    return item;
}

FrameItem diamond()
{
    FrameItem item = path();
    item.points = {{300, 220}, {340, 260}, {300, 300}, {260, 260}};
    item.closed = 1;
    item.fill = grey;
    return item;
}

// A curve closed along the front baseline, with more than eight points: the
// shape of the delta flame, which the mesh fills in trapezoids.
FrameItem flame()
{
    FrameItem item = path();
    item.points = {{12, 452}};
    for (int i = 0; i <= 20; ++i)
        item.points.push_back(
            {12.0f + 35.0f * static_cast<float>(i),
             452.0f - 60.0f * std::sin(0.3f * static_cast<float>(i)) * std::sin(0.3f * static_cast<float>(i))});
    item.points.push_back({712, 452});
    item.closed = 1;
    item.fill = amber;
    item.width = 0.0f;
    item.opacity = 0.5f;
    return item;
}

FrameItem rect()
{
    FrameItem item;
    item.kind = 1;
    item.x = 200;
    item.y = 200;
    item.w = 100;
    item.h = 60;
    item.fill = amber;
    item.opacity = 1.0f;
    return item;
}

FrameItem text()
{
    FrameItem item;
    item.kind = 2;
    item.text = "-3.5 KHZ";
    item.x = 300;
    item.y = 250;
    item.fontSize = 12.0f;
    item.colour = amber;
    item.opacity = 1.0f;
    item.align = 'C';
    return item;
}

struct Case
{
    const char* what;
    int layer;
    FrameItem (*base)();
    std::function<void(FrameItem&)> change;
    bool shows;           // whether a user sees the change
    bool onLight = false; // drawn over a light rectangle (a plate is as dark as the background)
};

const Case cases[] = {
    // Paths.
    {"path colour", 3, path, [](FrameItem& i) { i.colour = amber; }, true},
    {"path width", 3, path, [](FrameItem& i) { i.width = 6.0f; }, true},
    {"path without stroke", 3, path, [](FrameItem& i) { i.width = 0.0f; }, true},
    {"path opacity", 3, path, [](FrameItem& i) { i.opacity = 0.35f; }, true},
    {"path points", 3, path, [](FrameItem& i) { i.points[2].y = 100.0f; }, true},
    {"path dashed", 3, path,
     [](FrameItem& i)
     {
         i.dashed = 1;
         i.dashLength = 4.0f;
         i.dashGap = 4.0f;
     },
     true},
    {"dash length", 3,
     []
     {
         FrameItem i = path();
         i.dashed = 1;
         i.dashLength = 4.0f;
         i.dashGap = 4.0f;
         return i;
     },
     [](FrameItem& i) { i.dashLength = 12.0f; }, true},
    {"dash gap", 3,
     []
     {
         FrameItem i = path();
         i.dashed = 1;
         i.dashLength = 4.0f;
         i.dashGap = 4.0f;
         return i;
     },
     [](FrameItem& i) { i.dashGap = 12.0f; }, true},
    {"dash lengths of an undashed path", 3, path,
     [](FrameItem& i)
     {
         i.dashLength = 4.0f;
         i.dashGap = 4.0f;
     },
     false},
    {"stem opacity", 3, stem, [](FrameItem& i) { i.opacity = 0.3f; }, true},
    {"stem length", 3, stem, [](FrameItem& i) { i.points[1].y = 300; }, true},
    {"path closed", 3, path, [](FrameItem& i) { i.closed = 1; }, true},
    {"fill of an open path", 3, path, [](FrameItem& i) { i.fill = amber; }, false},
    {"fill of a closed path", 3, diamond, [](FrameItem& i) { i.fill = amber; }, true},
    {"closed path without fill", 3, diamond, [](FrameItem& i) { i.fill = noColour; }, true},
    {"closed path without stroke", 3, diamond, [](FrameItem& i) { i.width = 0.0f; }, true},
    {"stroke colour of a filled path", 3, diamond, [](FrameItem& i) { i.colour = amber; }, true},
    {"opacity of a filled path", 3, diamond, [](FrameItem& i) { i.opacity = 0.35f; }, true},
    {"flame fill", 2, flame, [](FrameItem& i) { i.fill = grey; }, true},
    {"flame opacity", 2, flame, [](FrameItem& i) { i.opacity = 0.15f; }, true},
    {"flame points", 2, flame, [](FrameItem& i) { i.points[10].y = 300.0f; }, true},
    {"path as a rectangle", 3, path, [](FrameItem& i) { i.kind = 1; }, true},
    // Rectangles, drawn by the mesh in layers 0 to 3 and by the second pass
    // as value plates and in layers 4 and 5.
    {"rectangle fill", 3, rect, [](FrameItem& i) { i.fill = grey; }, true},
    {"rectangle x", 3, rect, [](FrameItem& i) { i.x = 260; }, true},
    {"rectangle y", 3, rect, [](FrameItem& i) { i.y = 240; }, true},
    {"rectangle width", 3, rect, [](FrameItem& i) { i.w = 200; }, true},
    {"rectangle height", 3, rect, [](FrameItem& i) { i.h = 120; }, true},
    {"rectangle opacity", 3, rect, [](FrameItem& i) { i.opacity = 0.35f; }, true},
    {"rectangle without fill", 3, rect, [](FrameItem& i) { i.fill = noColour; }, true},
    {"rectangle colour", 3, rect, [](FrameItem& i) { i.colour = light; }, false},
    {"rectangle points", 3, rect,
     [](FrameItem& i) {
         i.points = {{0, 0}, {700, 500}};
     },
     false},
    {"plate opacity", 3,
     []
     {
         FrameItem i = rect();
         i.fill = plate;
         return i;
     },
     [](FrameItem& i) { i.opacity = 0.3f; }, true, true},
    {"plate position", 3,
     []
     {
         FrameItem i = rect();
         i.fill = plate;
         return i;
     },
     [](FrameItem& i) { i.x = 320; }, true, true},
    {"shading opacity", 4, rect, [](FrameItem& i) { i.opacity = 0.35f; }, true},
    {"shading width", 4, rect, [](FrameItem& i) { i.w = 300; }, true},
    {"frame outline", 5,
     []
     {
         FrameItem i = rect();
         i.fill = noColour;
         i.outline = amber;
         return i;
     },
     [](FrameItem& i) { i.outline = light; }, true},
    {"frame outline opacity", 5,
     []
     {
         FrameItem i = rect();
         i.fill = noColour;
         i.outline = amber;
         return i;
     },
     [](FrameItem& i) { i.opacity = 0.3f; }, true},
    {"frame without outline", 5,
     []
     {
         FrameItem i = rect();
         i.fill = noColour;
         i.outline = amber;
         return i;
     },
     [](FrameItem& i) { i.outline = noColour; }, true},
    // Texts, drawn by the second pass over either renderer.
    {"text", 3, text, [](FrameItem& i) { i.text = "-12.5 KHZ"; }, true},
    {"text colour", 3, text, [](FrameItem& i) { i.colour = light; }, true},
    {"text opacity", 3, text, [](FrameItem& i) { i.opacity = 0.3f; }, true},
    {"text x", 3, text, [](FrameItem& i) { i.x = 340; }, true},
    {"text y", 3, text, [](FrameItem& i) { i.y = 280; }, true},
    {"text size", 3, text, [](FrameItem& i) { i.fontSize = 20.0f; }, true},
    {"text tracking", 3, text, [](FrameItem& i) { i.tracking = 40.0f; }, true},
    {"text aligned left", 3, text, [](FrameItem& i) { i.align = 'L'; }, true},
    {"text aligned right", 3, text, [](FrameItem& i) { i.align = 'R'; }, true},
    {"text fill", 3, text, [](FrameItem& i) { i.fill = light; }, false},
};

darv::ufuk::Frame frameOf(int layer, const FrameItem& item, bool onLight)
{
    darv::ufuk::Frame frame;
    if (onLight)
    {
        FrameItem under = rect();
        under.x = 150;
        under.y = 150;
        under.w = 400;
        under.h = 250;
        under.fill = light;
        frame.allocItem(0) = under;
    }
    frame.allocItem(layer) = item;
    return frame;
}

// Pixels of two pictures of the same size that differ by more than a trace.
int changedPixels(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb(b, juce::Image::BitmapData::readOnly);
    int changed = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = pa.getPixelColour(x, y), q = pb.getPixelColour(x, y);
            const int d = std::max({std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                                    std::abs(p.getBlue() - q.getBlue())});
            changed += d > 8 ? 1 : 0;
        }
    return changed;
}

// The total of what a picture adds to the bare background, channel by channel.
double ink(const juce::Image& picture, const juce::Image& background)
{
    const juce::Image::BitmapData pa(picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb(background, juce::Image::BitmapData::readOnly);
    double sum = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto p = pa.getPixelColour(x, y), q = pb.getPixelColour(x, y);
            sum += std::abs(p.getRed() - q.getRed()) + std::abs(p.getGreen() - q.getGreen()) +
                   std::abs(p.getBlue() - q.getBlue());
        }
    return sum;
}

// How far the ink of two pictures lies apart when it is summed in blocks of
// 8 x 8 pixels, so that the renderers' different anti-aliasing of the same
// edge cancels out: the part of all ink that is not where the other picture
// has it.
double misplacedInk(const juce::Image& a, const juce::Image& backgroundA, const juce::Image& b,
                    const juce::Image& backgroundB)
{
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb(b, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData qa(backgroundA, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData qb(backgroundB, juce::Image::BitmapData::readOnly);
    const auto inkAt = [](const juce::Image::BitmapData& p, const juce::Image::BitmapData& q, int x, int y)
    {
        const auto c = p.getPixelColour(x, y), d = q.getPixelColour(x, y);
        return std::abs(c.getRed() - d.getRed()) + std::abs(c.getGreen() - d.getGreen()) +
               std::abs(c.getBlue() - d.getBlue());
    };
    double apart = 0, total = 0;
    for (int by = 0; by < a.getHeight(); by += 8)
        for (int bx = 0; bx < a.getWidth(); bx += 8)
        {
            double sa = 0, sb = 0;
            for (int y = by; y < std::min(by + 8, a.getHeight()); ++y)
                for (int x = bx; x < std::min(bx + 8, a.getWidth()); ++x)
                {
                    sa += inkAt(pa, qa, x, y);
                    sb += inkAt(pb, qb, x, y);
                }
            apart += std::abs(sa - sb);
            total += std::max(sa, sb);
        }
    return total > 0 ? apart / total : 0.0;
}

class FrameItemFields : public kesta::test::ReadyGlRendererTest
{
  protected:
    juce::Image soft(const darv::ufuk::Frame& frame)
    {
        juce::Image out;
        EXPECT_TRUE(darv::scene::renderFrameToImage(frame, 1.0f, out));
        return out;
    }

    // The OpenGL surface with the view's second pass painted over it.
    juce::Image opengl(const darv::ufuk::Frame& frame)
    {
        juce::Image out;
        EXPECT_TRUE(gl->renderToImage(frame, 1.0f, out));
        if (out.isValid())
        {
            juce::Graphics g(out);
            g.addTransform(juce::AffineTransform::translation(-darv::scene::horizonX, -darv::scene::horizonY));
            darv::scene::paintOverlayItems(g, frame);
        }
        return out;
    }
};

TEST_F(FrameItemFields, EveryFieldShowsInBothRenderersAlike)
{
    const darv::ufuk::Frame empty;
    const juce::Image background = soft(empty), glBackground = opengl(empty);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        const FrameItem before = k.base();
        FrameItem after = before;
        k.change(after);
        const auto frameBefore = frameOf(k.layer, before, k.onLight), frameAfter = frameOf(k.layer, after, k.onLight);
        const juce::Image softBefore = soft(frameBefore), softAfter = soft(frameAfter);
        const juce::Image glBefore = opengl(frameBefore), glAfter = opengl(frameAfter);
        ASSERT_TRUE(glBefore.isValid() && glAfter.isValid());

        const int softChanged = changedPixels(softBefore, softAfter);
        const int glChanged = changedPixels(glBefore, glAfter);
        if (k.shows)
        {
            EXPECT_GE(softChanged, 20) << "software";
            EXPECT_GE(glChanged, 20) << "opengl";
        }
        else
        {
            EXPECT_EQ(softChanged, 0) << "software";
            EXPECT_EQ(glChanged, 0) << "opengl";
        }

        // Both renderers draw each of the two items alike: as much ink, in
        // the same places.
        for (const bool first : {true, false})
        {
            SCOPED_TRACE(first ? "base" : "changed");
            const juce::Image& s = first ? softBefore : softAfter;
            const juce::Image& g = first ? glBefore : glAfter;
            const double inkSoft = ink(s, background), inkGl = ink(g, glBackground);
            if (inkSoft < 1.0)
            {
                EXPECT_LT(inkGl, 1.0);
                continue;
            }
            EXPECT_NEAR(inkGl / inkSoft, 1.0, 0.1) << "ink " << inkGl << " against " << inkSoft;
            EXPECT_LT(misplacedInk(s, background, g, glBackground), 0.15);
        }
    }
}

// A frame's own fields: only the live items of a layer are drawn, and later
// layers lie over earlier ones, in both renderers.
TEST_F(FrameItemFields, LiveItemsAndLayerOrderInBothRenderers)
{
    darv::ufuk::Frame base;
    base.allocItem(3) = rect();
    FrameItem cover = rect();
    cover.fill = grey;
    cover.x = 250;
    base.allocItem(3) = cover;

    darv::ufuk::Frame spare = base;
    spare.used[3] = 1; // the second item is spare

    darv::ufuk::Frame swapped;
    swapped.allocItem(3) = cover;
    swapped.allocItem(3) = rect();

    const juce::Image softBase = soft(base), glBase = opengl(base);
    EXPECT_GE(changedPixels(softBase, soft(spare)), 1000);
    EXPECT_GE(changedPixels(glBase, opengl(spare)), 1000);
    EXPECT_LT(changedPixels(soft(spare), opengl(spare)), 300);
    EXPECT_GE(changedPixels(softBase, soft(swapped)), 1000);
    EXPECT_GE(changedPixels(glBase, opengl(swapped)), 1000);
    EXPECT_LT(changedPixels(soft(swapped), opengl(swapped)), 300);

    // Shading in layer 4 lies over a mesh rectangle of layer 3, in both.
    darv::ufuk::Frame shaded = base;
    FrameItem shade = rect();
    shade.fill = 0x0B0C0E;
    shade.opacity = 0.62f;
    shaded.allocItem(4) = shade;
    EXPECT_GE(changedPixels(softBase, soft(shaded)), 1000);
    EXPECT_GE(changedPixels(glBase, opengl(shaded)), 1000);
    EXPECT_LT(changedPixels(soft(shaded), opengl(shaded)), 300);
}
} // namespace
