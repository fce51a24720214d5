#pragma once

#include "horizon/Frame.h"
#include "horizon/HorizonAxis.h"
#include "horizon/SceneState.h"

#include <cstdint>
#include <vector>

namespace darv::ufuk
{

// Flag bits of buildFrame: which of the layers that are not rebuilt on every
// frame (0 and 3 always are) to rebuild.
enum FrameFlags : int
{
    rebuildSensitivity = 2, // layer 1
    rebuildDeltaFlame = 4,  // layer 2
    rebuildFocus = 16,      // layer 4
    rebuildDeltaFrame = 32, // layer 5
};

// The builder's scratch geometry, in double precision.
struct ScenePoint
{
    double x = 0.0;
    double y = 0.0;
};

// Several polylines sharing one point list; each run names a stretch of it.
struct Polylines
{
    struct Run
    {
        std::int32_t start = 0;
        std::int32_t count = 0;
    };

    std::vector<ScenePoint> points;
    std::vector<Run> runs;
};

// What the item functions need besides their arguments.
struct FrameBuildContext
{
    Frame& frame;
    double tolerance = 0.0;
};

// Rebuilds the frame from the scene: layers 0 and 3 always, the others as the
// flags say. Message thread; allocation-free once the frame's items and the
// thread's scratch have grown.
void buildFrame(SceneState& scene, Frame& frame, int flags, double tolerance);

// A path item, or null when the path has fewer than two points or is all but
// transparent. Geometry is rounded to 0.01 and opacity to 0.001.
FrameItem* addPathItem(FrameBuildContext& context, int layer, const std::vector<ScenePoint>& points,
                       std::uint32_t colour, double width, double opacity, bool dashed, double dash, double gap,
                       bool closed, std::uint32_t fill);
// A rectangle item, or null when it is all but transparent.
FrameItem* addRectItem(FrameBuildContext& context, int layer, double x, double y, double w, double h,
                       std::uint32_t fill, double opacity, std::uint32_t outline);

// Canvas y of a band handle whose curve value is handleDb (4 units a dB around
// y 106), kept within y 68..432. The frame draws the handle and the view grabs
// and highlights it at this one point, so a curve above about +9.5 dB leaves
// its handle at the top of the horizon where the pointer can reach it.
float bandHandleY(double handleDb);

void makeDiamond(double cx, double cy, double r, std::vector<ScenePoint>& out);
std::uint32_t lerpColour(std::uint32_t a, std::uint32_t b, double t);
// Ramer-Douglas-Peucker; a tolerance <= 0 copies the input.
void simplifyPolyline(const std::vector<ScenePoint>& in, double tolerance, std::vector<ScenePoint>& out);
// The stretches of a ridge that lie above everything in front of it (the
// occluder), which is then lowered to include this ridge.
void horizonRuns(const double y[columnCount], double occluder[columnCount], Polylines& out);
// The stretches of at least two consecutive points of in whose columns are set
// in mask.
void maskRuns(const Polylines& in, const std::uint8_t mask[columnCount], Polylines& out);

// Rounding of stored geometry (0.01) and opacity (0.001), halves away from zero.
double roundGeometry(double v);
double roundOpacity(double v);

} // namespace darv::ufuk
