// The horizon's long curves are open: the delta flame's outline, the
// sensitivity curve and the front ridge run from the left edge to the right
// one and never back. A curve closed by mistake would draw a straight line
// from its last point to its first across the whole horizon: under the flame
// along the front baseline, over the zero line of the sensitivity curve,
// under the front ridge. Each case builds the frame of a scene whose curve
// leaves that straight line in the middle of the horizon, draws it in
// software and reads the row where the closing line would lie.

#include "horizon/FrameBuilder.h"
#include "horizon/render/SceneDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
using namespace darv::ufuk;

constexpr int allLayers = rebuildSensitivity | rebuildDeltaFlame | rebuildFocus | rebuildDeltaFrame;

// A still scene: flat spectra, nothing cut, the sensitivity curve and the
// handles high above the zero line (y 82), no history.
std::unique_ptr<SceneState> stillScene()
{
    auto scene = std::make_unique<SceneState>(SceneConfig{6.0, 5.0, 120.0, 100.0, 13000.0, 0, 0});
    for (int c = 0; c < columnCount; ++c)
    {
        scene->afterDb[c] = -60.0;
        scene->beforeDb[c] = -50.0;
        scene->reductionDb[c] = 0.0;
        scene->curveDb[c] = 6.0;
    }
    for (int b = 0; b < SceneState::handleCount; ++b)
        scene->handleDb[b] = 6.0;
    scene->primed = 1;
    return scene;
}

// A bump over columns 100 .. 250 that starts and ends at 0 at the edges.
double bump(int c, double height)
{
    return c >= 60 && c <= 290 ? height * std::min({1.0, (c - 60) / 40.0, (290 - c) / 40.0}) : 0.0;
}

struct Case
{
    const char* what;
    std::function<void(SceneState&)> setUp;
    float rowY;       // canvas row of the closing line
    int brightestRed; // the most the row may show there (0..255)
};

const Case cases[] = {
    // The flame rises 36 units over the cut: under it, along the baseline,
    // only the fill shows (amber at 0.22), not the outline.
    {"delta flame outline",
     [](SceneState& s)
     {
         s.deltaFade = 1.0;
         for (int c = 0; c < columnCount; ++c)
             s.reductionDb[c] = bump(c, 4.0);
     },
     451.0f, 110},
    // The curve and the handles stand at +6 dB; the zero line is a dim rule.
    {"sensitivity curve",
     [](SceneState& s)
     {
         for (int c = 0; c < columnCount; ++c)
             s.curveDb[c] = bump(c, 6.0);
     },
     105.0f, 80},
    // The ridge climbs from the floor at its ends to the level in the middle;
    // along the floor under it, nothing.
    {"front ridge",
     [](SceneState& s)
     {
         for (int c = 0; c < columnCount; ++c)
             s.afterDb[c] = -120.0 + bump(c, 60.0);
     },
     451.0f, 40},
};

TEST(FrameOutlines, LongCurvesAreNeverClosedAcrossTheHorizon)
{
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        auto scene = stillScene();
        k.setUp(*scene);
        Frame frame;
        buildFrame(*scene, frame, allLayers, 0.0);
        juce::Image picture;
        ASSERT_TRUE(darv::scene::renderFrameToImage(frame, 1.0f, picture));

        const int y = static_cast<int>(k.rowY - darv::scene::horizonY);
        int brightest = 0, at = -1;
        // Columns 110 .. 240, where the curve is well away from the row.
        for (int x = static_cast<int>(columnX(110) - darv::scene::horizonX);
             x <= static_cast<int>(columnX(240) - darv::scene::horizonX); ++x)
        {
            const int red = picture.getPixelAt(x, y).getRed();
            if (red > brightest)
            {
                brightest = red;
                at = x;
            }
        }
        EXPECT_LE(brightest, k.brightestRed) << "at image x " << at;
    }
}
// In DELTA the flame is edged with a solid amber line over its whole length:
// along the top of a cut, every pixel column under the edge is lit nearly full,
// well above the fill's 0.22 (a dashed or missing edge leaves columns at the
// fill's level).
TEST(FrameOutlines, TheDeltaFlameIsEdgedSolidOverItsWholeLength)
{
    auto scene = stillScene();
    scene->deltaFade = 1.0;
    for (int c = 0; c < columnCount; ++c)
        scene->reductionDb[c] = bump(c, 4.0);
    Frame frame;
    buildFrame(*scene, frame, allLayers, 0.0);
    juce::Image picture;
    ASSERT_TRUE(darv::scene::renderFrameToImage(frame, 1.0f, picture));

    // The plateau of the cut, 4 dB at 9 units a dB over the front baseline.
    const int edgeY = static_cast<int>(452.0 - 9.0 * 4.0 - darv::scene::horizonY);
    int dimColumns = 0, first = -1;
    for (int x = static_cast<int>(columnX(105) - darv::scene::horizonX);
         x <= static_cast<int>(columnX(245) - darv::scene::horizonX); ++x)
    {
        int red = 0;
        for (int y = edgeY - 1; y <= edgeY + 1; ++y)
            red = std::max(red, static_cast<int>(picture.getPixelAt(x, y).getRed()));
        if (red < 160)
        {
            ++dimColumns;
            if (first < 0)
                first = x;
        }
    }
    EXPECT_EQ(dimColumns, 0) << "first dim column at image x " << first;
}
} // namespace
