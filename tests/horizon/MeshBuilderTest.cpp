// The mesh builder: counts of vertices and triangles for the kinds of items a
// horizon frame holds, the geometry of mitres, fringes and dashes, the colour
// bytes, and the background quads.

#include "horizon/render/MeshBuilder.h"
#include "horizon/render/SceneRendererGL.h"
#include "support/AllocationCounter.h"
#include "support/BusyFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using darv::scene::GlMesh;
using darv::scene::GlVertex;
using darv::ufuk::Frame;
using darv::ufuk::FrameItem;
using darv::ufuk::FramePoint;
using kesta::test::addPath;
using kesta::test::addRect;

// Checks the mesh builder against counts, positions and colours worked out by hand. Each test
// either fills a Frame and passes it through buildMesh, or hands raw points to fillConvex,
// strokePolyline or strokeDashed, then reads the resulting GlMesh. The checks lean on vertex
// order: background quads come first, strokes write a left and right pair per point, and fills
// alternate outer and inner fringe vertices. A change to that order breaks the position tests even
// where the picture stays the same. The last test also drives SceneRendererGL::submit, to count
// allocations over repeated frames.
constexpr std::uint32_t ink = 0xEDE9E1;

namespace
{
// Corners run top, right, bottom, left, and the first is not repeated, so the closing edge comes
// from the path's closed flag.
std::vector<FramePoint> diamond(float cx, float cy, float r)
{
    return {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}};
}

// Points lie 2 units apart from x = 12, so 351 of them end at 12 + 2 x 350 = 712, the right edge
// of the 700-unit horizon. No two neighbours coincide, so none are dropped and the counts follow
// directly from the argument.
std::vector<FramePoint> ridge(int count)
{
    std::vector<FramePoint> points;
    for (int c = 0; c < count; ++c)
        points.push_back({12.0f + 2.0f * (float)c, 300.0f + 20.0f * std::sin((float)c * 0.1f)});
    return points;
}

// One row of the count table. The callback fills a fresh frame, and triangles are counted whole,
// so the index count is three times that field.
struct CountCase
{
    const char* what;
    std::function<void(Frame&)> fill;
    bool withBackground;
    size_t vertices;
    size_t triangles;
};

float length(float x, float y)
{
    return std::sqrt(x * x + y * y);
}
} // namespace

