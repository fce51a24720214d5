#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace darv::ui
{

// Stand-in for the first-run card overlay: covers the canvas, hidden at first,
// and consumes every key while it has the focus. Message thread.
class QuickstartPanel : public juce::Component
{
  public:
    QuickstartPanel()
    {
        setTitle("Quickstart");
        setWantsKeyboardFocus(true);
        setBounds(0, 0, 1000, 560);
        setVisible(false);
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        if (key.getKeyCode() == juce::KeyPress::returnKey || key.getKeyCode() == juce::KeyPress::escapeKey)
            if (onDone)
                onDone();
        return true;
    }

    std::function<void()> onDone;
};

} // namespace darv::ui
