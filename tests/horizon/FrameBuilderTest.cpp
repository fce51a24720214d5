// The frame builder: its geometry helpers, the items of fixed scenes found by
// name, and sequences of frames driven as the horizon view drives them.

#include "HorizonTestSupport.h"

#include "horizon/FrameBuilder.h"
#include "horizon/SceneSensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace darv::ufuk;
using kesta::test::findItem;

// Bit n stands for layer n, so this mask names layers 1, 2, 4 and 5. Layers 0 and 3 have no bit
// here, yet the tests below find their items after a build with this mask: those two are drawn on
// each call and need no request.
constexpr int allLayers = 2 | 4 | 16 | 32;

TEST(FrameHelpers, LerpColourPerChannel)
{
    // The two ends must come back exactly, because later tests compare the colours of fully faded
    // and unfaded items for equality.
    EXPECT_EQ(lerpColour(0xEDE9E1, 0x8C8A85, 0.0), 0xEDE9E1u);
    EXPECT_EQ(lerpColour(0xEDE9E1, 0x8C8A85, 1.0), 0x8C8A85u);
    // 0x00 to 0xFF halfway is 127.5: the nearest even integer, 128.
    EXPECT_EQ(lerpColour(0x000000, 0xFFFFFF, 0.5), 0x808080u);
    // Each byte is mixed on its own: 0x10 goes a quarter of the way to 0x30 and gives 0x18, 0x20
    // stays, 0x30 goes to 0x28. Mixing the whole number at once would let one channel carry into
    // the next.
    EXPECT_EQ(lerpColour(0x102030, 0x302010, 0.25), 0x182028u);
    // A fraction past 1 is held at the second colour, and a NaN fraction falls back to the first,
    // so a bad fade value still yields a valid colour.
    EXPECT_EQ(lerpColour(0x000000, 0xFFFFFF, 2.0), 0xFFFFFFu);
    EXPECT_EQ(lerpColour(0x000000, 0xFFFFFF, std::nan("")), 0x000000u);
}

TEST(FrameHelpers, SimplifyKeepsTheFarthestPointsBeyondTheTolerance)
{
    // One tall spike at x = 3 between small ripples. The chord from (0, 0) to (6, 0) has the spike
    // 5 units away, which decides the first split; the ripples are judged against the shorter
    // chords that follow.
    const std::vector<ScenePoint> in = {{0, 0}, {1, 0.1}, {2, -0.1}, {3, 5}, {4, 0}, {5, 0.05}, {6, 0}};
    std::vector<ScenePoint> out;
    // Zero tolerance switches simplification off: even points that add next to nothing are kept.
    simplifyPolyline(in, 0.0, out);
    EXPECT_EQ(out.size(), in.size());
    simplifyPolyline(in, 0.5, out);
    ASSERT_EQ(out.size(), 5u);
    // After the split at x = 3, the chord to (3, 5) leaves x = 2 about 1.77 away and x = 1 about
    // 0.81; x = 2 wins, and x = 1 is then 0.15 from its new chord and goes. On the right x = 4 is
    // about 1.71 away and stays, after which x = 5 is 0.05 off and goes.
    const double xs[] = {0, 2, 3, 4, 6};
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].x, xs[i]);
    // The spike's 5 units are now within the tolerance, so the two end points are all that
    // remains. They survive at any tolerance.
    simplifyPolyline(in, 10.0, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].x, 6.0);
}

// Frames recycle their items: setting a layer's used count to zero frees the slots without
// destroying them. This test fixes which fields allocItem resets and which carry over.
TEST(FrameHelpers, ReusedItemsStartWithoutDashFillOrOutline)
{
    Frame frame;
    FrameItem& first = frame.allocItem(2);
    first.dashed = 1;
    first.closed = 1;
    first.fill = 0x123456;
    first.outline = 0x654321;
    first.text = "kept";
    frame.allocItem(2);
    EXPECT_EQ(frame.used[2], 2);
    // Starting a layer over means resetting the count; the two items stay in storage, so the next
    // allocation returns the first of them again and the layer does not grow.
    frame.used[2] = 0;
    FrameItem& again = frame.allocItem(2);
    EXPECT_EQ(&again, &frame.layers[2][0]);
    EXPECT_EQ(frame.layers[2].size(), 2u);
    EXPECT_FALSE(again.dashed);
    EXPECT_FALSE(again.closed);
    EXPECT_EQ(again.fill, noColour);
    EXPECT_EQ(again.outline, noColour);
    // Text is left over from the previous use. Code that allocates a text item must therefore set
    // its text itself, and code that reads an item must go by its kind before trusting such
    // fields.
    EXPECT_EQ(again.text, "kept");
}

TEST(FrameHelpers, PathItemsDropFaintOrShortPathsAndSimplifyWithATolerance)
{
    Frame frame;
    FrameBuildContext context{frame, 0.0};
    // The first point carries digits beyond the second decimal to exercise rounding; the others
    // shape a spike at x = 13 for the simplification further down.
    std::vector<ScenePoint> points = {{10.004, 20.005}, {11.0, 20.0}, {12.0, 20.0}, {13.0, 25.0}, {14.0, 20.0}};
    // A path needs two points, and an opacity of 0.003 already counts as invisible, for paths and
    // rectangles alike. The functions then return null, so callers must check the result before
    // they touch the item.
    EXPECT_EQ(addPathItem(context, 0, {points[0]}, 0, 1.0, 1.0, false, 0, 0, false, noColour), nullptr);
    EXPECT_EQ(addPathItem(context, 0, points, 0, 1.0, 0.003, false, 0, 0, false, noColour), nullptr);
    EXPECT_EQ(addRectItem(context, 0, 0, 0, 1, 1, 0, 0.003, noColour), nullptr);
    FrameItem* item = addPathItem(context, 0, points, 0x010203, 1.234, 0.12345, true, 3.0, 1.0, false, noColour);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->points.size(), 5u);
    // Rounded to 0.01, halves away from zero; opacity to 0.001.
    EXPECT_FLOAT_EQ(item->points[0].x, 10.0f);
    EXPECT_FLOAT_EQ(item->points[0].y, 20.01f);
    EXPECT_FLOAT_EQ(item->width, 1.23f);
    EXPECT_FLOAT_EQ(item->opacity, 0.123f);
    EXPECT_EQ(item->dashLength, 3.0f);
    // With half a unit of tolerance the second point goes: once x = 12 is kept, x = 11 lies almost
    // on the line from the first point to it. The points near x = 10, 12, 13 and 14 remain.
    context.tolerance = 0.5;
    item = addPathItem(context, 0, points, 0, 1.0, 1.0, false, 0, 0, false, noColour);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->points.size(), 4u);
    // Two calls succeeded and two slots are taken, so the rejected calls above claimed none. A
    // slot taken before the checks would leave a stale item in the frame.
    EXPECT_EQ(frame.used[0], 2);
}

