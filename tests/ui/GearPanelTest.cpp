// The settings card in a real editor: its rows and their layout, the size
// marked and chosen, DELETE with and without a user preset, and the ways the
// card closes.

#include "PanelHarness.h"
#include "RecipeExpect.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using darv::DarvEditor;
using darv::ui::GearPanel;
using Hit = darv::ui::StripPanel::Hit;
using kesta::test::CanvasMouse;
using kesta::test::EditorHarness;
using namespace kesta::test;

// Returns the first match, with y allowed to differ by less than 0.01 because the positions are
// float sums. The pointer aims into the list, so it holds only while that list lives unchanged; no
// match gives nullptr, which some tests expect as proof that nothing was drawn there.
const darv::ui::DrawItem* findItemAt(const darv::ui::DrawList& list, const std::string& name, float y)
{
    for (const auto& item : list.items)
        if (item.name == name && std::abs(item.y - y) < 0.01f)
            return &item;
    return nullptr;
}

int countItems(const darv::ui::DrawList& list, const std::string& name)
{
    int n = 0;
    for (const auto& item : list.items)
        n += item.name == name ? 1 : 0;
    return n;
}

// The panel tests share files on disk in the preset base directory. Each test starts without
// window.size and with quickstart.seen holding "1", whatever an earlier run left there, and
// window.size is removed again afterwards so that no stored size reaches the next test.
class GearPanelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The folder has to exist before the marker file can be written into it.
        folder().createDirectory();
        folder().getChildFile("window.size").deleteFile();
        folder().getChildFile("quickstart.seen").replaceWithText("1");
    }
    void TearDown() override { folder().getChildFile("window.size").deleteFile(); }

    juce::File folder() const { return darv::PresetLibrary::getBaseDirectory(); }
};

TEST_F(GearPanelTest, RowsLieInOrderAtTheirPositions)
{
    EditorHarness h(1000);
    auto& gear = *h.editor->gear;
    struct Expected
    {
        int kind;
        const char* label;
        int id;
        float y;
        float height;
    };
    // Each y is the y of the row before plus its height: 46 + 26 = 72, 72 + 26 = 98, 98 + 9 = 107,
    // 107 + 28 = 135. The other tests address rows by their index here: 0 SAVE AS, 1 DELETE, 4 to
    // 10 the sizes with 100 % at 6, 12 QUICKSTART. A new row shifts those numbers as well as the
    // positions below it.
    const Expected expected[] = {
        {GearPanel::item, "SAVE AS", 1001, 46, 26},    {GearPanel::item, "DELETE", 1002, 72, 26},
        {GearPanel::separator, "", 0, 98, 9},          {GearPanel::header, "WINDOW SIZE", 0, 107, 28},
        {GearPanel::item, "80 %", 100, 135, 26},       {GearPanel::item, "90 %", 101, 161, 26},
        {GearPanel::item, "100 %", 102, 187, 26},      {GearPanel::item, "115 %", 103, 213, 26},
        {GearPanel::item, "130 %", 104, 239, 26},      {GearPanel::item, "150 %", 105, 265, 26},
        {GearPanel::item, "175 %", 106, 291, 26},      {GearPanel::separator, "", 0, 317, 9},
        {GearPanel::item, "QUICKSTART", 120, 326, 26}, {GearPanel::separator, "", 0, 352, 9},
        {GearPanel::info, nullptr, 0, 361, 26},
    };
    // Fatal on purpose: the loop runs to the size of rows and would read past the end of expected
    // if the panel had more rows.
    ASSERT_EQ(gear.rows.size(), std::size(expected));
    for (size_t i = 0; i < gear.rows.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& row = gear.rows[i];
        EXPECT_EQ(row.kind, expected[i].kind);
        // A null label marks the info row, whose text depends on the latency and is compared
        // separately below.
        if (expected[i].label != nullptr)
        {
            EXPECT_EQ(row.label, expected[i].label);
        }
        EXPECT_EQ(row.id, expected[i].id);
        EXPECT_EQ(row.bounds, juce::Rectangle<float>(478.0f, expected[i].y, 232.0f, expected[i].height));
    }
    // The card leaves 4 units beside the rows (474 to 478) and 8 above and below them: the first
    // row starts at 46, the last ends at 361 + 26 = 387, and the card ends at 38 + 357 = 395.
    EXPECT_EQ(gear.cardBounds, juce::Rectangle<float>(474.0f, 38.0f, 240.0f, 357.0f));

    // The info line with a real middle dot and the latency at the last rebuild.
    const auto dot = juce::String::fromUTF8("\xc2\xb7");
    EXPECT_EQ(gear.rows.back().label, "VERSION 1.0.0 " + dot + " LATENCY 2048 SMP");
    // A new latency alone must not change the label; the text is made in rebuildRows, so the old
    // number stays until that is called.
    h.processor.latencySamples.store(1024);
    EXPECT_EQ(gear.rows.back().label, "VERSION 1.0.0 " + dot + " LATENCY 2048 SMP");
    gear.rebuildRows();
    EXPECT_EQ(gear.rows.back().label, "VERSION 1.0.0 " + dot + " LATENCY 1024 SMP");

    // Only enabled items are hit; edges follow the half-open rule.
    EXPECT_EQ(gear.rowAt({478.0f, 46.0f}), 0);
    // Row 0 covers x from 478 up to but not including 710 and y from 46 up to but not including
    // 72. So 709.99 and 71.99 still hit, while x = 710 misses.
    EXPECT_EQ(gear.rowAt({709.99f, 71.99f}), 0);
    EXPECT_EQ(gear.rowAt({710.0f, 50.0f}), -1);
    EXPECT_EQ(gear.rowAt({500.0f, 80.0f}), -1) << "DELETE without a user preset";
    EXPECT_EQ(gear.rowAt({500.0f, 120.0f}), -1) << "header";
    EXPECT_EQ(gear.rowAt({500.0f, 320.0f}), -1) << "separator";
    EXPECT_EQ(gear.rowAt({500.0f, 370.0f}), -1) << "info";
}

