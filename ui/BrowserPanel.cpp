/*
 * Draws a preset browser card and turns mouse, wheel and key input into preset loads, saves and
 * imports on the processor. Changes of tab, folder, scroll or search text are followed by
 * rebuildList, which copies the matching library entries into rows; makeView then snapshots the
 * state and buildBrowser turns it into a draw list for paint. One text box serves as search filter
 * and as name field, and the naming flag decides which, so it has to be set before the list is
 * rebuilt. Library entries are read under the processor's presetLock, and rows are matched back to
 * them by folder and name.
 */
#include "ui/BrowserPanel.h"

#include "processor/DarvProcessor.h"
#include "ui/DrawListRendering.h"
#include "ui/Palette.h"
#include "ui/WidgetRecipes.h"

#include <algorithm>
#include <cmath>

namespace darv::ui
{
namespace
{

// Hit tests work in panel coordinates, while buildBrowser draws relative to the card's corner,
// which paint puts at (240, 38). So listTop is 38 + 75 and listBottom is 38 + 351, the rule under
// the list. A move in one place needs the same move in the other.
constexpr float rowHeight = 26.0f;
constexpr float listTop = 113.0f;
constexpr float listBottom = 389.0f;

struct Span
{
    float x0;
    float x1;
};

// Panel coordinates again, the drawn offset plus 240: USER, drawn at 112 and 72 wide, spans 352 to
// 424.
constexpr Span tabSpans[2] = {{252.0f, 348.0f}, {352.0f, 424.0f}};
constexpr Span buttonSpans[4] = {{252.0f, 342.0f}, {350.0f, 460.0f}, {468.0f, 608.0f}, {616.0f, 726.0f}};

struct ButtonLook
{
    const char* label;
    float x;
    float w;
};

// Left edge and width within the card. An index here, in buttonSpans and in pressButton's switch
// has to mean the same button, so the three keep one order.
constexpr ButtonLook buttonLooks[4] = {
    {"SAVE", 12.0f, 90.0f}, {"SAVE AS", 110.0f, 110.0f}, {"SET DEFAULT", 228.0f, 140.0f}, {"IMPORT", 376.0f, 110.0f}};

// Left and top edges in, right and bottom edges out.
bool within(juce::Point<float> p, float x0, float y0, float x1, float y1)
{
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

std::string utf8(const juce::String& s)
{
    return s.toStdString();
}

// The selected tab is a plain lit box that ignores hover; the other is an action button, lit when
// hoveredTab equals index. Selection is matched by label text, so makeView must supply exactly the
// strings used as labels.
void buildTab(DrawList& list, const BrowserView& view, const std::string& label, int index, float x, float w, float x0,
              float y0)
{
    const std::string name = "tab " + label;
    if (view.tab == label)
    {
        auto& body = list.addBox(name + " govde", x0 + x, y0 + 10.0f, w, 24.0f, 0x2B2819u, palette::amber, 1.5f, 1.0f);
        body.softShadow = true;
        body.softShadowDx = 0.0f;
        body.softShadowDy = 1.0f;
        body.softShadowBlur = 3.0f;
        body.softShadowAlpha = 0.5f;
        list.addText(name + " yazi", x0 + x + w / 2.0f, y0 + 15.5f, label, 10.0f, palette::amber, 14.0f, 'C', 1.0f);
        return;
    }
    buildActionButton(list, name, x0 + x, y0 + 10.0f, w, 24.0f, label, palette::secondary,
                      {view.hoveredTab == index ? 1.0f : 0.0f, 0.0f}, false, false, 10.0f);
}

} // namespace

// Works from the view alone, without the panel, and adds items from back to front: plates before
// dots and text, the mask after the rows it covers.
void buildBrowser(DrawList& list, const BrowserView& view, float x0, float y0)
{
    list.setGroup("preset_menu");

    auto& card = list.addBox("box", x0, y0, 520.0f, 404.0f, palette::card, palette::rule, 1.0f, 1.0f);
    card.shadow = true;
    card.shadowDx = 0.0f;
    card.shadowDy = 8.0f;
    card.shadowRadius = 16.0f;
    card.shadowAlpha = 0.55f;

    buildTab(list, view, "FACTORY", 0, 12.0f, 96.0f, x0, y0);
    buildTab(list, view, "USER", 1, 112.0f, 72.0f, x0, y0);

    auto& field = list.addBox("arama alani", x0 + 196.0f, y0 + 10.0f, 312.0f, 24.0f, palette::plate,
                              view.searchFocused ? palette::secondary : palette::rule, 1.0f, 1.0f);
    field.softShadow = true;
    field.softShadowDx = 0.0f;
    field.softShadowDy = 1.0f;
    field.softShadowBlur = 3.0f;
    field.softShadowAlpha = 0.5f;

    auto& lens = list.add(DrawItem::Kind::icon, "arama mercek");
    lens.icon = "lens";
    lens.x = x0 + 205.0f;
    lens.y = y0 + 16.0f;
    lens.w = 12.0f;
    lens.h = 12.0f;
    lens.textColour = palette::disabled;

    if (!view.searchText.empty())
        list.addText("arama yazi", x0 + 224.0f, y0 + 14.5f, view.searchText, 11.0f, palette::light, 16.0f, 'L', 1.0f);
    else
        list.addText("arama yer tutucu", x0 + 224.0f, y0 + 14.5f, "SEARCH", 11.0f, palette::disabled, 16.0f, 'L', 1.0f);

    list.addBox("kural ust", x0, y0 + 44.0f, 520.0f, 1.0f, palette::rule, noColour, 1.0f, 1.0f);
    buildSectionLabel(list, "klasor baslik", x0 + 14.0f, y0 + 53.0f, "FOLDER", palette::secondary, 10.0f, 'L');

    for (size_t i = 0; i < view.folders.size(); ++i)
    {
        const auto& f = view.folders[i];
        const int index = static_cast<int>(i);
        // folderAt divides this spacing back into an index: folder 2 is drawn at 75 + 52 = 127 in
        // the card, which is 165 in the panel.
        const float t = 75.0f + rowHeight * static_cast<float>(i);
        if (index == view.selectedFolder || index == view.hoveredFolder)
            list.addBox("klasor " + f + " plaka", x0 + 4.0f, y0 + t + 1.0f, 156.0f, 24.0f, palette::rowPlate, noColour,
                        1.0f, 1.0f);
        if (index == view.selectedFolder)
            list.addBox("klasor " + f + " nokta", x0 + 20.0f, y0 + t + 10.0f, 6.0f, 6.0f, palette::amber, noColour,
                        1.0f, 1.0f);
        list.addText("klasor " + f, x0 + 32.0f, y0 + t + 5.5f, f, 11.0f, palette::light, 12.0f, 'L', 1.0f);
    }

    list.addBox("kural orta", x0 + 164.0f, y0 + 45.0f, 1.0f, 306.0f, palette::rule, noColour, 1.0f, 1.0f);

    std::string heading;
    if (!view.folders.empty())
    {
        // The selection is clamped into the folder range, so -1 gives the first folder's name and
        // an index past the end the last one. With no folders the heading stays empty.
        const auto index = static_cast<size_t>(std::max(view.selectedFolder, 0));
        heading = view.folders[std::min(index, view.folders.size() - 1)];
    }
    buildSectionLabel(list, "preset baslik", x0 + 179.0f, y0 + 53.0f, heading, palette::secondary, 10.0f, 'L');

    // A non-empty emptyText takes the place of the rows, the scroll marks and the mask together.
    if (!view.emptyText.empty())
    {
        list.addText("bos user", x0 + 197.0f, y0 + 80.5f, view.emptyText, 11.0f, palette::disabled, 12.0f, 'L', 1.0f);
    }
    else
    {
        const int first = std::max(view.scroll, 0);
        for (int j = 0;; ++j)
        {
            const float t = 75.0f + rowHeight * static_cast<float>(j);
            const int i = first + j;
            // Eleven rows fit: j = 10 ends at 75 + 260 + 26 = 361 and passes, j = 11 would end at
            // 387 and stops the loop. A list that runs out of names stops it earlier.
            if (t + rowHeight > 364.0f || static_cast<size_t>(i) >= view.names.size())
                break;
            // Items are named by visible position, counted from 1, not by row index, so the first
            // visible row is "preset 1" at any scroll.
            const std::string n = std::to_string(j + 1);
            if (i == view.currentRow || i == view.hoveredRow)
                list.addBox("preset " + n + " plaka", x0 + 169.0f, y0 + t + 1.0f, 339.0f, 24.0f, palette::rowPlate,
                            noColour, 1.0f, 1.0f);
            if (i == view.currentRow)
                list.addBox("preset " + n + " nokta", x0 + 185.0f, y0 + t + 10.0f, 6.0f, 6.0f, palette::amber, noColour,
                            1.0f, 1.0f);
            list.addText("preset " + n, x0 + 197.0f, y0 + t + 5.5f, view.names[static_cast<size_t>(i)], 11.0f,
                         palette::light, 12.0f, 'L', 1.0f);
        }
        list.addBox("kaydirma iz", x0 + 514.0f, y0 + 77.0f, 2.0f, 272.0f, palette::rule, noColour, 1.0f, 1.0f);
        list.addBox("kaydirma tutamak", x0 + 514.0f, y0 + 77.0f, 2.0f, 236.0f, palette::disabled, noColour, 1.0f, 1.0f);
        // A strip in the card's colour from 351 to 363 that hides the lower part of the eleventh
        // row, whose plate reaches 360. It has to come after the rows, and the bottom rule after
        // it, since both start at 351.
        list.addBox("liste maske", x0 + 165.0f, y0 + 351.0f, 349.0f, 12.0f, palette::card, noColour, 1.0f, 1.0f);
    }

    list.addBox("kural alt", x0, y0 + 351.0f, 520.0f, 1.0f, palette::rule, noColour, 1.0f, 1.0f);

    for (int b = 0; b < 4; ++b)
    {
        const auto& look = buttonLooks[b];
        // A held button shows its press only: hover falls to 0 while the press level is 1.
        const HoverPress levels{view.hoveredButton == b && view.pressedButton != b ? 1.0f : 0.0f,
                                view.pressedButton == b ? 1.0f : 0.0f};
        buildActionButton(list, std::string("eylem ") + look.label, x0 + look.x, y0 + 364.0f, look.w, 28.0f, look.label,
                          palette::light, levels, false, false, 10.0f);
    }
}

// The panel is much larger than the card, so clicks beside the card also arrive here and mouseDown
// can close the browser on them.
BrowserPanel::BrowserPanel(DarvProcessor& p) : processor(p)
{
    setTitle("Preset browser");
    setWantsKeyboardFocus(true);
    setOpaque(false);
    setBounds(0, 0, 1000, 560);

    search.setFont(fontFor(0, 14.52f, 16.0f / 132.0f));
    // The box paints no background or outline of its own because buildBrowser draws the field's
    // plate and its focus-dependent border beneath it.
    search.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    search.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    search.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    search.setColour(juce::TextEditor::textColourId, colourFromRgb(palette::light, 1.0f));
    search.setColour(juce::TextEditor::highlightColourId, colourFromRgb(palette::amber, 1.0f).withAlpha(0.35f));
    search.setColour(juce::TextEditor::highlightedTextColourId, colourFromRgb(palette::light, 1.0f));
    search.setColour(juce::CaretComponent::caretColourId, colourFromRgb(palette::amber, 1.0f));
    search.setLookAndFeel(&plainLaf);
    search.setIndents(0, 0);
    // Centred in its 22 units, the typed text sits on the placeholder's line.
    search.setJustification(juce::Justification::centredLeft);
    search.setBorder({0, 0, 0, 0});
    search.setPopupMenuEnabled(false);
    // The limit of 40 characters from this set holds for search words and preset names alike,
    // since both are typed into this box.
    search.setInputRestrictions(40, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _.+&()#");
    search.addListener(this);
    search.addKeyListener(&searchKeys);
    search.setTitle("Search presets");
    addAndMakeVisible(search);
    // Lies inside the drawn field: 464 is 240 + 224, where the placeholder starts, and a height of
    // 22 leaves one unit of the field's 24 above and below.
    search.setBounds(464, 49, 276, 22);

    setVisible(false);
}

// The search box is detached from this panel, its key listener and its look and feel first, so it
// holds no reference to them while the members are being destroyed.
BrowserPanel::~BrowserPanel()
{
    search.removeKeyListener(&searchKeys);
    search.removeListener(this);
    search.setLookAndFeel(nullptr);
    statusTimer.stopTimer();
    chooser.reset();
}

bool BrowserPanel::inCard(juce::Point<float> p)
{
    return within(p, 240.0f, 38.0f, 760.0f, 442.0f);
}

int BrowserPanel::tabAt(juce::Point<float> p) const
{
    for (int i = 0; i < 2; ++i)
        if (within(p, tabSpans[i].x0, 48.0f, tabSpans[i].x1, 72.0f))
            return i;
    return -1;
}

int BrowserPanel::buttonAt(juce::Point<float> p) const
{
    for (int i = 0; i < 4; ++i)
        if (within(p, buttonSpans[i].x0, 402.0f, buttonSpans[i].x1, 430.0f))
            return i;
    return -1;
}

// Returns the folder index under the point, or -1. The bounds grow with the folder count, and a
// shared edge belongs to the lower row: y = 139 gives (139 - 113) / 26 = 1, the second folder.
int BrowserPanel::folderAt(juce::Point<float> p) const
{
    if (!within(p, 244.0f, listTop, 400.0f, listTop + rowHeight * static_cast<float>(folders.size())))
        return -1;
    const int i = static_cast<int>(std::floor((p.y - listTop) / rowHeight));
    return i >= 0 && i < folders.size() ? i : -1;
}

// Returns an index into rows, not a visible position: with scroll = 5, y = 170 gives 5 + floor(57
// / 26) = 7. The empty space below a short list gives -1.
int BrowserPanel::rowAt(juce::Point<float> p) const
{
    if (!within(p, 405.0f, listTop, 754.0f, listBottom))
        return -1;
    const int r = scroll + static_cast<int>(std::floor((p.y - listTop) / rowHeight));
    return r >= 0 && static_cast<size_t>(r) < rows.size() ? r : -1;
}

// Never negative, so clamping to 0..maxScroll() stays valid for a list that is short or empty.
int BrowserPanel::maxScroll() const
{
    return std::max(static_cast<int>(rows.size()) - visibleRows, 0);
}

int BrowserPanel::rowOfCurrentPreset() const
{
    // Matched by folder and name rather than by index, which a rescan by
    // another editor may have shifted since the list was built.
    const juce::ScopedLock sl(processor.presetLock);
    const int c = processor.currentPresetIndex();
    if (c < 0)
        return -1;
    const auto& entry = processor.presetLibrary.entries[static_cast<size_t>(c)];
    // Scanning from the end returns the last of several equal rows. A current preset that the tab,
    // folder or search has filtered out gives -1.
    for (int r = static_cast<int>(rows.size()); --r >= 0;)
        if (rows[static_cast<size_t>(r)].folder == entry.folder && rows[static_cast<size_t>(r)].name == entry.name)
            return r;
    return -1;
}

// Without a notification textEditorTextChanged does not run, so scroll and rows stay as they are
// until the caller rebuilds the list.
void BrowserPanel::clearSearchQuietly()
{
    search.setText({}, juce::dontSendNotification);
}

// Replaces the folder list and resets folder and scroll, so a folder to be preselected must be set
// after this call. The rebuild still applies text in the search box; callers that want the full
// list clear the box first or rebuild again.
void BrowserPanel::setTab(bool user)
{
    userTab = user;
    folders.clear();
    if (user)
    {
        folders.add(PresetLibrary::userFolderName());
    }
    else
    {
        folders.add("ALL");
        folders.addArray(PresetLibrary::factoryFolders());
    }
    selectedFolder = 0;
    scroll = 0;
    rebuildList();
    repaint();
}

// Copies names and folders out under the lock, so rows can be used after it is released even if
// the library changes. While naming, the box holds a name and not a query, so its text is ignored.
void BrowserPanel::rebuildList()
{
    rows.clear();
    const juce::String query = naming ? juce::String() : search.getText().trim();
    juce::String folder;
    if (!folders.isEmpty())
        folder = folders[std::clamp(selectedFolder, 0, folders.size() - 1)];

    const juce::ScopedLock sl(processor.presetLock);
    const auto& entries = processor.presetLibrary.entries;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        // Skips the entries of the other tab: factory ones when userTab is set, user ones when it
        // is not.
        if (e.isFactory == userTab)
            continue;
        bool pass = false;
        // A query covers the whole tab, whatever folder is selected, and matches name or folder
        // without regard to case. Without one, the user tab passes everything and the factory tab
        // passes ALL or the selected folder.
        if (query.isNotEmpty())
            pass = e.name.containsIgnoreCase(query) || e.folder.containsIgnoreCase(query);
        else
            pass = userTab || folder == "ALL" || folder == e.folder;
        if (pass)
            rows.push_back({e.name, e.folder});
    }
    // The new list may be shorter than the old one, and an offset past its end would show no rows.
    scroll = std::clamp(scroll, 0, maxScroll());
}

// Brings the browser to the preset in use: its tab, its folder if it is a factory one, and a
// scroll that shows it. With no current preset it opens on FACTORY, ALL.
void BrowserPanel::syncToCurrentPreset()
{
    int c = -1;
    bool factory = true;
    juce::String folder;
    {
        // The rescan may shift entries, so the current index is read after it and used before the
        // lock is released.
        const juce::ScopedLock sl(processor.presetLock);
        processor.presetLibrary.rescanUserPresets();
        c = processor.currentPresetIndex();
        if (c >= 0)
        {
            const auto& entry = processor.presetLibrary.entries[static_cast<size_t>(c)];
            factory = entry.isFactory;
            folder = entry.folder;
        }
    }
    naming = false;
    setTab(!factory);
    if (c >= 0 && factory)
    {
        const int f = folders.indexOf(folder);
        if (f >= 0)
            selectedFolder = f;
    }
    clearSearchQuietly();
    status.clear();
    rebuildList();
    const int r = rowOfCurrentPreset();
    // Puts the current preset on the fifth visible row where the list allows: row 10 gives scroll
    // 6, row 2 gives 0.
    if (r >= 0)
        scroll = std::clamp(r - 4, 0, maxScroll());
    repaint();
    search.grabKeyboardFocus();
}

// The order matters: syncToCurrentPreset clears the naming flag, so called second it would end the
// naming at once.
void BrowserPanel::openForSaving()
{
    syncToCurrentPreset();
    beginNaming();
}

// Turns the search box into a name field over the full user list. The current user preset's name
// is offered, selected so that typing replaces it.
void BrowserPanel::beginNaming()
{
    naming = true;
    userTab = true;
    folders.clear();
    folders.add(PresetLibrary::userFolderName());
    selectedFolder = 0;
    scroll = 0;
    rebuildList();
    juce::String name;
    search.setText(processor.currentUserPresetName(&name) ? name : juce::String("NEW PRESET"),
                   juce::dontSendNotification);
    search.selectAll();
    search.grabKeyboardFocus();
    // Assigned directly and not through say(), so the prompt schedules no deadline for its own
    // removal.
    status = "NAME IT, ENTER TO SAVE";
    rebuildList();
    repaint();
}

// Leaves naming mode, saving only if asked to and if the name is not blank. A call outside naming
// does nothing, and the user tab stays selected after a cancel.
void BrowserPanel::endNaming(bool save)
{
    if (!naming)
        return;
    // Read before the box is cleared below, which would lose the name.
    const juce::String typed = search.getText();
    naming = false;
    status.clear();
    clearSearchQuietly();
    if (save && typed.trim().isNotEmpty())
    {
        if (processor.saveUserPreset(typed, false))
        {
            // The message takes the name back from the processor, so it shows what was stored, not
            // what was typed.
            juce::String stored;
            processor.currentUserPresetName(&stored);
            say("SAVED " + stored);
            setTab(true);
            if (onPresetChanged)
                onPresetChanged();
        }
        else
        {
            say("COULD NOT SAVE");
        }
    }
    rebuildList();
    repaint();
}

// Acts on the press, not the release; pressedButton only keeps the button lit until mouseUp.
void BrowserPanel::pressButton(int32_t button)
{
    pressedButton = button;
    repaint();
    switch (button)
    {
    case saveButton:
    {
        juce::String name;
        // SAVE writes over the current user preset. When there is no such name, it asks for one as
        // SAVE AS does.
        if (processor.currentUserPresetName(&name))
        {
            if (processor.saveUserPreset(name, true))
            {
                juce::String stored;
                processor.currentUserPresetName(&stored);
                say("SAVED " + stored);
            }
            else
            {
                say("COULD NOT SAVE");
            }
            rebuildList();
            if (onPresetChanged)
                onPresetChanged();
        }
        else
        {
            beginNaming();
        }
        break;
    }
    case saveAsButton:
        beginNaming();
        break;
    case setDefaultButton:
        say(processor.saveAsDefault() ? "DEFAULT SET" : "COULD NOT SET DEFAULT");
        break;
    case importButton:
    {
        // The operating system's dialog where there is one. Where there is
        // none JUCE shows its own, which inside the browser takes the
        // editor's look and feel (without a parent it would be a desktop
        // window of JUCE's default look) and stays on the plug-in's window.
        chooser = std::make_unique<juce::FileChooser>("Import a Pemdak KESTA preset", juce::File(), "*.kestapreset",
                                                      true, false, this);
        // launchAsync returns at once and the answer comes later, so the chooser lives in a member
        // and the callback checks that the panel still exists.
        juce::Component::SafePointer<BrowserPanel> safe(this);
        chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [safe](const juce::FileChooser& fc)
                             {
                                 if (safe != nullptr)
                                     safe->importChosenFile(fc.getResult());
                             });
        break;
    }
    default:
        break;
    }
}

// Returns false, loading nothing, when the row is out of range or its preset is no longer in the
// library. Callers report a change only on true.
bool BrowserPanel::loadRow(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return false;
    const auto& r = rows[static_cast<size_t>(row)];
    int index = -1;
    {
        // One lock covers lookup and load, so another thread that takes it cannot shift the index
        // in between.
        const juce::ScopedLock sl(processor.presetLock);
        index = processor.presetLibrary.find(r.folder, r.name);
        if (index < 0)
            return false;
        processor.loadPreset(index);
    }
    return true;
}

// Moves from the current preset, not from the hovered row. If the current one is not listed,
// either direction starts at row 0; the ends do not wrap.
void BrowserPanel::stepRow(int direction)
{
    if (rows.empty())
        return;
    const int k = rowOfCurrentPreset();
    const int last = static_cast<int>(rows.size()) - 1;
    const int target = k < 0 ? 0 : std::clamp(k + direction, 0, last);
    if (!loadRow(target))
        return;
    // Scrolls by the least amount that shows the target: one row below the last visible one moves
    // the list by one.
    if (target < scroll)
        scroll = target;
    else if (target > scroll + visibleRows - 1)
        scroll = target - (visibleRows - 1);
    if (onPresetChanged)
        onPresetChanged();
    repaint();
}

void BrowserPanel::say(const juce::String& text)
{
    status = text;
    repaint();
    statusTimer.schedule(juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(statusMilliseconds));
}

// Every deadline comes from say() with the same delay, so the queue is in time order and its front
// is the next due. A running timer is already aimed at that front and is left alone.
void BrowserPanel::StatusTimer::schedule(juce::uint32 deadline)
{
    deadlines.push_back(deadline);
    if (!isTimerRunning())
        rearm(juce::Time::getMillisecondCounter());
}

void BrowserPanel::StatusTimer::rearm(juce::uint32 now)
{
    if (deadlines.empty())
    {
        stopTimer();
        return;
    }
    // Counter differences stay right across its wrap.
    const auto left = static_cast<juce::int32>(deadlines.front() - now);
    // With now = 4294967290 and a deadline of 5 past the wrap, the difference is 11 ms. A deadline
    // already passed gives zero or less and is raised to 1.
    startTimer(std::max(1, static_cast<int>(left)));
}

void BrowserPanel::StatusTimer::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    bool cleared = false;
    // Takes off all deadlines that are due, so a late tick clears and repaints once. What remains
    // lies after now, which rearm then uses for the next interval.
    while (!deadlines.empty() && static_cast<juce::int32>(deadlines.front() - now) <= 0)
    {
        deadlines.pop_front();
        cleared = true;
    }
    if (cleared)
    {
        browser.status.clear();
        browser.repaint();
    }
    rearm(now);
}

