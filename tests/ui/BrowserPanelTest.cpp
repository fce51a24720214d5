// The preset browser: its recipe as data, opening on the current preset, the
// search rules, naming mode, SAVE, SET DEFAULT and IMPORT (good, foreign and
// hostile files), the keys, the mouse with its geometry edges, status
// messages outliving nothing, two editors of one instance sharing the
// library, and keyboard input through a real peer. Every test starts on an
// empty user preset folder under the test home.

#include "ui/BrowserPanel.h"
#include "support/XTestSupport.h"
#include "ui/DrawListRendering.h"
#include "ui/PanelHarness.h"
#include "ui/RecipeExpect.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace kesta::test;
using darv::DarvEditor;
using darv::DarvProcessor;
using darv::PresetLibrary;
using darv::ui::BrowserPanel;
using darv::ui::BrowserView;
using darv::ui::buildBrowser;
using darv::ui::DrawItem;
using darv::ui::DrawList;

// Runs the JUCE message loop for the given time. Timers, focus changes and text box notifications
// are delivered from that loop, so a test that waits for one of them has to pump; a plain sleep
// would hold them back.
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// A fresh processor over an empty user folder and no default preset.
class BrowserTest : public ::testing::Test
{
  protected:
    // Windows go on the desktop in some tests, and no JUCE application
    // installed an X error handler.
    static void SetUpTestSuite() { kesta::x::installHostErrorHandler(); }

    void SetUp() override
    {
        // Emptied before the processor is built, so nothing an earlier run left behind can reach
        // it. TearDown empties the home again for the next test.
        clearPresetHome();
        // The first-run card would take the keyboard focus from the browser.
        PresetLibrary::getBaseDirectory().createDirectory();
        PresetLibrary::getBaseDirectory().getChildFile("quickstart.seen").replaceWithText("1");
        processor = std::make_unique<DarvProcessor>();
        browser = std::make_unique<BrowserPanel>(*processor);
        // The panel reports to its owner through these two callbacks. Here they just count, so a
        // test can tell one report from none or from two.
        browser->onClose = [this] { ++closes; };
        browser->onPresetChanged = [this] { ++changes; };
    }

    void TearDown() override
    {
        // The panel was built on a reference to the processor, so it has to go first.
        browser.reset();
        processor.reset();
        clearPresetHome();
    }

    // Some tests put a plain file where the user folder belongs, or a folder where the default
    // preset belongs. deleteRecursively removes either kind, so the next test starts clean
    // whatever the last one left.
    static void clearPresetHome()
    {
        const auto base = PresetLibrary::getBaseDirectory();
        base.getChildFile("UserPresets").deleteRecursively();
        base.getChildFile("default.kestapreset").deleteRecursively();
    }

    juce::File userFolder() const { return processor->presetLibrary.getUserFolder(); }

    // Counts preset files directly in the folder and gives 0 while the folder does not exist yet.
    // Leftovers with another extension are not seen here; the import test counts those separately.
    int userFileCount() const { return userFolder().getNumberOfChildFiles(juce::File::findFiles, "*.kestapreset"); }

    // Written as another program would, then found by a rescan.
    void writeUserPresets(const std::vector<juce::String>& names)
    {
        // Saves straight through the library, so the panel neither reports a change nor refreshes
        // its rows; callers follow with syncToCurrentPreset or rebuildList where they need them. A
        // failing ASSERT leaves this helper, not the calling test.
        for (const auto& name : names)
            ASSERT_GE(processor->presetLibrary.saveUserPreset(name, processor->currentPresetValues(), false), 0);
    }

    // Reads as "folder / name", for example "KEYS / EP BELL", and as "INIT" while no preset is
    // loaded. Tests that care about the name alone cut at the first " / ".
    juce::String current() const { return processor->presetDisplayName(); }

    // The position in the whole library, not in the rows shown, which is what loadPreset takes.
    // The first match wins, and a name that is not there gives -1.
    int indexNamed(const juce::String& name) const
    {
        const auto& entries = processor->presetLibrary.entries;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name)
                return static_cast<int>(i);
        return -1;
    }

    // A press without its release, for what must already happen on the press: closing from outside
    // the card, and the held look of a button.
    void down(float x, float y) { browser->mouseDown(mouseEvent(*browser, {x, y}, buttonDown())); }
    void click(float x, float y)
    {
        down(x, y);
        browser->mouseUp(mouseEvent(*browser, {x, y}));
    }
    // The pointer rests at (500, 200), inside the preset list. A negative deltaY moves the list
    // towards its end.
    void wheel(float deltaY, float deltaX = 0.0f)
    {
        juce::MouseWheelDetails details{};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        browser->mouseWheelMove(mouseEvent(*browser, {500, 200}), details);
    }
    // Calls the panel's own handler directly, with no focus or peer involved. The result says
    // whether the panel used the key; false lets it pass on.
    bool key(int code, juce::ModifierKeys mods = {}) { return browser->keyPressed(juce::KeyPress(code, mods, 0)); }
    // What typing does to the box, without waiting for its notification.
    void typeSearch(const juce::String& text)
    {
        // The box is told to stay quiet and the listener is called by hand, so the rows are
        // already filtered when this returns and the test need not pump.
        browser->search.setText(text, juce::dontSendNotification);
        browser->textEditorTextChanged(browser->search);
    }
    std::vector<juce::String> rowNames() const
    {
        std::vector<juce::String> names;
        for (const auto& r : browser->rows)
            names.push_back(r.name);
        return names;
    }

    // Canvas y of the middle of visible list row j.
    static float rowY(int j) { return 113.0f + 26.0f * static_cast<float>(j) + 13.0f; }
    // Both columns start at y 113 with a pitch of 26, so folder 1 has its middle at 113 + 26 + 13
    // = 152, just as row 1 does.
    static float folderY(int i) { return rowY(i); }

    // Declared before the panel because members are destroyed in reverse order: should TearDown
    // not run, the panel still goes before the processor it refers to.
    std::unique_ptr<DarvProcessor> processor;
    std::unique_ptr<BrowserPanel> browser;
    // Google Test builds a new fixture for each test, so both counters start at 0. Tests that loop
    // over cases set them back themselves.
    int closes = 0;
    int changes = 0;
};

// Button centres on the canvas.
constexpr float saveX = 297, saveAsX = 405, setDefaultX = 538, importX = 671, buttonY = 416;

// ---- Recipe --------------------------------------------------------------

using darv::ui::HoverPress;

// The look shared by folder and preset rows. The text sits 5.5 below the top of its row: the first
// row starts at 113, so its text is at 118.5, and the tenth is at 118.5 + 9 * 26 = 352.5.
Expect rowText(const std::string& name, float x, float y, const std::string& t)
{
    return textItem(name, x, y, t, 11, 0xEDE9E1, 12, 'L');
}
// The background of a hovered, selected or current row. It starts 1 below the row's top and is 24
// high in a pitch of 26, which leaves a gap of 2 between neighbours.
Expect plate(const std::string& name, float x, float y, float w)
{
    return boxItem(name + " plaka", x, y, w, 24, 0x4E4F53);
}
// Marks the selected folder or the current preset, never a row that is merely hovered. It sits 10
// below the row's top: 113 + 26 + 10 = 149 for the second row.
Expect dot(const std::string& name, float x, float y)
{
    return boxItem(name + " nokta", x, y, 6, 6, 0xFFBE26);
}
// The tab in use is drawn by its own recipe, while the other tab is an ordinary button. The label
// is centred: FACTORY at 252 with width 96 has its text at 300.
std::vector<Expect> shownTab(const std::string& label, float x, float w)
{
    return {boxItem("tab " + label + " govde", x, 48, w, 24, 0x2B2819, 0xFFBE26, 1, 1.5f).softShadowOf(0, 1, 3, 0.5f),
            textItem("tab " + label + " yazi", x + w / 2, 53.5f, label, 10, 0xFFBE26, 14, 'C')};
}
std::vector<Expect> button(const std::string& name, float x, float w, const std::string& label, std::uint32_t rgb,
                           float y, float h, HoverPress levels)
{
    // The expected items come from the shared button builder itself. The browser tests therefore
    // pin a button's place, label, colour and hover and press levels, while the drawing of a
    // button can change without touching them.
    return itemsOf([=](DrawList& l)
                   { darv::ui::buildActionButton(l, name, x, y, w, h, label, rgb, levels, false, false, 10); });
}
// Only the outline differs between states: 0x2E2F35 at rest and 0x8C8A85 while the box has the
// focus.
Expect searchField(std::uint32_t outline)
{
    return boxItem("arama alani", 436, 48, 312, 24, 0x121315, outline).softShadowOf(0, 1, 3, 0.5f);
}
std::vector<Expect> heading(const std::string& name, float x, const std::string& t)
{
    return itemsOf([=](DrawList& l) { darv::ui::buildSectionLabel(l, name, x, 91, t, 0x8C8A85, 10, 'L'); });
}

