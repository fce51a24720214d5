#pragma once

#include "ui/DrawList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace darv
{
class DarvProcessor;
}

namespace darv::ui
{

// The settings card the strip's menu button opens: SAVE AS and DELETE for the
// current preset, the window sizes, QUICKSTART and a line with the version and
// the latency. The panel covers the whole canvas while shown, so that a press
// anywhere outside the card closes it, and draws only the card. It chooses a
// size itself; every other row only calls the callback the editor assigned.
// Coordinates are canvas units. Message thread only.
class GearPanel : public juce::Component
{
  public:
    enum RowKind : std::int32_t
    {
        item = 0,
        header = 1,
        separator = 2,
        info = 3
    };

    struct RowSpec
    {
        std::int32_t kind = item;
        juce::String label;
        std::int32_t id = 0;
        bool enabled = false;
        bool selected = false;
    };

    struct Row
    {
        std::int32_t kind = item;
        juce::String label;
        std::int32_t id = 0;
        bool enabled = false;
        bool selected = false;
        juce::Rectangle<float> bounds;
    };

    static constexpr std::int32_t saveAsId = 1001;
    static constexpr std::int32_t deleteId = 1002;
    static constexpr std::int32_t firstSizeId = 100;
    static constexpr std::int32_t quickstartId = 120;
    static constexpr int sizes[] = {80, 90, 100, 115, 130, 150, 175};

    explicit GearPanel(DarvProcessor& p);
    ~GearPanel() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // Shows the card for a window of this size, in front and with the focus.
    void open(int percent);
    // Rebuilds the rows from the processor's state and lays them out.
    void rebuildRows();
    // The first enabled item under the point, or -1.
    int rowAt(juce::Point<float> p) const;
    // The card's picture.
    void build(DrawList& list) const;

    // The height of a row of that kind.
    static float heightOf(std::int32_t kind);
    // The settings text shown on the last row for this latency.
    static juce::String infoText(int latencySamples);

    std::function<void(int percent)> onScale;
    std::function<void()> onSaveAs;
    std::function<void()> onDelete;
    std::function<void()> onQuickstart;
    std::function<void()> onClose;
    DarvProcessor& processor;
    std::vector<Row> rows;
    juce::Rectangle<float> cardBounds;
    std::int32_t hoverRow = -1;
    std::int32_t scalePercent = 100;

  private:
    void prependPresetRows(std::vector<RowSpec>& specs) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GearPanel)
};

} // namespace darv::ui
