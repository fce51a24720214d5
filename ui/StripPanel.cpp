/*
 * Draws the strip and turns pointer events into clicks and eased lights. The mouse handlers and
 * setState do not repaint by themselves: they set animation targets, the hovered and pressed
 * indices and the dirty flag. tick then eases the levels, copies them into the state and asks for
 * a repaint, and paint builds a fresh draw list from that state, so changes depend on tick being
 * called regularly. Hit indices 0 to 8 address the rectangles and the animation array, while the
 * recipes use item numbers 12 to 20. The build functions at the end need only a draw list and
 * their arguments, no component.
 */
#include "ui/StripPanel.h"

#include "ui/DrawListRendering.h"
#include "ui/Palette.h"

#include <limits>

namespace darv::ui
{
namespace
{
// Added to a hit index to get its strip item number and subtracted to get back: the preset field
// is hit 4 and item 16.
constexpr int firstTargetItem = 12;
// Has to agree with the values of Hit and with the length of anim, since loops over both run up to
// this count.
constexpr int targetCount = 9;

// The text of the preset field is clipped here, short of the caret at 612, so
// that a long name never runs under the caret or out of the field.
const juce::Rectangle<float> presetTextClip{365.0f, 8.0f, 243.0f, 24.0f};

// Indexed by Hit, so the rows follow that enum and not the order from left to right. buildTopStrip
// writes the same positions out again as literals; a button that moves has to move in both places,
// or its click area no longer matches its picture. No two rectangles overlap.
constexpr float targetRects[targetCount][4] = {
    {176.0f, 8.0f, 52.0f, 24.0f},  // UNDO
    {234.0f, 8.0f, 52.0f, 24.0f},  // REDO
    {334.0f, 7.0f, 26.0f, 26.0f},  // previous arrow
    {640.0f, 7.0f, 26.0f, 26.0f},  // next arrow
    {364.0f, 7.0f, 272.0f, 26.0f}, // preset field
    {818.0f, 8.0f, 26.0f, 24.0f},  // slot A
    {848.0f, 8.0f, 26.0f, 24.0f},  // slot B
    {878.0f, 8.0f, 54.0f, 24.0f},  // A→B
    {674.0f, 8.0f, 40.0f, 24.0f},  // menu
};

// The right and bottom edges are excluded: slot A spans 818 to 844, so x = 843.9 hits it and x =
// 844 does not.
bool targetContains(int hit, juce::Point<float> p)
{
    const auto* r = targetRects[hit];
    return p.x >= r[0] && p.y >= r[1] && p.x < r[0] + r[2] && p.y < r[1] + r[3];
}

// A box with no fill, the strip's outline and the raised gradient.
void addGradientButton(DrawList& list, const std::string& name, float x, float y, float w, float h, HoverPress levels)
{
    auto& box = list.addBox(name, x, y, w, h, noColour, palette::rule, 1.0f, 1.0f);
    box.gradient = true;
    box.gradientTop = mixHP(palette::raisedTop, palette::raisedTopLit, levels);
    box.gradientBottom = mixHP(0x232428u, palette::raisedHigh, levels);
}

// Returns the first match. A missing name gives the item count, one past the last index, which
// paint relies on to detect it.
size_t indexOfItem(const DrawList& list, const char* name)
{
    for (size_t i = 0; i < list.items.size(); ++i)
        if (list.items[i].name == name)
            return i;
    return list.items.size();
}
} // namespace

juce::Rectangle<float> stripItemBounds(int item)
{
    // Items 12 to 20 map to rows 0 to 8; the range test comes first because any other number would
    // index outside the table.
    if (item < firstTargetItem || item >= firstTargetItem + targetCount)
        return {};
    const auto* r = targetRects[item - firstTargetItem];
    return {r[0], r[1], r[2], r[3]};
}

StripPanel::StripPanel()
{
    setTitle("Preset and history strip");
    // With the panel at the canvas origin, mouse positions are already canvas coordinates and
    // itemAt needs no offset.
    setBounds(0, 0, 1000, 40);
    setOpaque(false);
}

void StripPanel::setState(const juce::String& folder, const juce::String& name, bool canUndo, bool canRedo,
                          bool slotBActive, bool browserOpen)
{
    const std::string folderText = folder.isEmpty() ? std::string("FACTORY") : folder.toStdString();
    const std::string nameText = name.isEmpty() ? std::string("INIT") : name.toStdString();

    // Compared after the fallbacks are filled in, so an empty name following "INIT" counts as no
    // change.
    if (folderText != state.folder || nameText != state.name || canUndo != state.canUndo || canRedo != state.canRedo ||
        slotBActive != state.slotBActive || browserOpen != state.browserOpen)
        dirty = true;

    // A button that becomes disabled drops its hover and press, so that it
    // neither keeps a light nor comes back lit when it is enabled again.
    const auto disable = [this](int hit)
    {
        auto& a = anim[static_cast<size_t>(hit)];
        // Only the targets drop; the levels ease down over the next ticks. Meanwhile buildButton
        // ignores them, because the button is drawn disabled.
        a.hoverTarget = 0.0f;
        a.pressTarget = 0.0f;
        if (hovered == hit)
        {
            hovered = -1;
            setMouseCursor(juce::MouseCursor::NormalCursor);
        }
        // With the press forgotten here, the mouseUp that follows returns at its first test.
        if (pressed == hit)
            pressed = -1;
    };
    // The stored flags must still hold the old values here, as only a change from enabled to
    // disabled counts; that is why the assignments come last. The same change has already set
    // dirty above.
    if (!canUndo && state.canUndo)
        disable(undo);
    if (!canRedo && state.canRedo)
        disable(redo);

    state.folder = folderText;
    state.name = nameText;
    state.canUndo = canUndo;
    state.canRedo = canRedo;
    state.slotBActive = slotBActive;
    state.browserOpen = browserOpen;
}

int StripPanel::itemAt(juce::Point<float> p) const
{
    for (int hit = 0; hit < targetCount; ++hit)
    {
        if (!targetContains(hit, p))
            continue;
        // A disabled button acts as empty strip: it gives no hover, hand cursor or click. The
        // search can stop here because no other rectangle covers this point.
        if ((hit == undo && !state.canUndo) || (hit == redo && !state.canRedo))
            return -1;
        return hit;
    }
    return -1;
}

void StripPanel::setHovered(int target)
{
    if (target == hovered)
        return;
    // A target that is held down keeps its light even when the hover moves elsewhere.
    if (hovered >= 0 && hovered != pressed)
        anim[static_cast<size_t>(hovered)].hoverTarget = 0.0f;
    hovered = target;
    if (target >= 0)
        anim[static_cast<size_t>(target)].hoverTarget = 1.0f;
    setMouseCursor(target >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    dirty = true;
}

void StripPanel::mouseMove(const juce::MouseEvent& event)
{
    setHovered(itemAt(event.position));
}

void StripPanel::mouseExit(const juce::MouseEvent&)
{
    // While a button is held, leaving the strip changes nothing; mouseUp sorts out the hover from
    // the release position.
    if (pressed >= 0 || hovered == -1)
        return;
    if (hovered >= 0)
        anim[static_cast<size_t>(hovered)].hoverTarget = 0.0f;
    hovered = -1;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    dirty = true;
}

void StripPanel::mouseDown(const juce::MouseEvent& event)
{
    const int target = itemAt(event.position);
    if (target < 0)
        return;
    pressed = target;
    auto& a = anim[static_cast<size_t>(target)];
    a.pressTarget = 1.0f;
    // Lights the target even if no move came before the press, so the hover level does not depend
    // on mouseMove having run.
    a.hoverTarget = 1.0f;
    dirty = true;
    // Called last, once the press is recorded. If the callback leads to setState disabling this
    // very button, disable finds it in pressed and clears it; setting pressed after the call would
    // bring the dead press back.
    if (onHit)
        onHit(static_cast<Hit>(target));
}

void StripPanel::mouseUp(const juce::MouseEvent& event)
{
    // Covers a press that began on no target as well as one that setState cancelled while the
    // button was down.
    if (pressed < 0)
        return;
    anim[static_cast<size_t>(pressed)].pressTarget = 0.0f;
    pressed = -1;
    // -2 names no target, so the released one is not dimmed by the move below.
    hovered = -2;
    // itemAt never returns -2, so setHovered does not take its early return and the cursor is set
    // afresh for whatever lies under the pointer now.
    setHovered(itemAt(event.position));
    dirty = true;
}

bool StripPanel::tick()
{
    bool moved = false;
    for (auto& a : anim)
    {
        // easeToward stands left of the || on purpose: with moved first, short-circuiting would
        // skip the remaining levels as soon as one had moved.
        moved = easeToward(a.hover, a.hoverTarget, hoverEase) || moved;
        moved = easeToward(a.press, a.pressTarget, pressEase) || moved;
    }
    if (!moved && !dirty)
        return false;

    // dirty also covers changes that move no level, such as a new preset name. It starts out true,
    // so the first tick repaints.
    dirty = false;
    for (int hit = 0; hit < targetCount; ++hit)
    {
        const auto& a = anim[static_cast<size_t>(hit)];
        // paint reads the levels from the state and not from anim, so they have to be copied
        // before the repaint.
        state.levels[static_cast<size_t>(firstTargetItem + hit)] = HoverPress{a.hover, a.press};
    }
    repaint();
    return true;
}

void StripPanel::paint(juce::Graphics& g)
{
    DrawList list;
    buildTopStrip(list, state);

    // Used as the end of a range to mean every remaining item.
    const size_t all = std::numeric_limits<size_t>::max();
    const size_t folderItem = indexOfItem(list, "preset klasor");
    const size_t nameItem = indexOfItem(list, "preset adi");
    // The clipped range works only if the folder and name texts are neighbours. The second test is
    // needed too: with the folder as last item and no name, folderItem + 1 would equal the item
    // count that stands for a missing name. In either case everything is drawn without the clip.
    if (folderItem + 1 != nameItem || nameItem >= list.items.size())
    {
        renderDrawList(g, list, 0, all);
        return;
    }

    renderDrawList(g, list, 0, folderItem);
    {
        // The saved state is restored at the closing brace, which lifts the clip before the caret
        // and the later buttons are drawn.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(presetTextClip.toNearestInt());
        renderDrawList(g, list, folderItem, nameItem + 1);
    }
    renderDrawList(g, list, nameItem + 1, all);
}

// A disabled button gets a flat box and a fixed caption colour, so leftover levels do not show.
// The caption sits 7 below the top whatever h is, so another height needs that offset checked.
void buildButton(DrawList& list, const std::string& base, float x, float y, float w, float h, const std::string& text,
                 uint32_t textRgb, float size, float tracking, HoverPress levels, bool disabled)
{
    if (disabled)
    {
        list.addBox(base + " dugme", x, y, w, h, palette::card, palette::rule, 1.0f, 1.0f);
    }
    else
    {
        addGradientButton(list, base + " dugme", x, y, w, h, levels);
    }
    const uint32_t captionRgb = disabled ? palette::disabled : mixRgb(textRgb, palette::light, maxLevel(levels));
    list.addText(base + " yazi", x + w / 2.0f, y + 7.0f, text, size, captionRgb, tracking, 'C', 1.0f);
}

void buildSlotLetters(DrawList& list, const char* letter, float x, bool active, HoverPress levels)
{
    const std::string base(letter);
    const float max = maxLevel(levels);
    uint32_t fill = noColour;
    uint32_t outline = palette::rule;
    uint32_t letterRgb = palette::disabled;
    bool shadow = false;

    // The active slot ignores the levels: it looks the same hovered, pressed or at rest.
    if (active)
    {
        fill = 0x2A2A24u;
        outline = palette::amber;
        letterRgb = palette::amber;
    }
    else if (levels.hover != 0.0f || levels.press != 0.0f)
    {
        fill = mixRgb(palette::plate, palette::raisedBottom, max);
        if (levels.press > 0.0f)
        {
            // The press darkens the colour that the levels have already raised, and the shadow
            // grows with it: a press of 0.5 gives an alpha of 0.3.
            fill = mixRgb(fill, darkenRgb(palette::raisedBottom), levels.press);
            shadow = true;
        }
        outline = mixRgb(palette::rule, palette::secondary, max);
        letterRgb = mixRgb(palette::disabled, palette::secondary, max);
    }

    auto& box = list.addBox(base + " yuvasi", x, 8.0f, 26.0f, 24.0f, fill, outline, 1.0f, 1.0f);
    if (shadow)
    {
        box.softShadow = true;
        box.softShadowDx = 0.0f;
        box.softShadowDy = 1.0f;
        box.softShadowBlur = 4.0f;
        box.softShadowAlpha = 0.6f * levels.press;
    }
    list.addText(base + " harf", x + 13.0f, 15.0f, base, 10.0f, letterRgb, 0.0f, 'C', 1.0f);
}

void buildTopStrip(DrawList& list, const StripState& state)
{
    // Takes strip item numbers, not hit indices.
    const auto levelsOf = [&state](int item) { return state.levels[static_cast<size_t>(item)]; };
    const auto lit = [&](uint32_t rest, uint32_t bright, int item)
    { return mixRgb(rest, bright, maxLevel(levelsOf(item))); };

    list.setGroup("ust_serit");

    auto& band = list.addBox("ust serit", 0.0f, 0.0f, 1000.0f, 40.0f, noColour, noColour, 1.0f, 1.0f);
    band.gradient = true;
    band.gradientTop = palette::raisedBottom;
    band.gradientBottom = 0x191A1Du;

    list.addBox("ust serit alt kenar", 0.0f, 39.0f, 1000.0f, 1.0f, palette::shade, noColour, 1.0f, 1.0f);

    auto& mark = list.add(DrawItem::Kind::icon, "isaret");
    mark.icon = "mark";
    mark.x = 14.0f;
    mark.y = 8.0f;
    mark.w = 22.0f;
    mark.h = 22.0f;
    mark.textColour = palette::light;

    auto& word = list.addText("kelime", 44.0f, 9.0f, "PEMDAK KESTA", 16.67f, palette::light, 0.0f, 'L', 1.0f);
    word.fontStyle = 1;
    // Colours the second word: it starts at character 7, and 12 is the length of the text. A
    // different wordmark needs different indices.
    word.runs.push_back(ColourRun{7, 12, palette::amber});

    buildButton(list, "UNDO", 176.0f, 8.0f, 52.0f, 24.0f, "UNDO", palette::secondary, 9.0f, 14.0f, levelsOf(12),
                !state.canUndo);
    buildButton(list, "REDO", 234.0f, 8.0f, 52.0f, 24.0f, "REDO", palette::secondary, 9.0f, 14.0f, levelsOf(13),
                !state.canRedo);

    // The level numbers follow Hit, not the drawing order: the arrows are items 14 and 15, and the
    // field drawn between them is 16.
    addGradientButton(list, "preset onceki", 334.0f, 7.0f, 26.0f, 26.0f, levelsOf(14));
    list.addText("preset onceki ok", 347.0f, 12.5f, "\xE2\x80\xB9", 12.0f, lit(palette::secondary, palette::light, 14),
                 0.0f, 'C', 1.0f);

    // An open browser holds the outline at its lit colour, whatever the hover level.
    const uint32_t fieldOutline = state.browserOpen ? palette::secondary : lit(palette::rule, palette::secondary, 16);
    list.addBox("preset alani", 364.0f, 7.0f, 272.0f, 26.0f, palette::plate, fieldOutline, 1.0f, 1.0f);

    const std::string folderText = state.folder + " /";
    list.addText("preset klasor", 376.0f, 14.0f, folderText, 10.0f, lit(palette::disabled, palette::secondary, 16),
                 14.0f, 'L', 1.0f);
    // The name starts after an estimated folder width, not a measured one. "FACTORY /" has 9
    // characters, so 376 + 66.6 + 9.4 puts it at 452. A long folder pushes the name to the right,
    // where the clip in paint cuts it off.
    const float nameX = 376.0f + 7.4f * static_cast<float>(folderText.size()) + 9.4f;
    list.addText("preset adi", nameX, 14.0f, state.name, 10.0f, palette::light, 14.0f, 'L', 1.0f);

    // The caret flips halfway through the eased press and stays up while the browser is open. Both
    // triangles fill the same 8 by 5 area, so it turns in place.
    const bool caretUp = state.browserOpen || levelsOf(16).press > 0.5f;
    std::vector<DrawPoint> caret;
    if (caretUp)
        caret = {{612.0f, 23.0f}, {620.0f, 23.0f}, {616.0f, 18.0f}};
    else
        caret = {{612.0f, 18.0f}, {620.0f, 18.0f}, {616.0f, 23.0f}};
    const uint32_t caretRgb = lit(palette::secondary, palette::light, 16);
    list.addPath("preset caret", std::move(caret), caretRgb, 0.0f, 1.0f, true, caretRgb);

    addGradientButton(list, "preset sonraki", 640.0f, 7.0f, 26.0f, 26.0f, levelsOf(15));
    list.addText("preset sonraki ok", 653.0f, 12.5f, "\xE2\x80\xBA", 12.0f, lit(palette::secondary, palette::light, 15),
                 0.0f, 'C', 1.0f);

    // Both calls read the same flag, one negated, so exactly one slot is drawn active.
    buildSlotLetters(list, "A", 818.0f, !state.slotBActive, levelsOf(17));
    buildSlotLetters(list, "B", 848.0f, state.slotBActive, levelsOf(18));

    addGradientButton(list, "A>B dugme", 878.0f, 8.0f, 54.0f, 24.0f, levelsOf(19));
    // The literal is split because a hex escape takes in every hex digit after it, and "B" is one;
    // joined, it would become part of the last escape.
    list.addText("A>B yazi", 905.0f, 15.0f,
                 "A\xE2\x86\x92"
                 "B",
                 10.0f, lit(palette::secondary, palette::light, 19), 6.0f, 'C', 1.0f);

    addGradientButton(list, "menu dugme", 674.0f, 8.0f, 40.0f, 24.0f, levelsOf(20));
    auto& bars = list.add(DrawItem::Kind::icon, "menu ikon");
    bars.icon = "bars";
    bars.x = 686.0f;
    bars.y = 12.0f;
    bars.w = 16.0f;
    bars.h = 16.0f;
    bars.textColour = lit(palette::secondary, palette::light, 20);
}

} // namespace darv::ui
