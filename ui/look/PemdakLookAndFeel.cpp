/*
 * Paints JUCE's stock widgets from one palette and one accent colour. The constructor copies those
 * colours into JUCE's colour table, while the drawing methods mostly read the palette directly, so
 * a later setColour reaches just the parts that call findColour, such as plain labels and a text
 * editor's background. Buttons and linear sliders also take switches from their component
 * properties, which are read again at each paint. The free functions at the top settle geometry
 * and legibility: boxes are inset so thin outlines stay sharp, and text colours flip when the
 * palette's own would read badly. Most methods paint back to front, shadow, fill, outline, then
 * text, and that order matters.
 */
#include "ui/look/PemdakLookAndFeel.h"

#include "ui/DrawListRendering.h"
#include "ui/look/PemdakValueChip.h"

#include <algorithm>
#include <cmath>

namespace pemdak::ui
{
namespace
{
// Keys of the component properties that carry a progress value and its caption. Setting a property
// does not repaint the component by itself, so a new value shows at its next paint.
const juce::Identifier progressId("pemdakProgress");
const juce::Identifier progressTextId("pemdakProgressText");

juce::Font regular(float height, float kerning = 0.0f)
{
    return darv::ui::fontFor(0, height, kerning);
}

// Shared by button captions, toggle captions and the progress caption, so a button's text keeps
// its size and spacing when a progress bar takes its place.
juce::Font buttonFont()
{
    return darv::ui::fontFor(1, 11.0f, 0.06f);
}

// The float box whose 1-pixel outline falls on whole pixels.
juce::Rectangle<float> insetBox(juce::Rectangle<float> r)
{
    // A stroke is centred on its path, so the path has to run through pixel centres. A box of 0,
    // 0, 100 x 20 becomes 0.5, 0.5, 99 x 19, and its 1-pixel outline covers exactly columns 0 and
    // 99. Sides shorter than one pixel become 0 rather than negative.
    return {r.getX() + 0.5f, r.getY() + 0.5f, std::max(0.0f, r.getWidth() - 1.0f),
            std::max(0.0f, r.getHeight() - 1.0f)};
}

juce::Rectangle<float> insetBox(int x, int y, int w, int h)
{
    return insetBox(juce::Rectangle<int>(x, y, w, h).toFloat());
}

// Brightness on a 0 to 255 scale, weighed from the channels as stored. It is linear in the
// channels, which hoverTint relies on; relativeLuminance undoes the gamma first and is the one to
// use for contrast.
float luma8(juce::Colour c)
{
    return 0.2126f * static_cast<float>(c.getRed()) + 0.7152f * static_cast<float>(c.getGreen()) +
           0.0722f * static_cast<float>(c.getBlue());
}

// The result is opaque whatever the alpha of the input: 0xFF202020 gives 0xFFDFDFDF.
juce::Colour inverted(juce::Colour c)
{
    return juce::Colour(static_cast<juce::uint8>(255 - c.getRed()), static_cast<juce::uint8>(255 - c.getGreen()),
                        static_cast<juce::uint8>(255 - c.getBlue()), static_cast<juce::uint8>(255));
}

// The WCAG contrast ratio of two relative luminances, in either order: 1 for equal ones, 1.05 /
// 0.05 = 21 for white against black. The 0.05 also keeps black from dividing by zero.
double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A corner radius of 0 or less (or NaN) draws a plain rectangle, not only one
// of exactly 0: JUCE's rounded shapes take a negative radius as it comes and
// draw corners that poke out of the rectangle.
void fillRounded(juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    if (corner > 0.0f)
        g.fillRoundedRectangle(r, corner);
    else
        g.fillRect(r);
}

void outlineRounded(juce::Graphics& g, juce::Rectangle<float> r, float corner, float stroke)
{
    if (corner > 0.0f)
        g.drawRoundedRectangle(r, corner, stroke);
    else
    {
        // Stroked as a path to keep the line centred on the edge, as drawRoundedRectangle does.
        // Graphics::drawRect puts its line inside the rectangle, which on a box from insetBox
        // would straddle two pixel rows.
        juce::Path p;
        p.addRectangle(r);
        g.strokePath(p, juce::PathStrokeType(stroke));
    }
}

// Draws the shadow alone, and the shadow also lies beneath the shape itself, so call this before
// filling the shape or the fill gets darkened. The corner rule matches fillRounded, which keeps
// the two outlines the same.
void shadowFor(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour, int radius,
               juce::Point<int> offset)
{
    juce::Path p;
    if (corner > 0.0f)
        p.addRoundedRectangle(r, corner);
    else
        p.addRectangle(r);
    juce::DropShadow(colour, radius, offset).drawForPath(g, p);
}

// Joins the points in order and leaves the path open, so the ends get caps. With `rounded` joints
// and caps are round, which suits the small arrows; without it the joints are mitred and the ends
// cut flat.
void strokeOpenPath(juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float stroke, bool rounded)
{
    juce::Path p;
    bool first = true;
    for (const auto& pt : points)
    {
        if (first)
            p.startNewSubPath(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    if (rounded)
        g.strokePath(p, juce::PathStrokeType(stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    else
        g.strokePath(p, juce::PathStrokeType(stroke));
}

// Looks at the direct parent alone, and the two flags choose which kinds count. drawLabel and
// getLabelFont use it to tell the text inside a combo box or slider from a free-standing caption;
// a label without a parent is a caption.
bool parentIs(const juce::Component& c, bool comboBox, bool slider)
{
    auto* parent = c.getParentComponent();
    if (parent == nullptr)
        return false;
    return (comboBox && dynamic_cast<juce::ComboBox*>(parent) != nullptr) ||
           (slider && dynamic_cast<juce::Slider*>(parent) != nullptr);
}
} // namespace

//==============================================================================
double relativeLuminance(juce::Colour c)
{
    // Undoes the sRGB transfer curve per channel before weighing, giving 0 for black and 1 for
    // white. Mid grey 128 comes out near 0.216, not 0.5, which is why luma8 cannot stand in for it
    // in a contrast ratio. Alpha is ignored.
    auto lin = [](juce::uint8 channel)
    {
        const double v = static_cast<double>(channel) / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.getRed()) + 0.7152 * lin(c.getGreen()) + 0.0722 * lin(c.getBlue());
}

// Tells whether the palette's text colour contrasts with bg at least as well as its inverse does;
// a tie keeps the palette's. With white text and a background luminance of 0.1 the ratios are 7
// against 3, so true; at 0.2 they are 4.2 against 5, so false and callers switch to inverted
// colours.
bool paletteTextReadableOn(const Palette& palette, juce::Colour bg)
{
    const double t = relativeLuminance(palette.text);
    const double i = relativeLuminance(inverted(palette.text));
    const double b = relativeLuminance(bg);
    return contrast(t, b) >= contrast(i, b);
}

// The choice is made with the main text colour, not the secondary one, so secondary and muted text
// flip together on the same background.
juce::Colour secondaryTextOn(const Palette& palette, juce::Colour bg)
{
    return paletteTextReadableOn(palette, bg) ? palette.textSecondary : inverted(palette.textSecondary);
}

juce::Colour mutedTextOn(const Palette& palette, juce::Colour bg)
{
    return paletteTextReadableOn(palette, bg) ? palette.textMuted : inverted(palette.textMuted);
}

// Moves base along the step from well to surface, scaled so that its luma8 changes by about 13 at
// full amount, whatever the palette. With greys, surface 50 and well 24 give d = 26 and k = 0.5,
// so a base of 100 becomes 113. Where surface is darker than well the tint darkens instead. Alpha
// is kept.
juce::Colour hoverTint(const Palette& palette, juce::Colour base, float amount)
{
    // Written as a negated test so that NaN leaves the colour alone too.
    if (!(amount > 0.0f))
        return base;
    // With surface and well almost equally bright there is no direction to follow, and dividing by
    // d would blow the factor up: d = 0.1 would give k = 130.
    const float d = std::abs(luma8(palette.surface) - luma8(palette.well));
    if (d < 0.5f)
        return base;
    const float k = std::min(amount, 1.0f) * 13.0f / d;
    auto channel = [k](juce::uint8 s, juce::uint8 w, juce::uint8 b)
    {
        const float v = (static_cast<float>(s) - static_cast<float>(w)) * k + static_cast<float>(b);
        // Limited before the cast to 8 bits: 250 + 13 = 263 has to stop at 255, not wrap round to
        // 7.
        return static_cast<juce::uint8>(juce::jlimit(0, 255, juce::roundToInt(v)));
    };
    return juce::Colour(channel(palette.surface.getRed(), palette.well.getRed(), base.getRed()),
                        channel(palette.surface.getGreen(), palette.well.getGreen(), base.getGreen()),
                        channel(palette.surface.getBlue(), palette.well.getBlue(), base.getBlue()), base.getAlpha());
}

// The brighter of border and panel, for the lit side of knobs and thumbs. Its tie rule is the
// opposite of thumbDark's, so when both are equally bright the pair still yields border here and
// panel there.
juce::Colour thumbLight(const Palette& palette)
{
    return luma8(palette.border) >= luma8(palette.panel) ? palette.border : palette.panel;
}

juce::Colour thumbDark(const Palette& palette)
{
    return luma8(palette.border) < luma8(palette.panel) ? palette.border : palette.panel;
}

// The default of -1 sets a missing property apart from a progress of 0: callers take a negative
// value as "no progress" and paint an ordinary button, while 0 draws an empty bar.
float readProgress(const juce::Component& c)
{
    return static_cast<float>(static_cast<double>(c.getProperties().getWithDefault(progressId, -1.0)));
}

juce::String readProgressText(const juce::Component& c)
{
    return c.getProperties().getWithDefault(progressTextId, juce::String()).toString();
}

// Takes the palette besides the colour: the track's surface and the dark text
// over the filled part are the palette's, and a free function has no look and
// feel of its own to read them from.
void drawProgressFill(juce::Graphics& g, const Palette& palette, juce::Rectangle<float> area, float progress,
                      const juce::String& text, juce::Colour colour, float cornerRadius)
{
    // NaN counts as no progress.
    const float p = !(progress >= 0.0f) ? 0.0f : std::min(1.0f, progress);
    // A radius beyond half the height would not fit; at exactly half the bar has round ends.
    const float r = std::min(area.getHeight() / 2.0f, cornerRadius);

    g.setColour(palette.surface.interpolatedWith(colour, 0.3f));
    fillRounded(g, area, r);

    // The clip region takes whole pixels, so the filled part is rounded outwards. For an area at x
    // = 0.5 and 99 wide, a progress of 0.5 ends at ceil(0.5 + 49.5) = 50, giving a clip from 0 to
    // 50.
    const int left = static_cast<int>(std::floor(area.getX()));
    const int top = static_cast<int>(std::floor(area.getY()));
    const int right = static_cast<int>(std::ceil(area.getX() + std::max(0.0f, p * area.getWidth())));
    const int bottom = static_cast<int>(std::ceil(area.getBottom()));
    const juce::Rectangle<int> filled(left, top, right - left, bottom - top);
    // Progress 0 must skip this: with x = 0.5 the outward rounding would still leave a clip one
    // pixel wide. The whole shape is filled under the clip, not a narrower one, so the left
    // corners match the track and the moving edge stays straight.
    if (p > 0.0f)
    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(filled);
        g.setColour(colour);
        fillRounded(g, area, r);
    }

    // Drawn once the clip has been released, so the outline runs round the filled and the empty
    // part alike.
    g.setColour(colour.darker(0.25f));
    outlineRounded(g, area, r, 1.0f);

    if (text.isNotEmpty())
    {
        // The caption is drawn twice in the same box and font: first in the bar's colour, then in
        // the background colour clipped to the filled part. The glyphs coincide, so a letter
        // crossed by the edge changes colour exactly there. Altering the box or font for one pass
        // would break this.
        const auto box = area.getSmallestIntegerContainer();
        g.setFont(buttonFont());
        g.setColour(colour);
        g.drawText(text, box, juce::Justification::centred, true);
        if (p > 0.0f)
        {
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(filled);
            g.setColour(palette.background);
            g.drawText(text, box, juce::Justification::centred, true);
        }
    }
}

//==============================================================================
PemdakLookAndFeel::PemdakLookAndFeel()
{
    const auto& p = palette;
    const auto accent30 = accent.withAlpha(0.3f);
    const juce::Colour clear(0x00000000);
    struct Entry
    {
        int id;
        juce::Colour colour;
    };
    // A snapshot of the palette at construction. Some entries serve JUCE's own code more than the
    // methods below: drawComboBox, for one, reads palette.surface itself, so changing
    // ComboBox::backgroundColourId does not change its fill. The popup background has alpha 0
    // because JUCE judges from it whether the menu's window is opaque; the visible fill comes from
    // drawPopupMenuBackground.
    const Entry table[] = {
        {juce::ResizableWindow::backgroundColourId, p.background},
        {juce::Label::textColourId, p.textSecondary},
        {juce::ComboBox::backgroundColourId, p.surface},
        {juce::ComboBox::textColourId, p.text},
        {juce::ComboBox::outlineColourId, p.border},
        {juce::ComboBox::arrowColourId, p.textSecondary},
        {juce::ComboBox::buttonColourId, p.surface},
        {juce::ComboBox::focusedOutlineColourId, accent},
        {juce::PopupMenu::backgroundColourId, p.panel.withAlpha(static_cast<juce::uint8>(0))},
        {juce::PopupMenu::textColourId, p.text},
        {juce::PopupMenu::headerTextColourId, p.textSecondary},
        {juce::PopupMenu::highlightedBackgroundColourId, accent},
        {juce::PopupMenu::highlightedTextColourId, p.background},
        {juce::TextEditor::backgroundColourId, p.surface},
        {juce::TextEditor::textColourId, p.text},
        {juce::TextEditor::outlineColourId, p.border},
        {juce::TextEditor::focusedOutlineColourId, accent},
        {juce::TextEditor::highlightColourId, accent30},
        {juce::TextEditor::highlightedTextColourId, p.text},
        {juce::CaretComponent::caretColourId, accent},
        {juce::TextButton::buttonColourId, p.surface},
        {juce::TextButton::buttonOnColourId, accent},
        {juce::TextButton::textColourOffId, p.textSecondary},
        {juce::TextButton::textColourOnId, p.background},
        {juce::ToggleButton::textColourId, p.textSecondary},
        {juce::ToggleButton::tickColourId, accent},
        {juce::Slider::rotarySliderFillColourId, accent},
        {juce::Slider::rotarySliderOutlineColourId, p.border},
        {juce::Slider::trackColourId, accent},
        {juce::Slider::backgroundColourId, p.border},
        {juce::Slider::thumbColourId, p.text},
        {juce::Slider::textBoxTextColourId, p.text},
        {juce::Slider::textBoxBackgroundColourId, clear},
        {juce::Slider::textBoxOutlineColourId, clear},
        {juce::ScrollBar::thumbColourId, p.border},
        {juce::AlertWindow::backgroundColourId, p.panel},
        {juce::AlertWindow::textColourId, p.text},
        {juce::AlertWindow::outlineColourId, p.border},
        {juce::TooltipWindow::backgroundColourId, p.well},
        {juce::TooltipWindow::textColourId, p.text},
        {juce::TooltipWindow::outlineColourId, p.border},
    };
    for (const auto& e : table)
        setColour(e.id, e.colour);
}

//==============================================================================
void PemdakLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                      bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    // The thumb takes the middle half of the bar's thickness: a vertical bar 12 wide gets a thumb
    // 6 wide, 3 in from the left. thumbStart and thumbSize run along the bar.
    const juce::Rectangle<int> thumb = vertical
                                           ? juce::Rectangle<int>(x + width / 4, thumbStart, width / 2, thumbSize)
                                           : juce::Rectangle<int>(thumbStart, y + height / 4, thumbSize, height / 2);
    // Integer division makes the thumb of a 1-pixel bar 0 wide, and thumbSize may be 0 as well;
    // there is nothing to draw then.
    if (thumb.getWidth() <= 0 || thumb.getHeight() <= 0)
        return;
    g.setColour(mouseDown ? palette.textSecondary : mouseOver ? palette.textSecondary.withAlpha(0.7f) : palette.border);
    const auto r = thumb.toFloat();
    g.fillRoundedRectangle(r, std::min(r.getWidth(), r.getHeight()) / 2.0f);
}

//==============================================================================
void PemdakLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    const auto box = insetBox(button.getLocalBounds().toFloat());
    // Progress is tested first, so a button that shows it ignores its primary flag, toggle state
    // and the mouse. drawButtonText makes the same test to leave the caption to drawProgressFill;
    // keep the two in step, or the caption is drawn twice or not at all.
    const float progress = readProgress(button);
    if (progress >= 0.0f)
    {
        drawProgressFill(g, palette, box, progress, readProgressText(button), accent, 0.0f);
        return;
    }

    // Comes before the toggle state, so a primary button looks the same on or off. drawButtonText
    // follows the same order, which keeps its dark text paired with the accent fill.
    if (static_cast<bool>(button.getProperties().getWithDefault(juce::Identifier("pemdakPrimary"), false)))
    {
        g.setColour(down ? accent.darker(0.15f) : highlighted ? hoverTint(palette, accent, 1.0f) : accent);
        g.fillRect(box);
        g.setColour(accent.darker(0.25f));
        outlineRounded(g, box, 0.0f, 1.0f);
        return;
    }

    const bool on = button.getToggleState();
    // The "on" colour is mixed first and hover or press applied to the result, so a button that is
    // on stays recognisable under the mouse. Press wins over hover.
    const auto base = on ? palette.surface.interpolatedWith(accent, 0.12f) : palette.surface;
    const auto fill = down ? base.darker(0.15f) : highlighted ? hoverTint(palette, base, 1.0f) : base;
    // A button that is on lies flat: no shadow and no light edge, with a thicker accent outline in
    // their place.
    if (on)
    {
        g.setColour(fill);
        g.fillRect(box);
        g.setColour(accent);
        outlineRounded(g, box, 0.0f, 1.5f);
        return;
    }
    shadowFor(g, box, 0.0f, juce::Colour(0x40000000), 4, {0, 1});
    g.setColour(fill);
    g.fillRect(box);
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    // A faint light line beneath the top border. It starts and ends one pixel in, clear of the
    // side borders, and the border is stroked after it.
    g.fillRect(
        juce::Rectangle<float>(box.getX() + 1.0f, box.getY() + 1.0f, std::max(0.0f, box.getWidth() - 2.0f), 1.0f));
    g.setColour(palette.border);
    outlineRounded(g, box, 0.0f, 1.0f);
}

void PemdakLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    if (readProgress(button) >= 0.0f)
        return;
    const bool primary =
        static_cast<bool>(button.getProperties().getWithDefault(juce::Identifier("pemdakPrimary"), false));
    // The enabled flag counts only in the last branch; a primary or switched-on button keeps its
    // colour. Legibility is judged against the resting surface, so the caption does not flip
    // colour on hover or press.
    juce::Colour colour;
    if (primary)
        colour = palette.background;
    else if (button.getToggleState())
        colour = accent;
    else
        colour = button.isEnabled() ? secondaryTextOn(palette, palette.surface) : mutedTextOn(palette, palette.surface);
    g.setFont(buttonFont());
    g.setColour(colour);
    g.drawFittedText(button.getButtonText(), button.getLocalBounds().reduced(6, 0), juce::Justification::centred, 1);
}

void PemdakLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    const auto b = button.getLocalBounds().toFloat();
    // The track is at most 16 high and 1.8 times as wide, centred vertically: in a button 40 high
    // it is 28.8 x 16 and starts at y = 12. A lower button shrinks the whole switch with it.
    const float t = std::min(b.getHeight(), 16.0f);
    const juce::Rectangle<float> track(b.getX(), b.getY() + b.getHeight() / 2.0f - t / 2.0f, 1.8f * t, t);

