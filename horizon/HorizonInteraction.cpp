// The horizon view's mouse handling: band handles (drag for frequency and
// gain, wheel for Q, double-click for 0 dB), focus handles (drag with the
// limits kept apart, double-click to the ends of the range) and the readout
// line's type word. Every change is a host gesture; a drag holds its gestures
// from press to release, and the view's destructor closes any still open.
// Message thread only.

#include "horizon/FrameBuilder.h"
#include "horizon/HorizonAxis.h"
#include "horizon/UfukView.h"
#include "ui/DrawListRendering.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace darv::ui
{

namespace
{

// Mouse positions are view-local; the view's origin on the canvas.
const juce::Point<float> canvasOrigin{12.0f, 48.0f};

// Exclusive limit: a pointer exactly 12 units from a handle's centre misses it.
constexpr float bandHitRadius = 12.0f;
// Inclusive, measured along x only: a focus handle can be grabbed anywhere along its height from
// focusTop to focusBottom.
constexpr float focusHitReach = 7.0f;
constexpr float focusTop = 74.0f;
constexpr float focusBottom = 548.0f;
constexpr float leftEdge = 12.0f;
constexpr float rightEdge = 712.0f;
// The curve's scale: 4 canvas units a dB around y 106.
constexpr float curveZeroY = 106.0f;
// At 4 units a dB this is 0.6 canvas units either side of y 106.
constexpr float gainSnapDb = 0.15f;
// The high limit stays at least this factor above the low one while either is dragged.
constexpr double focusMinRatio = 1.1;
constexpr float qMin = 0.3f;
constexpr float qMax = 8.0f;
// The readout line's anchor and style, as the overlay draws it.
constexpr float readoutRightX = 702.0f;
constexpr float readoutSize = 10.0f;
// A percentage of the text size: 10 % of size 10 adds 1 unit after each character.
constexpr float readoutTracking = 10.0f;
constexpr float typeWordSlack = 4.0f;
// The readout line's row: clicks strictly between these hit its type word.
constexpr float readoutTop = 54.0f;
constexpr float readoutBottom = 72.0f;

// Handle positions and the limits above are in canvas units, so every handler converts the pointer
// here before testing it.
juce::Point<float> toCanvas(const juce::MouseEvent& e)
{
    return e.position + canvasOrigin;
}

// Takes the value in the parameter's own units. It opens no gesture, so callers must be between
// begin and end; a null parameter is skipped.
void setReal(juce::RangedAudioParameter* p, float value)
{
    if (p != nullptr)
        p->setValueNotifyingHost(p->convertTo0to1(value));
}

void begin(juce::RangedAudioParameter* p)
{
    if (p != nullptr)
        p->beginChangeGesture();
}

void end(juce::RangedAudioParameter* p)
{
    if (p != nullptr)
        p->endChangeGesture();
}

// One whole gesture that sets a normalised value.
void gestureNormalised(juce::RangedAudioParameter* p, float normalised)
{
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(normalised);
    p->endChangeGesture();
}

juce::Path diamond(juce::Point<float> c, float r)
{
    juce::Path p;
    p.startNewSubPath(c.x, c.y - r);
    p.lineTo(c.x + r, c.y);
    p.lineTo(c.x, c.y + r);
    p.lineTo(c.x - r, c.y);
    p.closeSubPath();
    return p;
}

} // namespace

// The y comes from the scene's curve value and is kept within 68..432, so it can differ from the
// height of the pointer that drags it: +12 dB would be y 58 but is shown at 68.
juce::Point<float> UfukView::bandHandlePosition(int band) const
{
    const float x = static_cast<float>(darv::ufuk::frequencyToX(scene.handleFreqHz[band]));
    return {x, darv::ufuk::bandHandleY(scene.handleDb[band])};
}

// Clamped because the axis ends short of the audible range: x 12 is about 51 Hz and x 712 about
// 19.6 kHz, so a limit of 20 Hz still has its handle at the left edge.
float UfukView::focusHandleX(int handle) const
{
    const double hz = handle == 0 ? snapshot.focusLowHz : snapshot.focusHighHz;
    return std::clamp(static_cast<float>(darv::ufuk::frequencyToX(hz)), leftEdge, rightEdge);
}

// Returns the nearest handle within reach, or -1. Shrinking best on each hit settles overlapping
// handles; at equal distance the lower index stays.
int UfukView::hitBandHandle(juce::Point<float> p) const
{
    float best = bandHitRadius;
    int result = -1;
    for (int b = 0; b < darv::ufuk::SceneState::handleCount; ++b)
    {
        const auto h = bandHandlePosition(b);
        const float d = std::hypot(h.x - p.x, h.y - p.y);
        if (d < best)
        {
            best = d;
            result = b;
        }
    }
    return result;
}

int UfukView::hitFocusHandle(juce::Point<float> p) const
{
    // Written as a negated range so that a y that is not a number misses as well.
    if (!(p.y >= focusTop && p.y <= focusBottom))
        return -1;
    const float dl = std::abs(p.x - focusHandleX(0));
    const float dh = std::abs(p.x - focusHandleX(1));
    if (std::min(dl, dh) > focusHitReach)
        return -1;
    // At equal distance the low limit wins.
    return dh < dl ? 1 : 0;
}

// Lays the readout out again from the current parameters, so the clickable area follows the text
// as its values change width. Anchor, size and tracking must match the drawn line, or clicks land
// beside the word.
bool UfukView::hitsTypeWord(juce::Point<float> p) const
{
    if (!(p.y > readoutTop && p.y < readoutBottom))
        return false;
    const auto band = readBand(selectedBand);
    const auto readout = bandReadout(selectedBand + 1, bandTypeName(band.type), band.freqHz, band.gainDb, band.q);
    const auto text = [](const std::string& s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); };
    const float w = measureStyledText(text(readout.line()), readoutSize, readoutTracking);
    const float t = measureStyledText(text(readout.type), readoutSize, readoutTracking);
    const float prefix = measureStyledText(text(readout.prefix), readoutSize, readoutTracking);
    // The line is right-aligned without its trailing spacing (1 unit here).
    const float x0 = readoutRightX - (w - readoutSize * readoutTracking / 100.0f) + prefix;
    // With a line measuring 201 and a prefix of 30, the text starts at 702 - 200 = 502 and the
    // word at 532, so hits begin at 528.
    return p.x >= x0 - typeWordSlack && p.x <= x0 + t + typeWordSlack;
}

