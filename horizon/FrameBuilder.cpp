// Turns the scene into the six layers of a horizon frame. Items and their
// vectors are reused from frame to frame, the scratch geometry lives per
// thread, and only the layers the flags name (plus 0 and 3) are rebuilt.

#include "horizon/FrameBuilder.h"

#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace darv::ufuk
{
namespace
{
using namespace darv::ui::palette;

// Canvas y grows downwards, so this baseline is the lowest a front level is drawn and louder
// levels have smaller y.
constexpr double frontBaseY = 452.0;
// Levels at or under this sit on the baseline: both frontY and Depth::y raise them to it before
// scaling.
constexpr double floorDb = -84.0;
constexpr double needleTopY = 74.0;
constexpr double curveZeroY = 106.0;
constexpr double curveUnitsPerDb = 4.0;
constexpr double flameUnitsPerDb = 9.0;
// Far below any canvas y, so the first ridge handed to horizonRuns after a reset finds nothing in
// front of it.
constexpr double hiddenOccluder = 1e9;
// Path and rectangle items at or below this opacity are not created. Anything above it still
// rounds to at least 0.003 in roundOpacity, never to 0.
constexpr double leastOpacity = 0.003;
constexpr int nameSize = 96;
// The delta flame's polygon: the 351 columns and two corners.
constexpr size_t longestPath = columnCount + 2;

// Limits v to lo..hi; a NaN reads as lo.
double clampd(double v, double lo, double hi)
{
    // Each test is phrased so that a NaN fails the first comparison; swapping the order or using
    // std::clamp would lose that.
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

// Inverse of the column grid, where column 0 lies at x = 12 and neighbours are 2 units apart.
// Positions between columns go to the nearer one: x = 39.2 gives 13.6, hence column 14.
int columnOfX(double x)
{
    // Clamping comes before the cast, so a NaN, an infinity or an x off the canvas still becomes a
    // valid array index.
    return static_cast<int>(clampd(std::nearbyint((x - 12.0) / 2.0), 0.0, columnCount - 1));
}

// Where a level lies on a ridge at depth t (0 the present, 1 eight seconds back).
struct Depth
{
    double baseY;
    double scale;

    explicit Depth(double t)
    {
        // The exponent crowds older rows together near the top. At t = 0.5, p is about 0.31, so
        // the baseline is already at about 255, some 70 percent of the way from 452 up to 168.
        const double p = std::pow(1.0 - clampd(t, 0.0, 1.0), 1.7);
        baseY = 168.0 + 284.0 * p;
        scale = 0.18 + 0.82 * p;
    }

    // At t = 0 the baseline is 452 and the scale 1, which equals frontY, so the newest row leaves
    // the front ridge without a jump. A level of 0 dB lies at 284 there, and at about 138 for t =
    // 1.
    double y(double levelDb) const { return baseY - scale * 2.0 * (std::max(levelDb, floorDb) - floorDb); }
};

double frontY(double levelDb)
{
    // Two units per dB above the floor: -84 dB gives 452, -40 dB gives 364. The cut bar in
    // buildNeedles relies on the same two units.
    return frontBaseY - 2.0 * (std::max(levelDb, floorDb) - floorDb);
}

// Working buffers shared by the functions below, so a caller must know which ones its callees
// overwrite. addPathItem writes simplified, keep and stack, which leaves path and flame intact
// across a call; horizonRuns and maskRuns write only what they are passed.
struct Scratch
{
    Polylines ridge;
    Polylines valleys;
    std::vector<ScenePoint> path;
    std::vector<ScenePoint> simplified;
    std::vector<ScenePoint> diamond;
    std::vector<ScenePoint> flame;
    std::vector<std::uint8_t> keep;
    // simplifyPolyline borrows Run here as an index range, with count holding the last index
    // instead of a length.
    std::vector<Polylines::Run> stack;
    std::uint8_t mask[columnCount];
    double y[columnCount];
    // The one buffer that carries meaning between steps: per column, the smallest y of the ridges
    // handled so far in this frame. buildFrame resets it and buildHistory continues from it.
    double occluder[columnCount];
};

Scratch& scratch()
{
    // The vectors keep their capacity between frames, and separate threads never share them.
    thread_local Scratch s;
    return s;
}

// The output must not be the points of the same Polylines, as it is cleared before the copy.
void copyRun(const Polylines& lines, const Polylines::Run& run, std::vector<ScenePoint>& out)
{
    out.clear();
    const auto begin = lines.points.begin() + run.start;
    out.insert(out.end(), begin, begin + run.count);
}

// Accepts the null that the path and rectangle adders return for a skipped item, so their calls
// can be nested directly in this one. Formats without a placeholder simply ignore the numbers.
// With naming off, a reused item keeps whatever name it had.
void nameItem(const Frame& frame, FrameItem* item, const char* format, int a, int b = 0)
{
    if (item == nullptr || !frame.nameItems)
        return;
    char buffer[nameSize];
    std::snprintf(buffer, sizeof(buffer), format, a, b);
    item->name.assign(buffer);
}

// Writes a path item from points as they are, with addPathItem's tests and rounding.
FrameItem* writePath(Frame& frame, int layer, const std::vector<ScenePoint>& points, std::uint32_t colour, double width,
                     double opacity, bool dashed, double dash, double gap, bool closed, std::uint32_t fill)
{
    // Repeated here because needles and handles call this function directly. It must precede
    // allocItem, otherwise a skipped item would still use up a slot holding old content. The
    // negated comparison also rejects a NaN opacity.
    if (points.size() < 2 || !(opacity > leastOpacity))
        return nullptr;
    FrameItem& item = frame.allocItem(layer);
    item.kind = 0;
    // Item slots change roles as runs and needles come and go: a slot that
    // grows at all grows to the longest path a frame holds, so it is never
    // grown again.
    if (item.points.capacity() < points.size())
        item.points.reserve(std::max(points.size(), longestPath));
    item.points.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        item.points[i] = {static_cast<float>(roundGeometry(points[i].x)),
                          static_cast<float>(roundGeometry(points[i].y))};
    item.colour = colour;
    item.width = static_cast<float>(roundGeometry(width));
    item.opacity = static_cast<float>(roundOpacity(opacity));
    item.dashed = dashed ? 1 : 0;
    // A solid path leaves the old dash lengths in a reused slot, so they mean something only while
    // dashed is 1.
    if (dashed)
    {
        item.dashLength = static_cast<float>(dash);
        item.dashGap = static_cast<float>(gap);
    }
    item.closed = closed ? 1 : 0;
    item.fill = fill;
    // The pointer lies inside the layer's vector and may dangle once allocItem grows that layer,
    // so use it before adding another item there.
    return &item;
}

// Applies no opacity test, so it takes a slot on each call and never returns null; callers decide
// whether the text should appear.
FrameItem* addText(Frame& frame, int layer, const char* text, double x, double y, double size, std::uint32_t colour,
                   char align, double opacity)
{
    FrameItem& item = frame.allocItem(layer);
    item.kind = 2;
    item.x = static_cast<float>(roundGeometry(x));
    item.y = static_cast<float>(roundGeometry(y));
    item.text.assign(text);
    item.fontSize = static_cast<float>(size);
    item.tracking = 0.0f;
    item.colour = colour;
    item.align = align;
    item.opacity = static_cast<float>(roundOpacity(opacity));
    return &item;
}

// Takes the reduction as a positive amount and adds the sign in the format: 4.5 is shown as -4.5.
FrameItem* addValueText(Frame& frame, int layer, double valueDb, double x, double y, double opacity)
{
    char text[24];
    std::snprintf(text, sizeof(text), "-%.1f", valueDb);
    return addText(frame, layer, text, x, y, 9.0, amber, 'C', opacity);
}

bool inFocus(const SceneConfig& config, double hz)
{
    return hz >= config.focusLowHz && hz <= config.focusHighHz;
}

// Needs s.occluder as the front ridge left it, and walks the rows from near to far so that each is
// hidden by those before it. Ridges and their valleys all go to layer 0.
void buildHistory(FrameBuildContext& context, const SceneState& scene, double D, double B)
{
    Scratch& s = scratch();
    Frame& frame = context.frame;
    // The share of a 320 ms row interval that has passed since the last push. After 80 ms it is
    // 0.25, so row 3 is drawn at depth 3.25. The clamp stops the rows one step back if the next
    // push is late.
    const double scroll =
        scene.historyStarted != 0 ? clampd((scene.clockS - scene.lastPushS) * 1000.0 / 320.0, 0.0, 1.0) : 0.0;
    const std::uint32_t valleyColour = lerpColour(amber, secondary, B);
    // Keeps the division below defined when the configured depth is 0 or negative.
    const double depthDivisor = std::max(0.001, scene.config.depthDb);

    for (int r = 0; r < scene.historyCount; ++r)
    {
        const double d = r + scroll;
        // A row scrolled past the end is skipped before horizonRuns, so it is neither drawn nor
        // added to the occluder.
        if (d >= SceneState::historyRows)
            continue;
        const double t = d / SceneState::historyRows;
        const double tc = clampd(t, 0.0, 1.0);
        // Fades a row out over its last two steps, so it does not vanish abruptly: one step before
        // the end gives 0.5, two or more give 1.
        const double far = clampd((SceneState::historyRows - d) * 0.5, 0.0, 1.0);
        const HistoryRow& row = scene.historyRow(r);
        const Depth depth(t);

        for (int c = 0; c < columnCount; ++c)
            s.y[c] = depth.y(row.afterDb[c]);
        horizonRuns(s.y, s.occluder, s.ridge);

        const double width = 0.6 + 0.9 * (1.0 - tc);
        const double ridgeOpacity = (0.16 + 0.47 * std::pow(1.0 - tc, 1.3)) * far * (1.0 - 0.72 * D);
        for (size_t k = 0; k < s.ridge.runs.size(); ++k)
        {
            if (s.ridge.runs[k].count < 2)
                continue;
            copyRun(s.ridge, s.ridge.runs[k], s.path);
            FrameItem* item = addPathItem(context, 0, s.path, light, width, ridgeOpacity, false, 0, 0, false, noColour);
            nameItem(frame, item, "sirt %d %d", r, static_cast<int>(k));
        }

        for (int c = 0; c < columnCount; ++c)
            s.mask[c] = row.reductionDb[c] >= 0.6 ? 1 : 0;
        // Works on the visible runs, not the whole row, so a valley behind a nearer ridge stays
        // hidden.
        maskRuns(s.ridge, s.mask, s.valleys);
        const double valleyShade = (0.35 + 0.59 * std::pow(1.0 - tc, 1.2)) * far * (1.0 - 0.4 * B) * (1.0 - 0.72 * D);
        for (size_t k = 0; k < s.valleys.runs.size(); ++k)
        {
            const Polylines::Run& run = s.valleys.runs[k];
            // Runs hold points without column numbers, so the columns are recovered from x;
            // crossing points between columns go to the nearer one.
            const int c0 = columnOfX(s.valleys.points[static_cast<size_t>(run.start)].x);
            const int c1 = columnOfX(s.valleys.points[static_cast<size_t>(run.start + run.count - 1)].x);
            double peak = 0.0;
            for (int c = c0; c <= c1; ++c)
                peak = std::max(peak, row.reductionDb[c]);
            // The deepest column shades the entire stretch: a 3 dB peak with a depth of 12 dB
            // gives a quarter of the row's shade, and a peak beyond the depth is held at the full
            // shade.
            const double opacity = std::min(1.0, peak / depthDivisor) * valleyShade;
            copyRun(s.valleys, run, s.path);
            FrameItem* item =
                addPathItem(context, 0, s.path, valleyColour, width + 1.0, opacity, false, 0, 0, false, noColour);
            nameItem(frame, item, "yarik %d %d", r, static_cast<int>(k));
        }
    }
}

// Each needle is built in stages that stop early: stem, cap, then the ghost ridge, cut bar and
// value once the stem has reached the ridge. P is the needle's presence, and B shortens it to a
// stub.
void buildNeedles(FrameBuildContext& context, const SceneState& scene, double D, double B)
{
    Scratch& s = scratch();
    Frame& frame = context.frame;
    for (int i = 0; i < scene.needleCount; ++i)
    {
        const Needle& needle = scene.needles[i];
        const double P = scene.presence[i];
        const double v = scene.shownDb[i];
        // Frequency 0 marks an empty slot. A needle with no presence is still drawn while B is up,
        // because its stub does not depend on P.
        if (!(needle.freqHz > 0.0) || (P < 0.01 && B < 0.01))
            continue;

        const double x = frequencyToX(needle.freqHz);
        const int c = columnOfX(x);
        const double yB = frontY(scene.beforeDb[c]);

        // With the ridge at y = 284, P = 0.5 and B = 0 the stem is 105 units long and ends at 179.
        // At B = 1 the first term is 0 and a stub of 8 units remains.
        s.path.assign({{x, needleTopY}, {x, needleTopY + std::max((yB - needleTopY) * P * (1.0 - B), 8.0 * B)}});
        const double a = 0.5 - 0.2 * D;
        FrameItem* stem = writePath(frame, 3, s.path, lerpColour(amber, disabled, B), 1.0, a + (1.0 - a) * B, false, 0,
                                    0, false, noColour);
        nameItem(frame, stem, "igne %d sap", i);
        if (B > 0.99)
            continue;

        // Diamonds go through writePath because simplification with a large tolerance could drop a
        // corner.
        makeDiamond(x, needleTopY, 2.5, s.diamond);
        FrameItem* cap = writePath(frame, 3, s.diamond, amber, 0.0, 1.0 - B, false, 0, 0, true, amber);
        nameItem(frame, cap, "igne %d capa", i);
        // The remaining parts sit on the ridge, so they wait until the stem is practically down,
        // and are left out once the delta view has taken over.
        if (P * (1.0 - B) <= 0.98 || D >= 0.99)
            continue;

        s.path.clear();
        // Up to seven columns either side, cut at the edges of the axis: c = 3 gives columns 0 to
        // 10.
        for (int k = std::max(0, c - 7); k <= std::min(columnCount - 1, c + 7); ++k)
            s.path.push_back({columnX(k), frontY(scene.beforeDb[k])});
        FrameItem* ghost =
            addPathItem(context, 3, s.path, light, 1.0, 0.35 * (1.0 - D), true, 1.5, 2.0, false, noColour);
        nameItem(frame, ghost, "igne %d hayalet tepe", i);

        if (1.0 - D > leastOpacity)
        {
            // Starts at the level before reduction and runs down two units per dB, so 6 dB gives
            // 12 units, matching the front ridge's scale. The minimum of 1 keeps a tiny cut
            // visible.
            FrameItem* bar =
                addRectItem(context, 3, x - 1.25, yB, 2.5, std::max(2.0 * v, 1.0), amber, 1.0 - D, noColour);
            nameItem(frame, bar, "igne %d kesim", i);
        }

        if (v >= 0.5 && inFocus(scene.config, needle.freqHz))
        {
            const double yy = yB - 15.0;
            FrameItem* back = addRectItem(context, 3, x - 13.0, yy, 26.0, 12.0, plate, 0.85 * (1.0 - D), noColour);
            nameItem(frame, back, "igne %d deger plaka", i);
            FrameItem* value = addValueText(frame, 3, v, x, yy, 1.0 - D);
            nameItem(frame, value, "igne %d deger", i);
        }
    }
}

// Expects layer 2 to have been emptied by buildFrame. s.path holds the open curve and is used
// twice, inside the closed fill and alone as the outline, so nothing in between may overwrite it.
void buildDeltaFlame(FrameBuildContext& context, const SceneState& scene, double D)
{
    Scratch& s = scratch();
    Frame& frame = context.frame;
    s.path.resize(columnCount);
    // Reduction grows upwards from the baseline: 6 dB rises 54 units to y = 398.
    for (int c = 0; c < columnCount; ++c)
        s.path[static_cast<size_t>(c)] = {columnX(c), frontBaseY - flameUnitsPerDb * scene.reductionDb[c]};

    // The two corners on the baseline close the area under the curve; without them the closing
    // edge would join the curve's own ends.
    s.flame.clear();
    s.flame.push_back({12.0, frontBaseY});
    s.flame.insert(s.flame.end(), s.path.begin(), s.path.end());
    s.flame.push_back({712.0, frontBaseY});
    FrameItem* fill = addPathItem(context, 2, s.flame, amber, 0.0, 0.22 * D, false, 0, 0, true, amber);
    nameItem(frame, fill, "delta alev dolgu", 0);
    FrameItem* outline = addPathItem(context, 2, s.path, amber, 1.5, D, false, 0, 0, false, noColour);
    nameItem(frame, outline, "delta alev", 0);

    for (int i = 0; i < scene.needleCount; ++i)
    {
        const double v = scene.shownDb[i];
        const double hz = scene.needles[i].freqHz;
        if (!(v >= 0.5) || !inFocus(scene.config, hz))
            continue;
        FrameItem* value = addValueText(frame, 2, v, frequencyToX(hz), frontBaseY - flameUnitsPerDb * v - 16.0, D);
        nameItem(frame, value, "delta deger %d", i);
    }
}

// Expects layer 1 to have been emptied by buildFrame. Colours depend on B, so this layer needs its
// flag set when the bypass fade moves, not only when the curve does.
void buildSensitivity(FrameBuildContext& context, const SceneState& scene, double B)
{
    Scratch& s = scratch();
    Frame& frame = context.frame;
    s.path.assign({{12.0, curveZeroY}, {712.0, curveZeroY}});
    FrameItem* zero = addPathItem(context, 1, s.path, rule, 1.0, 0.9, true, 2.0, 4.0, false, noColour);
    nameItem(frame, zero, "hassasiyet sifir", 0);

    const std::uint32_t k = lerpColour(light, disabled, B);
    s.path.resize(columnCount);
    for (int c = 0; c < columnCount; ++c)
        s.path[static_cast<size_t>(c)] = {columnX(c), curveZeroY - curveUnitsPerDb * scene.curveDb[c]};
    FrameItem* curve = addPathItem(context, 1, s.path, k, 1.25, 0.75 - 0.15 * B, true, 5.0, 4.0, false, noColour);
    nameItem(frame, curve, "hassasiyet egrisi", 0);

    const std::uint32_t selected = lerpColour(amber, secondary, B);
    const std::uint32_t numberColour = lerpColour(secondary, disabled, B);
    for (int b = 0; b < SceneState::handleCount; ++b)
    {
        const double x = frequencyToX(scene.handleFreqHz[b]);
        const double y = bandHandleY(scene.handleDb[b]);
        const int label = scene.handleLabel[b];
        // Selection is matched by label, not by position in the handle arrays. The selected handle
        // gets a filled diamond and a fainter, larger outline around it.
        if (label == scene.selectedHandle)
        {
            makeDiamond(x, y, 6.0, s.diamond);
            nameItem(frame, writePath(frame, 1, s.diamond, selected, 1.0, 1.0, false, 0, 0, true, selected),
                     "tutamak %d", label);
            makeDiamond(x, y, 10.0, s.diamond);
            nameItem(frame, writePath(frame, 1, s.diamond, selected, 1.0, 0.35, false, 0, 0, true, noColour),
                     "tutamak %d isik", label);
        }
        else
        {
            makeDiamond(x, y, 5.0, s.diamond);
            nameItem(frame, writePath(frame, 1, s.diamond, k, 1.25, 1.0, false, 0, 0, true, plate), "tutamak %d",
                     label);
        }
        char number[8];
        std::snprintf(number, sizeof(number), "%d", label);
        nameItem(frame, addText(frame, 1, number, x, y + 9.0, 8.0, numberColour, 'C', 1.0), "tutamak %d no", label);
    }
}

// Shades what lies outside the focus range. Limits beyond the axis are held to its ends, so a
// range covering the whole axis leaves two rectangles of zero width.
void buildFocus(FrameBuildContext& context, const SceneState& scene)
{
    Frame& frame = context.frame;
    const double xl = clampd(frequencyToX(scene.config.focusLowHz), 12.0, 712.0);
    const double xh = clampd(frequencyToX(scene.config.focusHighHz), 12.0, 712.0);
    nameItem(frame, addRectItem(context, 4, 12.0, 74.0, xl - 12.0, 474.0, shade, 0.62, noColour), "focus disi sol", 0);
    nameItem(frame, addRectItem(context, 4, xh, 74.0, 712.0 - xh, 474.0, shade, 0.62, noColour), "focus disi sag", 0);
}
} // namespace

double roundGeometry(double v)
{
    return std::round(v * 100.0) / 100.0;
}

double roundOpacity(double v)
{
    return std::round(v * 1000.0) / 1000.0;
}

// May return null, so check before use. The points must not be the scratch buffer simplified,
// which is overwritten here.
FrameItem* addPathItem(FrameBuildContext& context, int layer, const std::vector<ScenePoint>& points,
                       std::uint32_t colour, double width, double opacity, bool dashed, double dash, double gap,
                       bool closed, std::uint32_t fill)
{
    if (points.size() < 2 || !(opacity > leastOpacity))
        return nullptr;
    if (context.tolerance <= 0.0 || points.size() < 3)
        return writePath(context.frame, layer, points, colour, width, opacity, dashed, dash, gap, closed, fill);
    std::vector<ScenePoint>& simplified = scratch().simplified;
    // Both end points survive simplification, so the result still has the two points writePath
    // demands.
    simplifyPolyline(points, context.tolerance, simplified);
    return writePath(context.frame, layer, simplified, colour, width, opacity, dashed, dash, gap, closed, fill);
}

FrameItem* addRectItem(FrameBuildContext& context, int layer, double x, double y, double w, double h,
                       std::uint32_t fill, double opacity, std::uint32_t outline)
{
    if (!(opacity > leastOpacity))
        return nullptr;
    FrameItem& item = context.frame.allocItem(layer);
    item.kind = 1;
    item.x = static_cast<float>(roundGeometry(x));
    item.y = static_cast<float>(roundGeometry(y));
    item.w = static_cast<float>(roundGeometry(w));
    item.h = static_cast<float>(roundGeometry(h));
    item.fill = fill;
    item.outline = outline;
    item.opacity = static_cast<float>(roundOpacity(opacity));
    return &item;
}

float bandHandleY(double handleDb)
{
    // Single precision, as the view's hit tests have always computed it.
    const float y = static_cast<float>(curveZeroY) - static_cast<float>(curveUnitsPerDb) * static_cast<float>(handleDb);
    return std::clamp(y, 68.0f, 432.0f);
}

void makeDiamond(double cx, double cy, double r, std::vector<ScenePoint>& out)
{
    // Top, right, bottom, left. The last edge is missing, so the item has to be written as closed.
    out.assign({{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}});
}

// Blends the three low bytes separately and leaves the top byte 0, so noColour does not survive a
// blend. A channel going from 200 to 100 at t = 0.25 becomes 175.
std::uint32_t lerpColour(std::uint32_t a, std::uint32_t b, double t)
{
    std::uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        const double ca = static_cast<double>((a >> shift) & 0xFFu);
        const double cb = static_cast<double>((b >> shift) & 0xFFu);
        const double v = clampd(std::nearbyint(ca + (cb - ca) * t), 0.0, 255.0);
        result |= static_cast<std::uint32_t>(v) << shift;
    }
    return result;
}

// Douglas-Peucker with an explicit stack instead of recursion. The output must be a different
// vector from the input, since it is cleared while the input is still needed.
void simplifyPolyline(const std::vector<ScenePoint>& in, double tolerance, std::vector<ScenePoint>& out)
{
    if (!(tolerance > 0.0) || in.size() < 3)
    {
        out.assign(in.begin(), in.end());
        return;
    }
    Scratch& s = scratch();
    s.keep.assign(in.size(), 0);
    s.keep.front() = 1;
    s.keep.back() = 1;
    s.stack.clear();
    s.stack.push_back({0, static_cast<std::int32_t>(in.size() - 1)});
    while (!s.stack.empty())
    {
        // A range from start to count (its last index).
        const Polylines::Run range = s.stack.back();
        s.stack.pop_back();
        const ScenePoint& a = in[static_cast<size_t>(range.start)];
        const ScenePoint& b = in[static_cast<size_t>(range.count)];
        const double dx = b.x - a.x, dy = b.y - a.y;
        // The small addition keeps the division defined when both ends of the range coincide.
        const double chord = std::sqrt(dx * dx + dy * dy) + 1e-9;
        // Below any real distance, so a first inner point lying exactly on the chord is still
        // taken; index stays -1 when the range has no inner point.
        double farthest = -1.0;
        int index = -1;
        for (int i = range.start + 1; i < range.count; ++i)
        {
            const ScenePoint& p = in[static_cast<size_t>(i)];
            const double distance = std::abs(dx * (p.y - a.y) - dy * (p.x - a.x)) / chord;
            if (distance > farthest)
            {
                farthest = distance;
                index = i;
            }
        }
        // With a tolerance of 0.5, the middle of (0,0), (2,0.3), (4,0) is dropped; at (2,1) it is
        // kept and both halves are examined in turn. Each half is shorter than its range, so the
        // loop ends.
        if (index >= 0 && farthest > tolerance)
        {
            s.keep[static_cast<size_t>(index)] = 1;
            s.stack.push_back({index, range.count});
            s.stack.push_back({range.start, index});
        }
    }
    out.clear();
    for (size_t i = 0; i < in.size(); ++i)
        if (s.keep[i] != 0)
            out.push_back(in[i]);
}

// Collects the parts of a ridge that rise above everything nearer, then adds the ridge to the
// occluder. Call it from the nearest ridge to the farthest; any other order hides the wrong parts.
void horizonRuns(const double y[columnCount], double occluder[columnCount], Polylines& out)
{
    out.points.clear();
    out.runs.clear();
    bool open = false;
    bool previousVisible = false;
    auto openRun = [&]()
    {
        // Records where the run starts in the shared point list. addPoint counts towards the last
        // run, so a run must be opened before its first point.
        out.runs.push_back({static_cast<std::int32_t>(out.points.size()), 0});
        open = true;
    };
    auto addPoint = [&](double x, double py)
    {
        out.points.push_back({x, py});
        out.runs.back().count += 1;
    };

    for (int c = 0; c < columnCount; ++c)
    {
        // Smaller y is higher. The margin treats a ridge level with its occluder as hidden:
        // against 100, a y of 99.96 is hidden and 99.9 is visible.
        const bool visible = occluder[c] - 0.05 > y[c];
        if (c > 0 && visible != previousVisible)
        {
            // Signed gaps to the occluder, negative when above it. Gaps of 3 and -1 cross at u =
            // 0.75, three quarters of the way to column c. Gaps of -0.02 and -4, the first hidden
            // by the margin, would give a negative u, which is held to 0.
            const double g0 = y[c - 1] - occluder[c - 1];
            const double g1 = y[c] - occluder[c];
            // The visibility margin moves the crossing: keep it on its segment.
            const double u = g0 == g1 ? 0.5 : clampd(g0 / (g0 - g1), 0.0, 1.0);
            const double cx = columnX(c - 1) + 2.0 * u;
            const double cy = y[c - 1] + (y[c] - y[c - 1]) * u;
            if (visible)
            {
                openRun();
                addPoint(cx, cy);
            }
            else if (open)
            {
                addPoint(cx, cy);
                open = false;
            }
        }
        if (visible)
        {
            // Reached only at column 0; later runs are opened at their crossing point above.
            if (!open)
                openRun();
            addPoint(columnX(c), y[c]);
        }
        previousVisible = visible;
    }

    // Done after the main loop because the crossing at column c still needs the old occluder of
    // column c - 1.
    for (int c = 0; c < columnCount; ++c)
        occluder[c] = std::min(occluder[c], y[c]);
}

// Cuts runs into stretches whose nearest column is set in the mask. Input and output must be
// different objects, as the output is cleared first.
void maskRuns(const Polylines& in, const std::uint8_t mask[columnCount], Polylines& out)
{
    out.points.clear();
    out.runs.clear();
    for (const Polylines::Run& run : in.runs)
    {
        int stretch = 0;
        auto endStretch = [&]()
        {
            // The stretch is the tail of the point list: with 10 points stored and a stretch of 3,
            // the run starts at 7. A lone point draws no line and is removed again, so no stray
            // points remain between runs.
            if (stretch >= 2)
                out.runs.push_back({static_cast<std::int32_t>(out.points.size()) - stretch, stretch});
            else if (stretch == 1)
                out.points.pop_back();
            stretch = 0;
        };
        for (int k = 0; k < run.count; ++k)
        {
            const ScenePoint& p = in.points[static_cast<size_t>(run.start + k)];
            if (mask[columnOfX(p.x)] != 0)
            {
                out.points.push_back(p);
                ++stretch;
            }
            else
            {
                endStretch();
            }
        }
        // Ends the stretch with its run, so two runs are never joined across a hidden gap.
        endStretch();
    }
}

void buildFrame(SceneState& scene, Frame& frame, int flags, double tolerance)
{
    Scratch& s = scratch();
    FrameBuildContext context{frame, tolerance};
    const double D = clampd(scene.deltaFade, 0.0, 1.0);
    const double B = clampd(scene.bypassFade, 0.0, 1.0);

    // Resetting the count empties a layer but keeps its items for reuse. A layer whose flag is
    // absent keeps its count, and so its picture from an earlier frame.
    frame.used[0] = 0;
    frame.used[3] = 0;
    if ((flags & rebuildSensitivity) != 0)
        frame.used[1] = 0;
    if ((flags & rebuildDeltaFlame) != 0)
        frame.used[2] = 0;
    if ((flags & rebuildFocus) != 0)
        frame.used[4] = 0;
    if ((flags & rebuildDeltaFrame) != 0)
        frame.used[5] = 0;

    // Front ridge: the bypassed picture shows the level before reduction.
    std::fill(std::begin(s.occluder), std::end(s.occluder), hiddenOccluder);
    // At B = 0 this is the level after reduction, at B = 1 the level before it, with a straight
    // blend between.
    for (int c = 0; c < columnCount; ++c)
        s.y[c] = frontY(scene.afterDb[c] + (scene.beforeDb[c] - scene.afterDb[c]) * B);
    // Must run before buildHistory, which hides its rows behind the occluder filled here.
    horizonRuns(s.y, s.occluder, s.ridge);
    const double frontOpacity = (1.0 - 0.2 * B) * (1.0 - 0.82 * D);
    for (size_t k = 0; k < s.ridge.runs.size(); ++k)
    {
        copyRun(s.ridge, s.ridge.runs[k], s.path);
        FrameItem* item = addPathItem(context, 3, s.path, lerpColour(light, secondary, B), 1.5, frontOpacity, false, 0,
                                      0, false, noColour);
        nameItem(frame, item, "on sirt %d", static_cast<int>(k));
    }

    buildHistory(context, scene, D, B);
    buildNeedles(context, scene, D, B);
    // Layer 2 was already emptied above, so when the fades rule the flame out, a set flag leaves
    // the layer blank and no old flame remains.
    if ((flags & rebuildDeltaFlame) != 0 && D > leastOpacity && B < 0.99)
        buildDeltaFlame(context, scene, D);
    // Outline only, without a fill. Unlike the flame, the border stays while bypassed.
    if ((flags & rebuildDeltaFrame) != 0 && D > leastOpacity)
        nameItem(frame, addRectItem(context, 5, 12.0, 48.0, 700.0, 500.0, noColour, D, amber), "delta cerceve", 0);
    if ((flags & rebuildSensitivity) != 0)
        buildSensitivity(context, scene, B);
    if ((flags & rebuildFocus) != 0)
        buildFocus(context, scene);
}

} // namespace darv::ufuk