TEST(MeshBuilder, VertexAndTriangleCountsOfFrameItems)
{
    // An open stroke of n points gives 2n vertices and 2(n - 1) triangles: 351 points make 702 and
    // 700. Closing it adds a segment, so 4 points make 8 and 8. A convex fill has 2n vertices, two
    // fringe triangles per edge and a fan of n - 2: 4 points make 8 vertices and 8 + 2 = 10
    // triangles. Fill and stroke together add up to 16 and 18.
    const CountCase cases[] = {
        {"empty frame with background: six quads", [](Frame&) {}, true, 24, 12},
        {"empty frame without background", [](Frame&) {}, false, 0, 0},
        {"rectangle of zero width", [](Frame& f) { addRect(f, 3, 100, 100, 0, 20, 0xFFBE26); }, false, 0, 0},
        {"rectangle of negative height", [](Frame& f) { addRect(f, 3, 100, 100, 5, -2, 0xFFBE26); }, false, 0, 0},
        {"value plate 0x121315", [](Frame& f) { addRect(f, 3, 100, 100, 26, 12, 0x121315); }, false, 0, 0},
        {"outline only", [](Frame& f) { addRect(f, 3, 12, 48, 700, 500, darv::ufuk::noColour, 0xFFBE26); }, false, 0,
         0},
        {"filled rectangle: fringe and fan", [](Frame& f) { addRect(f, 3, 100, 100, 2.5f, 30, 0xFFBE26); }, false, 8,
         10},
        {"closed diamond with fill and stroke",
         [](Frame& f) { addPath(f, 1, diamond(300, 106, 5), ink, 1.25f, 1.0f, true, 0x121315); }, false, 16, 18},
        {"closed diamond filled, no stroke",
         [](Frame& f) { addPath(f, 3, diamond(300, 74, 2.5f), ink, 0, 1.0f, true, 0xFFBE26); }, false, 8, 10},
        {"open polyline of 351 points", [](Frame& f) { addPath(f, 3, ridge(351), ink, 1.5f); }, false, 702, 700},
        {"open path with a fill colour is not filled",
         [](Frame& f) { addPath(f, 3, diamond(300, 74, 2.5f), ink, 1.0f, 1.0f, false, 0xFFBE26); }, false, 8, 6},
        {"closed polyline of 4 points", [](Frame& f) { addPath(f, 0, diamond(300, 300, 20), ink, 1.0f, 1.0f, true); },
         false, 8, 8},
        {"closed path repeating its first point",
         [](Frame& f)
         {
             auto points = diamond(300, 300, 20);
             // Were the repeated point kept, the five points would give 10 vertices and 10
             // triangles instead of 8 and 8.
             points.push_back(points.front());
             addPath(f, 0, points, ink, 1.0f, 1.0f, true);
         },
         false, 8, 8},
        {"all points coincide",
         [](Frame& f) {
             // Dropping the duplicates leaves a single point, which has no segment to stroke.
             addPath(f, 0, {{50, 50}, {50, 50}, {50, 50}}, ink, 1.0f);
         },
         false, 0, 0},
        {"one point",
         [](Frame& f) {
             addPath(f, 0, {{50, 50}}, ink, 1.0f);
         },
         false, 0, 0},
        {"duplicate point in the middle is dropped",
         [](Frame& f) {
             // Three points remain, hence 6 vertices and 4 triangles. A segment of zero length
             // would have no direction to take a normal from.
             addPath(f, 0, {{10, 10}, {20, 10}, {20, 10}, {30, 12}}, ink, 1.0f);
         },
         false, 6, 4},
        {"delta flame: 350 trapezoids between its 351 curve points, no fringe",
         [](Frame& f)
         {
             auto points = ridge(351);
             // The two baseline corners turn the curve into a closed area. Its wavy top is not
             // convex, so it is expected as separate trapezoids of 4 vertices and 2 triangles, and
             // the corners add no trapezoids of their own.
             points.insert(points.begin(), {12, 452});
             points.push_back({712, 452});
             addPath(f, 2, points, ink, 0, 1.0f, true, 0xFFBE26);
         },
         false, 350 * 4, 350 * 2},
        {"dash longer than the polyline strokes it once",
         [](Frame& f)
         {
             // The line is about 28 + 24.4 = 52.4 units long, well inside one dash of 500, so the
             // result equals a plain stroke of three points.
             auto& item = addPath(f, 1, {{12, 106}, {40, 106}, {60, 120}}, ink, 1.0f);
             item.dashed = 1;
             item.dashLength = 500;
             item.dashGap = 4;
         },
         false, 6, 4},
        {"two dashes on a 20-unit line, 5 on 5 off",
         [](Frame& f)
         {
             // Dashes cover 0 to 5 and 10 to 15, each with 4 vertices and 2 triangles.
             auto& item = addPath(f, 1, {{12, 106}, {32, 106}}, ink, 1.0f);
             item.dashed = 1;
             item.dashLength = 5;
             item.dashGap = 5;
         },
         false, 8, 4},
        {"negative gap counts as 0: four touching dashes",
         [](Frame& f)
         {
             auto& item = addPath(f, 1, {{12, 106}, {32, 106}}, ink, 1.0f);
             item.dashed = 1;
             item.dashLength = 5;
             // With the gap taken as 0, dashes start at 0, 5, 10 and 15. Used as it stands, -3
             // would move the pattern on by only 2 units and overlap the dashes.
             item.dashGap = -3;
         },
         false, 16, 8},
        {"dash length 0 draws nothing",
         [](Frame& f)
         {
             auto& item = addPath(f, 1, {{12, 106}, {32, 106}}, ink, 1.0f);
             item.dashed = 1;
             item.dashLength = 0;
             item.dashGap = 4;
         },
         false, 0, 0},
        {"negative dash length draws nothing",
         [](Frame& f)
         {
             auto& item = addPath(f, 1, {{12, 106}, {32, 106}}, ink, 1.0f);
             item.dashed = 1;
             // Dash plus gap is still 2 here, so a test of the period alone would not stop this
             // item.
             item.dashLength = -2;
             item.dashGap = 4;
         },
         false, 0, 0},
        {"texts are not meshed",
         [](Frame& f)
         {
             // Layer 3 is meshed for other kinds of item, so it is the kind that keeps this one
             // out.
             auto& item = f.allocItem(3);
             item.kind = 2;
             item.text = "-3.5";
         },
         false, 0, 0},
        {"layers 4 and 5 are not meshed",
         [](Frame& f)
         {
             // A rectangle and a path like these would be meshed in a lower layer; only the layer
             // number excludes them.
             addRect(f, 4, 12, 74, 100, 474, 0x0B0C0E);
             addPath(f, 5, ridge(10), ink, 1.0f);
         },
         false, 0, 0},
        {"spare items beyond used are not drawn",
         [](Frame& f)
         {
             addPath(f, 0, ridge(10), ink, 1.0f);
             addPath(f, 0, ridge(20), ink, 1.0f);
             // Both items stay in storage, but only the first counts. The second would add another
             // 40 vertices and 38 triangles.
             f.used[0] = 1;
         },
         false, 20, 18},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Frame frame;
        c.fill(frame);
        GlMesh mesh;
        darv::scene::buildMesh(frame, mesh, 1.0f, c.withBackground);
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        EXPECT_EQ(mesh.indices.size(), c.triangles * 3);
        // An index past the vertices would make the draw read outside the buffer. The assertion is
        // fatal, so one bad index also ends the remaining cases.
        for (auto index : mesh.indices)
            ASSERT_LT(index, mesh.vertices.size());
    }
}

