/*
 * Turns a frame's paths and rectangles into one indexed triangle list whose vertices carry
 * coverage terms for smooth edges. buildMesh empties the mesh, then walks the items in layer order
 * and hands each to a fill or stroke function, which appends through addVertex and addTriangle, so
 * triangle order follows item order. The other functions only append and number their vertices
 * from the mesh's size on entry, so shapes can share a mesh. Strokes and dashes work in two
 * separate thread-local lists, because a dash is still being read from one while the stroker fills
 * the other.
 */
#include "horizon/render/MeshBuilder.h"

#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace darv::scene
{
namespace
{
// As covX of a fill vertex this saturates the coverage clamp(covX * px + 0.5, 0, 1) at 1 for a px
// of 0.0005 or more, so such a shape is solid right up to its edge.
constexpr float interiorCoverage = 1000.0f;

// A dashed item whose pattern is far below a pixel would otherwise cut
// without end; past this many cuts the rest of the item is left out.
constexpr int maximumDashCuts = 1 << 18;

struct Normal
{
    float x = 0.0f;
    float y = 0.0f;
};

// Unit normal (-dy, dx) of the segment a -> b; zero for a segment shorter than 1e-6.
template<typename P> Normal unitNormal(const P& a, const P& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // The negated comparison also catches a NaN length, which would pass a plain "length < 1e-6f"
    // test and spread into the vertices.
    if (!(length >= 1e-6f))
        return {};
    return {-dy / length, dx / length};
}

std::vector<StrokePoint>& strokeScratch()
{
    thread_local std::vector<StrokePoint> points;
    return points;
}

// Must not be the same list as strokeScratch: strokeDashed passes this one's data to strokeAny,
// which clears its own list before reading the points.
std::vector<DashPoint>& dashScratch()
{
    thread_local std::vector<DashPoint> points;
    return points;
}

// Lays two vertices per kept point, one on each side along the join's direction, and two triangles
// per segment. covX carries the signed distance from the centre line and covY the half width, from
// which the shader finds the edge. Fewer than two distinct points, or a width that is zero,
// negative or NaN, adds nothing.
template<typename P>
void strokeAny(GlMesh& mesh, const P* points, int n, bool closed, float width, std::uint32_t rgba, float pixelScale)
{
    if (points == nullptr || n < 2 || !(width > 0.0f))
        return;
    pixelScale = saneMeshPixelScale(pixelScale);

    auto& kept = strokeScratch();
    kept.clear();
    for (int i = 0; i < n; ++i)
    {
        const StrokePoint p{points[i].x, points[i].y};
        // Repeated points are dropped because a segment without length has no normal and would
        // bend the join. The distance is taken to the last kept point, so a run of tiny steps
        // still yields a point once it has moved far enough.
        if (!kept.empty())
        {
            const float dx = p.x - kept.back().x;
            const float dy = p.y - kept.back().y;
            if (std::sqrt(dx * dx + dy * dy) < 1e-5f)
                continue;
        }
        kept.push_back(p);
    }
    // A closed outline that repeats its first point at the end would otherwise get a closing
    // segment of no length.
    if (closed && kept.size() > 2)
    {
        const float dx = kept.back().x - kept.front().x;
        const float dy = kept.back().y - kept.front().y;
        if (std::sqrt(dx * dx + dy * dy) < 1e-5f)
            kept.pop_back();
    }
    const int count = (int)kept.size();
    if (count < 2)
        return;

    const float h = width * 0.5f;
    // The strip reaches three quarters of a device pixel past the true edge, leaving room for the
    // smooth falloff. A width of 2 at scale 2 gives h = 1, feather = 0.375 and ext = 1.375.
    const float feather = 0.75f / pixelScale;
    const float ext = h + feather;
    const auto base = (std::uint32_t)mesh.vertices.size();

    for (int i = 0; i < count; ++i)
    {
        const bool hasPrev = closed || i > 0;
        const bool hasNext = closed || i < count - 1;
        const StrokePoint& p = kept[(size_t)i];
        const Normal nIn = hasPrev ? unitNormal(kept[(size_t)((i - 1 + count) % count)], p) : Normal{};
        const Normal nOut = hasNext ? unitNormal(p, kept[(size_t)((i + 1) % count)]) : Normal{};

        // An end of an open line has one neighbour only, so its offset is simply that segment's
        // normal.
        Normal direction = hasPrev ? nIn : nOut;
        float extent = ext;
        if (hasPrev && hasNext)
        {
            const float mx = nIn.x + nOut.x;
            const float my = nIn.y + nOut.y;
            const float length = std::sqrt(mx * mx + my * my);
            // The line turns straight back and the normals cancel; dividing by their length would
            // blow up, so the incoming normal is used. A closed line of two points meets this case
            // at both ends.
            if (length < 0.0001f)
            {
                direction = nIn;
            }
            else
            {
                // Half the length of the summed normals is the cosine of half the turn, so
                // stretching by its inverse keeps both edges parallel to the centre line. A right
                // angle gives half = 0.707, k = 1.414 and the full extent. For half below 0.4 the
                // limit of 2.5 holds the point back, and extent shrinks to match: half = 0.2 gives
                // 0.5 * ext, the distance that the vertex really has from the segments.
                const float half = length * 0.5f;
                const float k = std::min(2.5f, 1.0f / half);
                direction = {mx / length * k, my / length * k};
                extent = std::min(1.0f, k * half) * ext;
            }
        }
        addVertex(mesh, p.x + direction.x * ext, p.y + direction.y * ext, rgba, extent, h);
        addVertex(mesh, p.x - direction.x * ext, p.y - direction.y * ext, rgba, -extent, h);
    }

    // A closed line has one segment more, whose second pair of vertices wraps round to the first
    // point by the modulo.
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i)
    {
        const auto a0 = base + (std::uint32_t)(2 * i);
        const auto b0 = a0 + 1;
        const auto a1 = base + (std::uint32_t)(2 * ((i + 1) % count));
        const auto b1 = a1 + 1;
        addTriangle(mesh, a0, b0, a1);
        addTriangle(mesh, a1, b0, b1);
    }
}
} // namespace

