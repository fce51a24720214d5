// Every hit table of the editor walked over every cell of every control: the
// rail, the strip, the preset browser, the settings card and the quickstart
// card. Each cell is probed at its four edges, just inside and just outside
// them, and at its centre, and what the panel picks there is compared with
// the cell of the table below that holds the point (the first in order, left
// and top edges in, right and bottom edges out). Where a press picks a value
// (a selector's choice, a fader's position, a strip target, a size row), the
// press is made and the value read back.

#include "processor/DarvProcessor.h"
#include "ui/BrowserPanel.h"
#include "ui/GearPanel.h"
#include "ui/PanelHarness.h"
#include "ui/QuickstartPanel.h"
#include "ui/RailPanel.h"
#include "ui/StripPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace kesta::test;
using darv::ui::railItemBounds;
using darv::ui::RailPanel;
using darv::ui::StripPanel;

using Rect = juce::Rectangle<float>;
using Point = juce::Point<float>;

// One cell of a table: its rectangle and what a point in it must pick.
struct Cell
{
    Rect r;
    int answer;
};

bool holds(const Rect& r, Point p)
{
    return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom();
}

// The first cell holding the point, -1 for none.
int expectedAt(const std::vector<Cell>& cells, Point p)
{
    for (const auto& c : cells)
        if (holds(c.r, p))
            return c.answer;
    return -1;
}

// Edges, a hundredth inside and outside them, and the centre of each cell.
// An edge that is no exact float (the inner splits of a three-cell selector)
// is probed only beside itself, where the answer does not hang on rounding.
std::vector<Point> probesOf(const std::vector<Cell>& cells, const std::vector<float>& inexact = {})
{
    constexpr float e = 0.01f;
    std::vector<Point> probes;
    for (const auto& c : cells)
    {
        const auto edges = [&](float lo, float hi)
        {
            std::vector<float> v{lo - e, lo + e, (lo + hi) / 2.0f, hi - e, hi + e};
            for (float edge : {lo, hi})
                if (std::find(inexact.begin(), inexact.end(), edge) == inexact.end())
                    v.push_back(edge);
            return v;
        };
        for (float x : edges(c.r.getX(), c.r.getRight()))
            for (float y : edges(c.r.getY(), c.r.getBottom()))
                probes.push_back({x, y});
    }
    return probes;
}

std::string where(Point p)
{
    return "at " + std::to_string(p.x) + ", " + std::to_string(p.y);
}

// ---- Rail ----------------------------------------------------------------

struct RailTables : ::testing::Test
{
    RailTables() : rail(processor) {}

    // A control and its cell packed into one answer: index x 10 + segment + 1.
    static int answerOf(int index, int segment) { return index < 0 ? -1 : index * 10 + segment + 1; }

    // The twelve hit rectangles, a selector split into its cells.
    static std::vector<Cell> cells(std::vector<float>* inexact = nullptr)
    {
        const float r[12][4] = {{736, 144, 240, 34}, {736, 224, 240, 26}, {736, 274, 240, 26}, {736, 328, 118, 22},
                                {858, 328, 118, 22}, {736, 368, 118, 22}, {858, 368, 118, 22}, {806, 408, 164, 22},
                                {806, 438, 164, 22}, {806, 468, 164, 22}, {742, 500, 110, 40}, {860, 500, 110, 40}};
        std::vector<Cell> out;
        for (int i = 0; i < 12; ++i)
        {
            const int n = i == 7 ? 2 : (i == 8 || i == 9) ? 3 : 1;
            for (int k = 0; k < n; ++k)
            {
                const double w = r[i][2] / n;
                const auto x0 = static_cast<float>(r[i][0] + w * k);
                const auto x1 = static_cast<float>(r[i][0] + w * (k + 1));
                if (inexact != nullptr && n == 3 && k > 0)
                    inexact->push_back(x0);
                out.push_back(
                    {Rect::leftTopRightBottom(x0, r[i][1], x1, r[i][1] + r[i][3]), answerOf(i, n > 1 ? k : -1)});
            }
        }
        return out;
    }