    const auto c = on ? accent : palette.surface;
    g.setColour(down ? c.darker(0.15f) : highlighted ? hoverTint(palette, c, 1.0f) : c);
    g.fillRoundedRectangle(track, t / 2.0f);
    g.setColour(on ? accent.darker(0.25f) : palette.border);
    g.drawRoundedRectangle(insetBox(track), t / 2.0f, 1.0f);

    // Leaves a 3-pixel ring between knob and track: a 16-pixel track gives a knob radius of 5, and
    // one of 6 pixels or less gives none.
    const float knob = t / 2.0f - 3.0f;
    // A toggle too small for its knob draws the track alone, rather than a
    // circle of negative size.
    if (knob > 0.0f)
    {
        // The knob shares its centre with the track's round end, so the ring is even there: with t
        // = 16 and the button at x = 0, the centre is at 20.8 when on and 8 when off.
        const float cx = on ? track.getRight() - t / 2.0f : track.getX() + t / 2.0f;
        const float cy = track.getCentreY();
        g.setColour(
            on ? palette.background
               : (paletteTextReadableOn(palette, palette.surface) ? palette.textMuted : inverted(palette.textMuted)));
        g.fillEllipse(cx - knob, cy - knob, 2.0f * knob, 2.0f * knob);
    }

    if (button.getButtonText().isNotEmpty())
    {
        g.setColour(on ? palette.text : palette.textSecondary);
        g.setFont(buttonFont());
        // The caption starts 6 pixels after the track. With t = 16 that is 34.8, rounded to 35.
        // The width is then taken from the rounded value, so the area still ends at the button's
        // right edge: 120 - 35 = 85. A button narrower than that gets width 0.
        const int left = juce::roundToInt(b.getX() + 1.8f * t + 6.0f);
        const juce::Rectangle<int> area(
            left, juce::roundToInt(b.getY()),
            juce::roundToInt(std::max(0.0f, b.getX() + b.getWidth() - static_cast<float>(left))),
            juce::roundToInt(b.getHeight()));
        g.drawFittedText(button.getButtonText(), area, juce::Justification::centredLeft, 1);
    }
}