// Packs red lowest, the order in which addVertex takes the bytes out again. For example 0x112233
// at opacity 0.5 has alpha 128 and becomes 0x80332211.
std::uint32_t meshColour(std::uint32_t rgb, float opacity)
{
    // A NaN opacity fails the first comparison and counts as 0, so the cast below never sees it.
    const float o = opacity > 0.0f ? (opacity < 1.0f ? opacity : 1.0f) : 0.0f;
    const auto alpha = (std::uint32_t)(int)(o * 255.0f + 0.5f);
    const std::uint32_t r = (rgb >> 16) & 0xFFu;
    const std::uint32_t g = (rgb >> 8) & 0xFFu;
    const std::uint32_t b = rgb & 0xFFu;
    return r | (g << 8) | (b << 16) | (alpha << 24);
}

float saneMeshPixelScale(float pixelScale)
{
    return (std::isfinite(pixelScale) && pixelScale > 0.0f) ? pixelScale : 1.0f;
}

std::uint32_t addVertex(GlMesh& mesh, float x, float y, std::uint32_t rgba, float covX, float covY)
{
    const auto index = (std::uint32_t)mesh.vertices.size();
    mesh.vertices.push_back({x, y, (std::uint8_t)(rgba & 0xFFu), (std::uint8_t)((rgba >> 8) & 0xFFu),
                             (std::uint8_t)((rgba >> 16) & 0xFFu), (std::uint8_t)(rgba >> 24), covX, covY});
    return index;
}

void addTriangle(GlMesh& mesh, std::uint32_t i0, std::uint32_t i1, std::uint32_t i2)
{
    mesh.indices.push_back(i0);
    mesh.indices.push_back(i1);
    mesh.indices.push_back(i2);
}

// The upper two corners take one colour and the lower two the other, so interpolation makes a
// vertical gradient. There is no fringe: the edges are hard.
void addQuad(GlMesh& mesh, float x, float y, float w, float h, std::uint32_t rgbaTop, std::uint32_t rgbaBottom)
{
    const auto i0 = addVertex(mesh, x, y, rgbaTop, interiorCoverage, -1.0f);
    const auto i1 = addVertex(mesh, x + w, y, rgbaTop, interiorCoverage, -1.0f);
    const auto i2 = addVertex(mesh, x + w, y + h, rgbaBottom, interiorCoverage, -1.0f);
    const auto i3 = addVertex(mesh, x, y + h, rgbaBottom, interiorCoverage, -1.0f);
    addTriangle(mesh, i0, i1, i2);
    addTriangle(mesh, i0, i2, i3);
}