// DRUMS selected, BASS hovered, the second preset current and the third
// hovered, the USER tab hovered, IMPORT hovered and SAVE held down.
BrowserView busyView()
{
    // Each highlight falls on a different row or button, so a mix-up between hovered, selected,
    // current and pressed shows up in the items. The tab is left at its default, which draws
    // FACTORY as the one in use.
    BrowserView view;
    view.folders = {"ALL", "BASS", "DRUMS"};
    view.selectedFolder = 2;
    view.hoveredFolder = 1;
    view.names = {"SNARE RING", "TOM BOX", "OVERHEAD HARSH"};
    // Rows and folders count from 0 here, while the drawn items count from 1: row 1 is the item
    // "preset 2".
    view.currentRow = 1;
    view.hoveredRow = 2;
    view.hoveredTab = 1;
    view.hoveredButton = 3;
    view.pressedButton = 0;
    return view;
}

// The complete list in drawing order. Order matters because later items cover earlier ones: the
// mask has to come after the rows it cuts off, and the bottom rule after the mask.
TEST(BrowserRecipe, EveryItemOfTheCardInOrder)
{
    DrawList list;
    // (240, 38) is the top left corner of the card, and the coordinates expected below are
    // absolute. With its size of 520 by 404 the card ends at x 760 and y 442.
    buildBrowser(list, busyView(), 240, 38);
    expectItems(
        list,
        concat({
            {boxItem("box", 240, 38, 520, 404, 0x1C1D21, 0x2E2F35).dropShadow(0, 8, 16, 0.55f)},
            shownTab("FACTORY", 252, 96),
            button("tab USER", 352, 72, "USER", 0x8C8A85, 48, 24, {1, 0}),
            {searchField(0x2E2F35), iconItem("arama mercek", "lens", 445, 54, 12, 12, 0x6A6965),
             textItem("arama yer tutucu", 464, 52.5f, "SEARCH", 11, 0x6A6965, 16, 'L'),
             boxItem("kural ust", 240, 82, 520, 1, 0x2E2F35)},
            heading("klasor baslik", 254, "FOLDER"),
            {rowText("klasor ALL", 272, 118.5f, "ALL"), plate("klasor BASS", 244, 140, 156),
             rowText("klasor BASS", 272, 144.5f, "BASS"), plate("klasor DRUMS", 244, 166, 156),
             dot("klasor DRUMS", 260, 175), rowText("klasor DRUMS", 272, 170.5f, "DRUMS"),
             boxItem("kural orta", 404, 83, 1, 306, 0x2E2F35)},
            heading("preset baslik", 419, "DRUMS"),
            {rowText("preset 1", 437, 118.5f, "SNARE RING"), plate("preset 2", 409, 140, 339),
             dot("preset 2", 425, 149), rowText("preset 2", 437, 144.5f, "TOM BOX"), plate("preset 3", 409, 166, 339),
             rowText("preset 3", 437, 170.5f, "OVERHEAD HARSH"), boxItem("kaydirma iz", 754, 115, 2, 272, 0x2E2F35),
             boxItem("kaydirma tutamak", 754, 115, 2, 236, 0x6A6965),
             boxItem("liste maske", 405, 389, 349, 12, 0x1C1D21), boxItem("kural alt", 240, 389, 520, 1, 0x2E2F35)},
            button("eylem SAVE", 252, 90, "SAVE", 0xEDE9E1, 402, 28, {0, 1}),
            button("eylem SAVE AS", 350, 110, "SAVE AS", 0xEDE9E1, 402, 28, {0, 0}),
            button("eylem SET DEFAULT", 468, 140, "SET DEFAULT", 0xEDE9E1, 402, 28, {0, 0}),
            button("eylem IMPORT", 616, 110, "IMPORT", 0xEDE9E1, 402, 28, {1, 0}),
        }),
        "preset_menu");
}

// The items listed are looked up by name and compared whole, in no particular order, so SAVE AS
// may stand before SAVE. The names under absent must not be drawn at all.
struct BrowserStateCase
{
    const char* label;
    BrowserView view;
    std::vector<Expect> items;
    std::vector<std::string> absent;
};