TEST(MeshBuilder, BuildClearsTheMeshAndKeepsItsStorage)
{
    Frame frame;
    addPath(frame, 3, ridge(351), ink, 1.5f);
    GlMesh mesh;
    darv::scene::buildMesh(frame, mesh, 1.0f, true);
    // The first build has grown both vectors. Equal addresses after the second show that neither
    // was reallocated, and the unchanged size shows that the mesh was cleared rather than appended
    // to.
    const auto* vertexStorage = mesh.vertices.data();
    const auto* indexStorage = mesh.indices.data();
    darv::scene::buildMesh(frame, mesh, 1.0f, true);
    EXPECT_EQ(mesh.vertices.size(), 24u + 702u);
    EXPECT_EQ(mesh.vertices.data(), vertexStorage);
    EXPECT_EQ(mesh.indices.data(), indexStorage);
}

TEST(MeshBuilder, BackgroundIsTheFillTheBandAndFourBorderLines)
{
    GlMesh mesh;
    darv::scene::buildMesh(Frame{}, mesh, 1.0f, true);
    // Fatal because the loop below reads up to vertex 23.
    ASSERT_EQ(mesh.vertices.size(), 24u);

    struct Quad
    {
        float x, y, w, h;
        int top[3];
        int bottom[3];
    };
    // In drawing order, since later quads cover earlier ones. The band fades into the fill colour
    // at its lower edge, so no seam shows. Border lines lie inside the rectangle: 547 = 48 + 500 -
    // 1 and 711 = 12 + 700 - 1. The side lines start at 49 and are 498 high, so they do not
    // overlap the top and bottom lines.
    const Quad quads[] = {
        {12, 48, 700, 500, {18, 19, 21}, {18, 19, 21}}, {12, 48, 700, 96, {26, 27, 31}, {18, 19, 21}},
        {12, 48, 700, 1, {11, 12, 14}, {11, 12, 14}},   {12, 547, 700, 1, {11, 12, 14}, {11, 12, 14}},
        {12, 49, 1, 498, {11, 12, 14}, {11, 12, 14}},   {711, 49, 1, 498, {11, 12, 14}, {11, 12, 14}},
    };
    for (int q = 0; q < 6; ++q)
    {
        SCOPED_TRACE(q);
        const auto& e = quads[q];
        const GlVertex* v = &mesh.vertices[(size_t)(4 * q)];
        // Corners go top left, top right, bottom right, bottom left, which is why the first two
        // take the top colour.
        const float xs[4] = {e.x, e.x + e.w, e.x + e.w, e.x};
        const float ys[4] = {e.y, e.y, e.y + e.h, e.y + e.h};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(v[k].x, xs[k]);
            EXPECT_FLOAT_EQ(v[k].y, ys[k]);
            const int* rgb = k < 2 ? e.top : e.bottom;
            EXPECT_EQ(v[k].r, rgb[0]);
            EXPECT_EQ(v[k].g, rgb[1]);
            EXPECT_EQ(v[k].b, rgb[2]);
            EXPECT_EQ(v[k].a, 255);
            // A negative covY selects the fill formula, where coverage is covX times the pixel
            // scale plus 0.5, clamped to 1. A covX of 1000 keeps the whole quad fully covered,
            // with no soft edge.
            EXPECT_EQ(v[k].covX, 1000.0f);
            EXPECT_EQ(v[k].covY, -1.0f);
        }
        // Both triangles share the diagonal from corner 0 to corner 2. The last quad starts at
        // vertex 20 and so uses 20, 21, 22, 20, 22, 23.
        const std::uint32_t expected[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(mesh.indices[(size_t)(6 * q + k)], (std::uint32_t)(4 * q) + expected[k]);
    }
}

