#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace darv::ui
{

// What the strip shows; pushed by the editor.
struct StripState
{
    std::string folder = "FACTORY";
    std::string name = "PRESET";
    bool browserOpen = false;
    bool canUndo = false;
    bool canRedo = false;
    bool slotBActive = false;
};

// Stand-in for the preset and history strip across the top of the canvas: it
// holds the state the editor pushes and reports nothing yet. Message thread.
class StripPanel : public juce::Component
{
  public:
    enum Hit : int
    {
        undo = 0,
        redo = 1,
        previousPreset = 2,
        nextPreset = 3,
        presetField = 4,
        slotA = 5,
        slotB = 6,
        copyToOther = 7,
        menu = 8
    };

    StripPanel()
    {
        setTitle("Preset and history strip");
        setBounds(0, 0, 1000, 40);
        setOpaque(false);
    }

    void setState(const juce::String& folder, const juce::String& name, bool canUndo, bool canRedo,
                  bool slotBActive, bool browserOpen)
    {
        state.folder = (folder.isEmpty() ? juce::String("FACTORY") : folder).toStdString();
        state.name = (name.isEmpty() ? juce::String("INIT") : name).toStdString();
        state.canUndo = canUndo;
        state.canRedo = canRedo;
        state.slotBActive = slotBActive;
        state.browserOpen = browserOpen;
    }

    bool tick() { return false; }

    std::function<void(Hit)> onHit;
    StripState state;
};

} // namespace darv::ui
