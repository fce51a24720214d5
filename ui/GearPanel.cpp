/*
 * Draws the settings card and turns presses on it into callbacks. open stores the window size,
 * rebuildRows turns it and the processor's state into laid-out rows, and both hit-testing and
 * drawing read those rows, so a press lands on what is drawn. Canvas units serve as local ones
 * because the panel is placed at 0, 0. The rows are a snapshot: a change in the processor shows
 * only after another rebuildRows, which does not repaint by itself.
 */
#include "ui/GearPanel.h"

#include "processor/DarvProcessor.h"
#include "ui/DrawListRendering.h"
#include "ui/Palette.h"
#include "ui/WidgetRecipes.h"

namespace darv::ui
{
namespace
{
// Left and top edges count, right and bottom do not, so a point on the border of two stacked rows
// belongs to the lower one alone.
bool insideRect(const juce::Rectangle<float>& r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom();
}
} // namespace

GearPanel::GearPanel(DarvProcessor& p) : processor(p)
{
    setTitle("Settings");
    setWantsKeyboardFocus(true);
    setBounds(0, 0, 1000, 560);
    setVisible(false);
}

GearPanel::~GearPanel() = default;

float GearPanel::heightOf(std::int32_t kind)
{
    switch (kind)
    {
    case header:
        return 28.0f;
    case separator:
        return 9.0f;
    default:
        return 26.0f;
    }
}

// The middle dot is two bytes of UTF-8, so it goes through fromUTF8; juce::String expects a plain
// char literal to be ASCII.
juce::String GearPanel::infoText(int latencySamples)
{
    // The project's version, as the plug-in's class info reports it to hosts.
    return juce::String("VERSION ") + JucePlugin_VersionString + " " + juce::String::fromUTF8("\xc2\xb7") +
           " LATENCY " + juce::String(latencySamples) + " SMP";
}

void GearPanel::open(int percent)
{
    // The rows must exist before the panel shows, and it must be visible before it can take the
    // focus that Escape needs.
    scalePercent = percent;
    rebuildRows();
    setVisible(true);
    toFront(true);
    grabKeyboardFocus();
}

void GearPanel::prependPresetRows(std::vector<RowSpec>& specs) const
{
    std::vector<RowSpec> front;
    front.push_back({item, "SAVE AS", saveAsId, true, false});
    front.push_back({item, "DELETE", deleteId, processor.currentUserPresetName(nullptr), false});
    // The list from rebuildRows starts with a header and gets a separator here; one that began
    // with its own would not get a second.
    if (!specs.empty() && specs.front().kind != separator)
        front.push_back({separator, {}, 0, false, false});
    specs.insert(specs.begin(), front.begin(), front.end());
}

void GearPanel::rebuildRows()
{
    std::vector<RowSpec> specs;
    specs.push_back({header, "WINDOW SIZE", 0, false, false});
    // Ids run from 100 to 106, and mouseDown subtracts firstSizeId to get the index back, so added
    // sizes must not reach quickstartId, 120. A scalePercent that is not in the table marks no
    // row.
    for (int i = 0; i < static_cast<int>(std::size(sizes)); ++i)
        specs.push_back({item, juce::String(sizes[i]) + " %", firstSizeId + i, true, sizes[i] == scalePercent});
    specs.push_back({separator, {}, 0, false, false});
    specs.push_back({item, "QUICKSTART", quickstartId, true, false});
    specs.push_back({separator, {}, 0, false, false});
    specs.push_back({info, infoText(processor.latencySamples.load()), 0, false, false});
    prependPresetRows(specs);

    rows.clear();
    float y = 46.0f;
    for (const auto& s : specs)
    {
        const float h = heightOf(s.kind);
        rows.push_back({s.kind, s.label, s.id, s.enabled, s.selected, {478.0f, y, 232.0f, h}});
        y += h;
    }
    // The 15 rows end at y = 387, so the card runs from 38 to 395, with 8 units of margin above
    // the first row and below the last.
    cardBounds = {474.0f, 38.0f, 240.0f, y + 8.0f - 38.0f};
    if (hoverRow >= static_cast<int>(rows.size()))
        hoverRow = -1;
}

int GearPanel::rowAt(juce::Point<float> p) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == item && rows[i].enabled && insideRect(rows[i].bounds, p))
            return static_cast<int>(i);
    return -1;
}

