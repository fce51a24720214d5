// The look and feel drawn by direct calls on a Graphics over an image: its
// colour table, the palette helpers, text buttons with their progress fill,
// the label capitals rule and the sizes too small to draw.

#include "ui/look/PemdakLookAndFeel.h"
#include "ui/look/PemdakValueChip.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using pemdak::ui::PemdakLookAndFeel;

juce::Image canvas(int w, int h)
{
    // The last argument clears the image, so a pixel that nothing has drawn on has alpha 0. The
    // checks for "draws nothing" depend on that.
    return juce::Image(juce::Image::ARGB, w, h, true);
}

juce::uint32 argb(const juce::Image& image, int x, int y)
{
    // Callers compare the result exactly, so they pick points inside a fill or on a straight
    // outline; a pixel blended at a curved edge would match no palette colour.
    return image.getPixelAt(x, y).getARGB();
}

bool allTransparent(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

bool sameImages(const juce::Image& a, const juce::Image& b)
{
    // Sizes are compared first so that one pair of loops fits both images.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Whether any pixel of the columns [x0, x1) matches.
bool anyPixel(const juce::Image& image, int x0, int x1, const std::function<bool(juce::Colour)>& test)
{
    // Every row is scanned, so outlines at the top and bottom count as well as the text. An empty
    // column range gives false.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = x0; x < x1; ++x)
            if (test(image.getPixelAt(x, y)))
                return true;
    return false;
}

class LookAndFeelTest : public ::testing::Test
{
  protected:
    // Declared before p, which refers to the palette inside it and so needs it built first. Each
    // test gets its own fixture and with it a fresh look and feel.
    PemdakLookAndFeel lf;
    const pemdak::ui::Palette& p = lf.palette;
};

TEST_F(LookAndFeelTest, ColourTableReachesComponentsThroughFindColour)
{
    struct Case
    {
        int id;
        juce::uint32 value;
    };
    // The expected values are written out and not read from the palette, so a changed palette
    // entry fails here too. The popup background has alpha 0 but keeps the same RGB as the opaque
    // alert window.
    const Case cases[] = {
        {juce::ResizableWindow::backgroundColourId, 0xFF17181B},
        {juce::Label::textColourId, 0xFF9DA1A9},
        {juce::ComboBox::backgroundColourId, 0xFF26282E},
        {juce::ComboBox::focusedOutlineColourId, 0xFFFF6A1F},
        {juce::PopupMenu::backgroundColourId, 0x001E2024},
        {juce::PopupMenu::highlightedTextColourId, 0xFF17181B},
        {juce::TextEditor::highlightColourId, 0x4CFF6A1F},
        {juce::TextEditor::outlineColourId, 0xFF2E3138},
        {juce::CaretComponent::caretColourId, 0xFFFF6A1F},
        {juce::TextButton::buttonColourId, 0xFF26282E},
        {juce::TextButton::textColourOnId, 0xFF17181B},
        {juce::ToggleButton::tickColourId, 0xFFFF6A1F},
        {juce::Slider::thumbColourId, 0xFFE8E9EC},
        {juce::Slider::textBoxBackgroundColourId, 0x00000000},
        {juce::Slider::textBoxOutlineColourId, 0x00000000},
        {juce::ScrollBar::thumbColourId, 0xFF2E3138},
        {juce::AlertWindow::backgroundColourId, 0xFF1E2024},
        {juce::TooltipWindow::backgroundColourId, 0xFF131417},
        {juce::TooltipWindow::outlineColourId, 0xFF2E3138},
    };
    // The look and feel is set on the parent only and the colours are asked of the child, so the
    // lookup has to climb the component tree.
    juce::Component parent;
    juce::Component child;
    parent.addAndMakeVisible(child);
    parent.setLookAndFeel(&lf);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String::toHexString(c.id).toStdString());
        EXPECT_EQ(child.findColour(c.id).getARGB(), c.value);
    }
    // Detached so that no component still refers to the look and feel when the fixture destroys
    // it.
    parent.setLookAndFeel(nullptr);
    // Never JUCE's default.
    EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*>(&lf));
}

