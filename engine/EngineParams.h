#pragma once

#include "engine/EqBand.h"

#include <cstdint>

namespace darv
{

// The user's settings as the engine sees them: one snapshot taken by the
// processor per audio block from the host parameters and handed to the engine
// group, which keeps it and passes every field up to and including the bands
// on to its channel engines. A plain value type, copied by value.
struct EngineParams
{
    float depth = 0.6f;
    float sharpness = 0.5f;
    // Mix and delta are treated as 0; the output trim still applies.
    bool bypass = false;
    bool delta = false;
    float selectivity = 0.5f;
    float mix = 1.0f;
    // 0 means no edge on that side.
    float focusLowHz = 0.0f;
    float focusHighHz = 0.0f;
    bool hardMode = false;
    // Attack relative to 40 ms and release relative to 220 ms.
    float attackScale = 1.0f;
    float releaseScale = 1.0f;
    EqBand bands[5] = {
        {1, 63.0f, 0.0f, 0.71f},  {0, 250.0f, 0.0f, 1.0f},    {0, 1000.0f, 0.0f, 1.0f},
        {0, 4000.0f, 0.0f, 1.0f}, {2, 11000.0f, 0.0f, 0.71f},
    };
    // 0 L/R, 1 LINK, 2 M/S.
    std::int32_t stereoMode = 0;
    float trimDb = 0.0f;
};

} // namespace darv