// A cancelled dialog yields an empty File and ends here without a message.
void BrowserPanel::importChosenFile(const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return;
    int index = -1;
    juce::String name;
    {
        // Import, name lookup and load share one lock because the index holds only while the
        // entries stay put.
        const juce::ScopedLock sl(processor.presetLock);
        index = processor.presetLibrary.importFile(file);
        if (index >= 0)
        {
            name = processor.presetLibrary.entries[static_cast<size_t>(index)].name;
            processor.loadPreset(index);
        }
    }
    // Tested ahead of the general negative case, so that a failed copy gets its own message.
    if (index == PresetLibrary::importCouldNotSave)
    {
        // A good preset whose copy could not be written is no foreign file.
        say("COULD NOT SAVE");
        return;
    }
    if (index < 0)
    {
        say("NOT A KESTA PRESET");
        return;
    }
    // The imported preset must be in sight: a search left in the box could
    // filter it out of the list, and a name being typed for SAVE AS belongs
    // to the preset that was current before, so both are dropped.
    naming = false;
    clearSearchQuietly();
    setTab(true);
    say("IMPORTED " + name);
    if (onPresetChanged)
        onPresetChanged();
}

// Repaints only when one of the four targets changes, not on every mouse move. A target of -1
// means none is hit.
void BrowserPanel::updateHover(juce::Point<float> p)
{
    const int tab = tabAt(p);
    const int folder = folderAt(p);
    const int row = rowAt(p);
    const int button = buttonAt(p);
    if (tab != hoveredTab || folder != hoveredFolder || row != hoveredRow || button != hoveredButton)
    {
        hoveredTab = tab;
        hoveredFolder = folder;
        hoveredRow = row;
        hoveredButton = button;
        repaint();
    }
    const bool overItem = tab >= 0 || folder >= 0 || row >= 0 || button >= 0;
    setMouseCursor(overItem ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void BrowserPanel::mouseMove(const juce::MouseEvent& event)
{
    updateHover(event.position);
}

void BrowserPanel::mouseExit(const juce::MouseEvent&)
{
    hoveredTab = hoveredFolder = hoveredRow = hoveredButton = -1;
    repaint();
}

// The first matching area takes the click: outside the card, then naming mode, tabs, buttons,
// folders, rows.
void BrowserPanel::mouseDown(const juce::MouseEvent& event)
{
    const auto p = event.position;
    if (!inCard(p))
    {
        if (onClose)
            onClose();
        return;
    }
    // While naming, only the four buttons respond. The typed name is dropped first, since
    // endNaming also clears the status and would wipe the message of the button's action.
    if (naming)
    {
        const int button = buttonAt(p);
        if (button < 0)
            return;
        endNaming(false);
        pressButton(button);
        return;
    }
    if (const int tab = tabAt(p); tab >= 0)
    {
        // A click on the tab already shown keeps its search, folder and scroll.
        if ((tab == 1) != userTab)
        {
            clearSearchQuietly();
            setTab(tab == 1);
        }
        return;
    }
    if (const int button = buttonAt(p); button >= 0)
    {
        pressButton(button);
        return;
    }
    if (const int folder = folderAt(p); folder >= 0)
    {
        selectedFolder = folder;
        clearSearchQuietly();
        scroll = 0;
        rebuildList();
        repaint();
        return;
    }
    if (const int row = rowAt(p); row >= 0)
    {
        if (loadRow(row) && onPresetChanged)
            onPresetChanged();
        repaint();
    }
}

void BrowserPanel::mouseUp(const juce::MouseEvent&)
{
    if (pressedButton >= 0)
    {
        pressedButton = -1;
        repaint();
    }
}

void BrowserPanel::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A zero delta (a sideways wheel or a touchpad's end of motion) is no
    // step down, and a non-finite one from a confused device no step at all:
    // only a real vertical turn scrolls the list.
    if (wheel.deltaY == 0.0f || !std::isfinite(wheel.deltaY))
        return;
    // One row per wheel event, whatever the size of the delta; a positive one moves towards the
    // top.
    const int next = std::clamp(scroll + (wheel.deltaY > 0.0f ? -1 : 1), 0, maxScroll());
    if (next != scroll)
    {
        scroll = next;
        repaint();
    }
}

// Copies the panel's state into plain values for buildBrowser. Finding the current row takes
// presetLock, so each paint does as well.
BrowserView BrowserPanel::makeView() const
{
    BrowserView view;
    view.tab = userTab ? "USER" : "FACTORY";
    for (const auto& f : folders)
        view.folders.push_back(utf8(f));
    view.selectedFolder = selectedFolder;
    view.hoveredFolder = hoveredFolder;
    for (const auto& r : rows)
        view.names.push_back(utf8(r.name));
    view.currentRow = rowOfCurrentPreset();
    view.hoveredRow = hoveredRow;
    view.scroll = scroll;
    view.searchText = utf8(search.getText());
    view.searchFocused = search.hasKeyboardFocus(true);
    // The "yet" wording appears only on the user tab with an empty box; a search without hits, or
    // a name being typed, gives the general text.
    if (rows.empty())
        view.emptyText = userTab && search.getText().isEmpty() ? "NO USER PRESETS YET" : "NO PRESETS";
    view.hoveredTab = hoveredTab;
    view.hoveredButton = hoveredButton;
    view.pressedButton = pressedButton;
    return view;
}

void BrowserPanel::paint(juce::Graphics& g)
{
    DrawList list;
    buildBrowser(list, makeView(), 240.0f, 38.0f);
    // The search box is a child component and paints its own text, so the drawn copy is blanked to
    // avoid showing it twice. The item is found by the name buildBrowser gives it; the placeholder
    // has another name and stays.
    for (auto& item : list.items)
        if (item.name == "arama yazi")
            item.text.clear();

    renderDrawList(g, list);
    // Right-aligned on the heading line of the list: 91 is 38 + 53.
    if (status.isNotEmpty())
        drawStyledText(g, 744.0f, 91.0f, status, 9.0f, 12.0f, 'R', palette::amber, 1.0f, nullptr, 0);
}

// Keys with a modifier are passed on unhandled. Up and down are consumed even while naming, though
// they load nothing then.
bool BrowserPanel::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (!naming)
            stepRow(code == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }
    return false;
}

// JUCE asks key listeners before the focused component, so up and down can step through presets
// while the caret stays in the search box. Arrows with a modifier come back false from the panel
// and remain with the box.
bool BrowserPanel::SearchKeys::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    const int code = key.getKeyCode();
    if (code != juce::KeyPress::upKey && code != juce::KeyPress::downKey)
        return false;
    // While naming, the keys stay with the name field (caret to either end).
    if (browser.naming)
        return false;
    return browser.keyPressed(key);
}

// Also runs while a name is typed; rebuildList then ignores the text and the full user list stays.
void BrowserPanel::textEditorTextChanged(juce::TextEditor&)
{
    scroll = 0;
    rebuildList();
    repaint();
}

// Enter saves a name; during a search it does nothing, as the list has already followed the
// typing.
void BrowserPanel::textEditorReturnKeyPressed(juce::TextEditor&)
{
    if (naming)
        endNaming(true);
}

// Escape goes back one step at a time: it cancels naming, or empties a search, and closes the
// browser only when the box is already empty.
void BrowserPanel::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    if (naming)
    {
        endNaming(false);
        return;
    }
    if (search.getText().isEmpty())
    {
        if (onClose)
            onClose();
        return;
    }
    search.setText({}, juce::sendNotification);
    // The notification arrives later; the list follows the box at once.
    scroll = 0;
    rebuildList();
    repaint();
}

// The field's border colour depends on focus and is drawn by the panel, so the panel has to
// repaint.
void BrowserPanel::textEditorFocusLost(juce::TextEditor&)
{
    repaint();
}

} // namespace darv::ui
