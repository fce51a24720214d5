/*
 * Does packed 0xRRGGBB arithmetic for drawing code, plus the easing step behind hover and press
 * effects. Colours are split into channels, computed in double, then rounded and clamped on the
 * way back, so that one channel cannot spill into the next. mixRgb is the base of the hover, press
 * and stepping helpers, and colourFromRgb hands a result to JUCE. No state is kept between calls.
 */
#include "ui/DrawColours.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace darv::ui
{
namespace
{

int channel(std::uint32_t c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFFu);
}

std::uint32_t roundedChannel(double v, int shift)
{
    // nearbyint under the default rounding mode: nearest, ties to even.
    const double r = std::clamp(std::nearbyint(v), 0.0, 255.0);
    return static_cast<std::uint32_t>(r) << shift;
}

} // namespace

bool easeToward(float& level, float target, float fraction)
{
    const float distance = target - level;
    // Moving by a fraction of the distance would close in without arriving, so the last stretch is
    // a jump. With fraction 0.22, a level at 0 heading for 1 goes to 0.22, then to 0.3916.
    if (std::abs(distance) < 0.004f)
    {
        const bool changed = level != target;
        level = target;
        return changed;
    }
    level += distance * fraction;
    return true;
}

std::uint32_t mixRgb(std::uint32_t a, std::uint32_t b, double t)
{
    if (!(t > 0.0))
        t = 0.0;
    else if (t > 1.0)
        t = 1.0;
    std::uint32_t result = 0;
    for (int shift : {16, 8, 0})
    {
        const double ca = channel(a, shift);
        const double cb = channel(b, shift);
        result |= roundedChannel((cb - ca) * t + ca, shift);
    }
    return result;
}

std::uint32_t darkenRgb(std::uint32_t c)
{
    std::uint32_t result = 0;
    for (int shift : {16, 8, 0})
        result |= roundedChannel(channel(c, shift) * 0.87, shift);
    return result;
}

std::uint32_t mixRgbHoverPress(std::uint32_t base, std::uint32_t hoverColour, std::uint32_t pressColour,
                               HoverPress levels)
{
    // Press counts as hover here, so an item pressed without hover is lit first and then sunk.
    std::uint32_t m = mixRgb(base, hoverColour, std::max(levels.hover, levels.press));
    if (levels.press > 0.0f)
        m = mixRgb(m, pressColour, levels.press);
    return m;
}

std::uint32_t mixHP(std::uint32_t a, std::uint32_t b, HoverPress levels)
{
    return mixRgbHoverPress(a, b, darkenRgb(a), levels);
}

float maxLevel(HoverPress levels)
{
    return std::max(levels.hover, levels.press);
}

std::uint32_t stepRgbToward(std::uint32_t from, std::uint32_t to, int n)
{
    int d = 0;
    for (int shift : {16, 8, 0})
        d = std::max(d, std::abs(channel(from, shift) - channel(to, shift)));
    // Equal colours would divide by zero; with 1 they mix back to themselves. From 0x000000 to
    // 0x643200 with n = 10, d is 100 and t is 0.1, which gives 0x0A0500.
    if (d == 0)
        d = 1;
    // In floating point: an integer n / d would make every step shorter than
    // the largest difference a step of nothing.
    return mixRgb(from, to, std::min(static_cast<double>(n) / d, 1.0));
}

juce::Colour colourFromRgb(std::uint32_t rgb, float alpha)
{
    if (!(alpha > 0.0f))
        alpha = 0.0f;
    else if (alpha > 1.0f)
        alpha = 1.0f;
    return juce::Colour(static_cast<juce::uint8>(channel(rgb, 16)), static_cast<juce::uint8>(channel(rgb, 8)),
                        static_cast<juce::uint8>(channel(rgb, 0)), alpha);
}

} // namespace darv::ui