TEST(BrowserRecipe, EachStateDrawsItsItemsWhole)
{
    // The states build on copies of one another: empty keeps all of user's settings and bare all
    // of empty's. A change to user therefore reaches three of the four cases.
    auto user = busyView();
    user.tab = "USER";
    user.folders = {"MY PRESETS"};
    user.selectedFolder = 9; // out of range: the first folder is the heading
    // No folder has this index, so no folder gets a plate.
    user.hoveredFolder = -5;
    user.hoveredTab = 0;
    // Any search text takes the place of the SEARCH placeholder, which is why the placeholder is
    // among the absent items.
    user.searchText = "ab";
    user.searchFocused = true;
    // One button both hovered and held draws the press level and no hover: {0, 1} is expected for
    // SAVE AS.
    user.hoveredButton = user.pressedButton = 1;
    auto empty = user;
    // The text stands where the first preset row would be. With no rows there is also no scroll
    // bar and no mask.
    empty.emptyText = "NO USER PRESETS YET";
    empty.names.clear();
    auto bare = empty;
    bare.folders.clear();
    auto scrolled = busyView();
    scrolled.names = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11"};
    scrolled.scroll = 2;
    // The row index counts in the whole list, not on the screen. Row 2 with a scroll of 2 lands in
    // the first place, so "preset 1" carries the plate and the dot and reads P2.
    scrolled.currentRow = 2;
    // Past the last of the 12 names, so no row may light up; "preset 2 plaka" is checked to be
    // absent.
    scrolled.hoveredRow = 13;

    const BrowserStateCase cases[] = {
        {"the USER tab shown with a focused search text",
         user,
         concat({button("tab FACTORY", 252, 96, "FACTORY", 0x8C8A85, 48, 24, {1, 0}),
                 shownTab("USER", 352, 72),
                 {searchField(0x8C8A85), textItem("arama yazi", 464, 52.5f, "ab", 11, 0xEDE9E1, 16, 'L')},
                 heading("preset baslik", 419, "MY PRESETS"),
                 button("eylem SAVE AS", 350, 110, "SAVE AS", 0xEDE9E1, 402, 28, {0, 1}),
                 button("eylem SAVE", 252, 90, "SAVE", 0xEDE9E1, 402, 28, {0, 0})}),
         {"arama yer tutucu", "klasor MY PRESETS plaka", "klasor MY PRESETS nokta"}},
        {"no presets to list",
         empty,
         {textItem("bos user", 437, 118.5f, "NO USER PRESETS YET", 11, 0x6A6965, 12, 'L'),
          boxItem("kural alt", 240, 389, 520, 1, 0x2E2F35)},
         {"preset 1", "kaydirma iz", "kaydirma tutamak", "liste maske"}},
        {"no folders", bare, heading("preset baslik", 419, ""), {}},
        {"scrolled: the rows from the third",
         scrolled,
         {plate("preset 1", 409, 114, 339), dot("preset 1", 425, 123), rowText("preset 1", 437, 118.5f, "P2"),
          rowText("preset 10", 437, 352.5f, "P11")},
         {"preset 11", "preset 2 plaka"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        DrawList list;
        buildBrowser(list, c.view, 240, 38);
        expectNamedItems(list, c.items);
        expectAbsent(list, c.absent);
    }
}

// Ten whole rows fit between y 113 and the rule at 389. An eleventh starts at 113 + 10 * 26 = 373
// and is drawn too, with its lower part covered by the mask.
TEST(BrowserRecipe, RowsStopAtTheLastNameAndAtTheMask)
{
    struct Case
    {
        int names;
        int scroll;
        int drawn;
    };
    // The count drawn is what remains after the scroll, held between 0 and 11: 12 names from 2
    // leave 10, 3 names from 5 leave none, and 30 names from 7 leave 23, cut to 11.
    const Case cases[] = {{12, 0, 11}, {12, 2, 10}, {3, 0, 3}, {3, 5, 0}, {30, 7, 11}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.names << " names from " << c.scroll);
        BrowserView view;
        view.folders = {"MY PRESETS"};
        for (int i = 0; i < c.names; ++i)
            view.names.push_back("P" + std::to_string(i));
        view.scroll = c.scroll;
        DrawList list;
        buildBrowser(list, view, 240, 38);
        int drawn = 0;
        // The texts are counted because every row has exactly one, while plates and dots depend on
        // the row's state. The column heading also begins with "preset " and has to be left out.
        for (const auto& item : list.items)
            if (item.name.rfind("preset ", 0) == 0 && item.kind == DrawItem::Kind::text &&
                item.name.rfind("preset baslik", 0) != 0)
                ++drawn;
        EXPECT_EQ(drawn, c.drawn);
        if (c.drawn > 0)
        {
            // Item names number the places on the screen, so "preset 1" holds whatever the scroll
            // brought to the top: P7 for a scroll of 7.
            EXPECT_EQ(findItem(list, "preset 1")->text, "P" + std::to_string(c.scroll));
        }
    }
}

// ---- Opening ---------------------------------------------------------------

TEST_F(BrowserTest, OpensOnTheCurrentPresetsTabFolderAndRow)
{
    // With no preset loaded there is nothing to open on, so the browser falls back to ALL on the
    // FACTORY tab with no row marked.
    browser->syncToCurrentPreset();
    EXPECT_FALSE(browser->userTab);
    EXPECT_EQ(browser->folders[browser->selectedFolder], "ALL");
    EXPECT_EQ(browser->rows.size(), processor->presetLibrary.factoryCount);
    EXPECT_EQ(browser->makeView().currentRow, -1);

    // The processor is changed from outside the panel, which follows when it is synced.
    processor->loadPreset(processor->presetLibrary.find("DRUMS", "TOM BOX"));
    browser->syncToCurrentPreset();
    EXPECT_FALSE(browser->userTab);
    EXPECT_EQ(browser->folders[browser->selectedFolder], "DRUMS");
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"SNARE RING", "TOM BOX", "OVERHEAD HARSH"}));
    EXPECT_EQ(browser->makeView().currentRow, 1);
    EXPECT_EQ(browser->scroll, 0);
}

// Whichever factory preset is current, the first in the library and the last
// included, the browser opens on its folder with its row marked and in view.
TEST_F(BrowserTest, OpensOnTheFolderAndRowOfEveryFactoryPreset)
{
    const auto& entries = processor->presetLibrary.entries;
    // The loop relies on the factory presets being the first factoryCount entries of the library,
    // so that the same index serves entries and loadPreset.
    ASSERT_GE(entries.size(), processor->presetLibrary.factoryCount);
    for (size_t i = 0; i < processor->presetLibrary.factoryCount; ++i)
    {
        SCOPED_TRACE(entries[i].folder + " / " + entries[i].name);
        processor->loadPreset(static_cast<int>(i));
        browser->syncToCurrentPreset();
        EXPECT_FALSE(browser->userTab);
        EXPECT_EQ(browser->folders[browser->selectedFolder], entries[i].folder);
        const int row = browser->makeView().currentRow;
        ASSERT_GE(row, 0);
        EXPECT_EQ(browser->rows[static_cast<size_t>(row)].name, entries[i].name);
        // In view means scroll <= row < scroll + visibleRows. Only whole rows count; the one cut
        // by the mask does not.
        EXPECT_LE(browser->scroll, row);
        EXPECT_LT(row, browser->scroll + BrowserPanel::visibleRows);
    }
}

TEST_F(BrowserTest, OpeningScrollsTheCurrentRowToTheFifthPlace)
{
    std::vector<juce::String> names;
    // Two digits keep the order of the names the order of the numbers. Without the zero, U10 would
    // sort before U2 and the row numbers below would be wrong.
    for (int i = 0; i < 15; ++i)
        names.push_back(juce::String::formatted("U%02d", i));
    writeUserPresets(names);
    struct Case
    {
        int row;
        int scroll;
    };
    // The scroll is the row less 4, held between 0 and the 15 - 10 = 5 that shows the last row: 8
    // gives 4, 2 would give -2 and stays at 0, 14 would give 10 and stops at 5.
    for (const auto& c : {Case{8, 4}, Case{2, 0}, Case{14, 5}})
    {
        SCOPED_TRACE(c.row);
        processor->loadPreset(processor->presetLibrary.find("MY PRESETS", names[static_cast<size_t>(c.row)]));
        browser->syncToCurrentPreset();
        EXPECT_TRUE(browser->userTab);
        EXPECT_EQ(browser->makeView().currentRow, c.row);
        EXPECT_EQ(browser->scroll, c.scroll);
    }
}

// ---- Search ----------------------------------------------------------------

TEST_F(BrowserTest, SearchMatchesNameOrFolderInAnyCaseAcrossFolders)
{
    browser->syncToCurrentPreset();
    // BASS is selected first so that hits from other folders prove that a query looks past the
    // selected one.
    click(320, folderY(1)); // BASS
    ASSERT_EQ(browser->folders[browser->selectedFolder], "BASS");

    struct Case
    {
        const char* query;
        std::vector<juce::String> names;
    };
    const Case cases[] = {
        {"drum", {"SNARE RING", "TOM BOX", "OVERHEAD HARSH"}},
        {"fizz", {"AMP FIZZ", "ELECTRIC FIZZ"}},
        {"  tom  ", {"TOM BOX"}},
        {"Mix B", {"GLUE CLEAN", "DENSE MIX", "HARSH 2 TO 5K"}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        // The queries cover the rules one by one. "drum" is in none of its three names, so the
        // folder matched; "fizz" matches names; the spaces around "tom" are dropped; "Mix B" again
        // can only have matched a folder.
        typeSearch(c.query);
        EXPECT_EQ(rowNames(), c.names);
    }
    // The last query matched nothing, so the list is still empty here.
    EXPECT_EQ(browser->makeView().emptyText, "NO PRESETS");

    // A folder click drops the query and shows the folder again.
    click(320, folderY(2));
    EXPECT_TRUE(browser->search.getText().isEmpty());
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"SNARE RING", "TOM BOX", "OVERHEAD HARSH"}));
}