//==============================================================================
void PemdakLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Asked of the editor, so a colour set on one editor, or on a parent label that passes it on,
    // is honoured here.
    const auto c = editor.findColour(juce::TextEditor::backgroundColourId);
    g.setGradientFill(
        juce::ColourGradient(c.brighter(0.05f), 0.0f, 0.0f, c.darker(0.06f), 0.0f, static_cast<float>(height), false));
    g.fillRect(0, 0, width, height);
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    g.drawLine(0.0f, 1.0f, static_cast<float>(width), 1.0f, 1.0f);
}

void PemdakLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A disabled editor has no outline; its background is still painted by
    // fillTextEditorBackground.
    if (!editor.isEnabled())
        return;
    g.setColour(editor.hasKeyboardFocus(true) ? accent : palette.border);
    outlineRounded(g, insetBox(0, 0, width, height), 0.0f, 1.0f);
}

//==============================================================================
void PemdakLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                     juce::TextLayout& layout)
{
    // Draws the panel and the text layout only; no icon appears, whatever kind of alert it is. The
    // layout goes last so that the panel does not cover it.
    const auto box = insetBox(alert.getLocalBounds().toFloat());
    shadowFor(g, box, 0.0f, juce::Colour(0x40000000), 12, {0, 4});
    g.setColour(palette.panel);
    g.fillRect(box);
    g.setColour(palette.border);
    outlineRounded(g, box, 0.0f, 1.0f);
    layout.draw(g, textArea.toFloat());
}

