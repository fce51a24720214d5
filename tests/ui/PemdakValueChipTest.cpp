// The value chip's fade: where it heads on each mouse event of its slider, how
// it eases, and that it follows (and safely forgets) its parent.

#include "ui/look/PemdakValueChip.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace pemdak::ui
{
namespace
{

juce::MouseEvent eventFor(juce::Component& component, bool buttonHeld)
{
    const juce::ModifierKeys mods =
        buttonHeld ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f}, mods, 0.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), {5.0f, 5.0f},
                            juce::Time::getCurrentTime(), 1, false);
}

// Ticks until the fade stops (at most a hundred), counting them.
int settle(PemdakValueChip& chip)
{
    int ticks = 0;
    while (chip.isFadeRunning() && ticks < 100)
    {
        chip.timerCallback();
        ++ticks;
    }
    return ticks;
}

struct ValueChipTest : testing::Test
{
    juce::Component slider;
    PemdakValueChip chip;

    void SetUp() override { slider.addAndMakeVisible(chip); }
    void TearDown() override { slider.removeChildComponent(&chip); }
};

TEST_F(ValueChipTest, StartsHiddenAndFadesInOverAboutTenTicks)
{
    EXPECT_EQ(chip.getHover(), 0.0f);
    EXPECT_FALSE(chip.isFadeRunning());

    chip.mouseEnter(eventFor(slider, false));
    EXPECT_EQ(chip.getHoverTarget(), 1.0f);
    EXPECT_TRUE(chip.isFadeRunning());
    chip.timerCallback();
    EXPECT_FLOAT_EQ(chip.getHover(), 0.35f);

    const int ticks = 1 + settle(chip);
    EXPECT_GE(ticks, 10);
    EXPECT_LE(ticks, 12);
    EXPECT_EQ(chip.getHover(), 1.0f);
    EXPECT_FALSE(chip.isFadeRunning());

    chip.mouseExit(eventFor(slider, false));
    EXPECT_EQ(chip.getHoverTarget(), 0.0f);
    settle(chip);
    EXPECT_EQ(chip.getHover(), 0.0f);
}

TEST_F(ValueChipTest, LeavingMidFadeReversesFromWhereItStands)
{
    chip.mouseEnter(eventFor(slider, false));
    chip.timerCallback();
    chip.timerCallback();
    const float reached = chip.getHover();
    EXPECT_NEAR(reached, 1.0f - 0.65f * 0.65f, 1.0e-5f);

    chip.mouseExit(eventFor(slider, false));
    chip.timerCallback();
    EXPECT_NEAR(chip.getHover(), reached * 0.65f, 1.0e-5f);
    settle(chip);
    EXPECT_EQ(chip.getHover(), 0.0f);
}

TEST_F(ValueChipTest, ADragThatLeavesTheSliderKeepsTheChipUntilRelease)
{
    chip.mouseEnter(eventFor(slider, false));
    chip.mouseDown(eventFor(slider, true));
    chip.mouseExit(eventFor(slider, true));
    EXPECT_EQ(chip.getHoverTarget(), 1.0f);
    chip.mouseDrag(eventFor(slider, true));
    settle(chip);
    EXPECT_EQ(chip.getHover(), 1.0f);

    chip.mouseUp(eventFor(slider, false));
    EXPECT_EQ(chip.getHoverTarget(), 0.0f);
    settle(chip);
    EXPECT_EQ(chip.getHover(), 0.0f);

    // Released back over the slider, it stays.
    chip.mouseEnter(eventFor(slider, false));
    chip.mouseDown(eventFor(slider, true));
    chip.mouseUp(eventFor(slider, false));
    EXPECT_EQ(chip.getHoverTarget(), 1.0f);
}

TEST_F(ValueChipTest, RepeatedEventsChangeNothing)
{
    // Over the chip itself each event arrives twice: its own and its parent's.
    chip.mouseEnter(eventFor(chip, false));
    chip.mouseEnter(eventFor(chip, false));
    chip.timerCallback();
    EXPECT_FLOAT_EQ(chip.getHover(), 0.35f);
    chip.mouseExit(eventFor(chip, false));
    chip.mouseExit(eventFor(chip, false));
    EXPECT_EQ(chip.getHoverTarget(), 0.0f);
}

TEST(PemdakValueChip, ReparentingMovesTheListeningAndADeletedParentIsForgotten)
{
    auto first = std::make_unique<juce::Component>();
    juce::Component second;
    auto chip = std::make_unique<PemdakValueChip>();
    EXPECT_EQ(chip->getWatchedComponent(), nullptr);

    first->addAndMakeVisible(*chip);
    EXPECT_EQ(chip->getWatchedComponent(), first.get());
    second.addAndMakeVisible(*chip);
    EXPECT_EQ(chip->getWatchedComponent(), &second);

    // Back to the first parent, which then goes before the chip does: the
    // chip must not reach into it when it is destroyed.
    first->addAndMakeVisible(*chip);
    EXPECT_EQ(chip->getWatchedComponent(), first.get());
    first.reset();
    EXPECT_EQ(chip->getParentComponent(), nullptr);
    EXPECT_EQ(chip->getWatchedComponent(), nullptr);
    chip.reset();
}

// Real mouse events through a window, as the slider's listener receives them.
TEST(PemdakValueChip, FollowsThePointerOverItsParentAndItsOtherChildren)
{
    kesta::x::installHostErrorHandler();
    juce::Component slider;
    juce::Component knob;
    PemdakValueChip chip;
    slider.setBounds(0, 0, 120, 40);
    knob.setBounds(0, 0, 40, 40);
    chip.setBounds(80, 10, 40, 20);
    slider.addAndMakeVisible(knob);
    slider.addAndMakeVisible(chip);
    slider.addToDesktop(0);
    slider.setVisible(true);
    auto* peer = slider.getPeer();
    ASSERT_NE(peer, nullptr);

    juce::int64 time = juce::Time::currentTimeMillis();
    auto move = [&](float x, float y)
    {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {x, y}, juce::ModifierKeys(), 0.0f, 0.0f,
                               ++time);
    };
    move(20, 20); // over the knob, a child of the slider
    EXPECT_EQ(chip.getHoverTarget(), 1.0f);
    move(60, 20); // over the slider itself
    EXPECT_EQ(chip.getHoverTarget(), 1.0f);
    move(100, 20); // over the chip
    EXPECT_EQ(chip.getHoverTarget(), 1.0f);
    move(-50, 200); // away
    EXPECT_EQ(chip.getHoverTarget(), 0.0f);

    slider.removeFromDesktop();
}

} // namespace
} // namespace pemdak::ui