TEST(FrameHelpers, HorizonRunsSplitAtInterpolatedCrossings)
{
    // Screen y grows downward, so a smaller y is higher up. The occluder holds the highest line
    // drawn so far in each column, and a ridge shows where it rises above that line.
    double occluder[columnCount], y[columnCount];
    for (int c = 0; c < columnCount; ++c)
    {
        occluder[c] = 300.0;
        // Above the occluder except columns 100..199, which lie below it.
        y[c] = c >= 100 && c < 200 ? 320.0 : 280.0;
    }
    Polylines out;
    horizonRuns(y, occluder, out);
    ASSERT_EQ(out.runs.size(), 2u);
    EXPECT_EQ(out.runs[0].start, 0);
    // Columns 0 to 99 give 100 points, and the crossing where the ridge dips behind the occluder
    // adds one more.
    EXPECT_EQ(out.runs[0].count, 101);
    const ScenePoint end = out.points[100];
    // The crossing halfway between columns 99 and 100, on the segment.
    EXPECT_DOUBLE_EQ(end.x, columnX(99) + 1.0);
    EXPECT_DOUBLE_EQ(end.y, 300.0);
    const ScenePoint start = out.points[static_cast<size_t>(out.runs[1].start)];
    EXPECT_DOUBLE_EQ(start.x, columnX(199) + 1.0);
    // The second run opens with its own crossing point, followed by the 151 columns from 200 to
    // 350.
    EXPECT_EQ(out.runs[1].count, 1 + 151);
    // The occluder now includes this ridge.
    EXPECT_EQ(occluder[50], 280.0);
    // Where the ridge was hidden the occluder keeps its old value. It may only move up, otherwise
    // rows drawn later would show through nearer ones.
    EXPECT_EQ(occluder[150], 300.0);

    // A ridge that grazes the occluder inside the visibility margin: the
    // crossing stays on its segment instead of shooting far off it.
    for (int c = 0; c < columnCount; ++c)
    {
        // Column 10 rises just 0.03 above the occluder and counts as hidden, while its neighbours
        // rise 0.1 and count as visible. The line from 299.9 to 299.97 would reach 300 only 1.43
        // column steps on, past the end of the segment, so the crossing has to be held at column
        // 10.
        occluder[c] = 300.0;
        y[c] = c == 10 ? 299.97 : 299.9;
    }
    horizonRuns(y, occluder, out);
    for (const ScenePoint& p : out.points)
    {
        ASSERT_GE(p.x, 12.0);
        ASSERT_LE(p.x, 712.0);
        ASSERT_GE(p.y, 299.89);
        ASSERT_LE(p.y, 299.98);
    }
    ASSERT_EQ(out.runs.size(), 2u);
    // The count minus one serves as an index here because the first run starts at point 0. Both
    // runs meet at column 10, where the crossing was clamped from either side.
    EXPECT_EQ(out.points[static_cast<size_t>(out.runs[0].count - 1)].x, columnX(10));
    EXPECT_EQ(out.points[static_cast<size_t>(out.runs[1].start)].x, columnX(10));
}

// Cuts a polyline down to the columns set in the mask. A lone column cannot form a line, so it is
// dropped, and a stretch that reaches the end of its run still has to be closed there.
TEST(FrameHelpers, MaskRunsNeedTwoConsecutivePoints)
{
    Polylines in;
    for (int c = 0; c < 20; ++c)
        in.points.push_back({columnX(c), 100.0});
    in.runs.push_back({0, 20});
    std::uint8_t mask[columnCount] = {};
    mask[3] = 1;                     // alone: dropped
    mask[6] = mask[7] = mask[8] = 1; // a stretch of three
    mask[19] = mask[18] = 1;         // at the end of the run
    Polylines out;
    maskRuns(in, mask, out);
    ASSERT_EQ(out.runs.size(), 2u);
    EXPECT_EQ(out.runs[0].count, 3);
    EXPECT_EQ(out.points[static_cast<size_t>(out.runs[0].start)].x, columnX(6));
    EXPECT_EQ(out.runs[1].count, 2);
    EXPECT_EQ(out.points[static_cast<size_t>(out.runs[1].start)].x, columnX(18));
    // Three points and two: the dropped column must not leave a stray point behind, since runs
    // refer to points by start and count.
    EXPECT_EQ(out.points.size(), 5u);
}

// A scene held still: flat spectra, a few needles, a history of known rows.
std::unique_ptr<SceneState> fixedScene()
{
    // The fourth and fifth values are the focus limits, 100 Hz and 13 kHz, which the focus tests
    // rely on.
    auto scene = std::make_unique<SceneState>(SceneConfig{6.0, 5.0, 120.0, 100.0, 13000.0, 0, 0});
    for (int c = 0; c < columnCount; ++c)
    {
        // The two levels differ by 10 dB so that the height of a drawn ridge tells which of them
        // was read.
        scene->afterDb[c] = -60.0;
        scene->beforeDb[c] = -50.0;
        scene->reductionDb[c] = 0.0;
    }
    scene->primed = 1;
    return scene;
}

// Adds a flat row to the history the way a ring buffer does, without running the scene's own
// update. The caller sets the clock and the push time when the test depends on row depth.
void pushRow(SceneState& scene, double afterDb, double reductionDb = 0.0)
{
    // Adding 24 modulo 25 steps the index back by one, so 0 wraps to 24. The row of age r is then
    // found at (historyNewest + r) % 25, and once 25 rows are held a new one overwrites the
    // oldest.
    scene.historyNewest = (scene.historyNewest + 24) % 25;
    for (int c = 0; c < columnCount; ++c)
    {
        scene.history[scene.historyNewest].afterDb[c] = afterDb;
        scene.history[scene.historyNewest].reductionDb[c] = reductionDb;
    }
    scene.historyCount = std::min(scene.historyCount + 1, 25);
    scene.historyStarted = 1;
}

Frame namedFrame()
{
    Frame frame;
    frame.nameItems = true;
    return frame;
}

// The expected screen height of a level at depth t, from 0 in front to 1 at the back. At t = 0 the
// base line is 452 with 2 units per dB; at t = 1 it is 168 with 0.36. Levels under -84 dB rest on
// the base line. For t = 0.02 and -40 dB it gives about 356.85.
double depthY(double t, double levelDb)
{
    const double p = std::pow(1.0 - t, 1.7);
    return 168.0 + 284.0 * p - (0.18 + 0.82 * p) * 2.0 * (std::max(levelDb, -84.0) + 84.0);
}

