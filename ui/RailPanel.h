#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace darv
{
class DarvProcessor;
}

namespace darv::ui
{

// Stand-in for the control rail at the right of the canvas. Message thread.
class RailPanel : public juce::Component
{
  public:
    explicit RailPanel(DarvProcessor& p) : processor(p)
    {
        setTitle("Controls");
        setBounds(724, 48, 264, 500);
        setOpaque(false);
    }

    bool tick() { return false; }

    DarvProcessor& processor;
};

} // namespace darv::ui
