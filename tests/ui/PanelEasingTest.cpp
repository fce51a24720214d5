// How the strip's and the rail's lights fade in as the user sees them, tick by
// tick of the editor's 60 Hz timer: a hover light covers 0.22 of the way left
// on each tick and a press 0.35, both land exactly on their targets once less
// than 0.004 is left, and then the panel stops repainting.

#include "processor/DarvProcessor.h"
#include "ui/DrawColours.h"
#include "ui/PanelHarness.h"
#include "ui/RailPanel.h"
#include "ui/StripPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace kesta::test;

// The level after each repainting tick until the panel rests (at most 100).
struct Fade
{
    std::vector<float> hover, press;
};

// Levels a fade of this fraction shows: eased while 0.004 or more is left,
// then on the target.
std::vector<float> expectedFade(float fraction)
{
    std::vector<float> levels;
    float level = 0.0f;
    while (1.0f - level >= 0.004f)
    {
        level += (1.0f - level) * fraction;
        levels.push_back(level);
    }
    levels.push_back(1.0f);
    return levels;
}

Fade fadeOf(const std::function<bool()>& tick, const std::function<darv::ui::HoverPress()>& levels)
{
    Fade fade;
    for (int i = 0; i < 100 && tick(); ++i)
    {
        fade.hover.push_back(levels().hover);
        fade.press.push_back(levels().press);
    }
    return fade;
}

// The first n levels, and the last one repeated to the same length as the
// other fade (a press eases hover and press at once; the quicker one waits).
std::vector<float> padded(std::vector<float> v, size_t n)
{
    while (v.size() < n)
        v.push_back(v.back());
    return v;
}

TEST(PanelEasing, HoverAndPressFadeByTheirFractionsAndLand)
{
    const auto hover = expectedFade(0.22f);
    const auto press = expectedFade(0.35f);
    ASSERT_GT(hover.size(), press.size()); // a press lands first

    darv::DarvProcessor processor;
    darv::ui::RailPanel rail(processor);
    darv::ui::StripPanel strip;
    strip.setState("F", "N", true, true, false, false);
    const auto railAt = [](float x, float y) { return juce::Point<float>(x - 724.0f, y - 48.0f); };

    struct Case
    {
        const char* label;
        std::function<void()> act;
        std::function<bool()> tick;
        std::function<darv::ui::HoverPress()> levels;
        bool pressed;
    };
    const Case cases[] = {
        {"strip hover",
         [&] {
             strip.mouseMove(mouseEvent(strip, {900, 20}));
         },
         [&] { return strip.tick(); }, [&] { return strip.getState().levels[19]; }, false},
        {"strip press",
         [&] {
             strip.mouseDown(mouseEvent(strip, {200, 20}, buttonDown()));
         },
         [&] { return strip.tick(); }, [&] { return strip.getState().levels[12]; }, true},
        {"rail hover", [&] { rail.mouseMove(mouseEvent(rail, railAt(915, 520))); }, [&] { return rail.tick(); },
         [&]
         {
             const auto s = rail.getDisplay().slots[11];
             return darv::ui::HoverPress{s.hover, s.press};
         },
         false},
        {"rail press", [&] { rail.mouseDown(mouseEvent(rail, railAt(800, 240), buttonDown())); },
         [&] { return rail.tick(); },
         [&]
         {
             const auto s = rail.getDisplay().slots[1];
             return darv::ui::HoverPress{s.hover, s.press};
         },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        fadeOf(c.tick, c.levels); // at rest first
        c.act();
        const auto fade = fadeOf(c.tick, c.levels);
        EXPECT_EQ(fade.hover, hover);
        EXPECT_EQ(fade.press, c.pressed ? padded(press, hover.size()) : std::vector<float>(hover.size(), 0.0f));
        EXPECT_FALSE(c.tick()) << "at rest it repaints no more";
    }
    rail.mouseUp(mouseEvent(rail, railAt(800, 240)));
}

// The snap rule at its limit: 0.004 or more left is eased, less lands.
TEST(PanelEasing, LevelsLandOnceLessThanTheSnapLimitIsLeft)
{
    struct Case
    {
        float from, to, fraction, expected;
        bool moved;
    } cases[] = {
        {0.0f, 0.004f, 0.5f, 0.002f, true},
        {0.0f, 0.00399f, 0.5f, 0.00399f, true},
        {0.004f, 0.0f, 0.5f, 0.002f, true},
        {0.00399f, 0.0f, 0.5f, 0.0f, true},
        {0.7f, 0.7f, 0.22f, 0.7f, false},
        {0.0f, 1.0f, darv::ui::hoverEase, 0.22f, true},
        {1.0f, 0.0f, darv::ui::pressEase, 0.65f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        float level = c.from;
        EXPECT_EQ(darv::ui::easeToward(level, c.to, c.fraction), c.moved);
        EXPECT_FLOAT_EQ(level, c.expected);
    }
}
} // namespace
