// The horizon's axis and scene model: column frequencies, the default
// sensitivity curve, smoothing, the history grid, needle presence and the
// sensitivity update from the five bands.

#include "horizon/SceneState.h"
#include "horizon/HorizonAxis.h"
#include "horizon/SceneSensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace darv::ufuk;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The axis is geometric. Columns stand 2 units apart and each lies a fixed ratio above the one
// before, with 63 Hz on column 12 and 16 kHz on column 338. Column 175 is halfway between those
// two, so it holds their geometric mean: sqrt(63 * 16000) = 1004 Hz.
TEST(HorizonAxis, ColumnsAndRoundTrips)
{
    const struct
    {
        int column;
        double hz;
    } columns[] = {{0, 51.383}, {12, 63.0}, {175, 1004.0}, {338, 16000.0}, {350, 19617.0}};
    const double* f = columnFrequencies();
    for (const auto& c : columns)
    {
        SCOPED_TRACE(c.column);
        // The table's frequencies are rounded, so the match is relative: 0.05 % allows about 0.026
        // Hz at 51.383 Hz and 8 Hz at 16 kHz.
        EXPECT_NEAR(f[c.column], c.hz, c.hz * 5e-4);
        EXPECT_NEAR(frequencyToX(f[c.column]), columnX(c.column), 1e-9);
    }
    // Repeated calls must hand back the same array, since callers keep the pointer as f does here.
    EXPECT_EQ(columnFrequencies(), f);
    EXPECT_NEAR(frequencyToX(63.0), 36.0, 1e-12);
    EXPECT_NEAR(frequencyToX(16000.0), 688.0, 1e-12);
    for (double hz : {20.0, 51.383, 440.0, 1000.0, 9000.0, 16000.0, 22000.0, 96000.0})
    {
        SCOPED_TRACE(hz);
        EXPECT_NEAR(xToFrequency(frequencyToX(hz)), hz, hz * 1e-12);
    }
    // Neither function clamps.
    EXPECT_LT(frequencyToX(10.0), 12.0);
    // 24 kHz lands near x = 736 and 10 Hz near -181, well outside the horizon's ends at 712 and
    // 12. Code that needs a place inside the horizon has to limit the result itself.
    EXPECT_GT(frequencyToX(24000.0), 712.0);
}

TEST(HorizonAxis, DefaultSensitivityCurve)
{
    const struct
    {
        double hz, db;
    } points[] = {{50.0, -2.98}, {520.0, -0.97}, {1000.0, 0.43}, {4000.0, 3.12}, {16000.0, -1.39}};
    for (const auto& p : points)
    {
        SCOPED_TRACE(p.hz);
        // The expected values carry two decimals, so up to 0.005 dB of the tolerance is their own
        // rounding.
        EXPECT_NEAR(defaultSensitivityDb(p.hz), p.db, 0.006);
    }
    const SceneState scene;
    // Handles count from 1, as the labels below do, while updateSensitivity takes an index from 0.
    // The value 4 is therefore band index 3.
    EXPECT_EQ(scene.selectedHandle, 4);
    const double handles[] = {160.0, 520.0, 1600.0, 4000.0, 9000.0};
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(scene.handleFreqHz[k], handles[k]);
        EXPECT_EQ(scene.handleLabel[k], k + 1);
        EXPECT_EQ(scene.handleDb[k], defaultSensitivityDb(handles[k]));
    }
    // Exact equality, here and for the handles, ties a new scene to defaultSensitivityDb itself,
    // so it shows the default curve before any band has been read.
    EXPECT_EQ(scene.curveDb[175], defaultSensitivityDb(columnFrequencies()[175]));
}

// Inputs that hold one level everywhere.
struct FlatInputs
{
    std::vector<double> before = std::vector<double>(columnCount, -60.0);
    std::vector<double> after = std::vector<double>(columnCount, -60.0);
    std::vector<double> reduction = std::vector<double>(columnCount, 0.0);