TEST_F(LookAndFeelTest, HoverTintMovesTowardsTheSurfaceByAtMostThirteenLumaSteps)
{
    struct Case
    {
        const char* what;
        juce::Colour base;
        float amount;
        juce::uint32 expected;
    };
    // A full amount lifts 26282E to 32353D, by 12, 13 and 15 in red, green and blue, which weighs
    // in at about 13 steps of luma; half of it gives 6, 6 and 7. The amount is limited to 0 to 1
    // and each channel to 255, and alpha passes through unchanged.
    const Case cases[] = {
        {"full on the surface", p.surface, 1.0f, 0xFF32353D},
        {"amounts above 1 count as 1", p.surface, 2.5f, 0xFF32353D},
        {"half", p.surface, 0.5f, 0xFF2C2E35},
        {"no amount", p.surface, 0.0f, 0xFF26282E},
        {"negative amount", p.surface, -1.0f, 0xFF26282E},
        {"alpha kept", p.surface.withAlpha(static_cast<juce::uint8>(0x80)), 1.0f, 0x8032353D},
        {"clamped at white", juce::Colours::white, 1.0f, 0xFFFFFFFF},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pemdak::ui::hoverTint(p, c.base, c.amount).getARGB(), c.expected);
    }
    // A palette whose well equals its surface has no step between the two to go by, and the base
    // must then come back unchanged even at the full amount.
    pemdak::ui::Palette flat;
    flat.well = flat.surface;
    EXPECT_EQ(pemdak::ui::hoverTint(flat, flat.surface, 1.0f), flat.surface);
}

TEST_F(LookAndFeelTest, TextStaysReadableOnSurfaceAndTurnsOverOnTheAccent)
{
    EXPECT_NEAR(pemdak::ui::relativeLuminance(juce::Colours::white), 1.0, 1e-12);
    EXPECT_NEAR(pemdak::ui::relativeLuminance(juce::Colours::black), 0.0, 1e-12);

    // Where the palette's own text is readable, the secondary and muted colours are handed out as
    // they are; only a failed check leads to the inverted ones below.
    EXPECT_TRUE(pemdak::ui::paletteTextReadableOn(p, p.surface));
    EXPECT_EQ(pemdak::ui::secondaryTextOn(p, p.surface), p.textSecondary);
    EXPECT_EQ(pemdak::ui::mutedTextOn(p, p.surface), p.textMuted);

    // The light text loses to its dark inverse on the bright accent.
    EXPECT_FALSE(pemdak::ui::paletteTextReadableOn(p, lf.accent));
    // This is 9DA1A9, the label text colour of the table above, with each channel taken from FF:
    // FF - 9D = 62, FF - A1 = 5E, FF - A9 = 56.
    EXPECT_EQ(pemdak::ui::secondaryTextOn(p, lf.accent).getARGB(), 0xFF625E56u);
    EXPECT_EQ(pemdak::ui::mutedTextOn(p, lf.accent).getARGB(), 0xFF918C83u);

    EXPECT_EQ(pemdak::ui::thumbLight(p), p.border);
    EXPECT_EQ(pemdak::ui::thumbDark(p), p.panel);
}

// A text button drawn as the look and feel draws it.
juce::Image drawButton(PemdakLookAndFeel& lf, juce::TextButton& button)
{
    // The image takes its size from the button, so the caller has to set the bounds first.
    auto image = canvas(button.getWidth(), button.getHeight());
    juce::Graphics g(image);
    // Red is a colour that no test expects. If the background were filled with the colour passed
    // in and not one from the palette, the pixel checks would fail.
    lf.drawButtonBackground(g, button, juce::Colours::red, false, false);
    lf.drawButtonText(g, button, false, false);
    return image;
}

TEST_F(LookAndFeelTest, ProgressFillSplitsTheButtonAtItsValue)
{
    // The unfilled part is the surface moved 30 % of the way to the accent, which puts its red at
    // about 103, well away from the accent's 255.
    const auto track = p.surface.interpolatedWith(lf.accent, 0.3f).getARGB();
    const auto accent = lf.accent.getARGB();

    juce::TextButton button("X");
    button.setBounds(0, 0, 200, 24);
    button.getProperties().set("pemdakProgress", 0.4);
    auto image = drawButton(lf, button);
    // Away from the outline and the text: accent up to 40 %, track after.
    EXPECT_EQ(argb(image, 10, 3), accent);
    // At 0.4 of 200 pixels the split falls at x 80. The samples at 78 and 82 stay clear of the
    // boundary pixels, where the two fills may blend.
    EXPECT_EQ(argb(image, 78, 3), accent);
    EXPECT_EQ(argb(image, 82, 3), track);
    EXPECT_EQ(argb(image, 190, 3), track);

    // The text reads dark over the filled part and in the accent elsewhere.
    button.getProperties().set("pemdakProgressText", "LOADING LOADING LOADING");
    image = drawButton(lf, button);
    // Red tells the colours apart: 255 for the accent, about 103 for the track and below 90 for
    // dark text. The long text is needed so that letters fall on both sides of the split.
    EXPECT_TRUE(anyPixel(image, 20, 79, [&](juce::Colour c) { return c.getRed() < 90; }));
    EXPECT_TRUE(anyPixel(image, 82, 180, [&](juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 140; }));
    // The alpha condition is needed because a fully transparent pixel reads as red 0 and would
    // count as dark.
    EXPECT_FALSE(anyPixel(image, 82, 180, [&](juce::Colour c) { return c.getRed() < 90 && c.getAlpha() == 255; }));

    // A value above 1 counts as full, so the point at x 190 that showed the track before is now
    // accent.
    button.getProperties().set("pemdakProgress", 1.5);
    image = drawButton(lf, button);
    EXPECT_EQ(argb(image, 190, 3), accent);

    // Without progress, at -1 or at another negative value: a normal button.
    for (double value : {-1.0, -0.25, 999.0})
    {
        SCOPED_TRACE(value);
        juce::TextButton plain("X");
        plain.setBounds(0, 0, 200, 24);
        // 999 is never given to the button; it marks the pass in which the property is left unset.
        // A new button on each pass keeps an earlier value from carrying over.
        if (value != 999.0)
            plain.getProperties().set("pemdakProgress", value);
        image = drawButton(lf, plain);
        // Halfway down the button, x 10 lies left of the centred letter and shows the fill, while
        // x 0 is the outline.
        EXPECT_EQ(argb(image, 10, 12), p.surface.getARGB());
        EXPECT_EQ(argb(image, 0, 12), p.border.getARGB());
    }
}

