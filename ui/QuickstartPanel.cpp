/*
 * Draws the welcome card and calls onDone when the user dismisses it. buildQuickstart makes the
 * picture from two button indexes; the mouse handlers change those indexes and repaint, and paint
 * builds a fresh list from them. buttonAt repeats the button rectangles that buildQuickstart
 * draws, so the two must be moved together.
 */
#include "ui/QuickstartPanel.h"

#include "ui/DrawListRendering.h"
#include "ui/Palette.h"
#include "ui/WidgetRecipes.h"

namespace darv::ui
{

void buildQuickstart(DrawList& list, int hoverButton, int pressedButton)
{
    list.setGroup("quickstart");
    list.addBox("perde", 0.0f, 0.0f, 1000.0f, 560.0f, palette::black, noColour, 1.0f, 0.55f);
    // Centred on the 1000 x 560 canvas: (1000 - 520) / 2 = 240 and (560 - 240) / 2 = 160.
    auto& card = list.addBox("kart", 240.0f, 160.0f, 520.0f, 240.0f, palette::card, palette::rule, 1.0f, 1.0f);
    card.shadow = true;
    card.shadowDx = 0.0f;
    card.shadowDy = 8.0f;
    card.shadowRadius = 16.0f;
    card.shadowAlpha = 0.55f;
    list.addText("baslik etiket", 260.0f, 178.0f, "// QUICKSTART", 9.0f, palette::amber, 18.0f, 'L', 1.0f);
    list.addText("baslik", 260.0f, 202.0f, "WELCOME TO KESTA", 16.67f, palette::light, 8.0f, 'L', 1.0f);
    static const char* const body[] = {
        "The front ridge is your sound now; the past recedes behind it.",
        "Each saffron needle is a resonance KESTA is cutting, in dB.",
        "Set DEPTH, shape SENSITIVITY, press DELTA to hear what goes.",
    };
    for (int i = 0; i < 3; ++i)
        list.addText(indexedName("govde", i + 1), 260.0f, 236.0f + 18.0f * static_cast<float>(i), body[i], 11.0f,
                     palette::secondary, 2.0f, 'L', 1.0f);

    // The buttons do not animate: a held button is lit pressed, never hovered.
    auto levels = [&](int b)
    {
        HoverPress l;
        l.press = pressedButton == b ? 1.0f : 0.0f;
        l.hover = pressedButton != b && hoverButton == b ? 1.0f : 0.0f;
        return l;
    };
    buildActionButton(list, "SKIP", 540.0f, 356.0f, 96.0f, 28.0f, "SKIP", palette::secondary, levels(0), false, false,
                      10.0f);
    buildActionButton(list, "START", 644.0f, 356.0f, 96.0f, 28.0f, "START", palette::light, levels(1), true, false,
                      10.0f);
}

QuickstartPanel::QuickstartPanel()
{
    setTitle("Quickstart");
    setWantsKeyboardFocus(true);
    setBounds(0, 0, 1000, 560);
    setVisible(false);
}

QuickstartPanel::~QuickstartPanel() = default;

int QuickstartPanel::buttonAt(juce::Point<float> p)
{
    // Right and bottom edges are outside, and so is the 8-unit gap between the buttons: x = 640
    // gives -1.
    if (p.y < 356.0f || p.y >= 384.0f)
        return -1;
    if (p.x >= 540.0f && p.x < 636.0f)
        return 0;
    if (p.x >= 644.0f && p.x < 740.0f)
        return 1;
    return -1;
}

void QuickstartPanel::mouseMove(const juce::MouseEvent& e)
{
    const int b = buttonAt(e.position);
    // Repainting only when the button changes spares a redraw on every movement.
    if (b != hoverButton)
    {
        hoverButton = b;
        repaint();
    }
    setMouseCursor(b >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void QuickstartPanel::mouseExit(const juce::MouseEvent&)
{
    hoverButton = -1;
    repaint();
}

void QuickstartPanel::mouseDown(const juce::MouseEvent& e)
{
    const int b = buttonAt(e.position);
    if (b >= 0)
    {
        pressedButton = b;
        repaint();
    }
}

void QuickstartPanel::mouseUp(const juce::MouseEvent& e)
{
    // The index is copied and cleared before onDone, so the callback finds no button held, even if
    // it hides the panel. Pressing SKIP and releasing over START compares 1 with 0 and calls
    // nothing.
    const int b = pressedButton;
    pressedButton = -1;
    repaint();
    if (b >= 0 && buttonAt(e.position) == b && onDone)
        onDone();
}

bool QuickstartPanel::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // The keys act at once and ignore any held button; without onDone they are still swallowed.
    if ((code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey) && onDone)
        onDone();
    return true;
}

void QuickstartPanel::paint(juce::Graphics& g)
{
    DrawList list;
    buildQuickstart(list, hoverButton, pressedButton);
    renderDrawList(g, list);
}

} // namespace darv::ui
