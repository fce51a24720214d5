/*
 * Sums the five EQ bands into the scene's sensitivity curve and places the handles on it.
 * updateSensitivity first compares its input with the cache and leaves the scene untouched on a
 * match; otherwise it stores the new input and recomputes everything.
 */
#include "horizon/SceneSensitivity.h"

#include <cmath>

namespace darv::ufuk
{
namespace
{
bool sameBand(const EqBand& a, const EqBand& b)
{
    return a.type == b.type && a.freqHz == b.freqHz && a.gainDb == b.gainDb && a.q == b.q;
}

double curveAt(const EqBand (&bands)[5], double rate, double hz)
{
    double sum = 0.0;
    for (const EqBand& band : bands)
        sum += eqBandResponseDb(band, rate, hz);
    return sum;
}
} // namespace

bool updateSensitivity(SceneState& scene, SensitivityCache& cache, const EqBand (&bands)[5], float fetchedRate,
                       double processorRate, int selectedBand, bool force)
{
    float rate = fetchedRate > 0.0f ? fetchedRate : static_cast<float>(processorRate);
    // An infinite fetched rate also ends here, without trying the processor's.
    if (!std::isfinite(rate) || !(rate > 0.0f))
        rate = 48000.0f;

    // The selection is compared with the scene's own handle number, since the cache has no field
    // for it.
    if (!force && cache.curveValid && rate == cache.curveSampleRate && scene.selectedHandle == selectedBand + 1)
    {
        bool same = true;
        for (int b = 0; b < 5; ++b)
            same = same && sameBand(bands[b], cache.curveBands[b]);
        if (same)
            return false;
    }

    for (int b = 0; b < 5; ++b)
        cache.curveBands[b] = bands[b];
    cache.curveSampleRate = rate;
    cache.curveValid = true;

    const double* hz = columnFrequencies();
    for (int c = 0; c < columnCount; ++c)
        scene.curveDb[c] = curveAt(bands, rate, hz[c]);
    for (int b = 0; b < 5; ++b)
    {
        scene.handleFreqHz[b] = bands[b].freqHz;
        // The handle sits on the summed curve, so neighbouring bands move it too.
        scene.handleDb[b] = curveAt(bands, rate, scene.handleFreqHz[b]);
        scene.handleLabel[b] = b + 1;
    }
    scene.selectedHandle = selectedBand + 1;
    return true;
}

} // namespace darv::ufuk