    juce::MouseEvent at(Point canvas, bool down = true)
    {
        return mouseEvent(rail, canvas - Point(RailPanel::originX, RailPanel::originY),
                          down ? buttonDown() : juce::ModifierKeys());
    }
    void click(Point canvas)
    {
        rail.mouseDown(at(canvas));
        rail.mouseUp(at(canvas, false));
    }
    juce::RangedAudioParameter& param(const char* id) { return *processor.apvts.getParameter(id); }
    int choice(const char* id)
    {
        auto& p = param(id);
        return juce::roundToInt(p.convertFrom0to1(p.getValue()));
    }

    darv::DarvProcessor processor;
    RailPanel rail;
};

TEST_F(RailTables, EveryCellOfEveryControlAtItsEdgesAndCentre)
{
    std::vector<float> inexact;
    const auto table = cells(&inexact);
    for (const auto p : probesOf(table, inexact))
    {
        SCOPED_TRACE(where(p));
        int segment = 99;
        const int index = rail.itemAt(p, &segment);
        EXPECT_EQ(answerOf(index, segment), expectedAt(table, p));
        if (index < 7 || index > 9)
        {
            EXPECT_EQ(segment, -1) << "only a selector has cells";
        }

        // The pointer there hovers the same control and cell, with the cursor
        // of its kind: sideways arrows for a fader, a hand for the others.
        rail.mouseMove(at(p, false));
        EXPECT_EQ(answerOf(rail.getHoverIndex(), rail.getHoverSegment()), expectedAt(table, p));
        const auto cursor = index < 0    ? juce::MouseCursor::NormalCursor
                            : index <= 6 ? juce::MouseCursor::LeftRightResizeCursor
                                         : juce::MouseCursor::PointingHandCursor;
        EXPECT_EQ(rail.getMouseCursor(), juce::MouseCursor(cursor));
    }
}

// A press in a selector's cell selects the option that cell shows (STEREO's
// cells LINK, L/R, M/S are the parameter's choices 1, 0, 2), over the whole
// cell and nowhere beside it.
TEST_F(RailTables, APressInASelectorCellPicksItsOption)
{
    struct Selector
    {
        int index;
        const char* id;
        std::vector<int> choiceOfCell;
    };
    const Selector selectors[] = {{7, "mode", {0, 1}}, {8, "stereo", {1, 0, 2}}, {9, "quality", {0, 1, 2}}};
    std::vector<float> inexact;
    const auto table = cells(&inexact);
    for (const auto& s : selectors)
    {
        std::vector<Cell> own;
        for (const auto& c : table)
            if (c.answer / 10 == s.index)
                own.push_back(c);
        for (const auto p : probesOf(own, inexact))
        {
            const int expected = expectedAt(table, p);
            if (expected / 10 != s.index || expected < 0)
                continue;
            SCOPED_TRACE(std::string(s.id) + " " + where(p));
            // Start from a choice the cell does not show, so that the press must move it.
            const int wanted = s.choiceOfCell[static_cast<size_t>(expected % 10 - 1)];
            auto& p0 = param(s.id);
            p0.setValueNotifyingHost(p0.convertTo0to1(static_cast<float>(wanted == 0 ? 1 : 0)));
            click(p);
            EXPECT_EQ(choice(s.id), wanted);
        }
    }
}

// A press on a fader sets the value under the pointer along its track (not
// its hit rectangle, which is wider): clamped at the track's ends.
TEST_F(RailTables, APressOnAFaderPicksThePositionAlongItsTrack)
{
    struct Fader
    {
        int index;
        const char* id;
        float trackX, trackW;
    };
    const Fader faders[] = {{0, "depth", 742, 228},  {1, "sharpness", 742, 228}, {2, "selectivity", 742, 228},
                            {3, "attack", 742, 106}, {4, "release", 864, 106},   {5, "mix", 742, 106},
                            {6, "trim", 864, 106}};
    const auto table = cells();
    for (const auto& f : faders)
    {
        const auto r = railItemBounds(f.index);
        for (const float x : {r.getX(), r.getX() + 0.01f, f.trackX, f.trackX + f.trackW / 4, f.trackX + f.trackW / 2,
                              f.trackX + f.trackW, r.getRight() - 0.01f})
            for (const float y : {r.getY(), r.getCentreY(), r.getBottom() - 0.01f})
            {
                const Point p{x, y};
                SCOPED_TRACE(std::string(f.id) + " " + where(p));
                ASSERT_EQ(expectedAt(table, p), answerOf(f.index, -1));
                rail.mouseDown(at(p));
                const float expected = std::clamp((x - f.trackX) / f.trackW, 0.0f, 1.0f);
                EXPECT_NEAR(param(f.id).getValue(), expected, 2e-6f);
                rail.mouseUp(at(p, false));
            }
    }
}