// Each corner yields an outer and an inner vertex half a device pixel off the outline. A ring of
// triangles between them carries the fade and a fan fills the inside. The points may run either
// way round, but must form a convex shape.
void fillConvex(GlMesh& mesh, const MeshPoint* points, int n, std::uint32_t rgba, float pixelScale)
{
    if (points == nullptr || n < 3)
        return;
    pixelScale = saneMeshPixelScale(pixelScale);

    double shoelace = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % n];
        shoelace += (double)a.x * b.y - (double)a.y * b.x;
    }
    // The sign of the area tells the winding, and so which side unitNormal points to. The square
    // (0,0), (1,0), (1,1), (0,1) sums to 2, so normals are flipped: its top edge turns from (0,1)
    // to (0,-1), which is outside as y grows downwards.
    const float outward = shoelace >= 0.0 ? -1.0f : 1.0f;
    const float e = 0.5f / pixelScale;
    const auto base = (std::uint32_t)mesh.vertices.size();

    for (int i = 0; i < n; ++i)
    {
        const auto& p = points[i];
        Normal nIn = unitNormal(points[(i - 1 + n) % n], p);
        Normal nOut = unitNormal(p, points[(i + 1) % n]);
        nIn = {nIn.x * outward, nIn.y * outward};
        nOut = {nOut.x * outward, nOut.y * outward};
        const float mx = nIn.x + nOut.x;
        const float my = nIn.y + nOut.y;
        const float length = std::sqrt(mx * mx + my * my);
        Normal offset = nIn;
        if (length > 0.0001f)
        {
            // Same mitre as in strokeAny, with the length not yet halved. At scale 1 the corner
            // (0,0) of that square gets its outer vertex at (-0.5,-0.5) and its inner one at
            // (0.5,0.5).
            const float k = std::min(2.5f, 2.0f / length);
            offset = {mx / length * k, my / length * k};
        }
        // With one pixel per unit, covX of -0.5 and 0.5 gives coverage 0 outside and 1 inside,
        // hence a fade one pixel wide.
        addVertex(mesh, p.x + offset.x * e, p.y + offset.y * e, rgba, -e, -1.0f);
        addVertex(mesh, p.x - offset.x * e, p.y - offset.y * e, rgba, e, -1.0f);
    }

    for (int i = 0; i < n; ++i)
    {
        const auto outer0 = base + (std::uint32_t)(2 * i);
        const auto inner0 = outer0 + 1;
        const auto outer1 = base + (std::uint32_t)(2 * ((i + 1) % n));
        const auto inner1 = outer1 + 1;
        addTriangle(mesh, outer0, inner0, outer1);
        addTriangle(mesh, outer1, inner0, inner1);
    }
    // Inner vertices sit at the odd offsets. Four corners give the triangles 1, 3, 5 and 1, 5, 7;
    // a fan from one corner covers the shape only if it is convex.
    for (int k = 1; k <= n - 2; ++k)
        addTriangle(mesh, base + 1, base + (std::uint32_t)(2 * k + 1), base + (std::uint32_t)(2 * (k + 1) + 1));
}

// Takes the first and last points as the ends of the base line and skips them: with five points
// the trapezoids span points 1 to 2 and 2 to 3. Each has four vertices of its own.
void fillUnderCurve(GlMesh& mesh, const MeshPoint* points, int n, std::uint32_t rgba)
{
    if (points == nullptr || n < 4)
        return;
    const float baseY = points[0].y;
    for (int i = 1; i <= n - 3; ++i)
    {
        const auto& a = points[i];
        const auto& b = points[i + 1];
        const auto i0 = addVertex(mesh, a.x, a.y, rgba, interiorCoverage, -1.0f);
        const auto i1 = addVertex(mesh, b.x, b.y, rgba, interiorCoverage, -1.0f);
        const auto i2 = addVertex(mesh, b.x, baseY, rgba, interiorCoverage, -1.0f);
        const auto i3 = addVertex(mesh, a.x, baseY, rgba, interiorCoverage, -1.0f);
        addTriangle(mesh, i0, i1, i2);
        addTriangle(mesh, i0, i2, i3);
    }
}

void strokePolyline(GlMesh& mesh, const MeshPoint* points, int n, bool closed, float width, std::uint32_t rgba,
                    float pixelScale)
{
    strokeAny(mesh, points, n, closed, width, rgba, pixelScale);
}