    void set(double beforeDb, double afterDb, double reductionDb)
    {
        before.assign(columnCount, beforeDb);
        after.assign(columnCount, afterDb);
        reduction.assign(columnCount, reductionDb);
    }
    // The result points into these vectors and owns nothing, so it must not outlive this object. A
    // later set() keeps the length at columnCount.
    SceneInputs inputs() const { return {before.data(), after.data(), reduction.data()}; }
};

// Plays one frame without needles. The clock has to move first because stepHistory stamps its rows
// from it: after the first step lastPushS is one step length, not zero.
void step(SceneState& scene, const FlatInputs& in)
{
    scene.advanceClock(SceneState::stepMs);
    scene.updateNeedles(nullptr, 0);
    scene.stepHistory(in.inputs());
}

TEST(SceneHistory, FirstStepPrimesAndRowsFollowAFixedGrid)
{
    auto scene = std::make_unique<SceneState>();
    FlatInputs in;
    in.set(-30.0, -40.0, 10.0);
    step(*scene, in);
    // The first analysis shows unsmoothed and lands at once in slot 24.
    EXPECT_TRUE(scene->primed);
    EXPECT_EQ(scene->afterDb[100], -40.0);
    EXPECT_EQ(scene->beforeDb[100], -30.0);
    EXPECT_EQ(scene->historyCount, 1);
    EXPECT_EQ(scene->historyNewest, 24);
    EXPECT_EQ(scene->history[24].afterDb[0], -40.0);
    EXPECT_EQ(scene->history[24].reductionDb[0], 10.0);
    EXPECT_DOUBLE_EQ(scene->lastPushS, SceneState::stepMs / 1000.0);

    // Rows then come every 19 or 20 steps, on a grid of exactly 0.32 s.
    std::vector<int> pushSteps{0};
    // At 60 steps a second 0.32 s is 19.2 steps, so gaps of 19 and 20 mix and average out. These
    // 500 steps bring 26 further rows, one more than the measurement below needs.
    for (int s = 1; s <= 25 * 20; ++s)
    {
        const int before = scene->historyNewest;
        step(*scene, in);
        if (scene->historyNewest != before)
            pushSteps.push_back(s);
    }
    for (size_t k = 1; k < pushSteps.size(); ++k)
    {
        SCOPED_TRACE(k);
        const int gap = pushSteps[k] - pushSteps[k - 1];
        EXPECT_TRUE(gap == 19 || gap == 20) << gap;
    }
    // 25 rows further on, the grid has moved by exactly 8 s.
    ASSERT_GE(pushSteps.size(), 26u);
    // 25 * 0.32 s is 8 s, or 480 steps, and one step of error is allowed. Timing each row from the
    // step that happened to write the last one would make every gap 20 steps and stretch the 25
    // rows to 8.33 s.
    EXPECT_NEAR((pushSteps[25] - pushSteps[0]) / 60.0, 8.0, 1.0 / 60.0);
    EXPECT_EQ(scene->historyCount, 25);
    // The stored time advances by 0.32 s a row instead of taking the clock's value, which is what
    // keeps late steps from adding up.
    EXPECT_NEAR(scene->lastPushS, SceneState::stepMs / 1000.0 + 0.32 * (pushSteps.size() - 1), 1e-9);
}

TEST(SceneHistory, RingKeepsTheNewestTwentyFiveRows)
{
    auto scene = std::make_unique<SceneState>();
    FlatInputs in;
    // Each row gets its own reduction so that its age can be read back.
    int rows = 0;
    for (int s = 0; rows < 30; ++s)
    {
        // Reduction reaches a row unsmoothed, so the number written here comes back exactly. The
        // levels stay constant because they would be smoothed.
        in.set(-50.0, -50.0, static_cast<double>(rows));
        // Before the first row historyNewest names no row, so -1 replaces it and the first landing
        // is sure to count as a change.
        const int before = scene->historyCount == 0 ? -1 : scene->historyNewest;
        step(*scene, in);
        if (scene->historyNewest != before)
            ++rows;
    }
    EXPECT_EQ(scene->historyCount, 25);
    for (int r = 0; r < 25; ++r)
    {
        SCOPED_TRACE(r);
        // Rows 0 to 29 were written into 25 slots, so 0 to 4 are gone. historyRow counts back from
        // the newest: index 0 gives 29 and index 24 gives 5.
        EXPECT_EQ(scene->historyRow(r).reductionDb[7], static_cast<double>(29 - r));
    }
}