TEST_F(LookAndFeelTest, PrimaryButtonsFillWithTheAccentEvenWhenToggledOn)
{
    juce::TextButton button;
    button.setBounds(0, 0, 80, 24);
    button.getProperties().set("pemdakPrimary", true);
    // Toggled on as well, so that the two fills compete: the accent of a primary button must win
    // over the toggled tint checked below.
    button.setToggleState(true, juce::dontSendNotification);
    auto image = drawButton(lf, button);
    EXPECT_EQ(argb(image, 10, 12), lf.accent.getARGB());

    juce::TextButton toggled;
    toggled.setBounds(0, 0, 80, 24);
    toggled.setToggleState(true, juce::dontSendNotification);
    image = drawButton(lf, toggled);
    // The same toggled state without the primary property gives the surface moved only 12 %
    // towards the accent. Neither button has text, so no letter can cover the sampled pixel.
    EXPECT_EQ(argb(image, 10, 12), p.surface.interpolatedWith(lf.accent, 0.12f).getARGB());
}

// A label drawn by the look and feel inside the given parent.
juce::Image drawLabelIn(PemdakLookAndFeel& lf, juce::Component& parent, const juce::String& text)
{
    juce::Label label;
    label.setFont(juce::Font(16.0f));
    label.setColour(juce::Label::textColourId, juce::Colours::white);
    label.setText(text, juce::dontSendNotification);
    label.setBounds(0, 0, 80, 24);
    // The label must have its parent before it is drawn, because the capitals rule depends on what
    // kind of component it sits in.
    parent.addAndMakeVisible(label);
    auto image = canvas(80, 24);
    {
        // The inner scope ends the Graphics, and with it any pending drawing, before the image is
        // returned and read.
        juce::Graphics g(image);
        lf.drawLabel(g, label);
    }
    // Leaves the parent empty again, as callers pass the same one for their next label.
    parent.removeChildComponent(&label);
    return image;
}

TEST_F(LookAndFeelTest, LabelsReadInCapitalsExceptInComboBoxesAndSliderTextBoxes)
{
    juce::Component plain;
    // Equal pictures of "abc" and "ABC" mean that the text was put in capitals. Two blank images
    // would be equal too, which the next check rules out.
    EXPECT_TRUE(sameImages(drawLabelIn(lf, plain, "abc"), drawLabelIn(lf, plain, "ABC")));
    EXPECT_FALSE(allTransparent(drawLabelIn(lf, plain, "abc")));

    juce::ComboBox box;
    // Here the pictures must differ: inside a combo box or a slider the text keeps its case as
    // given.
    EXPECT_FALSE(sameImages(drawLabelIn(lf, box, "abc"), drawLabelIn(lf, box, "ABC")));
    juce::Slider slider;
    EXPECT_FALSE(sameImages(drawLabelIn(lf, slider, "abc"), drawLabelIn(lf, slider, "ABC")));
}

