// The editor window in-process: construction order and bounds, sizes, the
// settings files, the counts, the tick and the overlays.

#include "processor/DarvProcessor.h"
#include "ui/DarvEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using darv::DarvEditor;
using darv::DarvProcessor;

TEST(DarvEditorSkeleton, BuildsItsPanelsOnTheCanvasInOrder)
{
    DarvProcessor processor;
    EXPECT_TRUE(processor.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditor());
    auto* editor = dynamic_cast<DarvEditor*>(made.get());
    ASSERT_NE(editor, nullptr);
    auto& content = *editor->content;
    ASSERT_EQ(content.getNumChildComponents(), 6);
    EXPECT_EQ(content.getChildComponent(0), editor->strip.get());
    EXPECT_EQ(content.getChildComponent(1), editor->ufukView.get());
    EXPECT_EQ(content.getChildComponent(2), editor->rail.get());
    EXPECT_EQ(content.getChildComponent(3), editor->browser.get());
    EXPECT_EQ(content.getChildComponent(4), editor->gear.get());
    EXPECT_EQ(content.getChildComponent(5), editor->quickstart.get());
}
} // namespace
