#pragma once

#include "engine/EqBand.h"
#include "horizon/SceneState.h"

namespace darv::ufuk
{

// What the sensitivity curve was last computed from. The horizon view keeps
// one and hands it to updateSensitivity every frame.
struct SensitivityCache
{
    EqBand curveBands[5] = {{0, 1000.0f, 0.0f, 1.0f},
                            {0, 1000.0f, 0.0f, 1.0f},
                            {0, 1000.0f, 0.0f, 1.0f},
                            {0, 1000.0f, 0.0f, 1.0f},
                            {0, 1000.0f, 0.0f, 1.0f}};
    float curveSampleRate = 0.0f;
    bool curveValid = false;
};

// Fills the scene's curve and handle table from the five bands, unless
// nothing changed since the cache was stored (bands, rate, selected band) and
// force is false. The rate is the last fetched one when above 0, else the
// processor's; a rate that is still not finite and positive reads as 48000.
// selectedBand is 0..4. Returns true when it recomputed: the view then
// rebuilds the sensitivity and focus layers and its overlay.
bool updateSensitivity(SceneState& scene, SensitivityCache& cache, const EqBand (&bands)[5], float fetchedRate,
                       double processorRate, int selectedBand, bool force);

} // namespace darv::ufuk