TEST_F(BrowserTest, EmptyTextsOfTheUserTab)
{
    browser->syncToCurrentPreset();
    // The middle of the USER tab: 352 + 72 / 2 = 388 across and 48 + 24 / 2 = 60 down.
    click(388, 60); // USER
    ASSERT_TRUE(browser->userTab);
    EXPECT_EQ(browser->makeView().emptyText, "NO USER PRESETS YET");
    // With a query the empty list may just mean no match, so the text no longer claims that there
    // are no user presets. Naming mode uses the same neutral text.
    typeSearch("zz");
    EXPECT_EQ(browser->makeView().emptyText, "NO PRESETS");
    typeSearch("");
    browser->beginNaming();
    EXPECT_EQ(browser->makeView().emptyText, "NO PRESETS");

    browser->endNaming(false);
    writeUserPresets({"ONE", "TWO"});
    browser->syncToCurrentPreset();
    // Nothing is loaded, so the sync went back to the FACTORY tab and USER has to be chosen again.
    click(388, 60);
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"ONE", "TWO"}));
    EXPECT_EQ(browser->makeView().emptyText, "");
    // Naming lists every user preset, whatever is typed.
    browser->beginNaming();
    typeSearch("ONE");
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"ONE", "TWO"}));
}

// ---- Naming, SAVE, SET DEFAULT -----------------------------------------------

TEST_F(BrowserTest, SaveOnAFactoryPresetNamesANewOne)
{
    // A factory preset cannot be overwritten, so SAVE turns into SAVE AS: the panel moves to the
    // USER tab and the search box becomes the name field.
    processor->loadPreset(processor->presetLibrary.find("KEYS", "EP BELL"));
    browser->syncToCurrentPreset();
    click(saveX, buttonY);
    ASSERT_TRUE(browser->naming);
    EXPECT_TRUE(browser->userTab);
    EXPECT_EQ(browser->search.getText(), "NEW PRESET");
    // The whole proposal is selected, so that typing replaces it.
    EXPECT_EQ(browser->search.getHighlightedText(), "NEW PRESET");
    EXPECT_EQ(browser->status, "NAME IT, ENTER TO SAVE");
    EXPECT_EQ(browser->pressedButton, -1);

    // A row click while naming does nothing.
    writeUserPresets({"OTHER"});
    // The preset was written behind the panel's back, and the click below needs a row to land on.
    // Without the rebuild it would hit an empty list and prove nothing.
    browser->rebuildList();
    click(500, rowY(0));
    EXPECT_EQ(current(), "KEYS / EP BELL");
    EXPECT_TRUE(browser->naming);

    // Return in the name field is what saves. The new preset also becomes the current one, which
    // is the single change counted below.
    browser->textEditorReturnKeyPressed(browser->search);
    EXPECT_FALSE(browser->naming);
    EXPECT_EQ(current(), "MY PRESETS / NEW PRESET");
    EXPECT_EQ(browser->status, "SAVED NEW PRESET");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(browser->search.getText().isEmpty());
    // The rows are in name order, so NEW PRESET comes before OTHER and is row 0.
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"NEW PRESET", "OTHER"}));
    EXPECT_EQ(browser->makeView().currentRow, 0);

    // The same name again is numbered, never overwritten.
    click(saveAsX, buttonY);
    EXPECT_EQ(browser->search.getText(), "NEW PRESET");
    browser->textEditorReturnKeyPressed(browser->search);
    // NEW PRESET, OTHER and the second, renamed copy. The checks after this take its name from the
    // processor and do not depend on how the number is written.
    EXPECT_EQ(userFileCount(), 3);
    EXPECT_NE(current(), "MY PRESETS / NEW PRESET");
    EXPECT_EQ(browser->status, "SAVED " + current().fromFirstOccurrenceOf(" / ", false, false));
}

