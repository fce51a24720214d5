#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace darv
{
class DarvProcessor;
}

namespace darv::ui
{

// Stand-in for the settings card overlay: covers the canvas, hidden at first.
// Message thread.
class GearPanel : public juce::Component
{
  public:
    explicit GearPanel(DarvProcessor& p) : processor(p)
    {
        setTitle("Settings");
        setWantsKeyboardFocus(true);
        setBounds(0, 0, 1000, 560);
        setVisible(false);
    }

    void open(int percent)
    {
        scalePercent = percent;
        rebuildRows();
        setVisible(true);
        toFront(true);
        grabKeyboardFocus();
    }

    void rebuildRows() {}

    std::function<void(int percent)> onScale;
    std::function<void()> onSaveAs;
    std::function<void()> onDelete;
    std::function<void()> onQuickstart;
    std::function<void()> onClose;
    DarvProcessor& processor;
    int scalePercent = 100;
};

} // namespace darv::ui