TEST(FrameGeometry, FrontRidgeAloneWhileTheHistoryIsEmpty)
{
    auto scene = fixedScene();
    Frame frame = namedFrame();
    // With 0.0 as the last argument the ridge keeps all 351 columns although it is flat; the point
    // counts and indices in these tests depend on that.
    buildFrame(*scene, frame, allLayers, 0.0);
    EXPECT_EQ(frame.used[0], 0);
    const FrameItem* ridge = findItem(frame, 3, "on sirt 0");
    ASSERT_NE(ridge, nullptr);
    ASSERT_EQ(ridge->points.size(), 351u);
    EXPECT_EQ(ridge->kind, 0);
    EXPECT_EQ(ridge->points[0].x, 12.0f);
    EXPECT_EQ(ridge->points[350].x, 712.0f);
    // At the front, -60 dB lies 24 dB above the -84 dB floor, and 452 - 2 * 24 is 404.
    EXPECT_EQ(ridge->points[175].y, 404.0f);
    EXPECT_EQ(ridge->colour, 0xEDE9E1u);
    EXPECT_EQ(ridge->width, 1.5f);
    EXPECT_EQ(ridge->opacity, 1.0f);
    EXPECT_FALSE(ridge->closed);
    EXPECT_EQ(ridge->fill, noColour);

    // Bypassed, the front ridge shows the level before reduction, greyed.
    scene->bypassFade = 1.0;
    buildFrame(*scene, frame, allLayers, 0.0);
    ridge = findItem(frame, 3, "on sirt 0");
    ASSERT_NE(ridge, nullptr);
    // This is the -50 dB of beforeDb: 452 - 2 * 34 = 384, 20 units above the ridge drawn without
    // bypass.
    EXPECT_EQ(ridge->points[175].y, 384.0f);
    EXPECT_EQ(ridge->colour, 0x8C8A85u);
    EXPECT_FLOAT_EQ(ridge->opacity, 0.8f);
}

TEST(FrameGeometry, HistoryRidgesRecedeAndHideBehindNearerOnes)
{
    auto scene = fixedScene();
    // The valley's strength is measured against this depth: its 3 dB peak gives the factor 0.5 in
    // the opacity expected below.
    scene->config.depthDb = 6.0;
    // Oldest first: a row partly hidden by the one in front of it, then a
    // row with a valley stretch and a lone masked column.
    pushRow(*scene, -40.0);
    pushRow(*scene, -40.0);
    for (int c = 0; c < columnCount; ++c)
    {
        HistoryRow& older = scene->history[(scene->historyNewest + 1) % 25];
        // At -40 dB the older row stands near y 343, above the newer row at about 357, and shows.
        // At -70 dB it falls to about 398 and hides behind the newer one.
        older.afterDb[c] = c >= 100 && c < 200 ? -70.0 : -40.0;
        HistoryRow& newest = scene->history[scene->historyNewest];
        // Columns 100 to 120 form one stretch with a 3 dB peak at column 110. Column 200 has a 2
        // dB cut but no neighbour, so it must not produce a valley.
        newest.reductionDb[c] = c >= 100 && c <= 120 ? (c == 110 ? 3.0 : 1.0) : (c == 200 ? 2.0 : 0.0);
    }
    scene->clockS = 10.16;
    scene->lastPushS = 10.0; // half a row on: every row is drawn half a row deeper
    Frame frame = namedFrame();
    buildFrame(*scene, frame, allLayers, 0.0);

    // Depth is the row's age plus the half row elapsed since the last push, over 25 rows. If the
    // clock above changes, these two values must follow.
    const double t0 = 0.5 / 25.0, t1 = 1.5 / 25.0;
    const FrameItem* row0 = findItem(frame, 0, "sirt 0 0");
    ASSERT_NE(row0, nullptr);
    ASSERT_EQ(row0->points.size(), 351u);
    EXPECT_NEAR(row0->points[20].y, depthY(t0, -40.0), 0.006);
    EXPECT_NEAR(row0->width, 0.6 + 0.9 * (1.0 - t0), 0.006);
    EXPECT_NEAR(row0->opacity, 0.16 + 0.47 * std::pow(1.0 - t0, 1.3), 0.0006);

    // The older row dips below the newer one over columns 100..199: two runs,
    // each ending and starting on a crossing point between columns.
    const FrameItem* left = findItem(frame, 0, "sirt 1 0");
    const FrameItem* right = findItem(frame, 0, "sirt 1 1");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(findItem(frame, 0, "sirt 1 2"), nullptr);
    EXPECT_GT(left->points.back().x, columnX(99));
    EXPECT_LT(left->points.back().x, columnX(100));
    EXPECT_GT(right->points.front().x, columnX(199));
    EXPECT_LT(right->points.front().x, columnX(200));
    EXPECT_NEAR(left->points[5].y, depthY(t1, -40.0), 0.006);

    // The valley over columns 100..120 at the newest row, at half strength
    // (peak 3 dB of a 6 dB depth), one unit wider than its ridge.
    const FrameItem* valley = findItem(frame, 0, "yarik 0 0");
    ASSERT_NE(valley, nullptr);
    EXPECT_EQ(findItem(frame, 0, "yarik 0 1"), nullptr);
    EXPECT_EQ(valley->points.size(), 21u);
    EXPECT_EQ(valley->points.front().x, static_cast<float>(columnX(100)));
    EXPECT_EQ(valley->points.back().x, static_cast<float>(columnX(120)));
    EXPECT_EQ(valley->colour, 0xFFBE26u);
    EXPECT_NEAR(valley->width, row0->width + 1.0, 0.011);
    EXPECT_NEAR(valley->opacity, 0.5 * (0.35 + 0.59 * std::pow(1.0 - t0, 1.2)), 0.0006);
    // Valleys of a row follow all of its ridge runs.
    const auto& layer = frame.layers[0];
    EXPECT_EQ(&layer[1], valley);
}

TEST(FrameGeometry, TheOldestRowsFadeAndTheLastIsNotDrawn)
{
    auto scene = fixedScene();
    // Rows stepping down by 1 dB each, so that each lies above its elders.
    for (int r = 0; r < 25; ++r)
        pushRow(*scene, -70.0 + r * 1.0);
    // Half a row has passed since the last push, which puts the oldest of the 25 rows at depth
    // 24.5.
    scene->lastPushS = 1.0;
    scene->clockS = 1.0 + 0.16;
    Frame frame = namedFrame();
    buildFrame(*scene, frame, allLayers, 0.0);
    // Row 24 is at depth 24.5, row 23 at 23.5: far = 0.25 and 0.75.
    const FrameItem* r23 = findItem(frame, 0, "sirt 23 0");
    const FrameItem* r24 = findItem(frame, 0, "sirt 24 0");
    ASSERT_NE(r23, nullptr);
    ASSERT_NE(r24, nullptr);
    EXPECT_NEAR(r23->opacity, (0.16 + 0.47 * std::pow(1.0 - 23.5 / 25, 1.3)) * 0.75, 0.0006);
    EXPECT_NEAR(r24->opacity, (0.16 + 0.47 * std::pow(1.0 - 24.5 / 25, 1.3)) * 0.25, 0.0006);
    // A full row after the push, row 24 reaches depth 25 and its fade factor (25 - depth) / 2
    // becomes zero, so it drops out. Row 23 is then at depth 24 with a factor of 0.5 and must
    // still be there.
    scene->clockS = 1.0 + 0.32;
    buildFrame(*scene, frame, allLayers, 0.0);
    EXPECT_EQ(findItem(frame, 0, "sirt 24 0"), nullptr);
    EXPECT_NE(findItem(frame, 0, "sirt 23 0"), nullptr);
}