TEST_F(LookAndFeelTest, SizesTooSmallDrawNothing)
{
    {
        SCOPED_TRACE("corner resizer under 12 pixels");
        auto image = canvas(30, 30);
        juce::Graphics g(image);
        // One side under 12 is enough to draw nothing, so width and height are each tried alone.
        // All the calls share one image, so the blank check has to come before the 12 by 12 call
        // that does draw.
        lf.drawCornerResizer(g, 11, 30, false, false);
        lf.drawCornerResizer(g, 30, 11, true, false);
        EXPECT_TRUE(allTransparent(image));
        lf.drawCornerResizer(g, 12, 12, false, false);
        EXPECT_FALSE(allTransparent(image));
    }
    {
        SCOPED_TRACE("scroll-bar thumb of no size");
        juce::ScrollBar bar(true);
        auto image = canvas(20, 100);
        juce::Graphics g(image);
        // Two separate reasons to draw nothing: a thumb of length 0 in a normal bar, then a thumb
        // of length 40 in a bar 1 pixel wide.
        lf.drawScrollbar(g, bar, 0, 0, 20, 100, true, 10, 0, false, false);
        lf.drawScrollbar(g, bar, 0, 0, 1, 100, true, 10, 40, false, false);
        EXPECT_TRUE(allTransparent(image));
        lf.drawScrollbar(g, bar, 0, 0, 20, 100, true, 10, 40, false, false);
        // The thumb starts at 10 and is 40 long, so y 30 is its middle, away from any rounded
        // ends.
        EXPECT_EQ(argb(image, 10, 30), p.border.getARGB());
    }
    {
        SCOPED_TRACE("value chip not hovered");
        juce::Slider slider;
        // The chip has text, a size and a parent, so only its hover level, which starts at 0, can
        // keep it from being drawn.
        pemdak::ui::PemdakValueChip chip;
        chip.setText("1.0 dB", juce::dontSendNotification);
        chip.setBounds(0, 0, 60, 20);
        slider.addAndMakeVisible(chip);
        auto image = canvas(60, 20);
        juce::Graphics g(image);
        lf.drawLabel(g, chip);
        EXPECT_TRUE(allTransparent(image));
        slider.removeChildComponent(&chip);
    }
}

TEST_F(LookAndFeelTest, TenPixelToggleDrawsAnEighteenPixelTrackWithASmallKnob)
{
    juce::ToggleButton toggle;
    toggle.setBounds(0, 0, 40, 10);
    auto image = canvas(40, 10);
    {
        juce::Graphics g(image);
        lf.drawToggleButton(g, toggle, false, false);
    }
    // Track 18 wide from x 0: nothing beyond it without text.
    EXPECT_NE(image.getPixelAt(9, 5).getAlpha(), 0);
    // The track covers columns 0 to 17; x 19 leaves one column spare for a soft edge.
    EXPECT_EQ(image.getPixelAt(19, 5).getAlpha(), 0);
    // Knob of radius 2 centred at (5, 5) in the muted text colour.
    EXPECT_EQ(argb(image, 5, 5), p.textMuted.getARGB());
    // The knob spans about 3 to 7, so x 9 is on the track but past the knob. A knob scaled too
    // large for this height would reach it.
    EXPECT_NE(argb(image, 9, 5), p.textMuted.getARGB());
}

TEST_F(LookAndFeelTest, HighlightedInactivePopupItemGetsNoPlate)
{
    auto image = canvas(200, 26);
    {
        juce::Graphics g(image);
        // The three flags after the area are separator, active and highlighted. The two calls
        // differ only in the active flag, so the plate at (6, 4) can depend on nothing else.
        lf.drawPopupMenuItem(g, {0, 0, 200, 26}, false, false, true, false, false, "item", {}, nullptr, nullptr);
    }
    EXPECT_EQ(image.getPixelAt(6, 4).getAlpha(), 0);
    auto active = canvas(200, 26);
    {
        juce::Graphics g(active);
        lf.drawPopupMenuItem(g, {0, 0, 200, 26}, false, true, true, false, false, "item", {}, nullptr, nullptr);
    }
    EXPECT_EQ(argb(active, 6, 4), p.surface.getARGB());
}

TEST_F(LookAndFeelTest, RotarySliderDrawsNoAccentArcAtItsStartOrWhenDisabled)
{
    auto accentPixels = [&](juce::Slider& slider, float position)
    {
        // A new image for each call, so an arc drawn earlier cannot be found again in a later
        // check.
        auto image = canvas(100, 100);
        {
            juce::Graphics g(image);
            lf.drawRotarySlider(g, 0, 0, 100, 100, position, -2.4f, 2.4f, slider);
        }
        // The ranges sit around the accent's 255, 106, 31 and leave some room for blended edge
        // pixels, while the greys of the palette fall outside them.
        return anyPixel(image, 0, 100,
                        [](juce::Colour c)
                        { return c.getRed() > 230 && c.getGreen() > 80 && c.getGreen() < 130 && c.getBlue() < 60; });
    };
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setBounds(0, 0, 100, 100);
    // At position 0 the value arc would start and end at -2.4 and so has no length; at 0.5 it runs
    // from there to 0, straight up.
    EXPECT_FALSE(accentPixels(slider, 0.0f));
    EXPECT_TRUE(accentPixels(slider, 0.5f));
    // Same slider and same position as the check that found an arc, so being disabled is the only
    // difference.
    slider.setEnabled(false);
    EXPECT_FALSE(accentPixels(slider, 0.5f));
}

} // namespace