// Walks the line by length, collecting the points of the current dash in run and stroking it at
// each cut. inDash and remaining outlive a segment, which carries the pattern across corners. A
// line of length 10 with dash 4 and gap 2 is cut at 4 and 6, giving dashes 0 to 4 and 6 to 10.
void strokeDashed(GlMesh& mesh, const MeshPoint* points, int n, float width, std::uint32_t rgba, float pixelScale,
                  float dash, float gap)
{
    if (points == nullptr || n < 2 || !(dash > 0.0f))
        return;
    if (!(gap > 0.0f))
        gap = 0.0f;

    auto& run = dashScratch();
    run.clear();
    run.push_back({points[0].x, points[0].y});
    bool inDash = true;
    double remaining = dash;
    int cuts = 0;

    for (int i = 0; i + 1 < n; ++i)
    {
        const double ax = points[i].x, ay = points[i].y;
        const double bx = points[i + 1].x, by = points[i + 1].y;
        const double length = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
        double along = 0.0;
        // With a gap of 0 the next pass cuts again at the same place and starts a new dash;
        // progress then comes from dash alone, which is why it must be above 0.
        while (length - along > remaining)
        {
            if (++cuts > maximumDashCuts)
                return;
            along += remaining;
            const double t = along / length;
            const DashPoint cut{(float)(ax + (bx - ax) * t), (float)(ay + (by - ay) * t)};
            if (inDash)
            {
                run.push_back(cut);
                strokeAny(mesh, run.data(), (int)run.size(), false, width, rgba, pixelScale);
                run.clear();
                inDash = false;
                remaining = gap;
            }
            else
            {
                run.clear();
                run.push_back(cut);
                inDash = true;
                remaining = dash;
            }
        }
        // False for a NaN length, which would otherwise spoil remaining for the rest of the line.
        if (length - along > 0.0)
            remaining -= length - along;
        // A corner inside a dash stays in the run, so strokeAny joins it with a mitre.
        if (inDash)
            run.push_back({points[i + 1].x, points[i + 1].y});
    }
    // The last dash usually ends with the line rather than at a cut, so it is still waiting here.
    if (inDash && run.size() >= 2)
        strokeAny(mesh, run.data(), (int)run.size(), false, width, rgba, pixelScale);
}

void buildMesh(const darv::ufuk::Frame& frame, GlMesh& mesh, float pixelScale, bool withBackground)
{
    mesh.vertices.clear();
    mesh.indices.clear();
    pixelScale = saneMeshPixelScale(pixelScale);

    if (withBackground)
    {
        const auto fill = meshColour(darv::ui::palette::plate, 1.0f);
        const auto rule = meshColour(darv::ui::palette::shade, 1.0f);
        // The gradient covers the top 96 units of the plain fill and ends in the same colour, so
        // no seam shows. The rules lie just inside the edges (48 + 500 - 1 = 547), and the side
        // ones run from 49 to 547 so that they do not overlap the other two.
        addQuad(mesh, 12.0f, 48.0f, 700.0f, 500.0f, fill, fill);
        addQuad(mesh, 12.0f, 48.0f, 700.0f, 96.0f, meshColour(darv::ui::palette::horizonTop, 1.0f), fill);
        addQuad(mesh, 12.0f, 48.0f, 700.0f, 1.0f, rule, rule);
        addQuad(mesh, 12.0f, 547.0f, 700.0f, 1.0f, rule, rule);
        addQuad(mesh, 12.0f, 49.0f, 1.0f, 498.0f, rule, rule);
        addQuad(mesh, 711.0f, 49.0f, 1.0f, 498.0f, rule, rule);
    }

    for (int layer = 0; layer < 4 && layer < (int)frame.layers.size(); ++layer)
    {
        const auto& items = frame.layers[(size_t)layer];
        // The list may hold more items than this frame uses; the clamp keeps a wrong count from
        // reading outside it.
        const int used = std::clamp((int)frame.used[layer], 0, (int)items.size());
        for (int i = 0; i < used; ++i)
        {
            const auto& item = items[(size_t)i];
            if (item.kind == 1)
            {
                if (item.fill == darv::ufuk::noColour || item.fill == darv::ui::palette::plate || !(item.w > 0.0f) ||
                    !(item.h > 0.0f))
                    continue;
                const MeshPoint corners[4] = {{item.x, item.y},
                                              {item.x + item.w, item.y},
                                              {item.x + item.w, item.y + item.h},
                                              {item.x, item.y + item.h}};
                fillConvex(mesh, corners, 4, meshColour(item.fill, item.opacity), pixelScale);
            }
            else if (item.kind == 0)
            {
                const auto* points = item.points.data();
                const int n = (int)item.points.size();
                if (item.closed && item.fill != darv::ufuk::noColour)
                {
                    const auto rgba = meshColour(item.fill, item.opacity);
                    // The point count picks the method: up to 8 points are filled as a convex
                    // polygon, more are taken for a curve over a base line. Nine points make six
                    // trapezoids.
                    if (n > 8)
                        fillUnderCurve(mesh, points, n, rgba);
                    else
                        fillConvex(mesh, points, n, rgba, pixelScale);
                }
                if (item.width > 0.0f)
                {
                    const auto rgba = meshColour(item.colour, item.opacity);
                    if (item.dashed)
                        strokeDashed(mesh, points, n, item.width, rgba, pixelScale, item.dashLength, item.dashGap);
                    else
                        strokePolyline(mesh, points, n, item.closed, item.width, rgba, pixelScale);
                }
            }
        }
    }
}

} // namespace darv::scene
