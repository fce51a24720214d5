// The horizon's scene model: smoothed spectra, an eight-second history ring,
// needle presence and the delta and bypass fades, advanced in fixed 1/60 s
// steps on the message thread.

#include "horizon/SceneState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace darv::ufuk
{

const DefaultCurveBand defaultCurveBands[defaultCurveBandCount] = {
    {1, 1, 160.0, -3.0, 0.7}, {2, 0, 520.0, -1.0, 0.9},  {3, 0, 1600.0, 1.5, 1.0},
    {4, 0, 4000.0, 3.0, 1.4}, {5, 1, 9000.0, -1.5, 0.7},
};

namespace
{
// A row is due once this many milliseconds have passed since the grid point
// of the last one (0.32 s, less a hair for the rounding of 1/60 s steps).
constexpr double rowDueMs = 319.999999;
constexpr double fadeRate = 0.18;
// Needles below this value count as off and fade out.
constexpr double needleOnDb = 0.3;

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// One step of a first-order approach to target with time constant tauMs.
double approach(double current, double target, double tauMs)
{
    const double a = std::exp(-SceneState::stepMs / std::max(0.001, tauMs));
    return current + (target - current) * (1.0 - a);
}
} // namespace

SceneState::SceneState(const SceneConfig& initial)
{
    // Every member is a plain value or a fixed array of them: start from zero.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    config = initial;
    resetSensitivity();
    deltaFade = config.delta != 0 ? 1.0 : 0.0;
    bypassFade = config.bypass != 0 ? 1.0 : 0.0;
}

void SceneState::resetSensitivity()
{
    const double* hz = columnFrequencies();
    for (int i = 0; i < columnCount; ++i)
        curveDb[i] = defaultSensitivityDb(hz[i]);
    for (int k = 0; k < handleCount; ++k)
    {
        handleFreqHz[k] = defaultCurveBands[k].freqHz;
        handleDb[k] = defaultSensitivityDb(handleFreqHz[k]);
        handleLabel[k] = k + 1;
    }
    selectedHandle = 4;
}

void SceneState::advanceClock(double ms)
{
    if (std::isfinite(ms))
        clockS += ms / 1000.0;
}

void SceneState::updateNeedles(const Needle* newNeedles, int count)
{
    const int n = newNeedles != nullptr ? std::clamp(count, 0, maxNeedles) : 0;
    needleCount = n;
    const double attackTau = std::max(25.0, config.attackMs);
    const double releaseTau = std::max(60.0, config.releaseMs);

    for (int i = 0; i < maxNeedles; ++i)
    {
        if (i < n)
        {
            needles[i] = newNeedles[i];
            shownDb[i] = finiteOr(newNeedles[i].valueDb, 0.0);
        }
        else
        {
            shownDb[i] = 0.0;
        }
        const bool on = i < n && shownDb[i] >= needleOnDb;
        presence[i] = approach(finiteOr(presence[i], 0.0), on ? 1.0 : 0.0, on ? attackTau : releaseTau);
    }
}

void SceneState::stepHistory(const SceneInputs& in)
{
    if (in.before == nullptr || in.after == nullptr || in.reduction == nullptr)
        return;

    // The fetch hands over finite values; anything else reads as the floor
    // of its scale so that one bad value cannot poison the smoothing.
    auto level = [](double v) { return finiteOr(v, -120.0); };
    auto reduction = [](double v) { return finiteOr(v, 0.0); };

    if (primed == 0)
    {
        for (int c = 0; c < columnCount; ++c)
        {
            afterDb[c] = level(in.after[c]);
            beforeDb[c] = level(in.before[c]);
        }
        primed = 1;
    }

    for (int c = 0; c < columnCount; ++c)
    {
        const double after = level(in.after[c]);
        const double before = level(in.before[c]);
        // A stored value that went bad is primed again from its input.
        if (!std::isfinite(afterDb[c]))
            afterDb[c] = after;
        if (!std::isfinite(beforeDb[c]))
            beforeDb[c] = before;
        // Fast rise, slow fall.
        afterDb[c] += (after - afterDb[c]) * (after > afterDb[c] ? 0.45 : 0.15);
        beforeDb[c] += (before - beforeDb[c]) * (before > beforeDb[c] ? 0.45 : 0.15);
        reductionDb[c] = reduction(in.reduction[c]);
    }

    const bool due = historyStarted == 0 || (clockS - lastPushS) * 1000.0 >= rowDueMs;
    if (due)
    {
        // Rows stay on a fixed grid whatever the step timing.
        lastPushS = historyStarted == 0 ? clockS : lastPushS + historyPeriodS;
        historyStarted = 1;
        historyNewest = (historyNewest + historyRows - 1) % historyRows;
        HistoryRow& row = history[historyNewest];
        std::memcpy(row.afterDb, afterDb, sizeof(row.afterDb));
        std::memcpy(row.reductionDb, reductionDb, sizeof(row.reductionDb));
        historyCount = std::min(historyCount + 1, historyRows);
    }

    deltaFade = finiteOr(deltaFade, 0.0);
    bypassFade = finiteOr(bypassFade, 0.0);
    deltaFade += ((config.delta != 0 ? 1.0 : 0.0) - deltaFade) * fadeRate;
    bypassFade += ((config.bypass != 0 ? 1.0 : 0.0) - bypassFade) * fadeRate;
}

double SceneState::peakReduction() const
{
    if (config.bypass != 0)
        return 0.0;
    double peak = 0.0;
    for (int i = 0; i < needleCount; ++i)
    {
        const double hz = needles[i].freqHz;
        if (hz >= config.focusLowHz && hz <= config.focusHighHz && shownDb[i] >= needleOnDb)
            peak = std::max(peak, shownDb[i]);
    }
    return peak;
}

} // namespace darv::ufuk
