/*
 * Holds the built-in presets as a constant table and turns a row of it into the ID and value pairs
 * a preset consists of. PresetLibrary walks the table in its constructor, converts each row
 * through factoryPresetValues and places the results ahead of the user's presets, so table order
 * is list order. Rows carry plain numbers in parameter units, tied to their meaning by position
 * alone. The conversion must produce the same IDs, in the same order, as presetParameterIds.
 */
#include "processor/FactoryPresets.h"

#include "processor/PresetLibrary.h"

namespace darv
{
namespace
{
using Band = FactoryPresetRow::Band;

// These five bands repeat the types, frequencies, Q values and 0 dB gain that
// createParameterLayout gives bands 1 to 5, so a row using them asks for the default bands. That
// holds only while bandDefaults in ParameterLayout.cpp is changed together with them. The set is
// spelled out by a macro because an array member cannot be initialised from another array.
constexpr Band lowShelf{1, 63.0f, 0.0f, 0.71f};
constexpr Band bell250{0, 250.0f, 0.0f, 1.0f};
constexpr Band bell1k{0, 1000.0f, 0.0f, 1.0f};
constexpr Band bell4k{0, 4000.0f, 0.0f, 1.0f};
constexpr Band highShelf{2, 11000.0f, 0.0f, 0.71f};

// clang-format off
#define KESTA_COMMON_BANDS {lowShelf, bell250, bell1k, bell4k, highShelf}

// Swapping two neighbouring floats still compiles, so check a new row against the field order of
// FactoryPresetRow. The number of rows must equal factoryPresetCount: one too many does not
// compile, one too few leaves a zeroed last row with null texts. Folders appear in the order of
// PresetLibrary::factoryFolders.
const std::array<FactoryPresetRow, factoryPresetCount> rows{{
    {"BASS", "SUB CLEAN", "Tames boomy room modes under 300 Hz and leaves the fundamentals alone.",
     0.45f, 0.4f, 0.55f, 60.0f, 300.0f, false, 40.0f, 300.0f, KESTA_COMMON_BANDS},
    {"BASS", "BOX CUT", "Reduces the 150 to 600 Hz box of a direct bass.",
     0.5f, 0.5f, 0.5f, 40.0f, 220.0f, false, 150.0f, 600.0f, KESTA_COMMON_BANDS},
    {"BASS", "AMP FIZZ", "Calms the 800 Hz to 4 kHz fizz of a driven bass amp.",
     0.55f, 0.55f, 0.5f, 30.0f, 180.0f, true, 800.0f, 4000.0f, KESTA_COMMON_BANDS},
    {"DRUMS", "SNARE RING", "Removes the sustained ring of a snare shell between 180 Hz and 1.2 kHz.",
     0.7f, 0.6f, 0.5f, 20.0f, 120.0f, true, 180.0f, 1200.0f, KESTA_COMMON_BANDS},
    {"DRUMS", "TOM BOX", "Smooths the boxy ring of floor and rack toms from 100 to 600 Hz.",
     0.6f, 0.5f, 0.5f, 30.0f, 160.0f, false, 100.0f, 600.0f, KESTA_COMMON_BANDS},
    {"DRUMS", "OVERHEAD HARSH", "Softens harsh cymbal build up between 3 and 9 kHz.",
     0.5f, 0.45f, 0.55f, 50.0f, 300.0f, false, 3000.0f, 9000.0f, KESTA_COMMON_BANDS},
    {"GUITARS", "ACOUSTIC BOOM", "Calms the body boom of an acoustic guitar from 80 to 300 Hz.",
     0.5f, 0.45f, 0.5f, 50.0f, 260.0f, false, 80.0f, 300.0f, KESTA_COMMON_BANDS},
    {"GUITARS", "ELECTRIC FIZZ", "Takes the edge off amp fizz and pick noise from 2.5 to 8 kHz.",
     0.55f, 0.55f, 0.5f, 30.0f, 200.0f, false, 2500.0f, 8000.0f, KESTA_COMMON_BANDS},
    {"GUITARS", "CABINET HONK", "Reduces the honk of a small cabinet from 300 Hz to 1 kHz.",
     0.5f, 0.5f, 0.5f, 40.0f, 220.0f, false, 300.0f, 1000.0f, KESTA_COMMON_BANDS},
    {"KEYS", "PIANO HONK", "Tames the mid honk of an upright piano from 300 to 800 Hz.",
     0.45f, 0.45f, 0.6f, 60.0f, 300.0f, false, 300.0f, 800.0f, KESTA_COMMON_BANDS},
    {"KEYS", "EP BELL", "Reduces the shrill bell overtone of an electric piano at 3 to 6 kHz.",
     0.5f, 0.5f, 0.55f, 40.0f, 240.0f, false, 3000.0f, 6000.0f, KESTA_COMMON_BANDS},
    {"KEYS", "PAD SMOOTH", "Calms resonant peaks in synth pads across the whole range.",
     0.4f, 0.4f, 0.6f, 80.0f, 400.0f, false, 20.0f, 20000.0f, KESTA_COMMON_BANDS},
    {"MASTERING", "GENTLE POLISH", "Very light resonance control across a finished mix.",
     0.25f, 0.3f, 0.7f, 80.0f, 400.0f, false, 20.0f, 20000.0f, KESTA_COMMON_BANDS},
    {"MASTERING", "AIR SMOOTH", "Softens brittle resonances above 8 kHz.",
     0.35f, 0.35f, 0.6f, 60.0f, 300.0f, false, 8000.0f, 20000.0f, KESTA_COMMON_BANDS},
    {"MASTERING", "LOW MID CLEAR", "Clears the build up between 150 and 500 Hz in a dense master.",
     0.4f, 0.45f, 0.6f, 60.0f, 300.0f, false, 150.0f, 500.0f, KESTA_COMMON_BANDS},
    {"MASTERING", "TIGHT FINISH", "Firm full range control for a loud, bright master.",
     0.45f, 0.5f, 0.55f, 40.0f, 220.0f, true, 20.0f, 20000.0f, KESTA_COMMON_BANDS},
    {"MIX BUS", "GLUE CLEAN", "Light all round resonance control for the mix bus.",
     0.35f, 0.4f, 0.6f, 60.0f, 300.0f, false, 20.0f, 20000.0f, KESTA_COMMON_BANDS},
    {"MIX BUS", "DENSE MIX", "Firmer control for crowded mixes, hard mode.",
     0.5f, 0.5f, 0.45f, 30.0f, 180.0f, true, 20.0f, 20000.0f, KESTA_COMMON_BANDS},
    {"MIX BUS", "HARSH 2 TO 5K", "Reduces the 2 to 5 kHz harshness that builds up on a bus.",
     0.5f, 0.5f, 0.5f, 40.0f, 220.0f, false, 2000.0f, 5000.0f,
     {lowShelf, bell250, bell1k, {0, 3500.0f, 3.0f, 1.2f}, highShelf}},
    {"VOCALS", "AIRY TOP", "Keeps the air and tames ringing above 6 kHz.",
     0.4f, 0.4f, 0.6f, 50.0f, 280.0f, false, 6000.0f, 16000.0f, KESTA_COMMON_BANDS},
    {"VOCALS", "NASAL CUT", "Reduces nasal resonance between 700 Hz and 1.8 kHz.",
     0.55f, 0.55f, 0.5f, 30.0f, 200.0f, false, 700.0f, 1800.0f, KESTA_COMMON_BANDS},
    {"VOCALS", "SIBILANT SOFT", "Softens sibilant resonance from 5 to 9.5 kHz without dulling the voice.",
     0.45f, 0.5f, 0.55f, 20.0f, 150.0f, false, 5000.0f, 9500.0f,
     {lowShelf, bell250, bell1k, bell4k, {2, 7000.0f, 3.0f, 0.71f}}},
    {"VOCALS", "ROOM TONE", "Takes recording room ringing between 150 and 600 Hz off a voice.",
     0.5f, 0.45f, 0.55f, 50.0f, 260.0f, false, 150.0f, 600.0f, KESTA_COMMON_BANDS},
}};
// clang-format on

#undef KESTA_COMMON_BANDS
} // namespace

// The reference points at constant data that lives as long as the program, so callers may keep it.
const std::array<FactoryPresetRow, factoryPresetCount>& factoryPresetRows()
{
    return rows;
}

// Values leave here in real units, such as 300 for 300 Hz, and are not normalised to 0..1.
std::vector<PresetValue> factoryPresetValues(const FactoryPresetRow& row)
{
    // The table has no mix column, so each factory preset sets mix to 100 %. The hard flag becomes
    // an index into the mode choice, 0 for SOFT and 1 for HARD.
    std::vector<PresetValue> values{
        {"depth", row.depth},   {"sharpness", row.sharpness}, {"selectivity", row.selectivity},
        {"attack", row.attack}, {"release", row.release},     {"mode", row.hard ? 1.0f : 0.0f},
        {"mix", 1.0f},          {"focus_low", row.focusLow},  {"focus_high", row.focusHigh},
    };
    for (int band = 0; band < 5; ++band)
    {
        // IDs count bands from 1 while the array counts from 0: bands[3] of HARSH 2 TO 5K becomes
        // b4_type 0, b4_freq 3500, b4_gain 3 and b4_q 1.2.
        const auto prefix = "b" + juce::String(band + 1) + "_";
        const auto& b = row.bands[band];
        values.push_back({prefix + "type", static_cast<float>(b.type)});
        values.push_back({prefix + "freq", b.freq});
        values.push_back({prefix + "gain", b.gain});
        values.push_back({prefix + "q", b.q});
    }
    return values;
}

} // namespace darv