// Four needles cover the cases of one build: complete, close to the left edge, almost absent, and
// half faded in. The same scene is then built again in bypass, where different rules apply.
TEST(FrameGeometry, NeedleParts)
{
    auto scene = fixedScene();
    // The needles reach down to the level before reduction, so this -30 dB fixes the height yB
    // used below: 452 - 2 * 54 = 344.
    for (int c = 0; c < columnCount; ++c)
        scene->beforeDb[c] = -30.0;
    scene->needleCount = 4;
    scene->needles[0] = {1000.0, 4.0, -30.0};
    scene->shownDb[0] = 4.0;
    scene->presence[0] = 1.0;
    // Near the left edge, outside the focus range.
    scene->needles[1] = {xToFrequency(columnX(2)), 2.0, -30.0};
    scene->shownDb[1] = 2.0;
    scene->presence[1] = 1.0;
    // Hardly present: skipped.
    scene->needles[2] = {3000.0, 2.0, -30.0};
    scene->shownDb[2] = 2.0;
    scene->presence[2] = 0.005;
    // Half present, below 0.5 dB.
    scene->needles[3] = {5000.0, 0.4, -30.0};
    scene->shownDb[3] = 0.4;
    scene->presence[3] = 0.5;
    Frame frame = namedFrame();
    buildFrame(*scene, frame, allLayers, 0.0);

    // Path points are rounded to 0.01, so the expected x must be rounded the same way before it
    // can be compared exactly.
    const float x = static_cast<float>(std::round(frequencyToX(1000.0) * 100.0) / 100.0);
    const float yB = 452.0f - 2.0f * 54.0f;
    const FrameItem* stem = findItem(frame, 3, "igne 0 sap");
    ASSERT_NE(stem, nullptr);
    ASSERT_EQ(stem->points.size(), 2u);
    EXPECT_EQ(stem->points[0].x, x);
    EXPECT_EQ(stem->points[0].y, 74.0f);
    EXPECT_EQ(stem->points[1].y, yB);
    EXPECT_EQ(stem->colour, 0xFFBE26u);
    EXPECT_FLOAT_EQ(stem->opacity, 0.5f);
    const FrameItem* cap = findItem(frame, 3, "igne 0 capa");
    ASSERT_NE(cap, nullptr);
    ASSERT_EQ(cap->points.size(), 4u);
    EXPECT_TRUE(cap->closed);
    EXPECT_EQ(cap->fill, 0xFFBE26u);
    EXPECT_EQ(cap->width, 0.0f);
    EXPECT_EQ(cap->points[0].y, 71.5f);
    const FrameItem* ghost = findItem(frame, 3, "igne 0 hayalet tepe");
    ASSERT_NE(ghost, nullptr);
    // Seven columns on either side of the needle's own. The count shrinks near an edge, as the
    // second needle shows.
    EXPECT_EQ(ghost->points.size(), 15u);
    EXPECT_TRUE(ghost->dashed);
    EXPECT_EQ(ghost->dashLength, 1.5f);
    EXPECT_EQ(ghost->dashGap, 2.0f);
    EXPECT_FLOAT_EQ(ghost->opacity, 0.35f);
    const FrameItem* bar = findItem(frame, 3, "igne 0 kesim");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->kind, 1);
    EXPECT_FLOAT_EQ(bar->x, x - 1.25f);
    EXPECT_EQ(bar->y, yB);
    EXPECT_EQ(bar->w, 2.5f);
    // Four dB at 2 units per dB, the scale of the front ridge, so the bar hangs from yB by the
    // amount cut.
    EXPECT_EQ(bar->h, 8.0f);
    const FrameItem* plate = findItem(frame, 3, "igne 0 deger plaka");
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->y, yB - 15.0f);
    EXPECT_EQ(plate->fill, 0x121315u);
    EXPECT_FLOAT_EQ(plate->opacity, 0.85f);
    const FrameItem* value = findItem(frame, 3, "igne 0 deger");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->kind, 2);
    // Reductions are stored as positive amounts and written with a minus sign.
    EXPECT_EQ(value->text, "-4.0");
    EXPECT_EQ(value->align, 'C');
    EXPECT_EQ(value->fontSize, 9.0f);
    EXPECT_EQ(value->y, yB - 15.0f);
    // The front ridge takes the first slot of layer 3, ahead of all needle parts.
    EXPECT_EQ(&frame.layers[3][0], findItem(frame, 3, "on sirt 0"));

    // At the edge the ghost crest is cut short; outside the focus range no value.
    const FrameItem* edgeGhost = findItem(frame, 3, "igne 1 hayalet tepe");
    ASSERT_NE(edgeGhost, nullptr);
    // The needle sits at column 2, so columns -5 to -1 of its crest do not exist; columns 0 to 9
    // leave ten points.
    EXPECT_EQ(edgeGhost->points.size(), 10u);
    EXPECT_EQ(findItem(frame, 3, "igne 1 deger"), nullptr);
    EXPECT_NE(findItem(frame, 3, "igne 1 kesim"), nullptr);
    EXPECT_EQ(findItem(frame, 3, "igne 2 sap"), nullptr);
    // Half present: a stem halfway down and a cap, nothing more.
    const FrameItem* half = findItem(frame, 3, "igne 3 sap");
    ASSERT_NE(half, nullptr);
    // The stem's length follows presence: half of the 270 units from 74 to 344 ends it at 209.
    EXPECT_NEAR(half->points[1].y, 74.0 + (yB - 74.0) * 0.5, 0.006);
    EXPECT_NE(findItem(frame, 3, "igne 3 capa"), nullptr);
    EXPECT_EQ(findItem(frame, 3, "igne 3 hayalet tepe"), nullptr);
    // The mask asked for layers 2 and 5 as well, but with no delta fade they are built empty.
    EXPECT_EQ(frame.used[2], 0);
    EXPECT_EQ(frame.used[5], 0);

    // Fully bypassed: short grey ticks without caps, even for the faint needle.
    scene->bypassFade = 1.0;
    buildFrame(*scene, frame, allLayers, 0.0);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const FrameItem* tick = findItem(frame, 3, "igne " + std::to_string(i) + " sap");
        ASSERT_NE(tick, nullptr);
        // The tick runs 8 units down from 74 whatever the needle's value or presence, so the third
        // needle, skipped above at a presence of 0.005, now has one too.
        EXPECT_EQ(tick->points[1].y, 82.0f);
        EXPECT_EQ(tick->colour, 0x6A6965u);
        EXPECT_EQ(tick->opacity, 1.0f);
        EXPECT_EQ(findItem(frame, 3, "igne " + std::to_string(i) + " capa"), nullptr);
    }
}