// ---- Strip ---------------------------------------------------------------

std::vector<Cell> stripCells(bool canUndo, bool canRedo)
{
    std::vector<Cell> cells;
    const float r[9][4] = {{176, 8, 52, 24}, {234, 8, 52, 24}, {334, 7, 26, 26}, {640, 7, 26, 26}, {364, 7, 272, 26},
                           {818, 8, 26, 24}, {848, 8, 26, 24}, {878, 8, 54, 24}, {674, 8, 40, 24}};
    for (int hit = 0; hit < 9; ++hit)
    {
        // A disabled history button is no target: a point on it picks nothing.
        const bool enabled = (hit != 0 || canUndo) && (hit != 1 || canRedo);
        cells.push_back({{r[hit][0], r[hit][1], r[hit][2], r[hit][3]}, enabled ? hit : -1});
    }
    return cells;
}

TEST(StripTables, APressOnEveryTargetPicksItsHitAndHoverFollowsTheSameTable)
{
    for (const bool canUndo : {true, false})
        for (const bool canRedo : {true, false})
        {
            SCOPED_TRACE(std::string(canUndo ? "undo" : "no undo") + (canRedo ? ", redo" : ", no redo"));
            const auto table = stripCells(canUndo, canRedo);
            StripPanel strip;
            std::vector<int> hits;
            strip.onHit = [&](StripPanel::Hit h) { hits.push_back(h); };
            strip.setState("F", "N", canUndo, canRedo, false, false);
            for (const auto p : probesOf(table))
            {
                SCOPED_TRACE(where(p));
                const int expected = expectedAt(table, p);
                hits.clear();
                strip.mouseMove(mouseEvent(strip, p));
                EXPECT_EQ(strip.getHovered(), expected);
                EXPECT_EQ(strip.getMouseCursor(),
                          juce::MouseCursor(expected >= 0 ? juce::MouseCursor::PointingHandCursor
                                                          : juce::MouseCursor::NormalCursor));
                strip.mouseDown(mouseEvent(strip, p, buttonDown()));
                strip.mouseUp(mouseEvent(strip, p));
                EXPECT_EQ(hits, expected >= 0 ? std::vector<int>{expected} : std::vector<int>{});
            }
        }
}

// ---- Quickstart card -----------------------------------------------------

TEST(QuickstartTables, OnlyAPressAndReleaseOnOneButtonDismissesTheCard)
{
    const std::vector<Cell> table{{{540, 356, 96, 28}, 0}, {{644, 356, 96, 28}, 1}};
    darv::ui::QuickstartPanel card;
    int done = 0;
    card.onDone = [&] { ++done; };
    for (const auto p : probesOf(table))
    {
        SCOPED_TRACE(where(p));
        const int expected = expectedAt(table, p);
        EXPECT_EQ(darv::ui::QuickstartPanel::buttonAt(p), expected);
        card.mouseMove(mouseEvent(card, p));
        EXPECT_EQ(card.hoverButton, expected);
        EXPECT_EQ(card.getMouseCursor(), juce::MouseCursor(expected >= 0 ? juce::MouseCursor::PointingHandCursor
                                                                         : juce::MouseCursor::NormalCursor));
        done = 0;
        card.mouseDown(mouseEvent(card, p, buttonDown()));
        card.mouseUp(mouseEvent(card, p));
        EXPECT_EQ(done, expected >= 0 ? 1 : 0);
    }
}

// ---- Settings card -------------------------------------------------------

struct SettingsTables : ::testing::Test
{
    void SetUp() override
    {
        const auto base = darv::PresetLibrary::getBaseDirectory();
        base.createDirectory();
        base.getChildFile("quickstart.seen").replaceWithText("1");
    }

