#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pemdak::ui
{

// The colours the look and feel draws with, by role (ARGB).
struct Palette
{
    juce::Colour background{0xFF17181B};
    juce::Colour panel{0xFF1E2024};
    juce::Colour well{0xFF131417};
    juce::Colour surface{0xFF26282E};
    juce::Colour border{0xFF2E3138};
    juce::Colour shadow{0xFF0D0E10};
    juce::Colour textSecondary{0xFF9DA1A9};
    juce::Colour textMuted{0xFF6E737C};
    juce::Colour text{0xFFE8E9EC};
};

// sRGB relative luminance of a colour's R, G and B (alpha ignored).
double relativeLuminance(juce::Colour c);
// Whether the palette's text colour reads at least as well on bg as its
// inverse does.
bool paletteTextReadableOn(const Palette& palette, juce::Colour bg);
juce::Colour secondaryTextOn(const Palette& palette, juce::Colour bg);
juce::Colour mutedTextOn(const Palette& palette, juce::Colour bg);
// base moved by up to 13 luma steps in the direction from well to surface.
juce::Colour hoverTint(const Palette& palette, juce::Colour base, float amount);
juce::Colour thumbLight(const Palette& palette);
juce::Colour thumbDark(const Palette& palette);
// "pemdakProgress" (-1 when absent) and "pemdakProgressText" of a component.
float readProgress(const juce::Component& c);
juce::String readProgressText(const juce::Component& c);
// A progress bar over area: the left part filled with colour and the text
// drawn dark over it and in colour over the rest.
void drawProgressFill(juce::Graphics& g, const Palette& palette, juce::Rectangle<float> area, float progress,
                      const juce::String& text, juce::Colour colour, float cornerRadius);

// The look of standard JUCE widgets placed in the editor: a dark palette, one
// orange accent, flat rectangular controls with 1-pixel outlines and text in
// the embedded monospaced face. Set on the editor only, never as JUCE's
// default. Holds no mutable state after construction; message thread only.
class PemdakLookAndFeel : public juce::LookAndFeel_V4
{
  public:
    PemdakLookAndFeel();

    // Scroll bars.
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical,
                       int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;

    // Buttons.
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;

    // Text editors.
    void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    // Alert windows.
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& layout) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Popup menus.
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool separator, bool active,
                           bool highlighted, bool ticked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool separator, int standardHeight, int& idealWidth,
                                   int& idealHeight) override;
    int getPopupMenuBorderSizeWithOptions(const juce::PopupMenu::Options& options) override;

    // Combo boxes.
    void drawComboBox(juce::Graphics& g, int width, int height, bool buttonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label) override;

    // Labels.
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont(juce::Label& label) override;

    // Sliders.
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float position, float minPosition,
                          float maxPosition, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                          float endAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

    // Window furniture.
    void drawCornerResizer(juce::Graphics& g, int w, int h, bool mouseOver, bool dragging) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

    juce::Colour accent{0xFFFF6A1F};
    Palette palette;

  private:
    void drawSliderThumb(juce::Graphics& g, juce::Point<float> centre) const;
};

} // namespace pemdak::ui
