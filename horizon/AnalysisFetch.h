#pragma once

#include "horizon/HorizonAxis.h"
#include "horizon/SceneState.h"

#include <cstdint>
#include <vector>

namespace darv
{
class DarvProcessor;
}

namespace darv::ufuk
{

// One needle track: a reduction peak followed from pick to pick.
struct NeedleTrack
{
    std::uint8_t active = 0;
    double logFreq = 0.0;
    double valueDb = 0.0;
    double levelDb = 0.0;
    std::int32_t misses = 0;
};

// How one column is read from the bins: the bins first..last (inclusive), or,
// with last = -1, an interpolation between first and first + 1 with weight frac.
struct ColumnBins
{
    std::int32_t first = 0;
    std::int32_t last = -1;
    float frac = 0.0f;
};

// Turns the processor's published analysis of both channels into the
// horizon's 351 columns (level before and after reduction, the reduction) and
// picks at most eight needles that keep their slot from frame to frame. Owned
// by the horizon view; message thread only; allocates only in its constructor.
class AnalysisFetch
{
  public:
    static constexpr int maxBins = 2049;
    static constexpr int maxNeedles = 8;

    explicit AnalysisFetch(DarvProcessor& processor);

    // Reads both channels and rebuilds the column arrays. False when nothing
    // usable was published; the arrays then keep their previous contents.
    bool fetch();
    // Updates the tracks from 351-column reduction and level arrays and writes
    // eight needles (frequency 0 for an empty slot); returns 8.
    int pickNeedles(const double* reduction, const double* level, Needle* out);
    // Refills binMap for bins and sampleRate.
    void rebuildBinMap();

    // The scene's inputs for one step, pointing at the column arrays.
    SceneInputs sceneInputs() const { return {levelDb, afterDb, reductionDb}; }

    NeedleTrack tracks[maxNeedles];
    DarvProcessor& processor;
    std::vector<float> spectrum0, gain0, spectrum1, gain1;
    double levelDb[columnCount];
    double afterDb[columnCount];
    double reductionDb[columnCount];
    ColumnBins binMap[columnCount];
    std::int32_t bins = 0;
    float sampleRate = 0.0f;
    std::uint8_t valid = 0;
};

} // namespace darv::ufuk