// Band handles take precedence over focus handles, in the same order as mouseDown, so the cursor
// shows what a press would grab. Only a change of target costs a repaint.
void UfukView::mouseMove(const juce::MouseEvent& e)
{
    const auto p = toCanvas(e);
    const int band = hitBandHandle(p);
    const int focus = band < 0 ? hitFocusHandle(p) : -1;
    if (band != hoverBand || focus != hoverFocus)
    {
        hoverBand = band;
        if (focus != hoverFocus)
        {
            // Uses the old hoverFocus, so it has to run before the new one is stored below.
            if (hoverFocus >= 0)
                focusGlow[hoverFocus].hoverTarget = 0.0f;
            if (focus >= 0)
                focusGlow[focus].hoverTarget = 1.0f;
        }
        hoverFocus = focus;
        overlayDirty = true;
        repaint();
    }
    if (band >= 0)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    else if (focus >= 0)
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void UfukView::mouseExit(const juce::MouseEvent&)
{
    // A drag may leave the view and keeps its hover state; mouseUp works it out again.
    if (dragBand >= 0 || dragFocus >= 0)
        return;
    hoverBand = -1;
    if (hoverFocus >= 0)
        focusGlow[hoverFocus].hoverTarget = 0.0f;
    hoverFocus = -1;
    overlayDirty = true;
    repaint();
}

void UfukView::mouseDown(const juce::MouseEvent& e)
{
    // A press while a drag is still open (a second button) first closes it,
    // so that every gesture begun here is ended once.
    endOpenGestures();

    const auto p = toCanvas(e);
    const int band = hitBandHandle(p);
    if (band >= 0)
    {
        selectedBand = std::min(band, 4);
        frameRebuild = true;
        overlayDirty = true;
        curve.curveValid = false;
        // endOpenGestures relies on this index to close the same two gestures. Both are opened at
        // once because a drag sets frequency and gain together.
        dragBand = band;
        begin(bandParams[band].freq);
        begin(bandParams[band].gain);
        repaint();
        return;
    }

    dragFocus = hitFocusHandle(p);
    if (dragFocus >= 0)
    {
        begin(dragFocus == 0 ? focusLowParam : focusHighParam);
        focusGlow[dragFocus].hoverTarget = 1.0f;
        focusGlow[dragFocus].pressTarget = 1.0f;
        return;
    }

    if (hitsTypeWord(p))
    {
        auto* typeParam = bandParams[selectedBand].type;
        if (typeParam != nullptr)
        {
            // Steps through the three types in a ring: 0, 1, 2, then 0 again.
            const int next = (readBand(selectedBand).type + 1) % 3;
            gestureNormalised(typeParam, typeParam->convertTo0to1(static_cast<float>(next)));
        }
        updateSensitivity(true);
    }
}

// Values come from the pointer's absolute position, not its movement since the press. Clamping x
// lets a drag continue past the horizon's sides.
void UfukView::mouseDrag(const juce::MouseEvent& e)
{
    const auto p = toCanvas(e);
    const float x = std::clamp(p.x, leftEdge, rightEdge);
    if (dragBand >= 0)
    {
        const auto& params = bandParams[dragBand];
        const float hz = std::clamp(static_cast<float>(darv::ufuk::xToFrequency(x)), 20.0f, 20000.0f);
        // Inverse of the curve's scale: y 94 gives (106 - 94) * 0.25 = +3 dB, and y 154 or lower
        // on the canvas gives -12 dB.
        float gain = std::clamp((curveZeroY - p.y) * 0.25f, -12.0f, 12.0f);
        if (std::abs(gain) < gainSnapDb)
            gain = 0.0f;
        setReal(params.freq, hz);
        setReal(params.gain, gain);
        // Recomputes the handle table at once, so the repaint below draws the handle at its new
        // place.
        updateSensitivity(true);
        overlayDirty = true;
        repaint();
    }
    else if (dragFocus >= 0)
    {
        double hz = darv::ufuk::xToFrequency(x);
        // With the high limit at 1100 Hz, the low one stops at 1000 Hz however far right the
        // pointer goes.
        if (dragFocus == 0)
            hz = std::min(hz, realValue(focusHighParam, 0.0) / focusMinRatio);
        else
            hz = std::max(hz, realValue(focusLowParam, 0.0) * focusMinRatio);
        // Applied after the ratio, so the result stays in range even when the other limit pushes
        // it out.
        hz = std::clamp(hz, 20.0, 20000.0);
        setReal(dragFocus == 0 ? focusLowParam : focusHighParam, static_cast<float>(hz));
        frameRebuild = true;
        overlayDirty = true;
    }
}

// Ends exactly what mouseDown began, then clears both indices, so calling it again does nothing.
// That lets mouseDown, mouseUp and the destructor all use it without ending a gesture twice.
void UfukView::endOpenGestures()
{
    if (dragBand >= 0)
    {
        end(bandParams[dragBand].freq);
        end(bandParams[dragBand].gain);
    }
    if (dragFocus >= 0)
    {
        end(dragFocus == 0 ? focusLowParam : focusHighParam);
        focusGlow[dragFocus].pressTarget = 0.0f;
    }
    dragBand = -1;
    dragFocus = -1;
}

void UfukView::mouseUp(const juce::MouseEvent& e)
{
    endOpenGestures();
    overlayDirty = true;
    // Refreshes hover and cursor for the release point, which may be off the handle or outside the
    // view. It must follow endOpenGestures so that no drag is still open.
    mouseMove(e);
}

// JUCE calls this after the second mouseUp, so the gestures of both presses are closed and the
// reset is a gesture of its own.
void UfukView::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto p = toCanvas(e);
    const int band = hitBandHandle(p);
    if (band >= 0)
    {
        auto* gain = bandParams[band].gain;
        // getDefaultValue is already normalised, so it needs no conversion.
        if (gain != nullptr)
            gestureNormalised(gain, gain->getDefaultValue());
        updateSensitivity(true);
        return;
    }
    const int focus = hitFocusHandle(p);
    if (focus >= 0)
    {
        auto* limit = focus == 0 ? focusLowParam : focusHighParam;
        if (limit != nullptr)
            gestureNormalised(limit, limit->getDefaultValue());
        frameRebuild = true;
    }
}

