#pragma once

#include "ui/DrawList.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace darv::ui
{

// The one renderer of draw lists, and the text and shadow drawing the rest of
// the editor shares. Message thread only, inside a component's paint (or onto
// an image in tests and benchmarks).

// Paints items [from, min(to, size)) in order.
void renderDrawList(juce::Graphics& g, const DrawList& list, std::size_t from = 0,
                    std::size_t to = std::numeric_limits<std::size_t>::max());

// One line of text whose line box has its top at y. A nominal size s gives a
// font height of s x 1.32, and tracking t adds s x t / 100 after every glyph;
// 'C' and 'R' anchor on the width without the trailing spacing. Runs colour
// glyphs by index (blanks included); later runs win.
void drawStyledText(juce::Graphics& g, float x, float y, const juce::String& text, float size, float tracking,
                    char align, std::uint32_t rgb, float alpha, const std::vector<ColourRun>* runs, std::uint8_t style);

// Width of such a line in the Regular style, trailing spacing included.
float measureStyledText(const juce::String& text, float size, float tracking);

// A font on the embedded typeface of this style (only 3 and 4 differ from
// Regular) with the given height; never restyle it, since JUCE's restyling
// drops the embedded typeface.
juce::Font fontFor(int style, float height, float extraKerning);

// The part of the shape its copy shifted by the offset does not cover.
void drawPathShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour, float offsetX, float offsetY);

// A blurred shadow painted only outside the path.
void drawPathSoftShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour, float blur, float offsetX,
                        float offsetY);

// The product emblem, fitted and centred into the area.
void drawMarkIcon(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

// The emblem in its 100 x 100 design square (built once, kept).
juce::Path buildMarkPath();

// The gear outline in a 16 x 16 box, with its hub as an even-odd hole.
juce::Path buildGearPath();

} // namespace darv::ui