TEST(FrameGeometry, DeltaFlameAndFrame)
{
    auto scene = fixedScene();
    // A single column is cut, so the flame is one narrow spike whose neighbours must stay on the
    // base line.
    for (int c = 0; c < columnCount; ++c)
        scene->reductionDb[c] = c == 150 ? 4.0 : 0.0;
    scene->deltaFade = 1.0;
    scene->needleCount = 1;
    scene->needles[0] = {columnFrequencies()[150], 4.0, -30.0};
    scene->shownDb[0] = 4.0;
    scene->presence[0] = 1.0;
    Frame frame = namedFrame();
    buildFrame(*scene, frame, allLayers, 0.0);

    const FrameItem* fill = findItem(frame, 2, "delta alev dolgu");
    const FrameItem* outline = findItem(frame, 2, "delta alev");
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(outline, nullptr);
    // The fill has two points more than the outline: it is a closed shape and needs its corners on
    // the base line.
    EXPECT_EQ(fill->points.size(), 353u);
    EXPECT_TRUE(fill->closed);
    EXPECT_FLOAT_EQ(fill->opacity, 0.22f);
    EXPECT_EQ(outline->points.size(), 351u);
    // The flame uses its own scale: 4 dB rise 36 units, or 9 per dB, against the 2 per dB of the
    // front ridge.
    EXPECT_EQ(outline->points[150].y, 452.0f - 36.0f);
    EXPECT_EQ(outline->points[149].y, 452.0f);
    const FrameItem* value = findItem(frame, 2, "delta deger 0");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text, "-4.0");
    EXPECT_EQ(value->y, 452.0f - 36.0f - 16.0f);
    const FrameItem* border = findItem(frame, 5, "delta cerceve");
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->outline, 0xFFBE26u);
    EXPECT_EQ(border->fill, noColour);
    EXPECT_EQ(border->w, 700.0f);
    // In delta the needles keep their stems and caps only, and the ridges dim.
    EXPECT_FLOAT_EQ(findItem(frame, 3, "igne 0 sap")->opacity, 0.3f);
    EXPECT_NE(findItem(frame, 3, "igne 0 capa"), nullptr);
    EXPECT_EQ(findItem(frame, 3, "igne 0 hayalet tepe"), nullptr);
    EXPECT_EQ(findItem(frame, 3, "igne 0 deger"), nullptr);
    EXPECT_FLOAT_EQ(findItem(frame, 3, "on sirt 0")->opacity, 0.18f);

    // Bypassed, no flame; the frame still shows.
    scene->bypassFade = 1.0;
    buildFrame(*scene, frame, allLayers, 0.0);
    EXPECT_EQ(frame.used[2], 0);
    EXPECT_EQ(frame.used[5], 1);
}

// A needle's value is written only while its frequency lies in the focus range
// (limits included), in the needle layer as in the delta layer, and at every
// stage of the delta fade.
TEST(FrameGeometry, NeedleValuesOnlyInsideTheFocusRange)
{
    // The fixed scene's focus range is 100 Hz .. 13 kHz.
    const struct
    {
        // Both limits appear exactly, at 100 Hz and 13 kHz, because a strict comparison would lose
        // the values there; 60 Hz and 16 kHz lie outside.
        double hz;
        bool inFocus;
    } needles[] = {{60.0, false}, {100.0, true}, {1000.0, true}, {13000.0, true}, {16000.0, false}};
    const struct
    {
        double deltaFade;
        // Halfway through the fade both layers carry the value, so the number passes from one to
        // the other without a gap. At either end just one of them has it.
        bool needleLayer, deltaLayer;
    } fades[] = {{0.0, true, false}, {0.5, true, true}, {1.0, false, true}};
    for (const auto& fade : fades)
    {
        SCOPED_TRACE(fade.deltaFade);
        auto scene = fixedScene();
        scene->deltaFade = fade.deltaFade;
        scene->needleCount = static_cast<int>(std::size(needles));
        for (int i = 0; i < scene->needleCount; ++i)
        {
            scene->needles[i] = {needles[i].hz, 4.0, -30.0};
            scene->shownDb[i] = 4.0;
            scene->presence[i] = 1.0;
        }
        Frame frame = namedFrame();
        buildFrame(*scene, frame, allLayers, 0.0);
        for (int i = 0; i < scene->needleCount; ++i)
        {
            SCOPED_TRACE(needles[i].hz);
            const auto n = std::to_string(i);
            const FrameItem* value = findItem(frame, 3, "igne " + n + " deger");
            const FrameItem* delta = findItem(frame, 2, "delta deger " + n);
            EXPECT_EQ(value != nullptr, needles[i].inFocus && fade.needleLayer);
            // The plate is the background of the number and must come and go with it.
            EXPECT_EQ(findItem(frame, 3, "igne " + n + " deger plaka") != nullptr,
                      needles[i].inFocus && fade.needleLayer);
            EXPECT_EQ(delta != nullptr, needles[i].inFocus && fade.deltaLayer);
            if (value != nullptr)
            {
                EXPECT_EQ(value->text, "-4.0");
            }
            if (delta != nullptr)
            {
                EXPECT_EQ(delta->text, "-4.0");
            }
        }
    }
}

TEST(FrameGeometry, SensitivityCurveAndHandles)
{
    auto scene = fixedScene();
    Frame frame = namedFrame();
    buildFrame(*scene, frame, allLayers, 0.0);
    const FrameItem* zero = findItem(frame, 1, "hassasiyet sifir");
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->points[0].y, 106.0f);
    EXPECT_TRUE(zero->dashed);
    EXPECT_EQ(zero->colour, 0x2E2F35u);
    const FrameItem* curve = findItem(frame, 1, "hassasiyet egrisi");
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->points.size(), 351u);
    // The curve has a scale of its own: the zero line is at y 106 and each dB is 4 units, with
    // boosts going up.
    EXPECT_NEAR(curve->points[175].y, 106.0 - 4.0 * scene->curveDb[175], 0.006);
    EXPECT_EQ(curve->dashLength, 5.0f);
    EXPECT_FLOAT_EQ(curve->opacity, 0.75f);

    // Handle 4 is selected: a larger amber diamond and its halo.
    const FrameItem* selected = findItem(frame, 1, "tutamak 4");
    const FrameItem* halo = findItem(frame, 1, "tutamak 4 isik");
    ASSERT_NE(selected, nullptr);
    ASSERT_NE(halo, nullptr);
    const double x4 = frequencyToX(4000.0), y4 = 106.0 - 4.0 * scene->handleDb[3];
    // Diamond points start at the top and go on to the right corner. The selected handle reaches 6
    // units from its centre, its halo 10 and the others 5.
    EXPECT_NEAR(selected->points[1].x, x4 + 6.0, 0.006);
    EXPECT_NEAR(selected->points[0].y, y4 - 6.0, 0.006);
    EXPECT_EQ(selected->fill, 0xFFBE26u);
    EXPECT_NEAR(halo->points[1].x, x4 + 10.0, 0.006);
    EXPECT_EQ(halo->fill, noColour);
    EXPECT_FLOAT_EQ(halo->opacity, 0.35f);
    const FrameItem* other = findItem(frame, 1, "tutamak 1");
    ASSERT_NE(other, nullptr);
    EXPECT_NEAR(other->points[1].x, frequencyToX(160.0) + 5.0, 0.006);
    EXPECT_EQ(other->fill, 0x121315u);
    EXPECT_EQ(findItem(frame, 1, "tutamak 1 isik"), nullptr);
    const FrameItem* number = findItem(frame, 1, "tutamak 1 no");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->text, "1");
    EXPECT_NEAR(number->y, 106.0 - 4.0 * scene->handleDb[0] + 9.0, 0.006);
    // The sixth diamond is the halo of the selected handle; the five numbers match the five
    // handles.
    EXPECT_EQ(number->fontSize, 8.0f);
    // Two lines, six diamonds, five numbers.
    EXPECT_EQ(frame.used[1], 13);
}