void UfukView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Not passed on: the horizon takes every wheel event over it. One with no
    // vertical movement (a sideways scroll) changes nothing.
    const int band = hitBandHandle(toCanvas(e));
    if (band < 0 || wheel.deltaY == 0.0f || !std::isfinite(wheel.deltaY))
        return;
    auto* qParam = bandParams[band].q;
    if (qParam == nullptr)
        return;
    const float q = static_cast<float>(realValue(qParam, 0.0));
    // Only the wheel's direction counts, not its size. Each event scales Q by about 1.127 or its
    // inverse, so Q 1.0 becomes 1.13 and one step back restores it; about six steps double it.
    const float factor = wheel.deltaY > 0.0f ? std::exp(0.12f) : std::exp(-0.12f);
    gestureNormalised(qParam, qParam->convertTo0to1(std::clamp(q * factor, qMin, qMax)));
    frameRebuild = true;
    overlayDirty = true;
    curve.curveValid = false;
    // Set before updateSensitivity, so that the recomputed handle table has this band selected.
    selectedBand = band;
    updateSensitivity(true);
}

// A drag hides any hover highlight, and hovering over the selected band adds none.
void UfukView::paintBandHighlight(juce::Graphics& g)
{
    if (dragBand >= 0)
        drawBandHighlight(g, dragBand, true);
    else if (hoverBand >= 0 && hoverBand != selectedBand)
        drawBandHighlight(g, hoverBand, false);
}