TEST(SceneHistory, FastRiseSlowFall)
{
    auto scene = std::make_unique<SceneState>();
    FlatInputs in;
    in.set(-60.0, -60.0, 0.0);
    step(*scene, in);
    in.set(-40.0, -50.0, 3.0);
    step(*scene, in);
    // A rising level covers 45 % of the distance in one step: before goes from -60 to -51 dB,
    // after from -60 to -55.5 dB. Reduction is taken over at once.
    EXPECT_NEAR(scene->beforeDb[50], -60.0 + 0.45 * 20.0, 1e-12);
    EXPECT_NEAR(scene->afterDb[50], -60.0 + 0.45 * 10.0, 1e-12);
    EXPECT_EQ(scene->reductionDb[50], 3.0);
    const double risen = scene->beforeDb[50];
    in.set(-100.0, -100.0, 0.0);
    step(*scene, in);
    // A falling level covers 15 % of the distance: from -51 towards -100 dB it reaches -58.35 dB.
    EXPECT_NEAR(scene->beforeDb[50], risen + 0.15 * (-100.0 - risen), 1e-12);
    EXPECT_EQ(scene->reductionDb[50], 0.0);
}

TEST(SceneHistory, ABadStoredValueIsPrimedAgainAndBadInputsReadAsTheFloor)
{
    auto scene = std::make_unique<SceneState>();
    FlatInputs in;
    in.set(-30.0, -30.0, 2.0);
    step(*scene, in);
    // Smoothing from NaN or infinity would never get back to a finite level. Such a column must
    // therefore take its input directly, as on the very first step, while the scene as a whole
    // stays primed.
    scene->afterDb[10] = nan;
    scene->beforeDb[11] = std::numeric_limits<double>::infinity();
    step(*scene, in);
    EXPECT_EQ(scene->afterDb[10], -30.0);
    EXPECT_EQ(scene->beforeDb[11], -30.0);

    in.after[20] = nan;
    in.before[21] = -std::numeric_limits<double>::infinity();
    in.reduction[22] = nan;
    // Forty steps are long enough for two more rows, so the bad inputs have to pass through the
    // history as well as the smoothed columns.
    for (int s = 0; s < 40; ++s)
        step(*scene, in);
    for (int c = 0; c < columnCount; ++c)
        ASSERT_TRUE(std::isfinite(scene->afterDb[c]) && std::isfinite(scene->beforeDb[c]) &&
                    std::isfinite(scene->reductionDb[c]))
            << c;
    for (int r = 0; r < scene->historyCount; ++r)
        EXPECT_TRUE(std::isfinite(scene->historyRow(r).afterDb[20]) &&
                    std::isfinite(scene->historyRow(r).reductionDb[22]));
    EXPECT_EQ(scene->reductionDb[22], 0.0);
    // A bad step length does not poison the clock.
    const double clock = scene->clockS;
    // NaN added once would stay in the clock for good, so the step is dropped and the time stands
    // still.
    scene->advanceClock(nan);
    EXPECT_EQ(scene->clockS, clock);
}

