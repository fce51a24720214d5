#pragma once

#include "horizon/HorizonAxis.h"

#include <cstdint>

namespace darv::ufuk
{

// What the scene needs from the parameters, copied by value into the scene
// before every frame.
struct SceneConfig
{
    double depthDb = 6.0;
    double attackMs = 5.0;
    double releaseMs = 120.0;
    double focusLowHz = 100.0;
    double focusHighHz = 13000.0;
    std::uint8_t delta = 0;
    std::uint8_t bypass = 0;
};

// A peak of the reduction being cut: its frequency (0: an empty slot), the
// reduction applied to it (positive dB) and the level before reduction at its
// column.
struct Needle
{
    double freqHz = 0.0;
    double valueDb = 0.0;
    double levelDb = 0.0;
};

// One snapshot of the spectrum after reduction and of the reduction, per column.
struct HistoryRow
{
    double afterDb[columnCount];
    double reductionDb[columnCount];
};

// One row of the built-in sensitivity table.
struct DefaultCurveBand
{
    std::int32_t id;
    std::uint8_t shelf;
    double freqHz;
    double gainDb;
    double q;
};

constexpr int defaultCurveBandCount = 5;
extern const DefaultCurveBand defaultCurveBands[defaultCurveBandCount];

// The per-step inputs of the scene, each 351 columns, owned by the analysis
// fetch: level before reduction, level after reduction, reduction (positive dB).
struct SceneInputs
{
    const double* before = nullptr;
    const double* after = nullptr;
    const double* reduction = nullptr;
};

// The model behind the horizon's picture: a flat record of fixed arrays that
// the horizon view owns by value and advances on the message thread in fixed
// steps of 1/60 s. Nothing in here allocates.
struct SceneState
{
    static constexpr int historyRows = 25;
    static constexpr int maxNeedles = 8;
    static constexpr int handleCount = 5;
    // A row every 0.32 s: 25 rows hold eight seconds.
    static constexpr double historyPeriodS = 0.32;
    static constexpr double stepMs = 1000.0 / 60.0;

    explicit SceneState(const SceneConfig& initial = SceneConfig{});

    // The default curve and handle table, handle 4 selected.
    void resetSensitivity();
    void advanceClock(double ms);
    // This step's needles (count is clamped to 0..8).
    void updateNeedles(const Needle* newNeedles, int count);
    // One 1/60 s step of spectra, history and fades.
    void stepHistory(const SceneInputs& inputs);
    // The largest needle value inside the focus range; 0 while bypassed.
    double peakReduction() const;

    // The row that is r rows old (r = 0 the newest).
    const HistoryRow& historyRow(int r) const { return history[(historyNewest + r) % historyRows]; }

    SceneConfig config;
    double curveDb[columnCount];
    double handleDb[handleCount];
    double handleFreqHz[handleCount];
    std::int32_t handleLabel[handleCount];
    std::int32_t selectedHandle;
    double clockS;
    std::uint8_t primed;
    double afterDb[columnCount];
    double beforeDb[columnCount];
    double reductionDb[columnCount];
    HistoryRow history[historyRows];
    std::int32_t historyCount;
    std::int32_t historyNewest;
    std::uint8_t historyStarted;
    double lastPushS;
    std::int32_t needleCount;
    Needle needles[maxNeedles];
    double shownDb[maxNeedles];
    double presence[maxNeedles];
    double deltaFade;
    double bypassFade;
};

} // namespace darv::ufuk