TEST(MeshBuilder, ColourBytesAndAlphaFromOpacity)
{
    struct Case
    {
        float opacity;
        int alpha;
    };
    // Opacity is clamped to 0 to 1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.001
    // gives 0.255 and so 0, 0.002 gives 0.51 and so 1. NaN has to end as 0, because converting it
    // to an integer is undefined.
    const Case cases[] = {{1.0f, 255}, {0.0f, 0},   {0.5f, 128},
                          {0.22f, 56}, {0.001f, 0}, {0.002f, 1},
                          {2.0f, 255}, {-1.0f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.opacity);
        Frame frame;
        auto& item = addPath(frame, 3, {{100, 100}, {200, 100}}, ink, 1.0f);
        item.colour = 0xFFBE26;
        item.opacity = c.opacity;
        GlMesh mesh;
        darv::scene::buildMesh(frame, mesh, 1.0f, false);
        // This holds for opacity 0 and NaN too: an invisible item still gets its vertices.
        ASSERT_EQ(mesh.vertices.size(), 4u);
        for (const auto& v : mesh.vertices)
        {
            EXPECT_EQ(v.r, 0xFF);
            EXPECT_EQ(v.g, 0xBE);
            EXPECT_EQ(v.b, 0x26);
            EXPECT_EQ(v.a, c.alpha);
        }
    }
    // Red sits in the lowest byte and alpha in the highest, which on a little-endian machine puts
    // r, g, b, a in that order in memory.
    EXPECT_EQ(darv::scene::meshColour(0x123456, 1.0f), 0xFF563412u);
}

TEST(MeshBuilder, StrokeMitreAtARightAngleAndHairpinFallback)
{
    // Width 2 at scale 1: half width 1, extent 1 + 0.75.
    const float ext = 1.75f;
    {
        SCOPED_TRACE("right angle");
        GlMesh mesh;
        const FramePoint points[] = {{0, 0}, {10, 0}, {10, 10}};
        darv::scene::strokePolyline(mesh, points, 3, false, 2.0f, 0xFFFFFFFFu, 1.0f);
        ASSERT_EQ(mesh.vertices.size(), 6u);
        // Vertices 2 and 3 are the pair of the middle point, where the line turns.
        const auto& a = mesh.vertices[2];
        const auto& b = mesh.vertices[3];
        // The mitre reaches ext / cos(45°), about 2.47, which is below the cut at 2.5 x ext.
        EXPECT_NEAR(length(a.x - 10, a.y), std::sqrt(2.0f) * ext, 1e-4);
        EXPECT_NEAR(length(b.x - 10, b.y), std::sqrt(2.0f) * ext, 1e-4);
        EXPECT_NEAR(a.covX, ext, 1e-5); // a full mitre keeps the whole coverage extent
        EXPECT_NEAR(b.covX, -ext, 1e-5);
        EXPECT_FLOAT_EQ(a.covY, 1.0f);
        // The end points are offset along their single normal.
        EXPECT_NEAR(mesh.vertices[0].x, 0.0f, 1e-6);
        EXPECT_NEAR(std::abs(mesh.vertices[0].y), ext, 1e-6);
    }
    {
        SCOPED_TRACE("hairpin");
        GlMesh mesh;
        // The line turns straight back, so the normals of its two segments cancel and leave no
        // mitre direction. The corner then uses the incoming normal alone.
        const FramePoint points[] = {{0, 0}, {10, 0}, {0, 0}};
        darv::scene::strokePolyline(mesh, points, 3, false, 2.0f, 0xFFFFFFFFu, 1.0f);
        ASSERT_EQ(mesh.vertices.size(), 6u);
        // The incoming normal of (0,0) -> (10,0) is (0, 1).
        EXPECT_NEAR(mesh.vertices[2].x, 10.0f, 1e-5);
        EXPECT_NEAR(mesh.vertices[2].y, ext, 1e-5);
        EXPECT_NEAR(mesh.vertices[3].y, -ext, 1e-5);
        EXPECT_NEAR(mesh.vertices[2].covX, ext, 1e-5);
    }
    {
        SCOPED_TRACE("sharp angle: mitre cut at 2.5, coverage extent shrunk");
        GlMesh mesh;
        // An uncut mitre would be about 20 times ext here. Cut at 2.5, the corner vertex lies only
        // about 4.375 / 20 = 0.22 from the centre line measured across the stroke, so carrying the
        // full extent there would misstate its distance.
        const FramePoint points[] = {{0, 0}, {10, 0}, {0, 1}};
        darv::scene::strokePolyline(mesh, points, 3, false, 2.0f, 0xFFFFFFFFu, 1.0f);
        ASSERT_EQ(mesh.vertices.size(), 6u);
        const auto& a = mesh.vertices[2];
        EXPECT_NEAR(length(a.x - 10, a.y), 2.5f * ext, 1e-3);
        EXPECT_LT(a.covX, ext);
        EXPECT_GT(a.covX, 0.0f);
    }
}