// ---- The card's recipe ---------------------------------------------------

// A row's caption; enabled rows in the light ink, disabled ones dim.
Expect caption(const char* label, float rowY, std::uint32_t rgb = 0xEDE9E1)
{
    return textItem("satir", 506, rowY + 6.5f, label, 11, rgb, 12, 'L');
}
Expect plate(float rowY)
{
    // The plate spans the width of the row but stays one unit inside it at top and bottom: 1 + 24
    // + 1 = 26.
    return boxItem("plaka", 478, rowY + 1, 232, 24, 0x4E4F53);
}
Expect dot(float rowY)
{
    // Centred in a row of 26: 10 above, 6 for the dot, 10 below.
    return boxItem("nokta", 490, rowY + 10, 6, 6, 0xFFBE26);
}
Expect rule(float rowY)
{
    // Centred in a separator of 9 (4 + 1 + 4) and drawn across the whole card, 240 wide from 474,
    // not just across the rows' 232.
    return boxItem("kural", 474, rowY + 4, 240, 1, 0x2E2F35);
}

// The card without a current user preset, in a window of 100 %.
std::vector<Expect> cardAtRest()
{
    // The plate and dot of the selected row come before its caption, so that the text lies on top
    // of them. DELETE is dim because this state has no user preset.
    const auto dotOf = juce::String::fromUTF8("\xc2\xb7").toStdString();
    return {
        boxItem("box", 474, 38, 240, 357, 0x1C1D21, 0x2E2F35).dropShadow(0, 8, 16, 0.55f),
        caption("SAVE AS", 46),
        caption("DELETE", 72, 0x6A6965),
        rule(98),
        textItem("baslik //", 488, 117, "//", 10, 0x6A6965, 14, 'L'),
        textItem("baslik", 507.68f, 117, "WINDOW SIZE", 10, 0x8C8A85, 14, 'L'),
        caption("80 %", 135),
        caption("90 %", 161),
        plate(187),
        dot(187),
        caption("100 %", 187),
        caption("115 %", 213),
        caption("130 %", 239),
        caption("150 %", 265),
        caption("175 %", 291),
        rule(317),
        caption("QUICKSTART", 326),
        rule(352),
        textItem("sessiz", 488, 368, "VERSION 1.0.0 " + dotOf + " LATENCY 2048 SMP", 9, 0x6A6965, 12, 'L'),
    };
}

// One state of the card and what it must draw. hoverRow is an index into rows, with -1 for no
// hover; plates is the total number of plates on the card, so it also catches one drawn where it
// should not be.
struct CardCase
{
    const char* label;
    int percent;
    int hoverRow;
    std::vector<Expect> changed; // the items of these names, in order
    int plates;
};