TEST_F(BrowserTest, NamingEndsWithoutSavingOnBlankReturnEscapeOrAButton)
{
    browser->syncToCurrentPreset();
    click(saveAsX, buttonY);
    // Spaces alone count as no name: Return ends naming as a cancel would, with no file and no
    // message.
    browser->search.setText("   ", juce::dontSendNotification);
    browser->textEditorReturnKeyPressed(browser->search);
    EXPECT_FALSE(browser->naming);
    EXPECT_TRUE(browser->status.isEmpty());
    EXPECT_EQ(userFileCount(), 0);

    click(saveAsX, buttonY);
    browser->search.setText("TYPED", juce::dontSendNotification);
    // In naming mode Escape leaves that mode and nothing more. The browser stays open, so closes
    // is still 0.
    browser->textEditorEscapeKeyPressed(browser->search);
    EXPECT_FALSE(browser->naming);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(userFileCount(), 0);

    // SAVE AS while naming starts again and drops the typed text.
    click(saveAsX, buttonY);
    browser->search.setText("TYPED", juce::dontSendNotification);
    click(saveAsX, buttonY);
    EXPECT_TRUE(browser->naming);
    EXPECT_EQ(browser->search.getText(), "NEW PRESET");
    // Clicks that are not on a button do nothing while naming.
    click(388, 60);
    click(320, folderY(0));
    EXPECT_TRUE(browser->naming);
    EXPECT_EQ(userFileCount(), 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(BrowserTest, SaveOverwritesTheCurrentUserPresetAndReportsFailures)
{
    writeUserPresets({"MINE"});
    processor->loadPreset(processor->presetLibrary.find("MY PRESETS", "MINE"));
    browser->syncToCurrentPreset();
    // The parameter takes a value from 0 to 1 here, while the preset holds it in the parameter's
    // own units. The comparison below converts 0.9 for that reason.
    processor->apvts.getParameter("depth")->setValueNotifyingHost(0.9f);
    click(saveX, buttonY);
    EXPECT_FALSE(browser->naming);
    EXPECT_EQ(browser->status, "SAVED MINE");
    EXPECT_EQ(userFileCount(), 1);
    EXPECT_EQ(changes, 1);
    // The rescan reads the presets from disk again, so the value checked next is the one in the
    // file and not one kept in memory.
    processor->presetLibrary.rescanUserPresets();
    const auto& entry = processor->presetLibrary.entries[static_cast<size_t>(processor->currentPresetIndex())];
    for (const auto& v : entry.values)
        if (v.id == "depth")
        {
            EXPECT_FLOAT_EQ(v.value, processor->apvts.getParameter("depth")->convertFrom0to1(0.9f));
        }

    // A user folder that cannot take files.
    userFolder().deleteRecursively();
    // A plain file in the folder's place makes every write below it fail. Unlike a folder without
    // write permission, this also works when the tests run as root.
    ASSERT_TRUE(userFolder().replaceWithText("not a folder"));
    click(saveX, buttonY);
    EXPECT_EQ(browser->status, "COULD NOT SAVE");
    // The other way to save has to report the same failure: first the overwrite by SAVE, then the
    // new preset by SAVE AS.
    click(saveAsX, buttonY);
    browser->textEditorReturnKeyPressed(browser->search);
    EXPECT_EQ(browser->status, "COULD NOT SAVE");
    userFolder().deleteFile();
}

TEST_F(BrowserTest, SetDefaultWritesTheDefaultPreset)
{
    browser->syncToCurrentPreset();
    const auto file = processor->presetLibrary.getDefaultPresetFile();
    click(setDefaultX, buttonY);
    EXPECT_EQ(browser->status, "DEFAULT SET");
    EXPECT_TRUE(file.existsAsFile());
    std::vector<darv::PresetValue> values;
    // Loading it back shows that the file is a readable preset and not merely present.
    EXPECT_TRUE(processor->presetLibrary.loadDefault(values));

    ASSERT_TRUE(file.deleteFile());
    // A folder under the preset's own name makes the write fail. It must also survive the attempt,
    // which the last line checks.
    ASSERT_TRUE(file.createDirectory());
    click(setDefaultX, buttonY);
    EXPECT_EQ(browser->status, "COULD NOT SET DEFAULT");
    EXPECT_TRUE(file.isDirectory());
}

// ---- Import ------------------------------------------------------------------

class BrowserImportTest : public BrowserTest
{
  protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // Files to import live outside the preset home, so a copy in the user folder can only come
        // from the import. The random part of the name keeps test processes that run side by side
        // apart.
        outside =
            juce::File::getSpecialLocation(juce::File::tempDirectory)
                .getChildFile("kesta-browser-import-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE(outside.createDirectory());
        browser->syncToCurrentPreset();
    }
    void TearDown() override
    {
        outside.deleteRecursively();
        BrowserTest::TearDown();
    }

    juce::File outside;
};

TEST_F(BrowserImportTest, AGoodFileIsCopiedAndLoaded)
{
    std::vector<darv::PresetValue> values{{"depth", 7.5f}, {"mix", 0.25f}};
    // The file name and the name inside differ, and the preset is listed under the one inside.
    const auto file = outside.getChildFile("from a friend.kestapreset");
    ASSERT_TRUE(file.replaceWithText(PresetLibrary::toXmlText("FRIEND MIX", values)));
    browser->importChosenFile(file);
    EXPECT_EQ(browser->status, "IMPORTED FRIEND MIX");
    EXPECT_EQ(current(), "MY PRESETS / FRIEND MIX");
    EXPECT_TRUE(browser->userTab);
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"FRIEND MIX"}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(userFileCount(), 1);
    // The value passes through the parameter's 0 to 1 range and back in floating point, so it is
    // compared with a small tolerance.
    EXPECT_NEAR(processor->apvts.getRawParameterValue("mix")->load(), 0.25f, 1e-4f);
    // No temporary sibling is left behind.
    EXPECT_EQ(userFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

// An import that arrives while a name is being typed for SAVE AS, or while a
// search filters the list, leaves both: the imported preset shows as the
// current row of the USER tab, the status says so, and a Return afterwards
// saves nothing.
TEST_F(BrowserImportTest, AnImportEndsNamingAndTheSearch)
{
    // The step before the import is a function because the cases differ in what they do, not just
    // in a value.
    struct Case
    {
        const char* label;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"naming", [this] { browser->beginNaming(); }},
        {"naming with a typed name",
         [this]
         {
             browser->beginNaming();
             browser->search.setText("HALF TYPED", juce::dontSendNotification);
         }},
        {"searching", [this] { typeSearch("nothing like it"); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The FRIEND MIX of the case before has to go. With it still there, a count of one file at
        // the end would not show that this import stored exactly one.
        userFolder().deleteRecursively();
        browser->syncToCurrentPreset();
        changes = 0;
        c.before();
        const auto file = outside.getChildFile("friend.kestapreset");
        ASSERT_TRUE(file.replaceWithText(PresetLibrary::toXmlText("FRIEND MIX", {{"depth", 7.5f}})));
        browser->importChosenFile(file);
        EXPECT_FALSE(browser->naming);
        EXPECT_EQ(browser->status, "IMPORTED FRIEND MIX");
        EXPECT_TRUE(browser->search.getText().isEmpty());
        EXPECT_TRUE(browser->userTab);
        EXPECT_EQ(rowNames(), (std::vector<juce::String>{"FRIEND MIX"}));
        EXPECT_EQ(browser->makeView().currentRow, 0);
        EXPECT_EQ(changes, 1);
        // If naming were still on, this Return would save a second preset under the name left in
        // the box.
        browser->textEditorReturnKeyPressed(browser->search);
        EXPECT_EQ(userFileCount(), 1) << "nothing more is saved";
        EXPECT_EQ(current(), "MY PRESETS / FRIEND MIX");
    }
}

// A good preset whose copy cannot be written is reported as a failed save,
// not as a foreign file.
TEST_F(BrowserImportTest, AGoodFileThatCannotBeStoredSaysSo)
{
    const auto file = outside.getChildFile("good.kestapreset");
    ASSERT_TRUE(file.replaceWithText(PresetLibrary::toXmlText("GOOD", {{"depth", 7.5f}})));
    // The preset home may not hold this parent folder yet, and the blocking file needs it in order
    // to exist.
    ASSERT_TRUE(userFolder().getParentDirectory().createDirectory());
    ASSERT_TRUE(userFolder().replaceWithText("not a folder"));
    browser->importChosenFile(file);
    EXPECT_EQ(browser->status, "COULD NOT SAVE");
    // Had the values been applied before the copy failed, the processor would have moved away from
    // INIT.
    EXPECT_EQ(current(), "INIT");
    EXPECT_EQ(changes, 0);
    userFolder().deleteFile();
}

TEST_F(BrowserImportTest, ForeignAndHostileFilesLoadAndWriteNothing)
{
    // Starts from a loaded preset, so that "unchanged" differs from the state of a fresh
    // processor.
    processor->loadPreset(3);
    const auto before = current();
    const auto big = outside.getChildFile("big.kestapreset");
    {
        // A well-formed preset followed by 70000 comments of 16 characters, some 1.1 million in
        // all. Comments after the root element are legal XML, so it is the size that sets this
        // file apart from a good one.
        juce::String padding = PresetLibrary::toXmlText("BIG", {{"depth", 3.0f}});
        padding << juce::String::repeatedString("<!-- padding -->", 70000);
        ASSERT_TRUE(big.replaceWithText(padding));
    }
    // The name is built from nested entities: b is ten times a, and a is ten letters, so "&b;"
    // stands for 100 characters. Longer chains of this kind grow tenfold with each level.
    const auto entities = outside.getChildFile("laughs.kestapreset");
    ASSERT_TRUE(entities.replaceWithText("<?xml version=\"1.0\"?>\n<!DOCTYPE DARV_PRESET [<!ENTITY a "
                                         "\"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
                                         "<DARV_PRESET name=\"&b;\"><PARAM id=\"depth\" value=\"3\"/></DARV_PRESET>"));
    const auto text = outside.getChildFile("notes.kestapreset");
    ASSERT_TRUE(text.replaceWithText("just some notes"));
    const auto otherRoot = outside.getChildFile("other.kestapreset");
    ASSERT_TRUE(otherRoot.replaceWithText("<SOMETHING_ELSE/>"));
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does. An import that opened it before looking at its type would hang the test.
    const auto fifo = outside.getChildFile("pipe.kestapreset");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& file : {big, entities, text, otherRoot, fifo})
    {
        SCOPED_TRACE(file.getFileName());
        browser->status.clear();
        browser->importChosenFile(file);
        EXPECT_EQ(browser->status, "NOT A KESTA PRESET");
        EXPECT_EQ(current(), before);
        // Not even the folder is created, so the refusal comes before any preparation for writing.
        EXPECT_FALSE(userFolder().exists());
    }
    // A cancelled dialog, a missing file or a folder: nothing at all.
    for (const auto& file : {juce::File(), outside.getChildFile("missing.kestapreset"), outside})
    {
        // Cleared first, since the text of the refused files above would otherwise still be
        // showing.
        browser->status.clear();
        browser->importChosenFile(file);
        EXPECT_TRUE(browser->status.isEmpty());
    }
    EXPECT_EQ(changes, 0);
}

// ---- Keys --------------------------------------------------------------------

TEST_F(BrowserTest, UpAndDownLoadTheNeighbouringRowsClamped)
{
    browser->syncToCurrentPreset();
    click(320, folderY(2)); // DRUMS
    // A null current means that no preset is loaded, and then both keys go to the first row.
    struct Case
    {
        const char* current;
        int key;
        const char* loaded;
    };
    const Case cases[] = {
        {nullptr, juce::KeyPress::upKey, "SNARE RING"},
        {nullptr, juce::KeyPress::downKey, "SNARE RING"},
        {"SNARE RING", juce::KeyPress::upKey, "SNARE RING"},
        {"SNARE RING", juce::KeyPress::downKey, "TOM BOX"},
        {"TOM BOX", juce::KeyPress::upKey, "SNARE RING"},
        {"OVERHEAD HARSH", juce::KeyPress::downKey, "OVERHEAD HARSH"},
        // Not in the list shown: the first row.
        {"BOX CUT", juce::KeyPress::upKey, "SNARE RING"},
        {"ROOM TONE", juce::KeyPress::downKey, "SNARE RING"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.current ? c.current : "none") << " " << c.key);
        processor.reset();
        browser.reset();
        SetUp();
        changes = 0;
        browser->syncToCurrentPreset();
        click(320, folderY(2));
        // Loaded after the folder click and without a sync, so the list stays on DRUMS even when
        // the preset belongs to another folder.
        if (c.current != nullptr)
            processor->loadPreset(indexNamed(c.current));
        EXPECT_TRUE(key(c.key));
        EXPECT_EQ(current().fromFirstOccurrenceOf(" / ", false, false), c.loaded);
        // A change is reported even at the ends of the list, where the key loads the same row
        // again.
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(BrowserTest, KeysScrollTheTargetIntoViewAndOthersPassOn)
{
    browser->syncToCurrentPreset(); // ALL: 23 rows
    // The first press picks row 0 because nothing is loaded, and the other eleven reach row 11. To
    // keep it in view the list moves just far enough: 11 - 10 + 1 = 2.
    for (int i = 0; i < 12; ++i)
        key(juce::KeyPress::downKey);
    EXPECT_EQ(browser->makeView().currentRow, 11);
    EXPECT_EQ(browser->scroll, 2);
    // Nine steps up lead to row 2, which is the top row in view, so the list stays. The next step
    // goes above it and pulls the scroll to 1.
    for (int i = 0; i < 9; ++i)
        key(juce::KeyPress::upKey);
    EXPECT_EQ(browser->makeView().currentRow, 2);
    EXPECT_EQ(browser->scroll, 2);
    key(juce::KeyPress::upKey);
    EXPECT_EQ(browser->scroll, 1);

    const auto before = current();
    EXPECT_FALSE(key(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE(key(juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE(key('a'));
    EXPECT_EQ(current(), before);

    // Naming: handled, nothing loaded.
    browser->beginNaming();
    // Reported as handled although nothing is loaded. Returning false would pass the key on while
    // a name is being typed.
    EXPECT_TRUE(key(juce::KeyPress::downKey));
    EXPECT_EQ(current(), before);
    // An empty list: handled, nothing loaded.
    browser->endNaming(false);
    typeSearch("nothing like it");
    EXPECT_TRUE(key(juce::KeyPress::downKey));
    EXPECT_EQ(current(), before);

    // The panel's own Escape closes at once, even with a query in the box as here. Clearing the
    // query first belongs to Escape in the text box, which has a separate handler.
    EXPECT_TRUE(key(juce::KeyPress::escapeKey));
    EXPECT_EQ(closes, 1);
}

// The browser's keys are plain keys: with any modifier held (shift, ctrl,
// alt or command, alone or together) Escape, up and down pass on to the host
// and neither close the browser nor load a preset.
TEST_F(BrowserTest, KeysWithAnyModifierPassOn)
{
    using M = juce::ModifierKeys;
    // The 0 is the control case: the same key without a modifier has to work, or the refusals
    // would prove nothing.
    const int modifiers[] = {0,
                             M::shiftModifier,
                             M::ctrlModifier,
                             M::altModifier,
                             M::commandModifier,
                             M::shiftModifier | M::altModifier,
                             M::ctrlModifier | M::altModifier};
    for (const int code : {juce::KeyPress::escapeKey, juce::KeyPress::upKey, juce::KeyPress::downKey})
        for (const int mods : modifiers)
        {
            SCOPED_TRACE(::testing::Message() << "key " << code << " modifiers " << mods);
            browser->syncToCurrentPreset();
            // Loaded anew for each pair, so that a preset picked by an earlier plain key does not
            // become the starting point of the next one.
            processor->loadPreset(4);
            const auto before = current();
            closes = 0;
            changes = 0;
            const bool plain = mods == 0;
            EXPECT_EQ(key(code, M(mods)), plain);
            EXPECT_EQ(closes, plain && code == juce::KeyPress::escapeKey ? 1 : 0);
            EXPECT_EQ(current() != before, plain && code != juce::KeyPress::escapeKey);
            EXPECT_EQ(changes, plain && code != juce::KeyPress::escapeKey ? 1 : 0);
        }
}

TEST_F(BrowserTest, EscapeClearsTheSearchFirstThenCloses)
{
    browser->syncToCurrentPreset();
    typeSearch("drum");
    ASSERT_EQ(browser->rows.size(), 3u);
    browser->textEditorEscapeKeyPressed(browser->search);
    EXPECT_TRUE(browser->search.getText().isEmpty());
    // With the query gone the list is the whole factory library again, and the first Escape has
    // not closed anything. The second finds an empty box and closes.
    EXPECT_EQ(browser->rows.size(), processor->presetLibrary.factoryCount);
    EXPECT_EQ(closes, 0);
    browser->textEditorEscapeKeyPressed(browser->search);
    EXPECT_EQ(closes, 1);
}

// ---- Mouse -------------------------------------------------------------------

TEST_F(BrowserTest, PressesOutsideTheCardClose)
{
    browser->syncToCurrentPreset();
    struct Case
    {
        float x, y;
        bool closes;
    };
    // The left and top edges belong to the card, the right and bottom ones do not: x from 240 up
    // to but not including 760, y from 38 up to but not including 442.
    const Case cases[] = {{239.9f, 200, true}, {760, 200, true},        {500, 37.9f, true}, {500, 442, true},
                          {240, 38, false},    {759.9f, 441.9f, false}, {10, 10, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        closes = 0;
        // The press alone closes; no release is sent.
        down(c.x, c.y);
        EXPECT_EQ(closes, c.closes ? 1 : 0);
    }
}

TEST_F(BrowserTest, ListGeometryEdgesAndWheel)
{
    std::vector<juce::String> names;
    for (int i = 0; i < 12; ++i)
        names.push_back(juce::String::formatted("U%02d", i));
    writeUserPresets(names);
    browser->syncToCurrentPreset();
    click(388, 60);
    ASSERT_EQ(browser->rows.size(), 12u);

    wheel(0.0f, 1.0f); // sideways only
    EXPECT_EQ(browser->scroll, 0);
    // Four turns down, but 12 rows with 10 in view allow a scroll of 2 at most, so the extra turns
    // are dropped.
    for (int i = 0; i < 4; ++i)
        wheel(-0.5f);
    EXPECT_EQ(browser->scroll, 2);
    wheel(0.3f);
    EXPECT_EQ(browser->scroll, 1);

    // The scroll is 1 here: (388 - 113) / 26 gives place 10, and 10 + 1 is row 11. The place cut
    // by the mask can thus be clicked down to y 388, and 389 is already outside.
    EXPECT_EQ(browser->rowAt({500, 388}), 11);
    EXPECT_EQ(browser->rowAt({500, 389}), -1);
    EXPECT_EQ(browser->rowAt({404.9f, 200}), -1);
    EXPECT_EQ(browser->rowAt({754, 200}), -1);
    // The first point inside the list, whose area runs from 405 up to but not including 754. It is
    // place 0, which holds row 1 because of the scroll.
    EXPECT_EQ(browser->rowAt({405, 113}), 1);
    click(500, 388);
    EXPECT_EQ(current(), "MY PRESETS / U11");
    EXPECT_EQ(changes, 1);
    click(500, 389);
    EXPECT_EQ(changes, 1);

    // Scrolled to the end, the 11th place holds no row.
    wheel(-1.0f);
    EXPECT_EQ(browser->scroll, 2);
    EXPECT_EQ(browser->rowAt({500, 388}), -1);
    click(500, 388);
    EXPECT_EQ(changes, 1);

    // Below the last row of a short list, and past the only folder.
    click(320, folderY(0));
    // U00 to U09 match and U10 and U11 do not, which leaves ten.
    typeSearch("U0");
    ASSERT_EQ(browser->rows.size(), 10u);
    typeSearch("U01");
    EXPECT_EQ(browser->rowAt({500, rowY(1)}), -1);
    EXPECT_EQ(browser->folderAt({320, folderY(3)}), -1);
    click(320, folderY(3));
    EXPECT_EQ(browser->selectedFolder, 0);
    // A click on a folder would have emptied the box. The query is still there, so the click below
    // the only folder did nothing at all.
    EXPECT_EQ(browser->search.getText(), "U01");
    EXPECT_EQ(browser->folderAt({320, folderY(0)}), 0);
    EXPECT_EQ(browser->folderAt({400, folderY(0)}), -1);
}

TEST_F(BrowserTest, HoverTabsAndButtonPresses)
{
    browser->syncToCurrentPreset();
    browser->mouseMove(mouseEvent(*browser, {500, rowY(2)}));
    EXPECT_EQ(browser->hoveredRow, 2);
    EXPECT_EQ(browser->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    browser->mouseMove(mouseEvent(*browser, {388, 60}));
    EXPECT_EQ(browser->hoveredTab, 1);
    EXPECT_EQ(browser->hoveredRow, -1);
    // A point in the gap between two buttons: SAVE ends at 252 + 90 = 342 and SAVE AS begins at
    // 350.
    browser->mouseMove(mouseEvent(*browser, {346, buttonY}));
    EXPECT_EQ(browser->hoveredButton, -1);
    EXPECT_EQ(browser->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    browser->mouseMove(mouseEvent(*browser, {importX, buttonY}));
    EXPECT_EQ(browser->hoveredButton, 3);
    // Without this a button would stay lit after the pointer has left the panel.
    browser->mouseExit(mouseEvent(*browser, {0, 0}));
    EXPECT_EQ(browser->hoveredButton, -1);

    typeSearch("drum");
    down(setDefaultX, buttonY);
    EXPECT_EQ(browser->pressedButton, 2);
    // The button keeps its pressed look until the release, wherever the action itself takes place.
    browser->mouseUp(mouseEvent(*browser, {setDefaultX, buttonY}));
    EXPECT_EQ(browser->pressedButton, -1);

    // The shown tab again: nothing, not even the search cleared.
    click(300, 60);
    EXPECT_EQ(browser->search.getText(), "drum");
    click(388, 60);
    EXPECT_TRUE(browser->userTab);
    EXPECT_TRUE(browser->search.getText().isEmpty());
    // Switching tabs replaces the folder list as well; the USER tab has this one folder.
    EXPECT_EQ(browser->folders, juce::StringArray("MY PRESETS"));
}

TEST_F(BrowserTest, PaintsTheCardAndTheStatus)
{
    browser->syncToCurrentPreset();
    browser->say("DEFAULT SET");
    juce::Image image(juce::Image::ARGB, 1000, 560, true);
    {
        juce::Graphics g(image);
        browser->paint(g);
    }
    // The panel covers the whole editor while the card fills only part of it, so what lies beneath
    // has to show through around the card.
    EXPECT_EQ(image.getPixelAt(100, 100).getAlpha(), 0); // not opaque outside
    // A spot between the bottom rule at 389 and the buttons at 402, where the plain card colour
    // shows.
    EXPECT_EQ(image.getPixelAt(500, 395).getARGB(), 0xFF1C1D21u);
    // Looks for the status text to the right of the column heading. Its edges are blended with the
    // card, so pixels that are clearly amber are counted and no exact colour is asked for; the
    // grey of the headings does not pass the test.
    int amber = 0;
    for (int x = 600; x < 744; ++x)
        for (int y = 91; y < 104; ++y)
            amber += image.getPixelAt(x, y).getRed() > 200 && image.getPixelAt(x, y).getBlue() < 100 ? 1 : 0;
    EXPECT_GT(amber, 10);
}

// The blurred shadows come from a cache: the picture must be the renderer's.
TEST_F(BrowserTest, CachedShadowsPaintWhatTheRendererPaints)
{
    browser->syncToCurrentPreset();
    browser->pressedButton = 1; // a pressed button has a blurred shadow too
    // Shadows are blurred in real pixels, so each scale needs its own images. Scales 1.5 and 2
    // catch a cache that reuses those of scale 1.
    for (float scale : {1.0f, 1.5f, 2.0f})
    {
        SCOPED_TRACE(scale);
        const int w = juce::roundToInt(1000 * scale), h = juce::roundToInt(560 * scale);
        juce::Image cached(juce::Image::ARGB, w, h, true), direct(juce::Image::ARGB, w, h, true);
        for (int pass = 0; pass < 2; ++pass) // the second paint reuses the cache
        {
            // The background is transparent and the shadows are translucent. Painted over the
            // first pass they would come out darker and fail the comparison.
            cached.clear(cached.getBounds());
            juce::Graphics g(cached);
            g.addTransform(juce::AffineTransform::scale(scale));
            browser->paint(g);
        }
        {
            // The reference is built from the same view and drawn without the cache, so any
            // difference comes from how the shadows are painted.
            DrawList list;
            buildBrowser(list, browser->makeView(), 240, 38);
            juce::Graphics g(direct);
            g.addTransform(juce::AffineTransform::scale(scale));
            darv::ui::renderDrawList(g, list);
        }
        // The largest difference in any one channel of any pixel, so a small wrong patch cannot
        // vanish in an average.
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto a = cached.getPixelAt(x, y), b = direct.getPixelAt(x, y);
                worst = std::max({worst, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                  std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
            }
        // Exact where the shadow image maps onto whole pixels; a shadow left
        // out differs by 12.
        EXPECT_LE(worst, 3);
    }
}

// ---- Status and late callbacks -------------------------------------------------

// A message stays 2.6 s, and a message that replaces another within that time
// goes when the first one's time ends. The probes are timers started with the
// message: JUCE calls due timers in the order they fall due, so a loaded
// machine delays the probes and the message's own clearing alike.
TEST_F(BrowserTest, StatusStaysItsTimeAndLateTimersFindNothing)
{
    // A panel destroyed while its message is still showing. The time for clearing that message
    // comes during the pumping below and must not touch the panel that is gone.
    auto gone = std::make_unique<BrowserPanel>(*processor);
    gone->say("SAVED X");
    gone.reset();

    struct Seen
    {
        juce::String at2400 = "-", at2800 = "-";
        bool done = false;
    };
    // Shared with the timer callbacks, which may still be waiting when a failed ASSERT leaves the
    // test. They then write to memory they keep alive themselves and not to a dead stack frame.
    auto seen = std::make_shared<Seen>();
    juce::Component::SafePointer<BrowserPanel> b(browser.get());
    browser->say("DEFAULT SET");
    // The second message comes at 1.0 s. If it started a time of its own it would stay until 3.6
    // s; the probe at 2.8 s therefore tells the two rules apart, and the one at 2.4 s shows that
    // it was not cleared early.
    juce::Timer::callAfterDelay(1000,
                                [b]
                                {
                                    if (b != nullptr)
                                        b->say("SAVED Y");
                                });
    juce::Timer::callAfterDelay(2400, [b, seen] { seen->at2400 = b != nullptr ? b->status : "gone"; });
    juce::Timer::callAfterDelay(2800,
                                [b, seen]
                                {
                                    seen->at2800 = b != nullptr ? b->status : "gone";
                                    seen->done = true;
                                });
    // A limit that keeps a missing callback from hanging the suite. The loop normally ends at the
    // 2.8 s probe.
    const auto end = juce::Time::getMillisecondCounter() + 6000u;
    while (!seen->done && juce::Time::getMillisecondCounter() < end)
        pump(20);
    ASSERT_TRUE(seen->done);
    EXPECT_EQ(seen->at2400, "SAVED Y") << "shown until the first message's 2.6 s end";
    EXPECT_EQ(seen->at2800, "") << "cleared when the first message's 2.6 s ended";
}

// Opening the browser again starts without the last message, also when it was
// closed while naming a preset.
TEST_F(BrowserTest, ReopeningClearsTheStatus)
{
    // The editor brings its own browser, so the fixture's panel goes and just one is left on the
    // processor.
    browser.reset();
    DarvEditor editor(*processor);
    auto& b = *editor.browser;
    // Save As from the gear menu opens the browser directly in naming mode, so closing it here
    // leaves naming by a way other than Return or Escape.
    editor.gear->onSaveAs();
    ASSERT_TRUE(b.isVisible());
    ASSERT_EQ(b.status, "NAME IT, ENTER TO SAVE");
    editor.closeOverlays();
    // The preset field on the strip is a toggle: it opens a closed browser and closes an open one.
    // The pair of hits further down relies on that.
    editor.handleStripHit(darv::ui::StripPanel::presetField);
    ASSERT_TRUE(b.isVisible());
    EXPECT_EQ(b.status, "");
    EXPECT_FALSE(b.naming);

    b.say("DEFAULT SET");
    editor.handleStripHit(darv::ui::StripPanel::presetField); // closes
    editor.handleStripHit(darv::ui::StripPanel::presetField); // opens
    EXPECT_EQ(b.status, "");
}

// ---- Two editors of one instance -----------------------------------------------

TEST_F(BrowserTest, TwoEditorsShareTheLibraryWithoutStaleRows)
{
    browser.reset();
    writeUserPresets({"B", "D"});
    DarvEditor first(*processor);
    DarvEditor second(*processor);
    first.openBrowser();
    auto& a = *first.browser;
    a.setTab(true);
    ASSERT_EQ(a.rows.size(), 2u);

    // The second editor saves "A", which sorts first and shifts the others.
    second.openBrowser();
    // Saved through the second editor's browser, so the first editor's panel gets no call of its
    // own and keeps its old rows.
    second.browser->beginNaming();
    second.browser->search.setText("A", juce::dontSendNotification);
    second.browser->textEditorReturnKeyPressed(second.browser->search);
    ASSERT_EQ(current(), "MY PRESETS / A");

    // The first still shows B, D: a click on D loads D.
    ASSERT_EQ(a.rows[1].name, "D");
    // y 152 is the middle of row 1, which is D in the stale list. The library now holds A, B, D,
    // so a row resolved by its position alone would load B.
    a.mouseDown(mouseEvent(a, {500, 113 + 26 + 13}, buttonDown()));
    EXPECT_EQ(current(), "MY PRESETS / D");
    EXPECT_EQ(a.makeView().currentRow, 1);
    // Up from D in the stale list goes to B.
    a.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(current(), "MY PRESETS / B");

    // A preset deleted meanwhile loads nothing.
    processor->loadPreset(processor->presetLibrary.find("MY PRESETS", "D"));
    second.browser->syncToCurrentPreset();
    ASSERT_TRUE(processor->deleteCurrentUserPreset());
    processor->loadPreset(processor->presetLibrary.find("MY PRESETS", "A"));
    // The row for D is still in the first panel's list, but there is no such preset any more. The
    // click must leave A loaded and not fall back on whatever took D's place.
    a.mouseDown(mouseEvent(a, {500, 113 + 26 + 13}, buttonDown()));
    EXPECT_EQ(current(), "MY PRESETS / A");
}

TEST_F(BrowserTest, EditorClosesTheBrowserOnAPressOutside)
{
    browser.reset();
    DarvEditor editor(*processor);
    editor.handleStripHit(darv::ui::StripPanel::presetField);
    ASSERT_TRUE(editor.browser->isVisible());
    EXPECT_TRUE(editor.strip->getState().browserOpen);
    // x 120 is left of the card, which starts at 240. The press reaches the editor through the
    // panel's close callback, and the strip's button state has to follow.
    editor.browser->mouseDown(mouseEvent(*editor.browser, {120, 500}, buttonDown()));
    EXPECT_FALSE(editor.browser->isVisible());
    EXPECT_FALSE(editor.strip->getState().browserOpen);
}

// ---- On screen: keys through a real peer -----------------------------------------

class BrowserOnScreen : public BrowserTest
{
  protected:
    // Generous: it returns as soon as the condition holds, and the suite
    // shares one X server and the cores with many other tests.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
        while (!condition() && juce::Time::getMillisecondCounter() < end)
            pump(20);
        // Asked once more, so a condition that came true during the last pump still counts
        // although the time is up.
        return condition();
    }
};

TEST_F(BrowserOnScreen, KeysReachTheBrowserWhileTheSearchBoxHasTheFocus)
{
    browser.reset();
    DarvEditor editor(*processor);
    editor.setSize(1000, 560);
    // Putting the editor on the desktop gives it a native window and so a peer. Keyboard focus
    // needs one, which is why the other tests call the handlers directly.
    editor.addToDesktop(0);
    editor.setVisible(true);
    auto* peer = editor.getPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(waitFor([&] { return editor.isShowing(); }));

    editor.handleStripHit(darv::ui::StripPanel::presetField);
    auto& b = *editor.browser;
    // The focus arrives through the message loop, and keys sent before it would go to some other
    // component.
    ASSERT_TRUE(waitFor([&] { return b.search.hasKeyboardFocus(false); }));

    auto press = [&](const juce::KeyPress& k)
    {
        // Enters where key events from the window system do and goes through JUCE's own routing:
        // the focused search box first, then its parents. Up and Down must therefore get past the
        // text box to reach the browser.
        peer->handleKeyPress(k);
        pump(30);
    };
    press(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(current(), "BASS / SUB CLEAN");
    press(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(current(), "BASS / BOX CUT");
    press(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(current(), "BASS / SUB CLEAN");
    EXPECT_TRUE(b.search.hasKeyboardFocus(false));

    for (auto c : juce::String("snare"))
        press(juce::KeyPress(c, {}, c));
    EXPECT_EQ(b.search.getText(), "snare");
    // The box reports its text through the message loop, so the rows may shrink a little after the
    // text has changed.
    ASSERT_TRUE(waitFor([&] { return b.rows.size() == 1; }));
    // SUB CLEAN is still loaded but not among the matches, so Down takes the first row.
    press(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(current(), "DRUMS / SNARE RING");

    // Escape: the search first, then the browser.
    press(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(waitFor([&] { return b.search.getText().isEmpty(); }));
    EXPECT_TRUE(b.isVisible());
    press(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(waitFor([&] { return !b.isVisible(); }));

    // Naming: the keys stay in the name field (caret moves) and load
    // nothing.
    editor.openBrowser();
    b.openForSaving();
    ASSERT_TRUE(waitFor([&] { return b.search.hasKeyboardFocus(false); }));
    // In naming mode the same keys belong to the text. Down puts the caret at the end and Up at
    // the start, and both drop the selection over the proposed name.
    press(juce::KeyPress(juce::KeyPress::downKey));
    press(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(current(), "DRUMS / SNARE RING");
    EXPECT_TRUE(b.naming);
    for (auto c : juce::String("X"))
        press(juce::KeyPress(c, {}, c));
    press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(waitFor([&] { return !b.naming; }));
    // Up and Down moved the caret: the X went in before the proposed name.
    EXPECT_EQ(current(), "MY PRESETS / XNEW PRESET");

    // Takes the native window away while the editor is still whole, before its destructor runs.
    editor.removeFromDesktop();
}

// The import dialog destroyed with its browser: its callback never runs.
TEST_F(BrowserOnScreen, ImportDialogGoesWithTheBrowser)
{
    browser->setBounds(0, 0, 1000, 560);
    browser->addToDesktop(0);
    browser->setVisible(true);
    click(importX, buttonY);
    ASSERT_NE(browser->chooser, nullptr);
    // Time for the dialog to open, so that the browser is destroyed with it really on the screen.
    pump(200);
    browser.reset();
    // A callback left over from the dialog would run here, against a panel that no longer exists.
    pump(200);
    EXPECT_EQ(changes, 0);
}

} // namespace