TEST(SceneFades, FollowDeltaAndBypass)
{
    auto scene = std::make_unique<SceneState>(SceneConfig{6.0, 5.0, 120.0, 100.0, 13000.0, 0, 1});
    // A new scene starts with both fades already at the values its switches ask for. One created
    // in bypass is fully faded at once instead of easing in.
    EXPECT_EQ(scene->deltaFade, 0.0);
    EXPECT_EQ(scene->bypassFade, 1.0);
    FlatInputs in;
    scene->config.delta = 1;
    scene->config.bypass = 0;
    for (int s = 1; s <= 30; ++s)
    {
        step(*scene, in);
        // After s steps 0.82^s of the way is left. Three steps give 1 - 0.551 = 0.449 and four
        // give 1 - 0.452 = 0.548, so the fade crosses one half on the fourth.
        if (s == 3)
        {
            EXPECT_LT(scene->deltaFade, 0.5);
        }
        if (s == 4)
        {
            EXPECT_GT(scene->deltaFade, 0.5);
        }
    }
    // 0.82^30 is about 0.0026, just inside the 0.003 allowed here.
    EXPECT_NEAR(scene->deltaFade, 1.0, 0.003);
    EXPECT_NEAR(scene->bypassFade, 0.0, 0.003);
    EXPECT_NEAR(scene->deltaFade, 1.0 - std::pow(0.82, 30), 1e-12);
}

// Each fade, switched on and off, moves 18 % of the remaining distance per
// step: it never passes its target, and its picture is complete at the same
// step whichever way it goes.
TEST(SceneFades, BothFadesMoveEighteenPercentAStepEitherWay)
{
    for (const bool delta : {true, false})
        for (const bool on : {true, false})
        {
            SCOPED_TRACE(std::string(delta ? "delta" : "bypass") + (on ? " on" : " off"));
            // The scene starts with the switch under test in the opposite position and the other
            // switch off, so exactly one fade has a distance to cover.
            auto scene = std::make_unique<SceneState>(
                SceneConfig{6.0, 5.0, 120.0, 100.0, 13000.0, delta && !on ? 1 : 0, !delta && !on ? 1 : 0});
            // These are references into the scene, so each read after a step sees the new value.
            double& fade = delta ? scene->deltaFade : scene->bypassFade;
            const double& other = delta ? scene->bypassFade : scene->deltaFade;
            ASSERT_EQ(fade, on ? 0.0 : 1.0);
            (delta ? scene->config.delta : scene->config.bypass) = on ? 1 : 0;
            FlatInputs in;
            for (int s = 1; s <= 60; ++s)
            {
                SCOPED_TRACE(s);
                step(*scene, in);
                const double rest = std::pow(0.82, s);
                EXPECT_NEAR(fade, on ? 1.0 - rest : rest, 1e-12);
                EXPECT_GE(fade, 0.0);
                EXPECT_LE(fade, 1.0);
                // The idle fade must stay at exactly zero; the two switches do not leak into each
                // other.
                EXPECT_EQ(other, 0.0);
            }
        }
}