TEST_F(GearPanelTest, TheCardDrawsEachStateWhole)
{
    darv::DarvProcessor processor;
    // cardAtRest expects the dim DELETE, so the comparison only makes sense while no user preset
    // is current.
    ASSERT_FALSE(processor.currentUserPresetName(nullptr));
    GearPanel gear(processor);
    gear.rebuildRows();
    {
        DrawList list;
        gear.build(list);
        expectItems(list, cardAtRest(), "ayarlar");
    }
    // A plate appears for the selected size and for an enabled hovered row. Hovering SAVE AS at
    // 100 % gives two, at 47 and 188; hovering the selected row still gives one. At 101 % no size
    // is selected, so only the hovered QUICKSTART has a plate and there is no dot.
    const CardCase cases[] = {
        {"an enabled row hovered", 100, 0, {plate(46), plate(187)}, 2},
        {"the selected row hovered", 100, 6, {plate(187)}, 1},
        {"the disabled row hovered", 100, 1, {caption("DELETE", 72, 0x6A6965), plate(187)}, 1},
        {"a size that is none of the seven", 101, 12, {plate(326), caption("100 %", 187)}, 1},
        {"another size", 130, -1, {plate(239), dot(239)}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        gear.scalePercent = c.percent;
        gear.rebuildRows();
        // Set directly instead of through the mouse, because rowAt never returns the disabled
        // DELETE row. This checks that drawing leaves that row unlit even if it is marked as
        // hovered.
        gear.hoverRow = c.hoverRow;
        DrawList list;
        gear.build(list);
        expectNamedItems(list, c.changed);
        EXPECT_EQ(countItems(list, "plaka"), c.plates);
        EXPECT_EQ(countItems(list, "nokta"), c.percent == 101 ? 0 : 1);
    }
}

// Each clickable row lights under the pointer and goes dark again, on the
// screen too, when the pointer leaves the card: only the current size keeps
// its plate.
TEST_F(GearPanelTest, EveryRowLitUnderThePointerGoesDarkWhenItLeaves)
{
    darv::DarvProcessor processor;
    GearPanel gear(processor);
    // JUCE ignores repaint() on an invisible component, so without this the counter would stay at
    // zero.
    gear.setVisible(true);
    gear.rebuildRows();
    auto& counter = RepaintCounter::attach(gear);
    // Gives the y of every plate in drawing order, so a comparison checks number, place and order
    // at once.
    const auto platesAt = [&]
    {
        DrawList list;
        gear.build(list);
        std::vector<float> ys;
        for (const auto& item : list.items)
            if (item.name == "plaka")
                ys.push_back(item.y);
        return ys;
    };
    // Left out are the rows that cannot be hit: DELETE at 1, disabled here, the separators at 2
    // and 11, the header at 3, and the separator and info line after 12.
    for (const int row : {0, 4, 5, 6, 7, 8, 9, 10, 12})
    {
        SCOPED_TRACE(row);
        const auto centre = gear.rows[static_cast<size_t>(row)].bounds.getCentre();
        gear.mouseMove(mouseEvent(gear, centre));
        ASSERT_EQ(gear.hoverRow, row);
        // The expected plates run from top to bottom. Row 4 starts at 135 and gives {136, 188};
        // row 8 starts at 239 and gives {188, 240}; row 6 is the selected one and gives just
        // {188}.
        std::vector<float> lit{gear.rows[static_cast<size_t>(row)].bounds.getY() + 1};
        if (row != 6)
            lit.insert(row < 6 ? lit.end() : lit.begin(), 188.0f); // 100 % stays marked
        EXPECT_EQ(platesAt(), lit);

        // Cleared after the move, so that only repaints caused by the exit are counted. A hoverRow
        // reset without a repaint would pass the other checks yet leave the old picture on the
        // screen.
        counter.repaints = 0;
        gear.mouseExit(mouseEvent(gear, {100, 500}));
        EXPECT_EQ(gear.hoverRow, -1);
        EXPECT_GT(counter.repaints, 0) << "the lit row stays on the screen";
        EXPECT_EQ(platesAt(), std::vector<float>{188.0f});
    }
}

TEST_F(GearPanelTest, TheCurrentSizeIsMarkedOnlyWhenItIsOneOfTheSeven)
{
    // 1000 and 1300 match 100 % in row 6 and 130 % in row 8. 1007 lies close to 100 % but must not
    // be rounded to it: no row is selected, and neither dot nor plate is drawn.
    for (int width : {1000, 1007, 1300})
    {
        SCOPED_TRACE(width);
        EditorHarness h(width);
        auto& gear = *h.editor->gear;
        darv::ui::DrawList list;
        gear.build(list);
        const int marked = width == 1000 ? 6 : width == 1300 ? 8 : -1;
        for (int i = 4; i <= 10; ++i)
            EXPECT_EQ(gear.rows[static_cast<size_t>(i)].selected, i == marked) << i;
        if (marked < 0)
        {
            EXPECT_EQ(countItems(list, "nokta"), 0);
            EXPECT_EQ(countItems(list, "plaka"), 0);
            continue;
        }
        const float y = gear.rows[static_cast<size_t>(marked)].bounds.getY();
        const auto* dot = findItemAt(list, "nokta", y + 10.0f);
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->fill, 0xFFBE26u);
        EXPECT_FLOAT_EQ(dot->x, 490.0f);
        const auto* plate = findItemAt(list, "plaka", y + 1.0f);
        ASSERT_NE(plate, nullptr);
        EXPECT_EQ(plate->fill, 0x4E4F53u);
    }
}