TEST(FrameGeometry, HandlesStayWithinTheReachOfThePointer)
{
    // The curve itself is not clamped; a handle is, to y 68..432, where the
    // view grabs and highlights it, and its number follows it.
    const struct
    {
        double handleDb;
        // The limits correspond to +9.5 dB (106 - 38 = 68) and -81.5 dB (106 + 326 = 432). At 9.75
        // dB the plain formula gives 67, so that case is the first to show the upper clamp.
        float y;
    } cases[] = {{0.0, 106.0f}, {9.5, 68.0f}, {9.75, 68.0f}, {24.0, 68.0f}, {-81.5, 432.0f}, {-120.0, 432.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.handleDb);
        EXPECT_EQ(bandHandleY(c.handleDb), c.y);
        auto scene = fixedScene();
        for (int b = 0; b < SceneState::handleCount; ++b)
            scene->handleDb[b] = c.handleDb;
        // One curve column gets the same value as the handles, which shows the two parting: at 24
        // dB the handle stops at 68 while the curve goes on to y 10.
        scene->curveDb[175] = c.handleDb;
        Frame frame = namedFrame();
        buildFrame(*scene, frame, allLayers, 0.0);
        const FrameItem* selected = findItem(frame, 1, "tutamak 4");
        const FrameItem* other = findItem(frame, 1, "tutamak 1");
        const FrameItem* number = findItem(frame, 1, "tutamak 1 no");
        ASSERT_NE(selected, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_NE(number, nullptr);
        EXPECT_FLOAT_EQ(selected->points[1].y, c.y);
        EXPECT_FLOAT_EQ(other->points[1].y, c.y);
        EXPECT_FLOAT_EQ(number->y, c.y + 9.0f);
        const FrameItem* curve = findItem(frame, 1, "hassasiyet egrisi");
        ASSERT_NE(curve, nullptr);
        EXPECT_NEAR(curve->points[175].y, 106.0 - 4.0 * c.handleDb, 0.006);
    }
}

TEST(FrameGeometry, FocusShadingClampsToTheHorizon)
{
    const struct
    {
        // The second case is wider than the picture: both shades shrink to zero width at the
        // edges, 12 and 712, but still exist as items. In the third the limits coincide and the
        // shades meet, leaving nothing unshaded.
        double low, high, leftWidth, rightX;
    } cases[] = {{100.0, 13000.0, frequencyToX(100.0) - 12.0, frequencyToX(13000.0)},
                 {20.0, 24000.0, 0.0, 712.0},
                 {1000.0, 1000.0, frequencyToX(1000.0) - 12.0, frequencyToX(1000.0)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.low);
        auto scene = fixedScene();
        scene->config.focusLowHz = c.low;
        scene->config.focusHighHz = c.high;
        Frame frame = namedFrame();
        buildFrame(*scene, frame, allLayers, 0.0);
        const FrameItem* left = findItem(frame, 4, "focus disi sol");
        const FrameItem* right = findItem(frame, 4, "focus disi sag");
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(left->x, 12.0f);
        EXPECT_EQ(left->y, 74.0f);
        EXPECT_EQ(left->h, 474.0f);
        EXPECT_NEAR(left->w, c.leftWidth, 0.006);
        EXPECT_NEAR(right->x, c.rightX, 0.006);
        EXPECT_NEAR(right->w, 712.0 - c.rightX, 0.006);
        EXPECT_EQ(left->fill, 0x0B0C0Eu);
        EXPECT_FLOAT_EQ(left->opacity, 0.62f);
    }
}

// A default frame leaves nameItems off, so tests that look items up by name have to switch it on
// first.
TEST(FrameGeometry, NamesAreWrittenOnlyWhenAsked)
{
    auto scene = fixedScene();
    Frame frame;
    buildFrame(*scene, frame, allLayers, 0.0);
    for (int layer = 0; layer < Frame::layerCount; ++layer)
        for (int i = 0; i < frame.used[layer]; ++i)
            EXPECT_TRUE(frame.layers[static_cast<size_t>(layer)][static_cast<size_t>(i)].name.empty());
}

// Every field of every live item.
void expectSameFrames(const Frame& a, const Frame& b)
{
    for (int layer = 0; layer < Frame::layerCount; ++layer)
    {
        SCOPED_TRACE(layer);
        // The counts are compared before the items, since the loop below indexes both frames by
        // the count of the first.
        ASSERT_EQ(a.used[layer], b.used[layer]);
        for (int i = 0; i < a.used[layer]; ++i)
        {
            const FrameItem& x = a.layers[static_cast<size_t>(layer)][static_cast<size_t>(i)];
            const FrameItem& y = b.layers[static_cast<size_t>(layer)][static_cast<size_t>(i)];
            SCOPED_TRACE(x.name);
            ASSERT_EQ(x.kind, y.kind);
            ASSERT_EQ(x.name, y.name);
            ASSERT_EQ(x.opacity, y.opacity);
            // Items are reused: only the fields of an item's kind are its own.
            ASSERT_EQ(x.dashed, y.dashed);
            ASSERT_EQ(x.closed, y.closed);
            ASSERT_EQ(x.fill, y.fill);
            ASSERT_EQ(x.outline, y.outline);
            if (x.kind == 0)
            {
                ASSERT_EQ(x.points.size(), y.points.size());
                for (size_t k = 0; k < x.points.size(); ++k)
                {
                    ASSERT_TRUE(x.points[k].x == y.points[k].x && x.points[k].y == y.points[k].y) << k;
                }
                ASSERT_EQ(x.colour, y.colour);
                ASSERT_EQ(x.width, y.width);
                // An item without dashes may still hold lengths from an earlier use, so a
                // difference there means nothing.
                if (x.dashed)
                {
                    ASSERT_TRUE(x.dashLength == y.dashLength && x.dashGap == y.dashGap);
                }
            }
            else
            {
                ASSERT_TRUE(x.x == y.x && x.y == y.y);
                if (x.kind == 1)
                {
                    ASSERT_TRUE(x.w == y.w && x.h == y.h);
                }
                else
                {
                    ASSERT_EQ(x.text, y.text);
                    ASSERT_EQ(x.colour, y.colour);
                    ASSERT_TRUE(x.fontSize == y.fontSize && x.tracking == y.tracking && x.align == y.align);
                }
            }
        }
    }
}

// Publishes a spectrum with peaks being cut; phase shifts the cuts around.
void publishBusy(darv::DarvProcessor& processor, int phase, double scale = 1.0)
{
    std::vector<float> spectrum(1025), gain(1025, 0.0f);
    // The 40 dB added here is taken off again by the window gain passed below, so the level read
    // back is a wave of 12 dB either way around -40 dB, sloping down by 0.02 dB per bin.
    for (int b = 0; b < 1025; ++b)
        spectrum[static_cast<size_t>(b)] =
            static_cast<float>(-40.0 + 12.0 * std::sin(b * 0.05 + phase * 0.1) - b * 0.02 + 40.0);
    const int peaks[] = {40, 90, 130, 200, 260, 400, 520, 700};
    for (int k = 0; k < 8; ++k)
    {
        // Each cut wanders over 0 to 4 bins and moves every seven phases. The highest bin written
        // is 700 + 4 + 3 = 707, and the centres are far enough apart that cuts never overlap.
        const int centre = peaks[k] + (phase / 7 + k) % 5;
        for (int d = -3; d <= 3; ++d)
            gain[static_cast<size_t>(centre + d)] =
                static_cast<float>(-scale * (2.0 + k + (phase % 11) * 0.3) * (1.0 - std::abs(d) / 4.0));
    }
    kesta::test::publishFrame(processor, 0, 1025, 48000.0, spectrum, gain, 40.0f);
    kesta::test::publishFrame(processor, 1, 1025, 48000.0, spectrum, gain, 40.0f);
}

class FrameSequence : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        processor = std::make_unique<darv::DarvProcessor>();
        driver = std::make_unique<kesta::test::HorizonDriver>(*processor);
        driver->out.nameItems = true;
    }

    // Publishes a new spectrum before each frame. The phase lives in the fixture and carries on
    // from one call to the next, so successive runs form one continuous sequence.
    void run(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            publishBusy(*processor, phase++);
            driver->frame();
        }
    }

    // The driver is built on the processor, so the processor is declared first: members are
    // destroyed in reverse order, and the driver goes before what it refers to.
    std::unique_ptr<darv::DarvProcessor> processor;
    std::unique_ptr<kesta::test::HorizonDriver> driver;
    int phase = 0;
};

