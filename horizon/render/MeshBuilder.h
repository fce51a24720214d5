#pragma once

#include "horizon/Frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace darv::scene
{

// One vertex of the horizon's triangle mesh, exactly as the OpenGL vertex
// buffer holds it: position in canvas units, straight-alpha colour bytes and
// the two coverage terms from which the fragment shader computes the
// anti-aliasing (the context runs without multisampling).
//   covY < 0: fill or fringe vertex; coverage = clamp(covX * px + 0.5, 0, 1).
//   covY >= 0: stroke vertex; covX is the signed distance across the stroke,
//              covY its half width, both in canvas units.
struct GlVertex
{
    float x;
    float y;
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    std::uint8_t a;
    float covX;
    float covY;
};

static_assert(sizeof(GlVertex) == 20, "the vertex buffer layout is 20 tightly packed bytes");
static_assert(offsetof(GlVertex, r) == 8 && offsetof(GlVertex, covX) == 12, "attribute offsets 0, 8 and 12");

// A triangle list: three indices per triangle into vertices. Cleared and
// refilled frame after frame without giving its storage back.
struct GlMesh
{
    std::vector<GlVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// Scratch points of the stroker and the dash splitter (thread-local lists).
struct StrokePoint
{
    float x;
    float y;
};

struct DashPoint
{
    float x;
    float y;
};

using MeshPoint = darv::ufuk::FramePoint;

// Colour 0xRRGGBB and opacity as the vertex's rgba word: r in the lowest byte,
// then g, b and the alpha (int)(clamp(opacity, 0, 1) * 255 + 0.5).
std::uint32_t meshColour(std::uint32_t rgb, float opacity);

// Device pixels per canvas unit as the builder uses it: a value that is not
// finite or not above 0 counts as 1.
float saneMeshPixelScale(float pixelScale);

// Fills mesh with the frame: with withBackground the horizon's background
// (six opaque quads), then the paths and rectangles of layers 0 to 3. Texts,
// the value plates (filled with the palette's plate) and layers 4 and 5 are
// left to the software pass that paints over the OpenGL surface.
void buildMesh(const darv::ufuk::Frame& frame, GlMesh& mesh, float pixelScale, bool withBackground);

std::uint32_t addVertex(GlMesh& mesh, float x, float y, std::uint32_t rgba, float covX, float covY);
void addTriangle(GlMesh& mesh, std::uint32_t i0, std::uint32_t i1, std::uint32_t i2);
void addQuad(GlMesh& mesh, float x, float y, float w, float h, std::uint32_t rgbaTop, std::uint32_t rgbaBottom);

// Anti-aliased fill of a convex polygon with a fringe one device pixel wide
// centred on its outline.
void fillConvex(GlMesh& mesh, const MeshPoint* points, int n, std::uint32_t rgba, float pixelScale);

// Unfringed trapezoids from the curve down to the first point's y; for a
// curve closed along a horizontal base (the delta flame).
void fillUnderCurve(GlMesh& mesh, const MeshPoint* points, int n, std::uint32_t rgba);

// A thick anti-aliased polyline with mitred joins (limited to 2.5).
void strokePolyline(GlMesh& mesh, const MeshPoint* points, int n, bool closed, float width, std::uint32_t rgba,
                    float pixelScale);

// A dashed open polyline: the pattern starts with a dash at the first point and
// runs on across corners. A dash at or below 0 draws nothing, a negative gap
// counts as 0.
void strokeDashed(GlMesh& mesh, const MeshPoint* points, int n, float width, std::uint32_t rgba, float pixelScale,
                  float dash, float gap);

} // namespace darv::scene