juce::Font PemdakLookAndFeel::getAlertWindowTitleFont()
{
    return darv::ui::fontFor(2, 17.0f, 0.0f);
}

juce::Font PemdakLookAndFeel::getAlertWindowMessageFont()
{
    return regular(13.0f);
}

juce::Font PemdakLookAndFeel::getAlertWindowFont()
{
    return regular(13.0f);
}

//==============================================================================
void PemdakLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    const auto box = insetBox(0, 0, width, height);
    g.setColour(palette.panel);
    g.fillRect(box);
    g.setColour(palette.border);
    outlineRounded(g, box, 0.0f, 1.0f);
}

void PemdakLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool separator,
                                          bool active, bool highlighted, bool ticked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutText,
                                          const juce::Drawable*, const juce::Colour* textColour)
{
    const int x = area.getX();
    const int y = area.getY();
    const int w = area.getWidth();
    const int h = area.getHeight();
    if (separator)
    {
        g.setColour(palette.border);
        // Inset by 10 pixels on both sides; an item narrower than 20 gets a line of no width
        // instead of a negative one.
        g.fillRect(juce::Rectangle<float>(static_cast<float>(x + 10),
                                          static_cast<float>(y) + static_cast<float>(std::max(0, h)) / 2.0f,
                                          static_cast<float>(std::max(0, w - 20)), 1.0f));
        return;
    }
    // An inactive item gets no highlight under the mouse, which shows that it cannot be chosen.
    if (highlighted && active)
    {
        g.setColour(palette.surface);
        g.fillRoundedRectangle(juce::Rectangle<int>(x + 4, y + 1, std::max(0, w - 8), std::max(0, h - 2)).toFloat(),
                               2.0f);
    }
    // A colour set on the item applies only while it is active; inactive items are muted
    // regardless.
    const juce::Colour colour = active ? (textColour != nullptr ? *textColour : palette.text) : palette.textMuted;

    // Text runs between margins of 14 pixels, and the first 18 of that width are a tick column,
    // kept free on unticked items too so that captions line up. An item 200 wide has aw = 172 and
    // tw = 18: the caption starts at 32 and ends at 186.
    const int ih = std::max(0, h - 2);
    const int aw = w <= 8 ? 0 : std::max(0, w - 28);
    const int tw = std::min(18, aw);

    if (ticked)
    {
        g.setColour(accent);
        // A dot of 6 pixels centred in the tick column. In an item 26 high, ih is 24, so the dot
        // spans 10 to 16, around the middle at 13.
        g.fillEllipse(static_cast<float>(x + 14 + tw / 2 - 3), static_cast<float>(y + 1 + ih / 2 - 3), 6.0f, 6.0f);
    }

    // The arrow takes precedence: an item with both a submenu and a shortcut shows the arrow
    // alone.
    if (hasSubMenu)
    {
        const float s = static_cast<float>(std::min(22, std::max(0, w - 8)));
        // The arrow sits in a cell of up to 22 pixels near the right edge: for w = 200 the cell
        // starts at 174 and its centre is at 185. In a very narrow item the cell shrinks with the
        // width.
        const float boxLeft = w <= 8 ? static_cast<float>(x) - s + 4.0f : static_cast<float>(x + w - 8) - s + 4.0f;
        const float cx = boxLeft + s / 2.0f;
        const float cy = static_cast<float>(y + 1) + static_cast<float>(ih) / 2.0f;
        g.setColour(colour);
        strokeOpenPath(g, {{cx - 1.4f, cy - 3.5f}, {cx + 2.1f, cy}, {cx - 1.4f, cy + 3.5f}}, 1.5f, true);
    }
    else if (shortcutText.isNotEmpty())
    {
        g.setColour(palette.textMuted);
        g.setFont(getPopupMenuFont().withHeight(11.0f));
        g.drawText(shortcutText, juce::Rectangle<int>(x + 14, y + 1, aw, ih), juce::Justification::centredRight, true);
    }

    // Set again because the tick, arrow and shortcut above may have left another colour or font
    // behind.
    g.setColour(colour);
    g.setFont(getPopupMenuFont());
    g.drawFittedText(text, juce::Rectangle<int>(x + 14 + tw, y + 1, aw - tw, ih), juce::Justification::centredLeft, 1);
}

