#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace darv::ui
{

// Colours of drawing code are 0xRRGGBB in the low 24 bits; alpha travels
// apart. This value in a fill or stroke means "none".
inline constexpr std::uint32_t noColour = 0xFFFFFFFFu;

// Hover and press levels, 0 to 1, that a panel eases per clickable item.
struct HoverPress
{
    float hover = 0.0f;
    float press = 0.0f;
};

// A panel's animation: on every tick a level moves this fraction of its
// remaining distance toward its target.
inline constexpr float hoverEase = 0.22f;
inline constexpr float pressEase = 0.35f;

// One step of a level toward its target; returns whether the level changed in
// a way that needs a repaint. A level within 0.004 of its target lands on it,
// and that counts as a change when it was not there yet, so that no faded
// hover is left behind as a residue.
bool easeToward(float& level, float target, float fraction);

// Each channel (b - a) x t + a, t clamped to 0..1 (NaN counts as 0), rounded
// to nearest with ties to even.
std::uint32_t mixRgb(std::uint32_t a, std::uint32_t b, double t);

// Each channel x 0.87.
std::uint32_t darkenRgb(std::uint32_t c);

// Lit towards hoverColour by the larger level, then sunk towards pressColour
// by the press level.
std::uint32_t mixRgbHoverPress(std::uint32_t base, std::uint32_t hoverColour, std::uint32_t pressColour,
                               HoverPress levels);

// The resting colour a, lit toward b by hover and sunk below a by press.
std::uint32_t mixHP(std::uint32_t a, std::uint32_t b, HoverPress levels);

// The larger of the hover and press levels.
float maxLevel(HoverPress levels);

// One step of at most n per channel along the straight line to `to`; the
// channel farthest away moves by n, the others in proportion.
std::uint32_t stepRgbToward(std::uint32_t from, std::uint32_t to, int n);

// A JUCE colour of rgb with alpha clamped to 0..1 (NaN counts as 0).
juce::Colour colourFromRgb(std::uint32_t rgb, float alpha);

} // namespace darv::ui
