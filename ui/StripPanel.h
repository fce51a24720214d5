#pragma once

#include "ui/DrawList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace darv::ui
{

// What the strip's recipe draws: the current preset's folder and name, the
// history and compare state pushed by the editor, and the animation levels
// per strip item number (only items 12 to 20, the click targets, move).
struct StripState
{
    std::string folder = "FACTORY";
    std::string name = "PRESET";
    bool browserOpen = false;
    bool canUndo = false;
    bool canRedo = false;
    bool slotBActive = false;
    std::array<HoverPress, 23> levels{};
};

// The preset and history strip across the top of the canvas: emblem,
// wordmark, UNDO and REDO, the preset field with its arrows, the menu button
// and the A/B compare controls. It keeps no application state: the editor
// pushes what it shows through setState, drives its animation through tick
// and receives every click, on the press, through onHit. Message thread only.
class StripPanel : public juce::Component
{
  public:
    // The click targets; the strip item number of each is its value + 12.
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

    struct ItemAnim
    {
        float hover = 0.0f;
        float hoverTarget = 0.0f;
        float press = 0.0f;
        float pressTarget = 0.0f;
    };

    StripPanel();

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    // An empty folder shows as "FACTORY", an empty name as "INIT". Marks the
    // strip for a repaint at the next tick when anything differs.
    void setState(const juce::String& folder, const juce::String& name, bool canUndo, bool canRedo, bool slotBActive,
                  bool browserOpen);

    // Eases the hover and press levels; repaints when a level moved or the
    // state changed, and returns whether it did.
    bool tick();

    // The enabled target under a canvas point, or -1.
    int itemAt(juce::Point<float> canvasPoint) const;

    const StripState& getState() const noexcept { return state; }
    const ItemAnim& getAnim(int hit) const { return anim[static_cast<size_t>(hit)]; }
    int getHovered() const noexcept { return hovered; }
    int getPressed() const noexcept { return pressed; }

    std::function<void(Hit)> onHit;

  private:
    void setHovered(int target);

    StripState state;
    std::array<ItemAnim, 9> anim{};
    int32_t hovered = -1;
    int32_t pressed = -1;
    bool dirty = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StripPanel)
};

// The click rectangle of a strip item number (12 to 20) in canvas units;
// (0, 0, 0, 0) for any other number.
juce::Rectangle<float> stripItemBounds(int item);

// The strip's picture, in canvas units, group "ust_serit".
void buildTopStrip(DrawList& list, const StripState& state);

// A strip button: box base + " dugme" and caption base + " yazi".
void buildButton(DrawList& list, const std::string& base, float x, float y, float w, float h, const std::string& text,
                 uint32_t textRgb, float size, float tracking, HoverPress levels, bool disabled);

// A compare slot: box letter + " yuvasi" and its letter letter + " harf".
void buildSlotLetters(DrawList& list, const char* letter, float x, bool active, HoverPress levels);

} // namespace darv::ui