TEST(SceneNeedles, PresenceTimeConstantsAndCount)
{
    // The configured attack and release act as time constants only above a lower bound of 25 ms
    // and 60 ms. So 5 and 30 ms become 25 and 60, 80 and 300 ms pass unchanged, and NaN falls back
    // to the bounds.
    const struct
    {
        double attackMs, releaseMs, onTau, offTau;
    } cases[] = {{5.0, 30.0, 25.0, 60.0}, {80.0, 300.0, 80.0, 300.0}, {nan, nan, 25.0, 60.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attackMs);
        auto scene = std::make_unique<SceneState>(SceneConfig{6.0, c.attackMs, c.releaseMs, 100.0, 13000.0, 0, 0});
        const Needle needles[2] = {{1000.0, 4.0, -20.0}, {2000.0, 0.29, -20.0}};
        scene->updateNeedles(needles, 2);
        // One step of about 16.7 ms against 25 ms brings presence to 1 - exp(-0.667), about 0.487.
        const double on = 1.0 - std::exp(-SceneState::stepMs / c.onTau);
        EXPECT_NEAR(scene->presence[0], on, 1e-12);
        // Below 0.3 dB a counted needle fades rather than rises.
        EXPECT_EQ(scene->presence[1], 0.0);
        // The value to show follows the input even where presence does not rise.
        EXPECT_EQ(scene->shownDb[1], 0.29);
        // With a count of 0 nothing is read from the array. The needle keeps its frequency so that
        // it can fade out where it stood, while its shown reduction drops to zero at once.
        scene->updateNeedles(needles, 0);
        EXPECT_NEAR(scene->presence[0], on * std::exp(-SceneState::stepMs / c.offTau), 1e-12);
        EXPECT_EQ(scene->shownDb[0], 0.0);
        EXPECT_EQ(scene->needles[0].freqHz, 1000.0);
    }

    auto scene = std::make_unique<SceneState>();
    Needle many[9];
    for (int i = 0; i < 9; ++i)
        many[i] = {100.0 * (i + 1), 1.0, -10.0};
    // The scene has room for eight needles: a larger count is cut to 8 and a negative one becomes
    // 0.
    scene->updateNeedles(many, 9);
    EXPECT_EQ(scene->needleCount, 8);
    scene->updateNeedles(many, -3);
    EXPECT_EQ(scene->needleCount, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(scene->shownDb[i], 0.0);
}

TEST(SceneNeedles, PeakReductionCountsTheFocusRangeInclusively)
{
    auto scene = std::make_unique<SceneState>(SceneConfig{6.0, 5.0, 120.0, 200.0, 8000.0, 0, 0});
    // 200 and 8000 Hz sit exactly on the limits and count. The needle at 8000.1 Hz is the largest
    // but lies outside, so the peak is 3.0 and not 9.0.
    const Needle needles[4] = {{200.0, 2.0, 0}, {8000.0, 3.0, 0}, {8000.1, 9.0, 0}, {1000.0, 0.29, 0}};
    scene->updateNeedles(needles, 4);
    EXPECT_EQ(scene->peakReduction(), 3.0);
    scene->updateNeedles(needles, 1);
    EXPECT_EQ(scene->peakReduction(), 2.0);
    // Bypass is read at the time of the call, so the peak drops to zero without another needle
    // update or any fade.
    scene->config.bypass = 1;
    EXPECT_EQ(scene->peakReduction(), 0.0);
}

// With all gains at zero the bands add up to a flat response. Tests copy this array before they
// change a band, so that no test sees another's values.
darv::EqBand flatBands[5] = {{1, 100.0f, 0.0f, 0.7f},
                             {0, 500.0f, 0.0f, 1.0f},
                             {0, 1500.0f, 0.0f, 1.0f},
                             {0, 4000.0f, 0.0f, 1.0f},
                             {2, 10000.0f, 0.0f, 0.7f}};

TEST(SceneSensitivity, RecomputesOnlyWhenSomethingChanged)
{
    auto scene = std::make_unique<SceneState>();
    SensitivityCache cache;
    darv::EqBand bands[5];
    for (int b = 0; b < 5; ++b)
        bands[b] = flatBands[b];
    bands[2].gainDb = 6.0f;
    bands[2].q = 2.0f;

    // A new cache always counts as changed. The fetched rate of 48000 wins over the processor's
    // 44100.
    ASSERT_TRUE(updateSensitivity(*scene, cache, bands, 48000.0f, 44100.0, 3, false));
    EXPECT_EQ(cache.curveSampleRate, 48000.0f);
    EXPECT_NEAR(scene->handleDb[2], 6.0, 0.05);
    EXPECT_EQ(scene->handleFreqHz[2], 1500.0);
    EXPECT_EQ(scene->selectedHandle, 4);
    const double* f = columnFrequencies();
    for (int c : {0, 100, 200, 300, 350})
    {
        double sum = 0.0;
        for (const auto& band : bands)
            sum += darv::eqBandResponseDb(band, 48000.0, f[c]);
        // Exact equality holds only while the curve adds the same responses in the same band
        // order; another order could differ in the last bits.
        EXPECT_EQ(scene->curveDb[c], sum);
    }

    EXPECT_FALSE(updateSensitivity(*scene, cache, bands, 48000.0f, 44100.0, 3, false));
    // The last argument forces a rebuild even though every input matches the cache.
    EXPECT_TRUE(updateSensitivity(*scene, cache, bands, 48000.0f, 44100.0, 3, true));
    // Only the selection moved: the curve is rebuilt so the highlight follows.
    EXPECT_TRUE(updateSensitivity(*scene, cache, bands, 48000.0f, 44100.0, 0, false));
    EXPECT_EQ(scene->selectedHandle, 1);
    // Band index 4 has no gain, so its frequency leaves the curve as it was. The update must still
    // run because the handle moves.
    bands[4].freqHz = 9000.0f;
    EXPECT_TRUE(updateSensitivity(*scene, cache, bands, 48000.0f, 44100.0, 0, false));
    EXPECT_EQ(scene->handleFreqHz[4], 9000.0);

    // Only the rate moved (a new session rate, a quality of another engine
    // size): the curve is derived anew for it, from the fetched rate or else
    // the processor's.
    const struct
    {
        float fetched;
        double processor;
        double used;
    } rates[] = {{96000.0f, 44100.0, 96000.0}, {0.0f, 44100.0, 44100.0}, {0.0f, 192000.0, 192000.0}};
    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.used);
        // A copy is needed, since the update overwrites curveDb in place.
        const std::vector<double> before(scene->curveDb, scene->curveDb + columnCount);
        EXPECT_TRUE(updateSensitivity(*scene, cache, bands, r.fetched, r.processor, 0, false));
        EXPECT_EQ(cache.curveSampleRate, static_cast<float>(r.used));
        int moved = 0;
        for (int c = 0; c < columnCount; ++c)
        {
            double sum = 0.0;
            for (const auto& band : bands)
                sum += darv::eqBandResponseDb(band, r.used, f[c]);
            ASSERT_EQ(scene->curveDb[c], sum) << c;
            // Counts the columns that changed with the rate. Without one the equality above would
            // also hold for a curve left over from the previous rate.
            moved += scene->curveDb[c] != before[static_cast<size_t>(c)] ? 1 : 0;
        }
        EXPECT_GT(moved, 0) << "the bands respond alike at both rates; the case shows nothing";
        EXPECT_FALSE(updateSensitivity(*scene, cache, bands, r.fetched, r.processor, 0, false));
    }
}

