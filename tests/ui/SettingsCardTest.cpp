// What the settings card says about the window and the build: the size row it
// marks after a size was clicked, on whatever screen the test runs (CTest runs
// it once more on a private 1366x768 screen, where the display's limit keeps
// the window at 1285 pixels), and the version on its info line.

#include "processor/DarvProcessor.h"
#include "ui/DarvEditor.h"
#include "ui/PanelHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
using darv::DarvEditor;
using darv::ui::GearPanel;

// The percentages of the size rows the card marks.
std::vector<int> markedSizes(const GearPanel& gear)
{
    std::vector<int> marked;
    for (const auto& row : gear.rows)
        if (row.selected && row.id >= GearPanel::firstSizeId && row.id < GearPanel::quickstartId)
            marked.push_back(GearPanel::sizes[row.id - GearPanel::firstSizeId]);
    return marked;
}

TEST(SettingsCardScale, MarksTheSizeTheWindowReallyHas)
{
    kesta::test::EditorHarness h(1000);
    ASSERT_NE(h.editor, nullptr);
    auto& gear = *h.editor->gear;
    const int limit = h.editor->maxWidthForDisplay();
    // Set by the run on the small screen, so that it cannot pass without the
    // limit it is there for.
    if (const char* expected = std::getenv("KESTA_TEST_WIDTH_LIMIT"))
    {
        ASSERT_EQ(limit, std::atoi(expected));
    }

    gear.open(DarvEditor::percentOfWidth(h.editor->getWidth()));
    kesta::test::CanvasMouse mouse{h, gear};
    // 150 % then 175 %: on a 1366x768 screen the first already reaches the
    // limit, so the second leaves the width as it is.
    for (int percent : {150, 175, 100})
    {
        SCOPED_TRACE(percent);
        const auto& rows = gear.rows;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const GearPanel::Row& r) { return r.label == juce::String(percent) + " %"; });
        ASSERT_NE(row, rows.end());
        mouse.down(row->bounds.getCentre());
        const int width = std::clamp(DarvEditor::widthOfPercent(percent), DarvEditor::minimumWidth, limit);
        EXPECT_EQ(h.editor->getWidth(), width);
        const int really = DarvEditor::percentOfWidth(width);
        EXPECT_EQ(gear.scalePercent, really);
        std::vector<int> expected;
        if (std::find(std::begin(GearPanel::sizes), std::end(GearPanel::sizes), really) != std::end(GearPanel::sizes))
            expected.push_back(really);
        EXPECT_EQ(markedSizes(gear), expected) << "the window is " << h.editor->getWidth() << " pixels wide";
        EXPECT_TRUE(gear.isVisible()) << "a size click keeps the card open";
    }
}

TEST(SettingsCardInfo, ShowsTheProjectsVersion)
{
    kesta::test::EditorHarness h(1000);
    ASSERT_NE(h.editor, nullptr);
    auto& gear = *h.editor->gear;
    gear.rebuildRows();
    ASSERT_FALSE(gear.rows.empty());
    const auto& info = gear.rows.back();
    EXPECT_EQ(info.kind, GearPanel::info);
    // The version the build was configured with (the project's own).
    EXPECT_TRUE(info.label.startsWith(juce::String("VERSION ") + KESTA_VERSION_STRING + " ")) << info.label;
}
} // namespace
