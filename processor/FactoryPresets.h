#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace darv
{

struct PresetValue;

// One row of the built-in preset table.
struct FactoryPresetRow
{
    struct Band
    {
        std::int32_t type; // 0 BELL, 1 LOW SHELF, 2 HIGH SHELF
        float freq;        // Hz
        float gain;        // dB
        float q;
    };

    const char* folder;
    const char* name;
    const char* description;
    float depth;
    float sharpness;
    float selectivity;
    float attack;  // ms
    float release; // ms
    bool hard;
    float focusLow;  // Hz
    float focusHigh; // Hz
    Band bands[5];
};

constexpr std::size_t factoryPresetCount = 23;

// The 23 factory presets, in library order.
const std::array<FactoryPresetRow, factoryPresetCount>& factoryPresetRows();

// A row's 29 values in the order of the preset parameter IDs.
std::vector<PresetValue> factoryPresetValues(const FactoryPresetRow& row);

} // namespace darv