juce::Font PemdakLookAndFeel::getPopupMenuFont()
{
    return regular(13.0f);
}

void PemdakLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool separator, int standardHeight,
                                                  int& idealWidth, int& idealHeight)
{
    // JUCE measures the text first and the result is then adjusted. A separator keeps the measured
    // width but gets a fixed height.
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize(text, separator, standardHeight, idealWidth, idealHeight);
    if (separator)
    {
        idealHeight = 9;
        return;
    }
    // At least 26 high, the same figure getOptionsForComboBoxPopupMenu asks for. The extra width
    // goes towards the 14 + 18 + 14 = 46 pixels that drawPopupMenuItem takes for margins and tick
    // column; if those grow, this has to grow too, or captions get squeezed.
    idealHeight = std::max(idealHeight, 26);
    idealWidth += 24;
}

int PemdakLookAndFeel::getPopupMenuBorderSizeWithOptions(const juce::PopupMenu::Options&)
{
    // Keeps the items clear of the outline that drawPopupMenuBackground draws along the edge.
    return 4;
}

//==============================================================================
void PemdakLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    const auto r = insetBox(0, 0, width, height);
    g.setColour(palette.surface);
    g.fillRect(r);
    // `true` counts focus held by a child, so an editable box lights up while its inner label is
    // being typed in.
    g.setColour(box.hasKeyboardFocus(true) ? accent : palette.border);
    outlineRounded(g, r, 0.0f, 1.0f);
    // The arrow is placed from the box's full width, 14 pixels in from the right; the button
    // rectangle JUCE passes is ignored.
    const float cx = static_cast<float>(width) - 14.0f;
    const float cy = static_cast<float>(height) / 2.0f;
    g.setColour(palette.textSecondary);
    strokeOpenPath(g, {{cx - 3.5f, cy - 1.75f}, {cx, cy + 2.1f}, {cx + 3.5f, cy - 1.75f}}, 1.6f, true);
}