TEST_F(FrameSequence, DeltaOnThenOffLeavesTheDeltaLayersEmpty)
{
    run(30);
    EXPECT_EQ(driver->out.used[2], 0);
    EXPECT_EQ(driver->out.used[5], 0);
    EXPECT_GT(driver->scene.needleCount, 0);

    driver->scene.config.delta = 1;
    run(40);
    EXPECT_NE(findItem(driver->out, 2, "delta alev"), nullptr);
    EXPECT_NE(findItem(driver->out, 5, "delta cerceve"), nullptr);

    // From here the fade has to run out over many frames, during which the delta layers still
    // change and must be redrawn.
    driver->scene.config.delta = 0;
    int quietFrames = 0;
    for (int i = 0; i < 80; ++i)
    {
        publishBusy(*processor, phase++);
        const int flags = driver->frame();
        // The driver returns the mask of layers it asked for; 4 and 32 are the bits of layers 2
        // and 5. A quiet frame is one that left both alone.
        if ((flags & (4 | 32)) == 0)
            ++quietFrames;
    }
    // The delta layers were rebuilt once after the fade died, so they end
    // empty rather than frozen, and are then left alone.
    EXPECT_EQ(driver->out.used[2], 0);
    EXPECT_EQ(driver->out.used[5], 0);
    EXPECT_GT(quietFrames, 40);
    // 0.003 is also the opacity at which items are dropped, so a fade this low can no longer show
    // anything.
    EXPECT_LE(driver->scene.deltaFade, 0.003);
    EXPECT_NE(findItem(driver->out, 3, "on sirt 0"), nullptr);
    EXPECT_FLOAT_EQ(findItem(driver->out, 3, "on sirt 0")->opacity, 1.0f);
}

TEST_F(FrameSequence, FocusChangeRebuildsTheShadingOnlyWhenAsked)
{
    run(5);
    const float before = findItem(driver->out, 4, "focus disi sag")->x;
    // A new focus limit without a rebuild request leaves the layer as it was.
    driver->scene.config.focusHighHz = 4000.0;
    run(2);
    EXPECT_EQ(findItem(driver->out, 4, "focus disi sag")->x, before);
    driver->rebuild = true;
    run(1);
    EXPECT_NEAR(findItem(driver->out, 4, "focus disi sag")->x, frequencyToX(4000.0), 0.006);
    // The needle values outside the new range lose their plates.
    for (int i = 0; i < driver->scene.needleCount; ++i)
        if (driver->scene.needles[i].freqHz > 4000.0)
        {
            EXPECT_EQ(findItem(driver->out, 3, "igne " + std::to_string(i) + " deger"), nullptr) << i;
        }
}

TEST_F(FrameSequence, SelectionChangeMovesTheHighlight)
{
    // The cache must outlive the individual calls: updateSensitivity compares against it to tell
    // whether anything changed.
    SensitivityCache cache;
    darv::EqBand bands[5] = {{1, 120.0f, -2.0f, 0.7f},
                             {0, 500.0f, 1.0f, 1.0f},
                             {0, 1500.0f, 2.0f, 1.0f},
                             {0, 4000.0f, 0.0f, 1.0f},
                             {2, 10000.0f, -1.0f, 0.7f}};
    auto frameWithSelection = [&](int selectedBand)
    {
        // The return value is the signal to redraw. Layer 1 is otherwise kept from frame to frame,
        // so ignoring it would leave the highlight on the old handle.
        if (updateSensitivity(driver->scene, cache, bands, driver->fetch.sampleRate, 48000.0, selectedBand, false))
            driver->rebuild = true;
        run(1);
    };
    frameWithSelection(3);
    EXPECT_NE(findItem(driver->out, 1, "tutamak 4 isik"), nullptr);
    // Repeats the same selection, so the change that follows starts from a cache that is already
    // settled.
    frameWithSelection(3);
    frameWithSelection(1);
    EXPECT_EQ(findItem(driver->out, 1, "tutamak 4 isik"), nullptr);
    const FrameItem* selected = findItem(driver->out, 1, "tutamak 2");
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->fill, 0xFFBE26u);
    // The second band's frequency is 500 Hz, so its handle has moved there from the scene's
    // default position; the 6 units are the selected size.
    EXPECT_NEAR(selected->points[1].x, frequencyToX(500.0) + 6.0, 0.006);
    EXPECT_NE(findItem(driver->out, 1, "tutamak 2 isik"), nullptr);
    EXPECT_EQ(findItem(driver->out, 1, "tutamak 4")->fill, 0x121315u);
}

