#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pemdak::ui
{

// The text box the look and feel gives every slider that shows its value: a
// label that fades in while the pointer is anywhere over its slider (knob,
// track or the label itself) and fades out after it leaves, staying shown
// through a drag that wanders off. Owned by its slider; message thread only.
// It has no paint of its own: the look and feel's drawLabel reads getHover().
class PemdakValueChip : public juce::Label, private juce::Timer
{
  public:
    PemdakValueChip();
    ~PemdakValueChip() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void parentHierarchyChanged() override;

    // One step of the fade (60 Hz while it moves); public so that tests can
    // step it without waiting on the timer.
    void timerCallback() override;

    // Visibility from 0 (drawn as nothing at or below 0.01) to 1.
    float getHover() const noexcept { return hover; }
    float getHoverTarget() const noexcept { return hoverTarget; }
    bool isFadeRunning() const { return isTimerRunning(); }
    juce::Component* getWatchedComponent() const noexcept { return watched.getComponent(); }

  private:
    void setTarget(float target);

    // The parent whose mouse events (its nested children's included) the chip
    // follows. Held safely: a parent may be deleted before the chip leaves it.
    juce::Component::SafePointer<juce::Component> watched;
    float hover = 0.0f;
    float hoverTarget = 0.0f;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PemdakValueChip)
};

} // namespace pemdak::ui