TEST_F(GearPanelTest, SizeClickResizesTheEditorAndKeepsTheCardOpen)
{
    EditorHarness h(1000);
    h.editor->handleStripHit(Hit::menu);
    auto& gear = *h.editor->gear;
    ASSERT_TRUE(gear.isVisible());
    CanvasMouse mouse{h, gear};

    // The 130 % row covers 239 to 265. The point is in card coordinates, the same at every window
    // size, which is why the second click can use 145 for the 80 % row (135 to 161) although the
    // editor is now 1300 wide.
    mouse.down({500.0f, 250.0f}); // 130 %
    EXPECT_EQ(h.editor->getWidth(), 1300);
    EXPECT_EQ(h.editor->getHeight(), 728);
    EXPECT_TRUE(gear.isVisible());
    EXPECT_EQ(gear.scalePercent, 130);
    EXPECT_TRUE(gear.rows[8].selected);

    // Another row after the resize, through the new transform.
    mouse.down({500.0f, 145.0f}); // 80 %
    EXPECT_EQ(h.editor->getWidth(), 800);
    EXPECT_TRUE(gear.rows[4].selected);
    EXPECT_TRUE(gear.isVisible());
}

// Writes a user preset into the preset folder the host tests read: under the
// desktop lock they hold too.
class GearPanelOnScreen : public GearPanelTest
{
};

TEST_F(GearPanelOnScreen, DeleteActsOnlyOnACurrentUserPreset)
{
    EditorHarness h(1000);
    auto& gear = *h.editor->gear;
    int deletes = 0;
    {
        h.editor->handleStripHit(Hit::menu);
        // The real callback is set aside for a counter, so that a click on the disabled row would
        // show up as a number. It is put back at the end of the block because the second half
        // needs the real deletion.
        const auto saved = gear.onDelete;
        gear.onDelete = [&] { ++deletes; };
        CanvasMouse mouse{h, gear};
        EXPECT_FALSE(gear.rows[1].enabled);
        mouse.move({500.0f, 85.0f});
        EXPECT_EQ(gear.hoverRow, -1);
        EXPECT_EQ(gear.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
        darv::ui::DrawList list;
        gear.build(list);
        EXPECT_EQ(findItemAt(list, "satir", 78.5f)->textColour, 0x6A6965u);
        EXPECT_EQ(findItemAt(list, "plaka", 73.0f), nullptr);
        mouse.down({500.0f, 85.0f});
        EXPECT_EQ(deletes, 0);
        EXPECT_TRUE(gear.isVisible());
        gear.onDelete = saved;
    }

    ASSERT_TRUE(h.processor.saveUserPreset("CARD TEST", false));
    juce::String name;
    ASSERT_TRUE(h.processor.currentUserPresetName(&name));
    // Looked up before the deletion, since afterwards the current index no longer leads to this
    // entry.
    const auto file = h.processor.presetLibrary.entries[static_cast<size_t>(h.processor.currentPresetIndex())].file;
    ASSERT_TRUE(file.existsAsFile());
    // Called by hand so that the strip takes over the new name without waiting for the timer.
    h.editor->timerCallback();
    EXPECT_EQ(h.editor->strip->getState().name, name.toStdString());

    // The card is still open from the block above, so the first hit closes it and the second opens
    // it again, now with a current user preset.
    h.editor->handleStripHit(Hit::menu);
    h.editor->handleStripHit(Hit::menu);
    ASSERT_TRUE(gear.isVisible());
    EXPECT_TRUE(gear.rows[1].enabled);
    CanvasMouse mouse{h, gear};
    mouse.move({500.0f, 85.0f});
    EXPECT_EQ(gear.hoverRow, 1);
    // The same point that did nothing before now removes the file, closes the card, leaves no
    // current user preset and changes the name in the strip.
    mouse.down({500.0f, 85.0f});
    EXPECT_FALSE(file.existsAsFile());
    EXPECT_FALSE(gear.isVisible());
    EXPECT_FALSE(h.processor.currentUserPresetName(nullptr));
    EXPECT_NE(h.editor->strip->getState().name, name.toStdString());
    // Cleans up if the click failed to delete the preset; the checks above do not end the test, so
    // this line is still reached.
    file.deleteFile();
}

// The card takes the keyboard focus when it opens, so that Escape typed into
// the window closes it; other keys pass on and leave it open.
TEST_F(GearPanelOnScreen, EscapeTypedIntoTheWindowClosesTheCard)
{
    kesta::x::installHostErrorHandler();
    EditorHarness h(1000);
    // Focus and native key handling need a window peer, which the editor has only once it is on
    // the desktop.
    h.editor->addToDesktop(0);
    h.editor->setVisible(true);
    // Showing and focus arrive through the message loop, so the wait pumps it in short steps for
    // up to five seconds. The condition is asked once more at the end, so the result is its latest
    // state and not merely whether time ran out.
    const auto waitFor = [](const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 5000u;
        while (!condition() && juce::Time::getMillisecondCounter() < end)
            EditorHarness::pump(20);
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return h.editor->isShowing(); }));
    auto* peer = h.editor->getPeer();
    ASSERT_NE(peer, nullptr);
    auto& gear = *h.editor->gear;
    for (int round = 0; round < 2; ++round) // opened again after closing
    {
        SCOPED_TRACE(round);
        h.editor->handleStripHit(Hit::menu);
        ASSERT_TRUE(gear.isVisible());
        ASSERT_TRUE(waitFor([&] { return gear.hasKeyboardFocus(true); })) << "the card never took the focus";
        // Sent through the peer, so the key takes the route of real typing to the focused
        // component. Calling keyPressed on the card would pass even if it never got the focus.
        peer->handleKeyPress(juce::KeyPress(juce::KeyPress::spaceKey));
        EXPECT_TRUE(gear.isVisible());
        peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
        EXPECT_FALSE(gear.isVisible());
    }
    h.editor->removeFromDesktop();
}

