#include "ui/look/PemdakValueChip.h"

#include <cmath>

namespace pemdak::ui
{

PemdakValueChip::PemdakValueChip() : juce::Label({}, {}) {}

PemdakValueChip::~PemdakValueChip()
{
    if (auto* parent = watched.getComponent())
        parent->removeMouseListener(this);
    stopTimer();
}

void PemdakValueChip::setTarget(float target)
{
    hoverTarget = target;
    if (hover != hoverTarget && !isTimerRunning())
        startTimerHz(60);
}

void PemdakValueChip::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    setTarget(1.0f);
}

void PemdakValueChip::mouseExit(const juce::MouseEvent& e)
{
    hovered = false;
    // A drag that leaves the slider keeps the value in view until release.
    if (e.mods.isAnyMouseButtonDown())
        return;
    setTarget(0.0f);
}

void PemdakValueChip::mouseDown(const juce::MouseEvent&)
{
    setTarget(1.0f);
}

void PemdakValueChip::mouseDrag(const juce::MouseEvent&)
{
    setTarget(1.0f);
}

void PemdakValueChip::mouseUp(const juce::MouseEvent& e)
{
    setTarget(hovered ? 1.0f : 0.0f);
    // Events of the slider arrive here too (as its listener); only a click on
    // the chip itself may open its editor.
    if (e.eventComponent == this)
        juce::Label::mouseUp(e);
}

void PemdakValueChip::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        juce::Label::mouseDoubleClick(e);
}

void PemdakValueChip::parentHierarchyChanged()
{
    juce::Label::parentHierarchyChanged();
    juce::Component* parent = getParentComponent();
    if (parent == nullptr || parent == watched.getComponent())
        return;
    if (auto* old = watched.getComponent())
        old->removeMouseListener(this);
    parent->addMouseListener(this, true);
    watched = parent;
}

void PemdakValueChip::timerCallback()
{
    hover += (hoverTarget - hover) * 0.35f;
    if (std::abs(hoverTarget - hover) < 0.01f)
    {
        hover = hoverTarget;
        stopTimer();
    }
    repaint();
}

} // namespace pemdak::ui