TEST(SceneSensitivity, RateFallsBackToTheProcessorThenTo48k)
{
    // A rate counts only if it is finite and positive. 1e300 is finite as a double but too large
    // for a float, so it ends at 48000 like infinity does.
    const struct
    {
        float fetched;
        double processor;
        float used;
    } cases[] = {{96000.0f, 44100.0, 96000.0f},
                 {0.0f, 44100.0, 44100.0f},
                 {static_cast<float>(nan), 88200.0, 88200.0f},
                 {0.0f, 0.0, 48000.0f},
                 {-1.0f, -5.0, 48000.0f},
                 {0.0f, nan, 48000.0f},
                 {0.0f, std::numeric_limits<double>::infinity(), 48000.0f},
                 {0.0f, 1e300, 48000.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.processor);
        auto scene = std::make_unique<SceneState>();
        SensitivityCache cache;
        darv::EqBand bands[5];
        for (int b = 0; b < 5; ++b)
            bands[b] = flatBands[b];
        bands[3].gainDb = -4.0f;
        EXPECT_TRUE(updateSensitivity(*scene, cache, bands, c.fetched, c.processor, 3, false));
        EXPECT_EQ(cache.curveSampleRate, c.used);
        for (int col = 0; col < columnCount; ++col)
            ASSERT_TRUE(std::isfinite(scene->curveDb[col]));
        double sum = 0.0;
        for (const auto& band : bands)
            sum += darv::eqBandResponseDb(band, c.used, 4000.0);
        // The handle takes the sum of all bands at its own frequency, worked out at the rate
        // actually used, not the band's gain setting.
        EXPECT_EQ(scene->handleDb[3], sum);
    }
}
} // namespace
