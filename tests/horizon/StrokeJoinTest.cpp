// The corners of a closed outline are mitred in both renderers: the band
// handles' diamonds end in sharp tips, and a stroke that rounded its joins
// would blunt them in one renderer and not in the other. Each case strokes a
// closed shape thickly and reads the pixel on each corner's bisector between
// the half width (where a round join ends) and the mitre's point, and one
// beyond the point, which stays dark.

#include "horizon/render/SceneDrawing.h"
#include "horizon/render/SceneRendererGL.h"
#include "support/GlDrivers.h"
#include "tests/horizon/GlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using darv::ufuk::FrameItem;
using darv::ufuk::noColour;

constexpr std::uint32_t light = 0xEDE9E1;

struct Shape
{
    const char* what;
    std::vector<darv::ufuk::FramePoint> points;
    float width;
    std::uint32_t fill;
};

// Right-angled corners: the mitre reaches sqrt(2) half widths beyond the
// corner, a round join one half width. The diamonds' corners lie on pixel
// centres (canvas x.5), so that the pixel read on a bisector is centred on it;
// the square's on pixel corners, so that the pixel read is the mitre's own
// corner pixel, which a round join leaves untouched.
const Shape shapes[] = {
    {"thick diamond", {{300.5f, 200.5f}, {340.5f, 240.5f}, {300.5f, 280.5f}, {260.5f, 240.5f}}, 8.0f, noColour},
    {"thick filled diamond", {{500.5f, 200.5f}, {540.5f, 240.5f}, {500.5f, 280.5f}, {460.5f, 240.5f}}, 8.0f, 0x121315},
    {"thick square", {{200, 330}, {260, 330}, {260, 390}, {200, 390}}, 8.0f, noColour},
};

using StrokeJoins = kesta::test::ReadyGlRendererTest;

// How far a pixel has gone from the background towards the stroke's colour
// (0 untouched, 1 full), by its brightest channel.
double lit(const juce::Image& picture, const juce::Image& background, float canvasX, float canvasY, float scale)
{
    const int x = static_cast<int>(std::floor((canvasX - darv::scene::horizonX) * scale));
    const int y = static_cast<int>(std::floor((canvasY - darv::scene::horizonY) * scale));
    const auto p = picture.getPixelAt(x, y), b = background.getPixelAt(x, y);
    const double full = 0xE1 - b.getBlue();
    return (p.getBlue() - b.getBlue()) / full;
}

TEST_F(StrokeJoins, ClosedOutlinesEndInMitredTipsInBothRenderers)
{
    for (const float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        const darv::ufuk::Frame empty;
        juce::Image softBackground, glBackground;
        ASSERT_TRUE(darv::scene::renderFrameToImage(empty, scale, softBackground));
        ASSERT_TRUE(gl->renderToImage(empty, scale, glBackground));

        for (const Shape& shape : shapes)
        {
            SCOPED_TRACE(shape.what);
            darv::ufuk::Frame frame;
            FrameItem& item = frame.allocItem(1);
            item.kind = 0;
            item.points = shape.points;
            item.closed = 1;
            item.colour = light;
            item.fill = shape.fill;
            item.width = shape.width;
            item.opacity = 1.0f;

            juce::Image soft, opengl;
            ASSERT_TRUE(darv::scene::renderFrameToImage(frame, scale, soft));
            ASSERT_TRUE(gl->renderToImage(frame, scale, opengl));

            const float half = shape.width / 2.0f;
            const size_t n = shape.points.size();
            for (size_t i = 0; i < n; ++i)
            {
                SCOPED_TRACE("corner " + std::to_string(i));
                // The outward bisector: away from the mean of the two neighbours.
                const auto p = shape.points[i], a = shape.points[(i + n - 1) % n], b = shape.points[(i + 1) % n];
                float dx = p.x - (a.x + b.x) / 2.0f, dy = p.y - (a.y + b.y) / 2.0f;
                const float length = std::hypot(dx, dy);
                dx /= length;
                dy /= length;
                // Between the round join's end (half) and the mitre's point
                // (half x sqrt 2): inside the mitre only.
                const float inside = half * 1.25f;
                // Past the point by a pixel and a half.
                const float beyond = half * std::sqrt(2.0f) + 1.5f / scale;
                for (const bool isGl : {false, true})
                {
                    SCOPED_TRACE(isGl ? "opengl" : "software");
                    const juce::Image& picture = isGl ? opengl : soft;
                    const juce::Image& background = isGl ? glBackground : softBackground;
                    EXPECT_GT(lit(picture, background, p.x + dx * inside, p.y + dy * inside, scale), 0.6);
                    EXPECT_LT(lit(picture, background, p.x + dx * beyond, p.y + dy * beyond, scale), 0.1);
                }
            }
        }
    }
}
} // namespace