void GearPanel::mouseMove(const juce::MouseEvent& e)
{
    const int r = rowAt(e.position);
    if (r != hoverRow)
    {
        hoverRow = r;
        repaint();
    }
    setMouseCursor(r >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void GearPanel::mouseExit(const juce::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

void GearPanel::mouseDown(const juce::MouseEvent& e)
{
    if (!insideRect(cardBounds, e.position))
    {
        if (onClose)
            onClose();
        return;
    }
    // A press on a header, a separator, the info line or a disabled DELETE gives -1 and leaves the
    // card open.
    const int r = rowAt(e.position);
    if (r < 0)
        return;
    const int id = rows[static_cast<size_t>(r)].id;
    if (id == saveAsId)
    {
        if (onSaveAs)
            onSaveAs();
    }
    else if (id == deleteId)
    {
        if (onDelete)
            onDelete();
    }
    else if (id >= firstSizeId && id < firstSizeId + static_cast<int>(std::size(sizes)))
    {
        // Id 104 gives index 4, so 130 %. The selection mark moves before onScale runs.
        scalePercent = sizes[id - firstSizeId];
        rebuildRows();
        repaint();
        if (onScale)
            onScale(scalePercent);
    }
    else if (id == quickstartId)
    {
        if (onQuickstart)
            onQuickstart();
    }
}

bool GearPanel::keyPressed(const juce::KeyPress& key)
{
    // Returning false lets the parent have other keys; Escape is consumed even when onClose is not
    // set.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}

void GearPanel::build(DrawList& list) const
{
    list.setGroup("ayarlar");
    auto& box = list.addBox("box", cardBounds.getX(), cardBounds.getY(), cardBounds.getWidth(), cardBounds.getHeight(),
                            palette::card, palette::rule, 1.0f, 1.0f);
    box.shadow = true;
    box.shadowDx = 0.0f;
    box.shadowDy = 8.0f;
    box.shadowRadius = 16.0f;
    box.shadowAlpha = 0.55f;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const float x = row.bounds.getX();
        const float y = row.bounds.getY();
        const std::string label = row.label.toStdString();
        switch (row.kind)
        {
        case header:
            buildSectionLabel(list, "baslik", x + 10.0f, y + 10.0f, label, palette::secondary, 10.0f, 'L');
            break;
        case separator:
            list.addBox("kural", cardBounds.getX(), y + 4.0f, cardBounds.getWidth(), 1.0f, palette::rule, noColour,
                        1.0f, 1.0f);
            break;
        case info:
            list.addText("sessiz", x + 10.0f, y + 7.0f, label, 9.0f, palette::disabled, 12.0f, 'L', 1.0f);
            break;
        default:
        {
            const bool hovered = static_cast<int>(i) == hoverRow;
            if (row.enabled && (hovered || row.selected))
                list.addBox("plaka", x, y + 1.0f, row.bounds.getWidth(), row.bounds.getHeight() - 2.0f,
                            palette::rowPlate, noColour, 1.0f, 1.0f);
            if (row.selected)
                list.addBox("nokta", x + 12.0f, y + 10.0f, 6.0f, 6.0f, palette::amber, noColour, 1.0f, 1.0f);
            list.addText("satir", x + 28.0f, y + 6.5f, label, 11.0f, row.enabled ? palette::light : palette::disabled,
                         12.0f, 'L', 1.0f);
            break;
        }
        }
    }
}

void GearPanel::paint(juce::Graphics& g)
{
    DrawList list;
    build(list);
    renderDrawList(g, list);
}

} // namespace darv::ui