    // The card's rows in order; a row is clickable when it is an enabled item.
    static std::vector<Cell> rows(bool userPreset)
    {
        struct Row
        {
            float y, h;
            bool clickable;
        };
        const Row layout[] = {{46, 26, true},  {72, 26, userPreset}, {98, 9, false},  {107, 28, false},
                              {135, 26, true}, {161, 26, true},      {187, 26, true}, {213, 26, true},
                              {239, 26, true}, {265, 26, true},      {291, 26, true}, {317, 9, false},
                              {326, 26, true}, {352, 9, false},      {361, 26, false}};
        std::vector<Cell> cells;
        for (int i = 0; i < 15; ++i)
            cells.push_back({{478, layout[i].y, 232, layout[i].h}, layout[i].clickable ? i : -1});
        return cells;
    }
};

TEST_F(SettingsTables, EveryRowPicksItselfOnlyWhenItIsAnEnabledItem)
{
    for (const bool userPreset : {false, true})
    {
        SCOPED_TRACE(userPreset ? "a user preset is current" : "no user preset");
        darv::DarvProcessor processor;
        if (userPreset)
        {
            ASSERT_TRUE(processor.saveUserPreset("HIT TABLE", false));
        }
        darv::ui::GearPanel gear(processor);
        gear.rebuildRows();
        const auto table = rows(userPreset);
        const int sizes[] = {80, 90, 100, 115, 130, 150, 175};
        std::vector<std::string> calls;
        gear.onSaveAs = [&] { calls.push_back("save as"); };
        gear.onDelete = [&] { calls.push_back("delete"); };
        gear.onQuickstart = [&] { calls.push_back("quickstart"); };
        gear.onScale = [&](int percent) { calls.push_back(std::to_string(percent) + " %"); };
        gear.onClose = [&] { calls.push_back("close"); };
        for (const auto p : probesOf(table))
        {
            SCOPED_TRACE(where(p));
            const int expected = expectedAt(table, p);
            EXPECT_EQ(gear.rowAt(p), expected);
            gear.mouseMove(mouseEvent(gear, p));
            EXPECT_EQ(gear.hoverRow, expected);
            EXPECT_EQ(gear.getMouseCursor(), juce::MouseCursor(expected >= 0 ? juce::MouseCursor::PointingHandCursor
                                                                             : juce::MouseCursor::NormalCursor));
            calls.clear();
            gear.mouseDown(mouseEvent(gear, p, buttonDown()));
            std::vector<std::string> wanted;
            if (!holds({474, 38, 240, 357}, p))
                wanted = {"close"};
            else if (expected == 0)
                wanted = {"save as"};
            else if (expected == 1)
                wanted = {"delete"};
            else if (expected >= 4 && expected <= 10)
                wanted = {std::to_string(sizes[expected - 4]) + " %"};
            else if (expected == 12)
                wanted = {"quickstart"};
            EXPECT_EQ(calls, wanted);
        }
        if (userPreset)
        {
            processor.deleteCurrentUserPreset();
        }
    }
}

// ---- Preset browser ------------------------------------------------------

struct BrowserTables : ::testing::Test
{
    void SetUp() override
    {
        const auto base = darv::PresetLibrary::getBaseDirectory();
        base.createDirectory();
        base.getChildFile("quickstart.seen").replaceWithText("1");
    }

    darv::DarvProcessor processor;
};