juce::Font PemdakLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return regular(13.0f);
}

juce::PopupMenu::Options PemdakLookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label)
{
    // Each call returns changed options, so these override what the base class chose. With a
    // parent component the menu opens inside the top-level component rather than in a desktop
    // window of its own, and is therefore confined to its area. Item 0 means none, so the menu is
    // not positioned to reveal a particular entry.
    return juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu(box, label)
        .withParentComponent(box.getTopLevelComponent())
        .withItemThatMustBeVisible(0)
        .withStandardItemHeight(26);
}

//==============================================================================
juce::Font PemdakLookAndFeel::getLabelFont(juce::Label& label)
{
    // A slider's value has a fixed font; other labels keep their own. JUCE's Label asks here for
    // its editor's font as well, so the text keeps its size when editing starts.
    if (parentIs(label, false, true))
        return darv::ui::fontFor(1, 12.0f, 0.0f);
    return label.getFont();
}

void PemdakLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // A value chip at rest is drawn by its hover level. While it is being edited it falls through
    // to the plain label path, where its text editor shows the text.
    if (auto* chip = dynamic_cast<PemdakValueChip*>(&label); chip != nullptr && !chip->isBeingEdited())
    {
        // The level scales the alpha of everything in the chip, text included, so the value fades
        // in and out as a whole. At 0.01 or below nothing is drawn, which leaves the value
        // invisible until it is hovered.
        const float a = chip->getHover();
        if (a <= 0.01f)
            return;
        const auto b = insetBox(chip->getLocalBounds().toFloat());
        g.setColour(palette.well.withMultipliedAlpha(a));
        g.fillRoundedRectangle(b, 2.0f);
        // The dark line lies one pixel inside the box, so a box of 2 pixels or less has no room
        // for it.
        if (b.getWidth() > 2.0f && b.getHeight() > 2.0f)
        {
            g.setColour(juce::Colours::black.withAlpha(0.45f * a));
            g.fillRect(
                juce::Rectangle<float>(b.getX() + 1.0f, b.getY() + 1.0f, std::max(0.0f, b.getWidth() - 2.0f), 1.0f));
        }
        // `true` includes the slider's children, so the outline also turns accent while the button
        // is held on the chip itself. A chip outside a slider never counts as held.
        auto* slider = dynamic_cast<juce::Slider*>(chip->getParentComponent());
        const bool held = slider != nullptr && slider->isMouseButtonDown(true);
        g.setColour((held ? accent : palette.shadow).withMultipliedAlpha(a));
        g.drawRoundedRectangle(b, 2.0f, 1.0f);
        g.setColour(palette.text.withMultipliedAlpha(a));
        g.setFont(getLabelFont(label));
        g.drawFittedText(chip->getText(), chip->getLocalBounds().reduced(5, 0), juce::Justification::centred, 1);
        return;
    }

    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    // During editing the child editor shows the text, so drawing it here as well would put two
    // copies on top of each other.
    if (!label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const juce::Font font(getLabelFont(label));
        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // Captions of the editor read in capitals; a combo box's or a
        // slider's own text keeps its case.
        const auto text = parentIs(label, true, true) ? label.getText() : label.getText().toUpperCase();
        // As many lines as fit by height: an area 40 high with a font of 13 takes 3. At least one
        // is allowed, so a label lower than its font still shows its text.
        g.drawFittedText(text, textArea, label.getJustificationType(),
                         std::max(1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight())),
                         label.getMinimumHorizontalScale());
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }
    g.drawRect(label.getLocalBounds());
}

