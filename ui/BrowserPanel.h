#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace darv
{
class DarvProcessor;
}

namespace darv::ui
{

// Stand-in for the preset browser overlay: covers the canvas, hidden at first.
// Message thread.
class BrowserPanel : public juce::Component
{
  public:
    explicit BrowserPanel(DarvProcessor& p) : processor(p)
    {
        setTitle("Preset browser");
        setBounds(0, 0, 1000, 560);
        setOpaque(false);
        setWantsKeyboardFocus(true);
        setVisible(false);
    }

    void syncToCurrentPreset() { grabKeyboardFocus(); }
    void openForSaving() { syncToCurrentPreset(); }

    std::function<void()> onClose;
    std::function<void()> onPresetChanged;
    DarvProcessor& processor;
};

} // namespace darv::ui
