/*
 * Shows the plug-in's controls in a rail and edits their parameters by mouse and wheel. The
 * handlers find a control through controlInfo, write to its parameter at once, but only set
 * targets for hover and press. tick eases the levels toward these, compares parameter values with
 * the last ones seen and rebuilds display when something changed; paint draws from display alone,
 * so a change shows only after a tick. Positions are canvas units: handlers add originX and
 * originY, paint subtracts them. A fader drag keeps a host gesture open, tracked by gestureOpen
 * and pressedIndex.
 */
#include "ui/RailPanel.h"

#include "processor/DarvProcessor.h"
#include "ui/DepthTable.h"
#include "ui/DrawListRendering.h"
#include "ui/Palette.h"

#include <cmath>
#include <limits>

namespace darv::ui
{
namespace
{
struct ControlInfo
{
    const char* id;
    const char* label;
    float x, y, w, h;
};

// Looked up by the rail constants, so the order must follow them. The rectangles are the areas
// that take the mouse: a fader's reaches 6 units past its track at both ends, as 736 to 976 around
// DEPTH's 742 to 970. They do not overlap, so itemAt can stop at its first hit. A missing row
// would still compile and leave a null id.
constexpr ControlInfo controlInfo[railControlCount] = {
    {"depth", "DEPTH", 736.0f, 144.0f, 240.0f, 34.0f},
    {"sharpness", "SHARPNESS", 736.0f, 224.0f, 240.0f, 26.0f},
    {"selectivity", "SELECTIVITY", 736.0f, 274.0f, 240.0f, 26.0f},
    {"attack", "ATTACK", 736.0f, 328.0f, 118.0f, 22.0f},
    {"release", "RELEASE", 858.0f, 328.0f, 118.0f, 22.0f},
    {"mix", "MIX", 736.0f, 368.0f, 118.0f, 22.0f},
    {"trim", "TRIM", 858.0f, 368.0f, 118.0f, 22.0f},
    {"mode", "MODE", 806.0f, 408.0f, 164.0f, 22.0f},
    {"stereo", "STEREO", 806.0f, 438.0f, 164.0f, 22.0f},
    {"quality", "QUALITY", 806.0f, 468.0f, 164.0f, 22.0f},
    {"delta", "DELTA", 742.0f, 500.0f, 110.0f, 40.0f},
    {"bypass", "BYPASS", 860.0f, 500.0f, 110.0f, 40.0f},
};

bool isContinuous(int index)
{
    return index >= railDepth && index <= railTrim;
}

bool isSelector(int index)
{
    return index >= railMode && index <= railQuality;
}

// Must equal the number of cell labels buildRail gives each selector, or presses and drawn cells
// no longer line up.
int cellCount(int index)
{
    return index == railMode ? 2 : 3;
}

// NaN fails the comparison and becomes 0, so it does not reach a parameter.
double clamp01(double v)
{
    return v > 0.0 ? std::min(v, 1.0) : 0.0;
}

float plainValue(const RailControl& c)
{
    return c.param != nullptr ? c.param->convertFrom0to1(c.param->getValue()) : 0.0f;
}

double normalisedValue(const RailControl& c)
{
    return c.param != nullptr ? static_cast<double>(c.param->getValue()) : 0.0;
}

// One change of a parameter as a gesture of its own.
void setAsGesture(juce::RangedAudioParameter* param, float normalised)
{
    if (param == nullptr)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost(normalised);
    param->endChangeGesture();
}

int roundedChoice(float plain)
{
    return juce::jlimit(0, 2, juce::roundToInt(plain));
}

// A press takes over from hover: hover 0.8 with press 0.25 weighs the light colour by 0.75 x 0.8 =
// 0.6, and at full press the hover share is 0.
uint32_t labelColour(const RailSlot& slot)
{
    return mixRgb(mixRgb(palette::secondary, palette::light, (1.0f - slot.press) * slot.hover), palette::amber,
                  slot.press);
}

HoverPress levelsOf(const RailSlot& slot)
{
    return {slot.hover, slot.press};
}
} // namespace

juce::Rectangle<float> railItemBounds(int index)
{
    if (index < 0 || index >= railControlCount)
        return {};
    const auto& c = controlInfo[index];
    return {c.x, c.y, c.w, c.h};
}

// For a fader, x and width are the track that buildRail draws, and dragging maps the pointer onto
// them, so both places must change together. The wide tracks start at 742 and are 228 long; the
// small ones are 106 long, at 742 or, in the right column, at 742 + 122 = 864.
RailAnchor railLabelAnchor(int index)
{
    const auto bounds = railItemBounds(index);
    RailAnchor anchor;
    anchor.centreY = bounds.getCentreY();
    if (index >= 0 && index <= railSelectivity)
    {
        anchor.x = 742.0f;
        anchor.width = 228.0f;
    }
    else
    {
        anchor.x = (index == railAttack || index == railMix) ? 742.0f : 864.0f;
        anchor.width = 106.0f;
    }
    return anchor;
}

// The cells read LINK, L/R, M/S, but LINK is choice 1 and L/R is choice 0, so 0 and 1 swap and 2
// stays. The swap undoes itself, which is why stereoChoiceForCell can call the same function.
int stereoCellForChoice(int choice)
{
    return choice == 0 ? 1 : (choice == 1 ? 0 : choice);
}

int stereoChoiceForCell(int cell)
{
    return stereoCellForChoice(cell);
}

// Shows a decimal only below 10 and only when it tells something: 4.3 gives 4.3 MS, 12.4 gives 12
// MS. The second test catches values next to a whole number: 9.97 is 0.03 from 10, so it prints 10
// MS, not 10.0 MS.
std::string millisecondsText(double ms)
{
    if (ms >= 10.0)
        return formatNumber("%.0f MS", ms);
    if (std::abs(ms - std::round(ms)) < 0.05)
        return formatNumber("%.0f MS", ms);
    return formatNumber("%.1f MS", ms);
}

RailPanel::RailPanel(DarvProcessor& p) : processor(p)
{
    for (int i = 0; i < railControlCount; ++i)
    {
        auto& c = controls[static_cast<size_t>(i)];
        c.index = i;
        // A raw pointer to a parameter the processor owns, so the processor must outlive the
        // panel. It is null when the id is unknown, hence the null checks in the handlers.
        c.param = processor.apvts.getParameter(controlInfo[i].id);
        // No normalised value is -1, so the first tick sees every control as changed.
        lastValues[static_cast<size_t>(i)] = -1.0f;
    }
    setTitle("Controls");
    setBounds(724, 48, 264, 500);
    setOpaque(false);
    rebuildDisplay();
}

RailPanel::~RailPanel()
{
    // A panel destroyed in mid-drag must not leave the host with an open gesture.
    endOpenGesture();
}

// Finds the parameter through pressedIndex, so it must run before pressedIndex changes.
// gestureOpen is cleared first, so a second call does nothing.
void RailPanel::endOpenGesture()
{
    if (!gestureOpen)
        return;
    gestureOpen = false;
    if (pressedIndex >= 0)
        if (auto* param = controls[static_cast<size_t>(pressedIndex)].param)
            param->endChangeGesture();
}

bool RailPanel::bypassOn() const
{
    return normalisedValue(controls[railBypass]) > 0.5;
}

int RailPanel::itemAt(juce::Point<float> p, int* segment) const
{
    if (segment != nullptr)
        *segment = -1;
    for (int i = 0; i < railControlCount; ++i)
    {
        const auto& c = controlInfo[i];
        if (!(p.x >= c.x && p.y >= c.y && p.x < c.x + c.w && p.y < c.y + c.h))
            continue;
        if (isSelector(i) && segment != nullptr)
        {
            const int n = cellCount(i);
            // For STEREO at x = 900 the cells are 164 / 3 = 54.67 wide and 94 / 54.67 = 1.72, so
            // cell 1. The clamp covers rounding at the right edge.
            const int cell = static_cast<int>((p.x - c.x) / (c.w / static_cast<float>(n)));
            *segment = juce::jlimit(0, n - 1, cell);
        }
        return i;
    }
    return -1;
}

void RailPanel::setHover(int index, int segment)
{
    if (index == hoverIndex && segment == hoverSegment)
        return;
    if (hoverIndex >= 0 && hoverIndex != pressedIndex)
        controls[static_cast<size_t>(hoverIndex)].hoverTarget = 0.0f;
    hoverIndex = index;
    hoverSegment = segment;
    // DELTA does not light under bypass, since mouseDown refuses it then; it is still recorded as
    // hovered.
    if (index >= 0 && !(index == railDelta && bypassOn()))
        controls[static_cast<size_t>(index)].hoverTarget = 1.0f;

    if (index < 0)
        setMouseCursor(juce::MouseCursor::NormalCursor);
    else if (isContinuous(index))
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    else
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // A move between two cells of one selector changes no eased level, so tick learns of it only
    // through dirty.
    dirty = true;
}

void RailPanel::mouseMove(const juce::MouseEvent& event)
{
    int segment = -1;
    const int index = itemAt(event.position + juce::Point<float>(originX, originY), &segment);
    setHover(index, segment);
}

void RailPanel::mouseExit(const juce::MouseEvent&)
{
    // A drag may leave the panel, so the hover state waits for mouseUp.
    if (pressedIndex >= 0)
        return;
    if (hoverIndex == -1 && hoverSegment == -1)
        return;
    if (hoverIndex >= 0)
        controls[static_cast<size_t>(hoverIndex)].hoverTarget = 0.0f;
    hoverIndex = -1;
    hoverSegment = -1;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    dirty = true;
}

void RailPanel::mouseDown(const juce::MouseEvent& event)
{
    const auto p = event.position + juce::Point<float>(originX, originY);
    int segment = -1;
    const int index = itemAt(p, &segment);
    if (index < 0)
        return;
    if (index == railDelta && bypassOn())
        return;

    // A press while a drag is still held (another button) closes the held
    // gesture first, so that begins and ends always pair up.
    endOpenGesture();

    auto& c = controls[static_cast<size_t>(index)];
    auto* param = c.param;
    c.pressTarget = 1.0f;
    c.hoverTarget = 1.0f;
    pressedIndex = index;

    if (isContinuous(index))
    {
        // The gesture stays open for the whole drag, so the host can treat it as one edit.
        if (param != nullptr)
        {
            param->beginChangeGesture();
            gestureOpen = true;
        }
        dragStartX = p.x;
        dragStartValue = param != nullptr ? param->getValue() : 0.0f;
        // A plain press jumps to the pointer: x = 799 on DEPTH gives (799 - 742) / 228 = 0.25. A
        // Shift press keeps the value so that a fine drag starts from it. The value is read back
        // because the parameter may not hold exactly what it was sent.
        if (!event.mods.isShiftDown() && param != nullptr)
        {
            const auto anchor = railLabelAnchor(index);
            const double v = clamp01((p.x - anchor.x) / std::max(anchor.width, 1.0f));
            param->setValueNotifyingHost(static_cast<float>(v));
            dragStartValue = param->getValue();
        }
    }
    else if (param != nullptr)
    {
        hoverSegment = segment;
        // Selectors and toggles act on the press with a complete gesture, so gestureOpen stays
        // false and mouseUp has nothing to close.
        if (isSelector(index))
        {
            const int choice = index == railStereo ? stereoChoiceForCell(segment) : segment;
            setAsGesture(param, param->convertTo0to1(static_cast<float>(choice)));
        }
        else
        {
            setAsGesture(param, param->getValue() > 0.5f ? 0.0f : 1.0f);
        }
    }
    dirty = true;
}

// Works from the press, not from the last event, so fine steps do not pile up rounding. With
// Shift, a tenth of the travel is added to the start value: pressed at 856 with 0.5 and dragged to
// 970, the positions are 0.5 and 1, giving 0.5 + 0.5 x 0.1 = 0.55. Without Shift the same pointer
// gives 1. Both positions are clamped, so travel beyond the track's ends adds nothing.
void RailPanel::dragTo(RailControl& control, float canvasX, bool fine)
{
    if (control.param == nullptr)
        return;
    const auto anchor = railLabelAnchor(control.index);
    const double w = std::max(anchor.width, 1.0f);
    const double pos = clamp01((canvasX - anchor.x) / w);
    double value = pos;
    if (fine)
    {
        const double start = clamp01((dragStartX - anchor.x) / w);
        value = clamp01(static_cast<double>(dragStartValue) + (pos - start) * 0.1);
    }
    control.param->setValueNotifyingHost(static_cast<float>(value));
}

void RailPanel::mouseDrag(const juce::MouseEvent& event)
{
    if (pressedIndex < 0 || !isContinuous(pressedIndex))
        return;
    dragTo(controls[static_cast<size_t>(pressedIndex)], event.position.x + originX, event.mods.isShiftDown());
}

void RailPanel::mouseUp(const juce::MouseEvent& event)
{
    if (pressedIndex < 0)
        return;
    const int released = pressedIndex;
    controls[static_cast<size_t>(released)].pressTarget = 0.0f;
    endOpenGesture();
    pressedIndex = -1;

    int segment = -1;
    const int index = itemAt(event.position + juce::Point<float>(originX, originY), &segment);
    if (index != hoverIndex)
    {
        // -2 names no control, so setHover leaves the released one lit.
        hoverIndex = -2;
        setHover(index, segment);
    }
    else if (index == -1)
    {
        // The press lit the control without setting hoverIndex, which is already -1, so setHover
        // would return early; the light is put out here.
        controls[static_cast<size_t>(released)].hoverTarget = 0.0f;
    }
    dirty = true;
}

// JUCE sends this after the second mouseUp, so the drag gesture is closed by then and the default
// replaces any value the presses set.
void RailPanel::mouseDoubleClick(const juce::MouseEvent& event)
{
    const int index = itemAt(event.position + juce::Point<float>(originX, originY), nullptr);
    if (!isContinuous(index))
        return;
    auto* param = controls[static_cast<size_t>(index)].param;
    if (param != nullptr)
        setAsGesture(param, param->getDefaultValue());
}

void RailPanel::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // A sideways swipe has no vertical movement and changes nothing.
    if (wheel.deltaY == 0.0f)
        return;
    const int index = itemAt(event.position + juce::Point<float>(originX, originY), nullptr);
    if (!isContinuous(index))
        return;
    auto* param = controls[static_cast<size_t>(index)].param;
    if (param == nullptr)
        return;
    // Only the wheel's direction counts, not its size: 0.02 of the normalised range per event,
    // 0.002 with Shift. Steps stop at the ends, 0.99 + 0.02 giving 1.
    const double step = (wheel.deltaY > 0.0f ? 1.0 : -1.0) * (event.mods.isShiftDown() ? 0.002 : 0.02);
    param->beginChangeGesture();
    param->setValueNotifyingHost(static_cast<float>(clamp01(static_cast<double>(param->getValue()) + step)));
    param->endChangeGesture();
}

