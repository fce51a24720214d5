#pragma once

#include "ui/DrawList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace darv::ui
{

// The first-run card's picture: a dimmed backdrop, the card with its welcome
// text and the SKIP (0) and START (1) buttons. Pure.
void buildQuickstart(DrawList& list, int hoverButton, int pressedButton);

// The first-run card: a dimmed backdrop over the whole canvas with the card on
// it. SKIP, START, Return and Escape all call onDone; a button counts only
// when released over the button it was pressed on. Every key is consumed while
// the card has the focus. Coordinates are canvas units. Message thread only.
class QuickstartPanel : public juce::Component
{
  public:
    QuickstartPanel();
    ~QuickstartPanel() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // 0 SKIP, 1 START, -1 neither.
    static int buttonAt(juce::Point<float> p);

    std::function<void()> onDone;
    std::int32_t hoverButton = -1;
    std::int32_t pressedButton = -1;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuickstartPanel)
};

} // namespace darv::ui