TEST_F(BrowserTables, TabsButtonsAndFoldersEachPickTheirOwn)
{
    darv::ui::BrowserPanel browser(processor);
    browser.setTab(false); // ALL and the seven factory folders
    ASSERT_EQ(browser.folders.size(), 8);

    const std::vector<Cell> tabs{{Rect::leftTopRightBottom(252, 48, 348, 72), 0},
                                 {Rect::leftTopRightBottom(352, 48, 424, 72), 1}};
    const std::vector<Cell> buttons{{Rect::leftTopRightBottom(252, 402, 342, 430), 0},
                                    {Rect::leftTopRightBottom(350, 402, 460, 430), 1},
                                    {Rect::leftTopRightBottom(468, 402, 608, 430), 2},
                                    {Rect::leftTopRightBottom(616, 402, 726, 430), 3}};
    std::vector<Cell> folders;
    for (int i = 0; i < 8; ++i)
        folders.push_back({Rect::leftTopRightBottom(244, 113.0f + 26 * i, 400, 139.0f + 26 * i), i});

    const struct
    {
        const char* name;
        const std::vector<Cell>& table;
        std::function<int(Point)> pick;
    } kinds[] = {
        {"tab", tabs, [&](Point p) { return browser.tabAt(p); }},
        {"button", buttons, [&](Point p) { return browser.buttonAt(p); }},
        {"folder", folders, [&](Point p) { return browser.folderAt(p); }},
    };
    for (const auto& k : kinds)
        for (const auto p : probesOf(k.table))
        {
            SCOPED_TRACE(std::string(k.name) + " " + where(p));
            EXPECT_EQ(k.pick(p), expectedAt(k.table, p));

            // The pointer there lights the same tab, button or folder.
            browser.mouseMove(mouseEvent(browser, p));
            EXPECT_EQ(browser.hoveredTab, expectedAt(tabs, p));
            EXPECT_EQ(browser.hoveredButton, expectedAt(buttons, p));
            EXPECT_EQ(browser.hoveredFolder, expectedAt(folders, p));
            const bool over = browser.hoveredTab >= 0 || browser.hoveredButton >= 0 || browser.hoveredFolder >= 0 ||
                              browser.hoveredRow >= 0;
            EXPECT_EQ(browser.getMouseCursor(), juce::MouseCursor(over ? juce::MouseCursor::PointingHandCursor
                                                                       : juce::MouseCursor::NormalCursor));
        }
    browser.mouseExit(mouseEvent(browser, {0, 0}));
    EXPECT_EQ(browser.hoveredTab, -1);
    EXPECT_EQ(browser.hoveredButton, -1);
    EXPECT_EQ(browser.hoveredFolder, -1);
    EXPECT_EQ(browser.hoveredRow, -1);

    // A press on a folder row selects that folder.
    for (const auto p : probesOf(folders))
    {
        const int expected = expectedAt(folders, p);
        if (expected < 0 || expectedAt(tabs, p) >= 0 || expectedAt(buttons, p) >= 0)
            continue;
        SCOPED_TRACE(where(p));
        browser.selectedFolder = expected == 0 ? 1 : 0;
        browser.mouseDown(mouseEvent(browser, p, buttonDown()));
        EXPECT_EQ(browser.selectedFolder, expected);
    }
}

// The list shows ten rows and the top of an eleventh; a press on any of them,
// scrolled or not, loads the preset of that row.
TEST_F(BrowserTables, EveryVisibleRowPicksItsPresetAtEveryScroll)
{
    darv::ui::BrowserPanel browser(processor);
    browser.setTab(false);
    const int rows = static_cast<int>(browser.rows.size());
    ASSERT_GE(rows, 20);
    for (const int scroll : {0, 1, rows - 10})
    {
        std::vector<Cell> table;
        for (int j = 0; j < 11; ++j)
            table.push_back({Rect::leftTopRightBottom(405, 113.0f + 26 * j, 754, std::min(139.0f + 26 * j, 389.0f)),
                             scroll + j < rows ? scroll + j : -1});
        browser.scroll = scroll;
        for (const auto p : probesOf(table))
        {
            SCOPED_TRACE("scroll " + std::to_string(scroll) + " " + where(p));
            const int expected = expectedAt(table, p);
            EXPECT_EQ(browser.rowAt(p), expected);
            browser.mouseMove(mouseEvent(browser, p));
            EXPECT_EQ(browser.hoveredRow, expected);
            if (expected >= 0)
            {
                EXPECT_EQ(browser.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
            }
            if (expected < 0 || !browser.inCard(p))
                continue;
            browser.mouseDown(mouseEvent(browser, p, buttonDown()));
            EXPECT_EQ(processor.presetDisplayName(), browser.rows[static_cast<size_t>(expected)].folder + " / " +
                                                         browser.rows[static_cast<size_t>(expected)].name);
            EXPECT_EQ(browser.scroll, scroll) << "a press scrolls nothing";
        }
    }
}
} // namespace