bool RailPanel::tick()
{
    bool changed = dirty;
    for (auto& c : controls)
    {
        // easeToward stands left of the ||, since short-circuiting would otherwise skip it once
        // something had changed and stall the other controls.
        changed = easeToward(c.hover, c.hoverTarget, hoverEase) || changed;
        changed = easeToward(c.press, c.pressTarget, pressEase) || changed;
    }
    for (size_t i = 0; i < controls.size(); ++i)
    {
        // Polling the values picks up changes made outside the panel, such as host automation,
        // without a listener.
        const float v = controls[i].param != nullptr ? controls[i].param->getValue() : 0.0f;
        if (v != lastValues[i])
        {
            lastValues[i] = v;
            changed = true;
        }
    }
    if (!changed)
        return false;
    dirty = false;
    rebuildDisplay();
    repaint();
    return true;
}

void RailPanel::rebuildDisplay()
{
    const auto plain = [this](int i) { return plainValue(controls[static_cast<size_t>(i)]); };
    const auto norm = [this](int i) { return normalisedValue(controls[static_cast<size_t>(i)]); };

    const bool hard = plain(railMode) > 0.5f;
    // The mode goes in too, so the DEPTH text can change while its fader stands still. A reduction
    // below 0.05 shows as 0.0, without a minus sign.
    const double reduction = depthReductionDb(static_cast<double>(plain(railDepth)), hard);
    display.depthText = reduction >= 0.05 ? "-" + formatNumber("%.1f", reduction) : std::string("0.0");
    display.depthValue = norm(railDepth);

    display.sharpnessText = formatNumber("%.1f", static_cast<double>(plain(railSharpness)) * 10.0);
    display.sharpnessValue = norm(railSharpness);
    display.selectivityText = formatNumber("%.1f", static_cast<double>(plain(railSelectivity)) * 10.0);
    display.selectivityValue = norm(railSelectivity);
    display.attackText = millisecondsText(static_cast<double>(plain(railAttack)));
    display.attackValue = norm(railAttack);
    display.releaseText = millisecondsText(static_cast<double>(plain(railRelease)));
    display.releaseValue = norm(railRelease);
    display.mixText = formatNumber("%.0f %%", juce::roundToInt(static_cast<double>(plain(railMix)) * 100.0));
    display.mixValue = norm(railMix);
    const double trimDb = static_cast<double>(plain(railTrim));
    // Catches near-zero trims of both signs, as -0.03 would print as -0.0 DB. Larger ones carry
    // their sign: 1.5 gives +1.5 DB.
    display.trimText = std::abs(trimDb) < 0.05 ? std::string("0.0 DB") : formatNumber("%+.1f DB", trimDb);
    display.trimValue = norm(railTrim);

    display.mode = hard ? 1 : 0;
    display.stereo = stereoCellForChoice(roundedChoice(plain(railStereo)));
    display.quality = roundedChoice(plain(railQuality));
    display.delta = plain(railDelta) > 0.5f;
    display.bypass = plain(railBypass) > 0.5f;

    for (int i = 0; i < railControlCount; ++i)
    {
        const auto& c = controls[static_cast<size_t>(i)];
        display.slots[static_cast<size_t>(i)] = RailSlot{c.hover, c.press, hoverIndex == i ? hoverSegment : -1};
    }
}