//==============================================================================
void PemdakLookAndFeel::drawSliderThumb(juce::Graphics& g, juce::Point<float> c) const
{
    // c is the thumb's centre in the slider's coordinates. The shadow goes first, and the radial
    // gradient starts up and to the left of the centre, so the light seems to fall from there, in
    // line with the short highlight at the top.
    constexpr float r = 6.0f;
    juce::Path circle;
    circle.addEllipse(c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    juce::DropShadow(juce::Colours::black.withAlpha(0.3f), 4, {0, 1}).drawForPath(g, circle);
    g.setGradientFill(juce::ColourGradient(thumbLight(palette), c.x - 0.4f * r, c.y - 0.5f * r, thumbDark(palette),
                                           c.x + 0.4f * r, c.y + 0.7f * r, true));
    g.fillPath(circle);
    g.setColour(palette.shadow);
    g.strokePath(circle, juce::PathStrokeType(1.0f));
    g.setColour(juce::Colours::white.withAlpha(0.18f));
    g.drawLine(c.x - 0.5f * r, c.y - 0.72f * r, c.x + 0.3f * r, c.y - 0.86f * r, 1.0f);
}

void PemdakLookAndFeel::drawLinearSlider(juce::Graphics& g, int xi, int yi, int wi, int hi, float position, float,
                                         float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const float x = static_cast<float>(xi);
    const float y = static_cast<float>(yi);
    const float width = static_cast<float>(wi);
    const float height = static_cast<float>(hi);
    // A property on the slider opts it in to an accent-coloured fill; without it the fill is
    // neutral.
    const bool accentTrack =
        static_cast<bool>(slider.getProperties().getWithDefault(juce::Identifier("pemdakAccentTrack"), false));
    const auto fillColour = accentTrack ? accent : palette.textSecondary;

    // `position` is a pixel coordinate along the track, not a fraction. Any style other than
    // LinearVertical is drawn as a horizontal track with one thumb; the minimum and maximum
    // positions are not used.
    if (style == juce::Slider::LinearVertical)
    {
        const float left = x + width / 2.0f - 2.0f;
        g.setColour(palette.well);
        g.fillRoundedRectangle(left, y, 4.0f, height, 2.0f);
        g.setColour(palette.shadow);
        g.drawRoundedRectangle(left + 0.5f, y + 0.5f, 3.0f, std::max(0.0f, height - 1.0f), 2.0f, 1.0f);
        g.setColour(fillColour);
        // The value grows upwards, so the fill runs from the thumb down to the bottom: with y = 0,
        // height 100 and position 30 it is 70 high. A position beyond the end gives height 0.
        g.fillRoundedRectangle(left, position, 4.0f, std::max(0.0f, y + height - position), 2.0f);
        drawSliderThumb(g, {x + width / 2.0f, position});
        return;
    }
    const float top = y + height / 2.0f - 2.0f;
    g.setColour(palette.well);
    g.fillRoundedRectangle(x, top, width, 4.0f, 2.0f);
    g.setColour(palette.shadow);
    g.drawRoundedRectangle(x + 0.5f, top + 0.5f, std::max(0.0f, width - 1.0f), 3.0f, 2.0f, 1.0f);
    g.setColour(fillColour);
    g.fillRoundedRectangle(x, top, std::max(0.0f, position - x), 4.0f, 2.0f);
    drawSliderThumb(g, {position, y + height / 2.0f});
}

void PemdakLookAndFeel::drawRotarySlider(juce::Graphics& g, int xi, int yi, int wi, int hi, float position,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    const float width = static_cast<float>(wi);
    const float height = static_cast<float>(hi);
    const float cx = static_cast<float>(xi) + width / 2.0f;
    const float cy = static_cast<float>(yi) + height / 2.0f;
    // The outer radius leaves one pixel to the bounds and stops at 44. The arc is stroked 3 wide,
    // so its centre line lies 1.5 further in. In 100 x 80 rad is 39, the arc covers 36 to 39 and
    // the knob ends at 33, leaving a gap of 3. The knob radius never drops below 2.
    const float rad = std::min({width / 2.0f - 1.0f, height / 2.0f - 1.0f, 44.0f});
    const float arcRadius = rad - 1.5f;
    const float k = std::max(rad - 6.0f, 2.0f);

    juce::Path knob;
    knob.addEllipse(cx - k, cy - k, 2.0f * k, 2.0f * k);
    juce::DropShadow(juce::Colours::black.withAlpha(0.7f), 9, {0, 4}).drawForPath(g, knob);
    g.setGradientFill(juce::ColourGradient(thumbLight(palette), cx - 0.4f * k, cy - 0.45f * k, thumbDark(palette),
                                           cx + 0.35f * k, cy + 0.75f * k, true));
    g.fillPath(knob);
    g.setColour(palette.shadow);
    g.strokePath(knob, juce::PathStrokeType(1.0f));
    juce::Path highlight;
    // JUCE measures arc angles clockwise from the top. These are about 290 and 430 degrees, that
    // is 70 degrees either side of the top; the end lies past a full turn so that the arc runs
    // over the top and not round the bottom.
    highlight.addCentredArc(cx, cy, k - 1.0f, k - 1.0f, 0.0f, 5.06142f, 7.50495f, true);
    g.setColour(juce::Colours::white.withAlpha(0.2f));
    g.strokePath(highlight, juce::PathStrokeType(1.6f));

    const juce::PathStrokeType arcStroke(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // A knob too small for its arcs draws neither arc, rather than arcs of a
    // negative radius turned inside out.
    if (arcRadius > 0.0f)
    {
        juce::Path track;
        track.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
        g.setColour(palette.border);
        g.strokePath(track, arcStroke);
    }
    // Here `position` is a fraction of the sweep, unlike in drawLinearSlider. For angles from -2.4
    // to 2.4, a position of 0.5 gives 0, straight up.
    const float v = startAngle + position * (endAngle - startAngle);
    // At the minimum the arc has no length, but its round caps would still paint a dot, so it is
    // left out. A disabled knob shows only the track and the pointer.
    if (slider.isEnabled() && v > startAngle + 0.001f && arcRadius > 0.0f)
    {
        juce::Path value;
        value.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, startAngle, v, true);
        g.setColour(slider.isMouseOverOrDragging() ? accent.brighter(0.15f) : accent);
        g.strokePath(value, arcStroke);
    }

    g.setColour(palette.text);
    // With angles clockwise from the top and y growing downwards, a point at angle v is (sin v,
    // -cos v) from the centre. The pointer runs from 0.3 to 0.84 of the knob's radius, so it stays
    // within the knob's edge.
    g.drawLine(cx + 0.3f * k * std::sin(v), cy - 0.3f * k * std::cos(v), cx + 0.84f * k * std::sin(v),
               cy - 0.84f * k * std::cos(v), 2.75f);
}

juce::Label* PemdakLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // The slider takes ownership of the returned label. It has to be a PemdakValueChip for
    // drawLabel to give it the hover treatment.
    auto* chip = new PemdakValueChip();
    chip->setJustificationType(juce::Justification::centred);
    chip->setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    chip->setColour(juce::Label::textColourId, slider.findColour(juce::Slider::textBoxTextColourId));
    // Background and outline are clear because the plain label path, taken during editing, paints
    // both around the text editor.
    chip->setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
    chip->setColour(juce::Label::outlineColourId, juce::Colour(0x00000000));
    // The chip never uses the TextEditor colours itself; JUCE's Label hands them on to the editor
    // it creates when typing starts.
    chip->setColour(juce::TextEditor::textColourId, palette.text);
    chip->setColour(juce::TextEditor::backgroundColourId, palette.well);
    chip->setColour(juce::TextEditor::outlineColourId, slider.findColour(juce::Slider::textBoxOutlineColourId));
    chip->setColour(juce::TextEditor::highlightColourId, accent.withAlpha(0.3f));
    return chip;
}