TEST_F(FrameSequence, BypassFadesThePictureAndBack)
{
    run(30);
    ASSERT_NE(findItem(driver->out, 3, "igne 0 capa"), nullptr);
    driver->scene.config.bypass = 1;
    std::vector<float> curveOpacity;
    for (int i = 0; i < 40; ++i)
    {
        publishBusy(*processor, phase++);
        const int flags = driver->frame();
        if (i < 30)
        {
            // Bit 2 is layer 1. The curve's opacity depends on the bypass fade, so the layer has
            // to be redrawn while the fade moves; otherwise the curve would stay at its first
            // brightness.
            EXPECT_NE(flags & 2, 0) << i;
        }
        curveOpacity.push_back(findItem(driver->out, 1, "hassasiyet egrisi")->opacity);
    }
    // The curve dims as the fade goes on, from 0.75 toward 0.6.
    EXPECT_LT(curveOpacity.back(), curveOpacity.front());
    EXPECT_NEAR(curveOpacity.back(), 0.6f, 0.002f);
    EXPECT_EQ(findItem(driver->out, 3, "on sirt 0")->colour, 0x8C8A85u);
    EXPECT_EQ(findItem(driver->out, 3, "igne 0 capa"), nullptr);
    EXPECT_EQ(findItem(driver->out, 3, "igne 0 sap")->points[1].y, 82.0f);
    EXPECT_EQ(findItem(driver->out, 0, "yarik 0 0")->colour, 0x8C8A85u);

    // Releasing bypass must undo all of it: the ridge gets its exact colour back, not one near it,
    // and the needle caps return.
    driver->scene.config.bypass = 0;
    run(40);
    EXPECT_EQ(findItem(driver->out, 3, "on sirt 0")->colour, 0xEDE9E1u);
    EXPECT_NE(findItem(driver->out, 3, "igne 0 capa"), nullptr);
}

TEST_F(FrameSequence, TwoBuildsOfOneSceneAreIdentical)
{
    driver->scene.config.delta = 1;
    // A long run with delta on fills the scene with needles, valleys and flame, so the comparison
    // covers all three kinds of item.
    run(300);
    Frame fresh;
    fresh.nameItems = true;
    buildFrame(driver->scene, fresh, allLayers, 0.0);
    Frame again;
    again.nameItems = true;
    buildFrame(driver->scene, again, allLayers, 0.0);
    expectSameFrames(fresh, again);
    // Reused items give the same frame as fresh ones.
    buildFrame(driver->scene, driver->out, allLayers, 0.0);
    expectSameFrames(fresh, driver->out);
    // The history holds 25 rows at most, so more items than that means some rows were split into
    // several runs or carry valleys.
    EXPECT_GT(fresh.used[0], 25);
    EXPECT_TRUE(kesta::test::allFinite(fresh));
}

// Host audio can hand the engine anything: NaN, infinities, silence. None of
// it may reach the picture as a non-finite coordinate, and the picture comes
// back once the input is normal again.
TEST_F(FrameSequence, HostileAnalysisNeverBreaksThePicture)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    run(40);
    std::vector<float> spectrum(2049), gain(2049);
    for (int round = 0; round < 120; ++round)
    {
        for (int b = 0; b < 2049; ++b)
        {
            // Six kinds repeat along the bins. In kinds 0 to 2 the spectrum is NaN or infinite and
            // the gain is zero; in kinds 3 to 5 the gain is bad and the level is a finite -300 dB,
            // far under the floor. The pattern shifts by one bin per round, so a given bin meets
            // all six.
            const int kind = (b + round) % 6;
            spectrum[static_cast<size_t>(b)] = kind == 0 ? nanf : kind == 1 ? inf : kind == 2 ? -inf : -300.0f;
            gain[static_cast<size_t>(b)] = kind == 3 ? nanf : kind == 4 ? -inf : kind == 5 ? inf : 0.0f;
        }
        // In every tenth round the window gain is NaN as well, which spoils all levels of the
        // channel at once.
        const float windowGain = round % 10 == 0 ? nanf : 40.0f;
        if (round % 40 < 20)
        {
            kesta::test::publishFrame(*processor, 0, 1025, 48000.0, spectrum, gain, windowGain);
            kesta::test::publishFrame(*processor, 1, 1025, 48000.0, spectrum, gain, windowGain);
        }
        else
        {
            // Silence: nothing heard, nothing cut.
            std::vector<float> silent(2049, -inf), none(2049, 0.0f);
            kesta::test::publishFrame(*processor, 0, 1025, 48000.0, silent, none, windowGain);
        }
        // Delta changes every 30 rounds and the signal every 20, so bad input and silence both
        // meet the delta picture, switched on and off.
        driver->scene.config.delta = (round / 30) % 2;
        driver->frame(1 + round % 6);
        ASSERT_TRUE(kesta::test::allFinite(driver->out)) << round;
    }
    // The finite frame alone is not enough: a bad value stored in the scene or the fetch could
    // surface in a later frame, so their arrays are checked too.
    for (int c = 0; c < columnCount; ++c)
    {
        ASSERT_TRUE(std::isfinite(driver->scene.afterDb[c]) && std::isfinite(driver->scene.beforeDb[c])) << c;
        ASSERT_TRUE(std::isfinite(driver->fetch.levelDb[c]) && std::isfinite(driver->fetch.reductionDb[c])) << c;
    }

    // Normal input again, held still: the front ridge settles on it.
    driver->scene.config.delta = 0;
    for (int i = 0; i < 60; ++i)
    {
        // The phase is not advanced, so the target stands still and the smoothed ridge can catch
        // up with it over the 60 frames.
        publishBusy(*processor, phase);
        driver->frame();
    }
    ASSERT_TRUE(kesta::test::allFinite(driver->out));
    const FrameItem* ridge = findItem(driver->out, 3, "on sirt 0");
    ASSERT_NE(ridge, nullptr);
    ASSERT_EQ(ridge->points.size(), 351u);
    for (int c = 0; c < columnCount; c += 25)
    {
        // The front ridge formula with levels below -84 dB held at the base line. The tolerance of
        // 1 unit allows half a dB of remaining lag.
        const double expected = 452.0 - 2.0 * (std::max(driver->fetch.afterDb[c], -84.0) + 84.0);
        EXPECT_NEAR(ridge->points[static_cast<size_t>(c)].y, expected, 1.0) << c;
    }
    EXPECT_GT(driver->scene.needleCount, 0);
    EXPECT_NE(findItem(driver->out, 3, "igne 0 capa"), nullptr);
}
} // namespace