void UfukView::drawBandHighlight(juce::Graphics& g, int band, bool dragged)
{
    if (band < 0 || band >= darv::ufuk::SceneState::handleCount)
        return;
    const auto c = bandHandlePosition(band);
    // Switches ink halfway through the bypass fade; the dragged style below stays amber
    // regardless.
    const std::uint32_t ink = scene.bypassFade > 0.5 ? palette::secondary : palette::light;

    if (dragged)
    {
        g.setColour(colourFromRgb(palette::amber, 0.35f));
        g.strokePath(diamond(c, 10.0f), juce::PathStrokeType(1.0f));
        g.setColour(colourFromRgb(palette::amber, 1.0f));
        g.fillPath(diamond(c, 6.0f));
        g.setColour(colourFromRgb(palette::amber, 0.5f));
        // A dotted guide of single-unit dots, 3 apart, from below the diamond down to y 452. A
        // handle at its lowest, y 432, still gets three: 444, 447 and 450.
        for (float y = c.y + 12.0f; y < 452.0f; y += 3.0f)
            g.fillRect(c.x - 0.5f, y, 1.0f, 1.0f);
        // The label shows the band's own frequency and gain, not the curve value that places the
        // handle.
        const auto values = readBand(band);
        const auto label = bandDragLabel(values.freqHz, values.gainDb);
        // The label rides 22 units above the handle but stops below the
        // readout line: a handle pinned at the top of the horizon would put it
        // over the readout's values and past the horizon's edge, clipped.
        drawStyledText(g, c.x + 14.0f, std::max(c.y - 22.0f, readoutBottom),
                       juce::String::fromUTF8(label.data(), static_cast<int>(label.size())), 9.0f, 10.0f, 'L',
                       palette::amber, 1.0f, nullptr, 0);
        return;
    }

    g.setColour(colourFromRgb(ink, 0.25f));
    g.strokePath(diamond(c, 10.0f), juce::PathStrokeType(1.0f));
    // Filled before the outline is stroked, so the plate colour covers what lies under the diamond
    // without eating into its edge.
    g.setColour(colourFromRgb(palette::plate, 1.0f));
    g.fillPath(diamond(c, 6.0f));
    g.setColour(colourFromRgb(ink, 1.0f));
    g.strokePath(diamond(c, 6.0f), juce::PathStrokeType(1.25f));
}

} // namespace darv::ui
