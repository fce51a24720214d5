#pragma once

#include "ui/DrawList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace darv::ui
{

// Animation levels of a segmented selector: hover and press belong to the
// cell `segment` (-1 for none).
struct RailSlot
{
    float hover = 0.0f;
    float press = 0.0f;
    int32_t segment = -1;
};

// The recipes of the editor's small widgets. Each appends the items of one
// widget to a draw list and keeps nothing: the panel that owns the widget
// holds its value, state and levels and passes them in from its paint. Pure
// functions, message thread or any thread.

// A toggle plate with a lamp and a caption. state "on" or "disabled"; any
// other text draws the off state. accent picks the amber plate for "on".
void buildToggle(DrawList& list, const std::string& name, float x, float y, float w, float h, const std::string& text,
                 const std::string& state, bool accent, HoverPress levels);

// A heading with two leading slashes. With align 'L' the slashes are an item
// of their own in the dim text colour; otherwise one item "// text".
void buildSectionLabel(DrawList& list, std::string_view name, float x, float y, std::string_view text, uint32_t rgb,
                       float size, char align);

// A raised button with a centred caption of the given size.
void buildActionButton(DrawList& list, const std::string& name, float x, float y, float w, float h,
                       const std::string& text, uint32_t textRgb, HoverPress levels, bool accent, bool disabled,
                       float size);

// A row of equal cells, one per option; `selected` is the chosen index.
void buildSegmented(DrawList& list, const std::string& name, float x, float y, float w,
                    const std::vector<std::string>& options, int selected, float h, bool enabled, const RailSlot& slot);

// A horizontal fader: track, fill up to the value, optional ticks, halos and a
// cap. cy is the track's centre line, value the normalised position (not
// clamped). ticks 0 draws none; fewer than two ticks cannot be spaced and
// draw none as well. capHeight 0 picks 22 (big) or 14.
void buildFader(DrawList& list, const std::string& name, float x, float cy, float w, double value, bool big,
                bool enabled, int ticks, float capHeight, HoverPress levels);

} // namespace darv::ui