void RailPanel::paint(juce::Graphics& g)
{
    DrawList list;
    buildRail(list, display);
    // The list is in canvas units, so the drawing moves back by the offset the mouse handlers add.
    g.addTransform(juce::AffineTransform::translation(-originX, -originY));
    renderDrawList(g, list, 0, std::numeric_limits<size_t>::max());
}

void buildRail(DrawList& list, const RailDisplay& d)
{
    const uint32_t valueColour = d.bypass ? palette::secondary : palette::light;
    const bool enabled = !d.bypass;
    const auto slot = [&d](int i) { return d.slots[static_cast<size_t>(i)]; };

    list.setGroup("ray");

    auto& rail = list.addBox("ray", 724.0f, 48.0f, 264.0f, 500.0f, noColour, palette::rule, 1.0f, 1.0f);
    rail.gradient = true;
    rail.gradientTop = 0x222328u;
    rail.gradientBottom = palette::card;
    list.addBox("ray ust isik", 725.0f, 49.0f, 262.0f, 1.0f, palette::white, noColour, 1.0f, 0.05f);

    buildSectionLabel(list, "DEPTH etiket", 742.0f, 64.0f, "DEPTH", mixRgb(valueColour, palette::amber, slot(0).press),
                      11.0f, 'L');
    list.addText("DEPTH ortalama", 742.0f, 116.0f, "AVG", 13.0f, palette::secondary, 14.0f, 'L', 1.0f);
    list.addText("DEPTH deger", 940.0f, 86.0f, d.depthText, 44.0f, valueColour, 2.0f, 'R', 1.0f);
    list.addText("DEPTH birim", 970.0f, 116.0f, "DB", 13.0f, palette::secondary, 14.0f, 'R', 1.0f);
    buildFader(list, "DEPTH", 742.0f, 160.0f, 228.0f, d.depthValue, true, enabled, 21, 0.0f, levelsOf(slot(0)));

    list.addBox("ray ayrac 1", 742.0f, 192.0f, 228.0f, 1.0f, palette::rule, noColour, 1.0f, 1.0f);

    const struct
    {
        int index;
        const std::string* text;
        double value;
    } wide[2] = {{railSharpness, &d.sharpnessText, d.sharpnessValue},
                 {railSelectivity, &d.selectivityText, d.selectivityValue}};
    for (int k = 0; k < 2; ++k)
    {
        const auto& c = wide[k];
        const std::string label = controlInfo[c.index].label;
        const float y = 206.0f + 50.0f * static_cast<float>(k);
        buildSectionLabel(list, label + " etiket", 742.0f, y, label, labelColour(slot(c.index)), 10.0f, 'L');
        list.addText(label + " deger", 970.0f, y - 3.0f, *c.text, 15.0f, valueColour, 4.0f, 'R', 1.0f);
        buildFader(list, label, 742.0f, y + 30.0f, 228.0f, c.value, false, enabled, 0, 16.0f, levelsOf(slot(c.index)));
    }

    list.addBox("ray ayrac 2", 742.0f, 304.0f, 228.0f, 1.0f, palette::rule, noColour, 1.0f, 1.0f);

    const struct
    {
        int index;
        const std::string* text;
        double value;
    } small[4] = {{railAttack, &d.attackText, d.attackValue},
                  {railRelease, &d.releaseText, d.releaseValue},
                  {railMix, &d.mixText, d.mixValue},
                  {railTrim, &d.trimText, d.trimValue}};
    for (int k = 0; k < 4; ++k)
    {
        const auto& c = small[k];
        const std::string label = controlInfo[c.index].label;
        // k fills two columns row by row: RELEASE, k = 1, lands at 864, 316 and MIX, k = 2, at
        // 742, 356. The fader 22 units lower lies inside the control's rectangle in controlInfo.
        const float x = 742.0f + 122.0f * static_cast<float>(k % 2);
        const float y = 316.0f + 40.0f * static_cast<float>(k / 2);
        list.addText(label + " etiket", x, y, label, 9.0f, labelColour(slot(c.index)), 14.0f, 'L', 1.0f);
        list.addText(label + " deger", x + 106.0f, y, *c.text, 9.0f, valueColour, 4.0f, 'R', 1.0f);
        buildFader(list, label, x, y + 22.0f, 106.0f, c.value, false, enabled, 0, 12.0f, levelsOf(slot(c.index)));
    }

    list.addBox("ray ayrac 3", 742.0f, 396.0f, 228.0f, 1.0f, palette::rule, noColour, 1.0f, 1.0f);

    static const std::vector<std::string> modeCells{"SOFT", "HARD"};
    static const std::vector<std::string> stereoCells{"LINK", "L/R", "M/S"};
    static const std::vector<std::string> qualityCells{"LOW LAT", "NORMAL", "HIGH"};
    const struct
    {
        int index;
        const std::vector<std::string>* cells;
        int selected;
    } selectors[3] = {
        {railMode, &modeCells, d.mode}, {railStereo, &stereoCells, d.stereo}, {railQuality, &qualityCells, d.quality}};
    for (int k = 0; k < 3; ++k)
    {
        const auto& c = selectors[k];
        const std::string label = controlInfo[c.index].label;
        const float y = 408.0f + 30.0f * static_cast<float>(k);
        list.addText(label + " etiket", 742.0f, y + 7.0f, label, 8.0f, palette::secondary, 14.0f, 'L', 1.0f);
        buildSegmented(list, label, 806.0f, y, 164.0f, *c.cells, c.selected, 22.0f, enabled, slot(c.index));
    }

    // Bypass shows DELTA as disabled whatever its parameter says, in step with mouseDown refusing
    // the press.
    buildToggle(list, "DELTA", 742.0f, 500.0f, 110.0f, 40.0f, "DELTA", d.bypass ? "disabled" : (d.delta ? "on" : "off"),
                true, levelsOf(slot(railDelta)));
    buildToggle(list, "BYPASS", 860.0f, 500.0f, 110.0f, 40.0f, "BYPASS", d.bypass ? "on" : "off", false,
                levelsOf(slot(railBypass)));
}

} // namespace darv::ui