TEST(MeshBuilder, FillFringeMitreAndOrientation)
{
    // A square in both orientations: outer vertices lie outside, inner inside,
    // each sqrt(2) x half a pixel from the corner along the diagonal.
    const FramePoint clockwise[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const FramePoint anticlockwise[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    // Which side is outside depends on the winding, so a builder that assumed one direction would
    // turn the fringe inside out for the other.
    for (const auto* square : {clockwise, anticlockwise})
    {
        GlMesh mesh;
        darv::scene::fillConvex(mesh, square, 4, 0xFFFFFFFFu, 1.0f);
        ASSERT_EQ(mesh.vertices.size(), 8u);
        ASSERT_EQ(mesh.indices.size(), 30u);
        for (int i = 0; i < 4; ++i)
        {
            const auto& outer = mesh.vertices[(size_t)(2 * i)];
            const auto& inner = mesh.vertices[(size_t)(2 * i + 1)];
            // Measured from the centre (5, 5), a corner is at 7.07, its outer vertex at 7.78 and
            // its inner one at 6.36.
            const float dOuter = length(outer.x - 5, outer.y - 5);
            const float dInner = length(inner.x - 5, inner.y - 5);
            const float dCorner = length(square[i].x - 5, square[i].y - 5);
            EXPECT_NEAR(dOuter - dCorner, std::sqrt(2.0f) * 0.5f, 1e-4);
            EXPECT_NEAR(dCorner - dInner, std::sqrt(2.0f) * 0.5f, 1e-4);
            // Through the fill formula, covX from -0.5 to 0.5 takes coverage from 0 to 1 across
            // one pixel.
            EXPECT_FLOAT_EQ(outer.covX, -0.5f);
            EXPECT_FLOAT_EQ(inner.covX, 0.5f);
            EXPECT_FLOAT_EQ(outer.covY, -1.0f);
        }
    }
}

TEST(MeshBuilder, PixelScaleTwoHalvesFringeAndFeather)
{
    const FramePoint square[] = {{100, 100}, {110, 100}, {110, 110}, {100, 110}};
    const FramePoint line[] = {{100, 200}, {200, 200}};
    // Returns the distance between the outer and inner vertex of the first corner. The checks
    // inside are the EXPECT kind because a fatal assertion cannot be used in a function that
    // returns a value.
    auto fringeWidth = [&](float scale)
    {
        GlMesh mesh;
        darv::scene::fillConvex(mesh, square, 4, 0xFFFFFFFFu, scale);
        // Dividing by the corrected scale keeps this valid for the bad scales passed in further
        // down.
        EXPECT_FLOAT_EQ(mesh.vertices[1].covX, 0.5f / darv::scene::saneMeshPixelScale(scale));
        return length(mesh.vertices[0].x - mesh.vertices[1].x, mesh.vertices[0].y - mesh.vertices[1].y);
    };
    auto feather = [&](float scale)
    {
        GlMesh mesh;
        darv::scene::strokePolyline(mesh, line, 2, false, 1.0f, 0xFFFFFFFFu, scale);
        EXPECT_FLOAT_EQ(mesh.vertices[0].covY, 0.5f);
        // Taking off the half width of 0.5 leaves the feather alone: 1.25 - 0.5 = 0.75 at scale 1
        // and 0.875 - 0.5 = 0.375 at scale 2. The half width in covY stays the same at both.
        return std::abs(mesh.vertices[0].y - 200.0f) - 0.5f;
    };
    EXPECT_NEAR(fringeWidth(1.0f), std::sqrt(2.0f), 1e-4);
    EXPECT_NEAR(fringeWidth(2.0f), fringeWidth(1.0f) / 2, 1e-4);
    EXPECT_NEAR(feather(1.0f), 0.75f, 1e-5);
    EXPECT_NEAR(feather(2.0f), 0.375f, 1e-5);

    // A scale that is not finite or not above 0 counts as 1.
    for (float bad : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        EXPECT_NEAR(fringeWidth(bad), fringeWidth(1.0f), 1e-6);
        EXPECT_NEAR(feather(bad), 0.75f, 1e-6);
    }
}

TEST(MeshBuilder, DashesRunOnAcrossCornersFromADashAtTheStart)
{
    // Dash 4, gap 2 along (0,0) -> (3,0) -> (3,9), 12 units: dashes over [0, 4]
    // (start, corner, cut at (3, 1)) and [6, 10] ((3, 3) to (3, 7)); the last gap
    // ends on the end point.
    GlMesh mesh;
    const FramePoint points[] = {{0, 0}, {3, 0}, {3, 9}};
    darv::scene::strokeDashed(mesh, points, 3, 1.0f, 0xFFFFFFFFu, 1.0f, 4.0f, 2.0f);
    // Five pairs: start, corner and cut for the first dash, then two ends for the second.
    ASSERT_EQ(mesh.vertices.size(), 10u);
    EXPECT_NEAR(mesh.vertices[0].x, 0.0f, 1e-6); // the pattern starts with a dash at the first point
    // The corner belongs to the first dash, mitred: its pair is centred on (3, 0)
    // and lies sqrt(2) x 1.25 from it.
    EXPECT_NEAR((mesh.vertices[2].x + mesh.vertices[3].x) / 2, 3.0f, 1e-5);
    EXPECT_NEAR((mesh.vertices[2].y + mesh.vertices[3].y) / 2, 0.0f, 1e-5);
    EXPECT_NEAR(length(mesh.vertices[2].x - 3, mesh.vertices[2].y), std::sqrt(2.0f) * 1.25f, 1e-5);
    // The middle of a pair is the point on the line itself, whichever side each vertex is on.
    EXPECT_NEAR((mesh.vertices[4].y + mesh.vertices[5].y) / 2, 1.0f, 1e-5);
    EXPECT_NEAR((mesh.vertices[6].y + mesh.vertices[7].y) / 2, 3.0f, 1e-5);
    EXPECT_NEAR((mesh.vertices[8].y + mesh.vertices[9].y) / 2, 7.0f, 1e-5);

    // A pattern far below a pixel still ends.
    GlMesh tiny;
    const FramePoint longLine[] = {{0, 0}, {700, 0}};
    // A step of 1e-30 vanishes when added to a float position of ordinary size, so a loop that
    // merely adds up steps would never reach 700. The limit checked is 2^18 dashes of 4 vertices.
    darv::scene::strokeDashed(tiny, longLine, 2, 1.0f, 0xFFFFFFFFu, 1.0f, 1e-30f, 0.0f);
    EXPECT_LE(tiny.vertices.size(), 4u * (1u << 18));
}

TEST(MeshBuilder, SteadyFramesAllocateNothingInBuildOrSubmit)
{
    darv::ufuk::Frame frame;
    kesta::test::makeBusyFrame(frame, false);

    GlMesh mesh;
    // This build is left out of the count because it is the one that grows the vectors.
    darv::scene::buildMesh(frame, mesh, 1.0f, true);
    {
        kesta::test::ScopedAllocationCount count;
        for (int i = 0; i < 3; ++i)
            darv::scene::buildMesh(frame, mesh, 1.0f, true);
        EXPECT_EQ(count.allocations(), 0u);
    }

    // Without a render thread taking meshes, submit alternates between its two
    // meshes; once both have grown, frames cost no allocation.
    darv::scene::SceneRendererGL renderer;
    renderer.setViewBounds({12, 48, 700, 500});
    // Two submits grow both meshes; the third begins another round. The four counted below then
    // use each mesh twice.
    for (int i = 0; i < 3; ++i)
        renderer.submit(frame);
    kesta::test::ScopedAllocationCount count;
    for (int i = 0; i < 4; ++i)
        renderer.submit(frame);
    EXPECT_EQ(count.allocations(), 0u);
}