TEST_F(GearPanelTest, EscapeAndAPressOutsideCloseTheCard)
{
    EditorHarness h(1500);
    auto& gear = *h.editor->gear;
    CanvasMouse mouse{h, gear};

    h.editor->handleStripHit(Hit::menu);
    ASSERT_TRUE(gear.isVisible());
    EXPECT_TRUE(gear.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(gear.isVisible());

    h.editor->handleStripHit(Hit::menu);
    // False means the key was not consumed and may travel on to other handlers.
    EXPECT_FALSE(gear.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_FALSE(gear.keyPressed(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE(gear.isVisible());

    // Header, separator, info line and margin do nothing; outside closes.
    for (auto p : {juce::Point<float>(500, 120), juce::Point<float>(500, 320), juce::Point<float>(500, 370),
                   juce::Point<float>(476, 60), juce::Point<float>(700, 390)})
    {
        // The last two points lie inside the card but outside its rows: 476 is between the card's
        // edge at 474 and the rows at 478, and 390 is between the last row's end at 387 and the
        // card's end at 395.
        mouse.down(p);
        EXPECT_TRUE(gear.isVisible()) << p.toString();
    }
    mouse.down({300.0f, 300.0f});
    EXPECT_FALSE(gear.isVisible());

    // Without callbacks Escape is still consumed.
    GearPanel bare(h.processor);
    // This panel was never given callbacks by an editor. Escape must still return true, and the
    // press at (10, 10), outside the card, only has to return without calling an empty function.
    bare.rebuildRows();
    EXPECT_TRUE(bare.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    bare.mouseDown(kesta::test::mouseEvent(bare, {10.0f, 10.0f}, kesta::test::buttonDown()));
}

TEST_F(GearPanelTest, SaveAsAndQuickstartRowsCallTheirCallbacks)
{
    EditorHarness h(1000);
    auto& gear = *h.editor->gear;
    CanvasMouse mouse{h, gear};
    h.editor->handleStripHit(Hit::menu);
    mouse.down({500.0f, 50.0f});
    EXPECT_FALSE(gear.isVisible());
    EXPECT_TRUE(h.editor->browser->isVisible());
    EXPECT_TRUE(h.editor->browser->naming) << "SAVE AS opens the browser in naming mode";
    // Puts the browser away, so that the next menu hit starts again from an editor without
    // overlays.
    h.editor->closeOverlays();

    h.editor->handleStripHit(Hit::menu);
    ASSERT_TRUE(gear.isVisible());
    mouse.down({500.0f, 330.0f});
    EXPECT_FALSE(gear.isVisible());
    EXPECT_TRUE(h.editor->quickstart->isVisible());
}

} // namespace
