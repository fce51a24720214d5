#pragma once

#include "ui/DrawList.h"

#include <cstdint>
#include <string>

namespace darv::ui
{

// The values the horizon's still layer shows: the view fills one from its
// parameter snapshot, scene fades, peak readout, selected band and focus
// glows, and rebuilds the overlay only when one of them changed.
struct OverlayState
{
    double focusLowHz = 100.0;
    double focusHighHz = 13000.0;
    bool delta = false;
    bool bypass = false;
    double bypassFade = 0.0;
    double deltaFade = 0.0;
    // The peak reduction in dB, in steps of 0.1.
    double peakDb = 0.0;
    // The selected band plus 1 (1..5) and its current values.
    std::int32_t bandNumber = 4;
    double freqHz = 1000.0;
    double gainDb = 0.0;
    double q = 1.0;
    std::string typeName = "BELL";
    // The focus handle whose glow is shown: 0 low, 1 high, -1 none.
    std::int32_t glowIndex = -1;
    float glowHover = 0.0f;
    float glowPress = 0.0f;
};

// The band readout line in its three parts, so that the line the overlay draws
// and the type word the view hit-tests are the same text:
// prefix "BAND n · ", head prefix + type, tail " · frequency · gain · Q".
struct BandReadout
{
    std::string prefix;
    std::string type;
    std::string tail;

    std::string head() const { return prefix + type; }
    // The whole line, cut at 95 bytes (never inside a character).
    std::string line() const;
};

// "BELL", "LOW SHELF" or "HIGH SHELF" for types 0, 1, 2 (anything else a bell).
std::string bandTypeName(int type);

// A band's frequency: "1.00 KHZ" from 1000 Hz up, else "999 HZ". The one
// formatter of the readout line, its hit test and the drag label.
std::string bandFrequencyText(double hz);

BandReadout bandReadout(int bandNumber, const std::string& typeName, double freqHz, double gainDb, double q);

// The label beside a dragged band handle: "frequency · +1.5 DB".
std::string bandDragLabel(double freqHz, double gainDb);

// A focus limit's value: "1.0 KHZ" from 1000 Hz up, else "999 HZ".
std::string focusValueText(double hz);

// The peak readout: "-4.7" for a peak above 0 when not bypassed, else "0.0".
std::string peakValueText(double peakDb, bool bypass);

// Appends the overlay's items to a list the caller has emptied, setting the
// list's group as it goes: the captions and the band readout at the top, the
// front edge, frequency ticks and focus limits at the bottom, the reduction
// readout and the DELTA or BYPASS badge. Canvas coordinates; pure.
void buildScreenOverlay(DrawList& list, const OverlayState& state);

// The same picture in place of the list's items: the overlay's items are
// written over the ones the list holds (keeping their storage) and the rest
// dropped, so that the view's rebuilds allocate nothing once warm.
void rebuildScreenOverlay(DrawList& list, const OverlayState& state);

} // namespace darv::ui