juce::Slider::SliderLayout PemdakLookAndFeel::getSliderLayout(juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V4::getSliderLayout(slider);
    if (slider.isRotary() && slider.getTextBoxPosition() == juce::Slider::TextBoxAbove)
    {
        // Puts up to 6 pixels between the value above and the knob below by lowering the knob's
        // top; the text box does not move. Bounds only 4 high lose 4 and end at 0, not below.
        const int d = std::min(layout.sliderBounds.getHeight(), 6);
        layout.sliderBounds = layout.sliderBounds.withTrimmedTop(d);
    }
    return layout;
}

//==============================================================================
void PemdakLookAndFeel::drawCornerResizer(juce::Graphics& g, int w, int h, bool mouseOver, bool dragging)
{
    // The mark has arms of 8 pixels and keeps 4 from the edge, so it needs 12 each way; a smaller
    // resizer stays blank.
    if (std::min(w, h) < 12)
        return;
    const float ex = static_cast<float>(w) - 4.0f;
    const float ey = static_cast<float>(h) - 4.0f;
    g.setColour(mouseOver || dragging ? juce::Colour(0xFFBBBBBB) : palette.textSecondary);
    // Not rounded, so the two arms meet in a sharp mitred corner.
    strokeOpenPath(g, {{ex - 8.0f, ey}, {ex, ey}, {ex, ey - 8.0f}}, 1.5f, false);
}

void PemdakLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto box = insetBox(0, 0, width, height);
    g.setColour(palette.well);
    g.fillRoundedRectangle(box, 2.0f);
    g.setColour(palette.border);
    g.drawRoundedRectangle(box, 2.0f, 1.0f);
    g.setColour(palette.text);
    g.setFont(regular(13.0f).withHeight(10.5f));
    // Margins of 7 pixels at the sides and 3 above and below, with at most 10 lines; a tooltip
    // smaller than its margins gets an empty text area rather than a negative one.
    g.drawFittedText(text, juce::Rectangle<int>(7, 3, std::max(0, width - 14), std::max(0, height - 6)),
                     juce::Justification::centred, 10);
}

} // namespace pemdak::ui
