// The horizon's band and focus handles and the readout's type word, driven by
// mouse events synthesised at canvas positions through the transform of an
// editor 1500 pixels wide, with every host gesture recorded.

#include "HorizonTestSupport.h"

#include "horizon/FrameBuilder.h"
#include "horizon/HorizonAxis.h"
#include "horizon/ScreenOverlay.h"
#include "horizon/UfukView.h"
#include "support/XTestSupport.h"
#include "ui/DrawListRendering.h"
#include "ui/PanelHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using kesta::test::CanvasMouse;
using kesta::test::EditorHarness;
using kesta::test::GestureRecorder;

class HorizonInteraction : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(h.editor, nullptr);
        view = h.editor->ufukView.get();
        ASSERT_NE(view, nullptr);
        flattenBands();
    }

    // Bands apart from each other and flat, so that each handle sits where
    // its own values put it.
    void flattenBands()
    {
        const float freqs[5] = {60.0f, 250.0f, 1000.0f, 4000.0f, 12000.0f};
        for (int b = 0; b < 5; ++b)
            setBand(b, 0, freqs[b], 0.0f, 1.0f);
        refresh();
        recorder.clear();
    }

    juce::RangedAudioParameter& band(int b, const char* field)
    {
        // Bands count from 0 here and from 1 in the parameter names: band(1, "freq") is b2_freq.
        // The same shift applies to the band number shown in the readout.
        return h.param(("b" + std::to_string(b + 1) + "_" + field).c_str());
    }
    // Parameters store a value from 0 to 1; real() and set() convert to and from Hz, dB and Q
    // through the parameter's own range. The round trip is in floats, hence the small tolerances
    // in the comparisons.
    double real(juce::RangedAudioParameter& p) { return p.convertFrom0to1(p.getValue()); }
    void set(juce::RangedAudioParameter& p, float v) { p.setValueNotifyingHost(p.convertTo0to1(v)); }
    void setBand(int b, int type, float hz, float gain, float q)
    {
        set(band(b, "type"), static_cast<float>(type));
        set(band(b, "freq"), hz);
        set(band(b, "gain"), gain);
        set(band(b, "q"), q);
    }
    // What a frame does before the handles are used: the snapshot and the
    // handle table.
    void refresh()
    {
        // The snapshot comes first, because the handle table is worked out from the values it
        // took.
        view->snapshotParameters();
        view->updateSensitivity(true);
    }
    juce::Point<float> handle(int b) const { return view->bandHandlePosition(b); }
    int index(const char* id) { return h.param(id).getParameterIndex(); }

    // The order of these members matters: recorder and mouse are initialised from h, so h has to
    // be declared, and thus built, before them and destroyed after them.
    EditorHarness h;
    darv::ui::UfukView* view = nullptr;
    GestureRecorder recorder{h.processor};
    CanvasMouse mouse{h, *h.editor->ufukView};
};

// Checks hitBandHandle() first by itself and then through a press. Distance is measured as a
// circle around the handle, the limit itself is outside, and a tie goes to the lower index.
TEST_F(HorizonInteraction, NearestBandHandleWithinTwelveUnitsTiesToTheLowerBand)
{
    // Flat bands: handles on the 0 dB line at their frequencies.
    for (int b = 0; b < 5; ++b)
    {
        SCOPED_TRACE(b);
        EXPECT_NEAR(handle(b).y, 106.0f, 1e-3f);
        EXPECT_NEAR(handle(b).x, darv::ufuk::frequencyToX(real(band(b, "freq"))), 1e-3);
        EXPECT_EQ(view->hitBandHandle(handle(b)), b);
    }

    // A handle pinned at the top of its range (y 68) lies on exact numbers, so
    // that 12 units are exactly 12.
    setBand(0, 0, 60.0f, 12.0f, 1.0f);
    refresh();
    const auto top = handle(0);
    ASSERT_FLOAT_EQ(top.y, 68.0f);
    EXPECT_EQ(view->hitBandHandle({top.x, 80.0f}), -1) << "exactly 12 units away is not a hit";
    EXPECT_EQ(view->hitBandHandle({top.x, 79.99f}), 0);
    // The diagonal shows that the reach is round and not a square: 8 and 8 give 11.3 units, a hit,
    // while 9 and 9 give 12.7, a miss, although each offset alone is below 12.
    EXPECT_EQ(view->hitBandHandle({top.x + 8.0f, 68.0f + 8.0f}), 0);
    EXPECT_EQ(view->hitBandHandle({top.x + 9.0f, 68.0f + 9.0f}), -1);

    // Two bands on one spot: the lower-numbered one; nearer wins otherwise.
    setBand(1, 0, 1000.0f, 0.0f, 1.0f);
    setBand(2, 0, 1000.0f, 0.0f, 1.0f);
    refresh();
    const auto same = handle(1);
    ASSERT_EQ(same, handle(2));
    EXPECT_EQ(view->hitBandHandle(same), 1);
    setBand(2, 0, 1100.0f, 0.0f, 1.0f);
    refresh();
    // Half a unit to either side of the middle makes one handle nearer by one unit, which is
    // enough to decide, so the tie rule must not hide the nearer band.
    const float between = (handle(1).x + handle(2).x) * 0.5f;
    EXPECT_EQ(view->hitBandHandle({between - 0.5f, handle(1).y}), 1);
    EXPECT_EQ(view->hitBandHandle({between + 0.5f, handle(1).y}), 2);

    // Through the mouse: the press grabs the lower band and selects it.
    setBand(2, 0, 1000.0f, 0.0f, 1.0f);
    refresh();
    mouse.down(same);
    EXPECT_EQ(view->dragBand, 1);
    EXPECT_EQ(view->selectedBand, 1);
    ASSERT_EQ(recorder.events.size(), 2u);
    // A band drag moves two parameters, so the press opens two gestures, frequency before gain. In
    // the recorded pair, true marks the begin of a gesture, and balanced() needs a matching end
    // for each.
    EXPECT_EQ(recorder.events[0], std::make_pair(index("b2_freq"), true));
    EXPECT_EQ(recorder.events[1], std::make_pair(index("b2_gain"), true));
    mouse.up(same);
    EXPECT_TRUE(recorder.balanced());
    EXPECT_EQ(view->dragBand, -1);
}

TEST_F(HorizonInteraction, DraggedGainFollowsTheHeightAndSnapsToZero)
{
    struct Case
    {
        float y;
        float gain;
    };
    const Case cases[] = {{106.0f, 0.0f},
                          {105.5f, 0.0f},
                          {106.5f, 0.0f},
                          {105.3f, 0.175f},
                          {66.0f, 10.0f},
                          {58.0f, 12.0f},
                          {20.0f, 12.0f},
                          {154.0f, -12.0f},
                          {300.0f, -12.0f},
                          // The snap at its edge: just over 0.15 dB stays, just
                          // under it snaps.
                          {105.39f, 0.1525f},
                          {105.41f, 0.0f},
                          {106.61f, -0.1525f},
                          {106.59f, 0.0f},
                          {146.0f, -10.0f}};
    const auto start = handle(2);
    mouse.down(start);
    ASSERT_EQ(view->dragBand, 2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.y);
        mouse.drag({start.x, c.y});
        EXPECT_NEAR(real(band(2, "gain")), c.gain, 2e-4);
        if (c.gain == 0.0f)
        {
            EXPECT_EQ(real(band(2, "gain")), 0.0) << "snapped to exactly 0";
        }
        EXPECT_NEAR(real(band(2, "freq")), 1000.0, 0.05);
    }
    mouse.up({start.x, 146.0f});
    EXPECT_TRUE(recorder.balanced());
    EXPECT_EQ(recorder.begins(), 2);
    // The curve and the handle followed at once.
    EXPECT_NEAR(handle(2).y, 106.0f + 40.0f, 0.5f);
}

// The mouse may go past the view on either side during a drag. Its x is then held to 12 and 712,
// the view's edges on the canvas, and the frequency is the one at that edge.
TEST_F(HorizonInteraction, DragsArePinnedAtTheHorizonsEnds)
{
    mouse.down(handle(2));
    mouse.drag({-200.0f, 106.0f});
    EXPECT_NEAR(real(band(2, "freq")), darv::ufuk::xToFrequency(12.0), 0.01);
    // The same value is also checked as a plain number, since the comparison above would still
    // pass if the axis mapping itself had shifted.
    EXPECT_NEAR(real(band(2, "freq")), 51.38, 0.01);
    mouse.drag({990.0f, 106.0f});
    EXPECT_NEAR(real(band(2, "freq")), darv::ufuk::xToFrequency(712.0), 1.0);
    EXPECT_NEAR(real(band(2, "freq")), 19617.0, 1.0);
    // Leaving the view keeps the drag and its hover; the release ends it.
    const int hovered = view->hoverBand;
    // An exit in the middle of a drag must not drop the handle, or a fast drag across the edge
    // would leave its gestures open until something else ended them.
    mouse.exit({990.0f, 106.0f});
    EXPECT_EQ(view->hoverBand, hovered);
    EXPECT_EQ(view->dragBand, 2);
    mouse.up({990.0f, 106.0f});
    EXPECT_EQ(view->dragBand, -1);
    EXPECT_TRUE(recorder.balanced());

    // Focus limits pinned too: at the right end for the high one.
    set(h.param("focus_high"), 5000.0f);
    refresh();
    const float xh = view->focusHandleX(1);
    mouse.down({xh, 300.0f});
    ASSERT_EQ(view->dragFocus, 1);
    mouse.drag({1200.0f, 300.0f});
    EXPECT_NEAR(real(h.param("focus_high")), darv::ufuk::xToFrequency(712.0), 1.0);
    mouse.up({1200.0f, 300.0f});
    EXPECT_TRUE(recorder.balanced());
}

TEST_F(HorizonInteraction, FocusHandlesPickAndKeepTheLimitsApart)
{
    set(h.param("focus_low"), 1000.0f);
    set(h.param("focus_high"), 1100.0f);
    // At these limits the handles are closer than twice their reach of 7 units, so a point between
    // them is within reach of both.
    refresh();
    const float xl = view->focusHandleX(0);
    const float xh = view->focusHandleX(1);
    ASSERT_LT(xh - xl, 14.0f) << "the two handles' reach overlaps";
    const float mid = (xl + xh) * 0.5f;

    struct Case
    {
        float x;
        float y;
        int hit;
    };
    // The reach is 7 units sideways and runs from y 74 to 548, both ends included. At mid the two
    // handles are equally near and the low one wins. A point 7 units left of the low handle hits,
    // 7.5 units misses.
    const Case cases[] = {{mid, 300.0f, 0},       {xl, 73.9f, -1},         {xl, 74.0f, 0},
                          {xl, 548.0f, 0},        {xl, 548.1f, -1},        {xh, 300.0f, 1},
                          {xl - 7.0f, 300.0f, 0}, {xl - 7.5f, 300.0f, -1}, {xh + 7.5f, 300.0f, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(view->hitFocusHandle({c.x, c.y}), c.hit);
    }

    // Low dragged to the right stops at focus_high / 1.1.
    mouse.down({xl, 300.0f});
    ASSERT_EQ(view->dragFocus, 0);
    // A pressed handle is also a hovered one, so both glow targets go to 1; the release takes back
    // the press target.
    EXPECT_FLOAT_EQ(view->focusGlow[0].pressTarget, 1.0f);
    EXPECT_FLOAT_EQ(view->focusGlow[0].hoverTarget, 1.0f);
    mouse.drag({600.0f, 300.0f});
    // 1100 / 1.1 is 1000, the value the low limit already had, so this long drag to the right must
    // not move it at all.
    EXPECT_NEAR(real(h.param("focus_low")), 1000.0, 0.05);
    mouse.up({600.0f, 300.0f});
    EXPECT_FLOAT_EQ(view->focusGlow[0].pressTarget, 0.0f);

    // High dragged to the left stops at focus_low x 1.1.
    set(h.param("focus_low"), 2000.0f);
    set(h.param("focus_high"), 8000.0f);
    refresh();
    mouse.down({view->focusHandleX(1), 400.0f});
    ASSERT_EQ(view->dragFocus, 1);
    mouse.drag({20.0f, 400.0f});
    // The other direction: 2000 x 1.1 is 2200, however far left the mouse goes.
    EXPECT_NEAR(real(h.param("focus_high")), 2200.0, 0.1);
    mouse.up({20.0f, 400.0f});

    EXPECT_TRUE(recorder.balanced());
    // A focus drag moves one parameter and opens one gesture, so two drags give two begins. The
    // limit that is not dragged is never pushed along by the other.
    EXPECT_EQ(recorder.begins(), 2);
    for (const auto& [param, begin] : recorder.events)
        EXPECT_TRUE(param == index("focus_low") || param == index("focus_high"));
}

// At their defaults the limits lie beyond the horizon's ends (20 Hz left of
// canvas x 12, 20 kHz right of x 712); their handles stand at the ends and can
// be grabbed there. The positions are fixed canvas numbers, not the mapping
// under test.
TEST_F(HorizonInteraction, FocusLimitsAtTheirDefaultsAreGrabbedAtTheEnds)
{
    ASSERT_EQ(real(h.param("focus_low")), 20.0);
    ASSERT_NEAR(real(h.param("focus_high")), 20000.0, 0.01);
    struct Case
    {
        float x;
        int grabbed;
    };
    const Case cases[] = {{12.0f, 0},  {5.0f, 0},   {19.0f, 0},   {19.5f, -1}, {300.0f, -1},
                          {712.0f, 1}, {705.0f, 1}, {704.5f, -1}, {711.0f, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        mouse.down({c.x, 300.0f});
        EXPECT_EQ(view->dragFocus, c.grabbed);
        mouse.up({c.x, 300.0f});
    }
    EXPECT_TRUE(recorder.balanced());
    EXPECT_EQ(recorder.begins(), 6);

    // Grabbed at the left end and moved in: the low limit follows the pointer.
    mouse.down({12.0f, 300.0f});
    mouse.drag({200.0f, 300.0f});
    mouse.up({200.0f, 300.0f});
    EXPECT_NEAR(real(h.param("focus_low")), darv::ufuk::xToFrequency(200.0), 0.05);
    mouse.down({712.0f, 300.0f});
    mouse.drag({600.0f, 300.0f});
    mouse.up({600.0f, 300.0f});
    EXPECT_NEAR(real(h.param("focus_high")), darv::ufuk::xToFrequency(600.0), 1.0);
    EXPECT_TRUE(recorder.balanced());
}

// The readout is right-aligned, so the place of the type word depends on the text after it as well
// as before it. The test works out the word's place from the text measurements, confirms the
// line's start on drawn pixels, and then clicks around it.
TEST_F(HorizonInteraction, TypeWordOfTheReadoutCyclesTheType)
{
    view->selectedBand = 1;
    set(band(1, "freq"), 999.6f);
    set(band(1, "gain"), -3.0f);
    refresh();

    // Where the overlay draws the line: its first lit column is where the hit
    // test starts it.
    view->rebuildOverlay();
    // Points into the overlay's own list, so it is used only before the next rebuildOverlay().
    const darv::ui::DrawItem* line = nullptr;
    for (const auto& item : view->overlayList->items)
        if (item.name == "secili bant bilgisi")
            line = &item;
    ASSERT_NE(line, nullptr);
    const auto readout = darv::ui::bandReadout(2, "BELL", real(band(1, "freq")), real(band(1, "gain")), 1.0);
    ASSERT_EQ(line->text, readout.line());
    const auto text = [](const std::string& s) { return juce::String::fromUTF8(s.data(), (int)s.size()); };
    const float width = darv::ui::measureStyledText(text(readout.line()), 10.0f, 10.0f);
    // The line ends at x 702, and the last unit of the measured width lies beyond that end. A
    // measured width of 201 would start the line at 502. The word then starts after the width of
    // the prefix.
    const float lineStart = 702.0f - (width - 1.0f);
    const float x0 = lineStart + darv::ui::measureStyledText(text(readout.prefix), 10.0f, 10.0f);
    const float wordWidth = darv::ui::measureStyledText(text(readout.type), 10.0f, 10.0f);
    {
        // Drawn 4 times larger, so a column is a quarter unit.
        juce::Image image(juce::Image::ARGB, 4000, 120, true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::translation(0.0f, -48.0f).scaled(4.0f));
        darv::ui::DrawList only;
        // Drawing this one item into an empty image means the first lit column can belong to
        // nothing else.
        only.items.push_back(*line);
        darv::ui::renderDrawList(g, only);
        int first = -1;
        for (int x = 0; x < image.getWidth() && first < 0; ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt(x, y).getAlpha() > 40)
                {
                    first = x;
                    break;
                }
        ASSERT_GE(first, 0);
        EXPECT_NEAR(first / 4.0f, lineStart, 1.0f);
    }

    struct Case
    {
        const char* what;
        float x;
        float y;
        bool hits;
    };
    // The word can be hit a little outside its letters: 3.9 units to either side still count and 5
    // do not. Above and below, y 54 and 72 are already outside.
    const Case cases[] = {
        {"middle of the word", x0 + wordWidth * 0.5f, 62.0f, true},
        {"4 units left of it", x0 - 3.9f, 62.0f, true},
        {"4 units right of it", x0 + wordWidth + 3.9f, 62.0f, true},
        {"5 units left of it", x0 - 5.0f, 62.0f, false},
        {"the frequency part", x0 + wordWidth + 20.0f, 62.0f, false},
        {"above the line", x0 + wordWidth * 0.5f, 54.0f, false},
        {"below the line", x0 + wordWidth * 0.5f, 72.0f, false},
    };
    // The type the parameter should have now. It changes on hits only, so a miss is checked to
    // leave the type alone as well as to open no gesture.
    int type = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(view->hitsTypeWord({c.x, c.y}), c.hits);
        recorder.clear();
        mouse.click({c.x, c.y});
        if (c.hits)
            type = (type + 1) % 3;
        EXPECT_EQ(static_cast<int>(std::lround(real(band(1, "type")))), type);
        EXPECT_EQ(recorder.begins(), c.hits ? 1 : 0);
        EXPECT_TRUE(recorder.balanced());
        // The readout is rebuilt for the word's new width before the next click.
        refresh();
        view->rebuildOverlay();
        if (c.hits)
        {
            const auto r = darv::ui::bandReadout(2, darv::ui::bandTypeName(type), real(band(1, "freq")),
                                                 real(band(1, "gain")), 1.0);
            const float w = darv::ui::measureStyledText(text(r.line()), 10.0f, 10.0f);
            // Another type name changes the line's width and, with it, where the word starts, so
            // the place is measured again before the hit test is tried on the new word.
            const float start = 702.0f - (w - 1.0f) + darv::ui::measureStyledText(text(r.prefix), 10.0f, 10.0f);
            // The next cases are measured against BELL; put the type back.
            if (type != 0)
            {
                EXPECT_TRUE(view->hitsTypeWord({start + 1.0f, 62.0f}));
                set(band(1, "type"), 0.0f);
                type = 0;
                refresh();
            }
        }
    }
    // BELL to LOW SHELF to HIGH SHELF to BELL.
    for (int expected : {1, 2, 0})
    {
        // The place of the word is worked out from the present type on every round. A click at the
        // spot of the first word could miss a later, shorter one.
        const auto b = view->readBand(1);
        const auto r = darv::ui::bandReadout(2, darv::ui::bandTypeName(b.type), b.freqHz, b.gainDb, b.q);
        const float w = darv::ui::measureStyledText(text(r.line()), 10.0f, 10.0f);
        const float start = 702.0f - (w - 1.0f) + darv::ui::measureStyledText(text(r.prefix), 10.0f, 10.0f);
        mouse.click({start + 2.0f, 60.0f});
        EXPECT_EQ(view->readBand(1).type, expected);
    }
}

TEST_F(HorizonInteraction, WheelStepsQWithinItsRange)
{
    struct Case
    {
        float q;
        float deltaY;
        float deltaX;
        float expected;
    };
    // One step multiplies Q by exp(0.12), about 1.127, or divides by it. From 7.5 that would be
    // 8.46 and is held to 8; from 0.32 it would be 0.284 and is held to 0.3. A purely sideways
    // wheel does nothing.
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f, std::exp(0.12f)},
        {1.0f, -1.0f, 0.0f, std::exp(-0.12f)},
        {7.5f, 1.0f, 0.0f, 8.0f},
        {0.32f, -1.0f, 0.0f, 0.3f},
        {2.0f, 0.0f, 1.0f, 2.0f},
        {2.0f, 0.0f, -1.0f, 2.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "Q " << c.q << " dy " << c.deltaY << " dx " << c.deltaX);
        set(band(0, "q"), c.q);
        refresh();
        // Band 3 is selected beforehand so that the check below can tell whether the wheel moved
        // the selection to band 0.
        view->selectedBand = 3;
        recorder.clear();
        mouse.wheel(handle(0), c.deltaY, false, c.deltaX);
        EXPECT_NEAR(real(band(0, "q")), c.expected, 2e-4);
        const bool changes = c.deltaY != 0.0f;
        // A step is a complete gesture, begun and ended within the one wheel event; without a step
        // there is no gesture and no change of selection.
        EXPECT_EQ(recorder.begins(), changes ? 1 : 0);
        EXPECT_TRUE(recorder.balanced());
        EXPECT_EQ(view->selectedBand, changes ? 0 : 3);
    }
    // Away from every handle nothing happens.
    recorder.clear();
    mouse.wheel({400.0f, 300.0f}, 1.0f);
    EXPECT_TRUE(recorder.events.empty());
}

// A double-click resets what its handle stands for: the gain of a band, but not its frequency, and
// the one focus limit that was hit.
TEST_F(HorizonInteraction, DoubleClickRestoresDefaults)
{
    set(band(3, "gain"), 6.0f);
    set(h.param("focus_low"), 300.0f);
    set(h.param("focus_high"), 9000.0f);
    refresh();

    mouse.doubleClick(handle(3));
    EXPECT_EQ(real(band(3, "gain")), 0.0);
    EXPECT_NEAR(real(band(3, "freq")), 4000.0, 0.01) << "the frequency stays";
    refresh();
    mouse.doubleClick({view->focusHandleX(0), 300.0f});
    EXPECT_NEAR(real(h.param("focus_low")), 20.0, 1e-3);
    refresh();
    mouse.doubleClick({view->focusHandleX(1), 300.0f});
    EXPECT_NEAR(real(h.param("focus_high")), 20000.0, 0.01);
    // Elsewhere nothing.
    const auto before = recorder.events.size();
    mouse.doubleClick({400.0f, 300.0f});
    EXPECT_EQ(recorder.events.size(), before);
    EXPECT_TRUE(recorder.balanced());
}

// Follows the hover through moves, a drag's release and an exit. Band and focus hover exclude each
// other here: reaching one handle clears the other.
TEST_F(HorizonInteraction, HoverSetsCursorAndGlowAndFollowsARelease)
{
    const juce::MouseCursor hand(juce::MouseCursor::PointingHandCursor);
    const juce::MouseCursor leftRight(juce::MouseCursor::LeftRightResizeCursor);
    const juce::MouseCursor normal(juce::MouseCursor::NormalCursor);
    refresh();

    mouse.move(handle(1));
    EXPECT_EQ(view->hoverBand, 1);
    EXPECT_EQ(view->getMouseCursor(), hand);
    const float xl = view->focusHandleX(0);
    mouse.move({xl, 300.0f});
    EXPECT_EQ(view->hoverBand, -1);
    EXPECT_EQ(view->hoverFocus, 0);
    EXPECT_FLOAT_EQ(view->focusGlow[0].hoverTarget, 1.0f);
    EXPECT_EQ(view->getMouseCursor(), leftRight);
    mouse.move({400.0f, 300.0f});
    EXPECT_EQ(view->hoverFocus, -1);
    EXPECT_FLOAT_EQ(view->focusGlow[0].hoverTarget, 0.0f);
    EXPECT_EQ(view->getMouseCursor(), normal);

    // A focus drag released over a band handle shows the hand at once.
    mouse.down({xl, 300.0f});
    mouse.drag({xl + 1.0f, 300.0f});
    // Cleared by hand so that the flag found set afterwards can only come from the release.
    view->overlayDirty = false;
    mouse.up(handle(2));
    // During a drag the hover stays with the dragged handle. The release has to look again at what
    // lies under the mouse, because no further move may come to correct the cursor.
    EXPECT_EQ(view->hoverBand, 2);
    EXPECT_EQ(view->getMouseCursor(), hand);
    EXPECT_TRUE(view->overlayDirty);

    // Leaving the view without a drag clears the hover.
    mouse.move({xl, 300.0f});
    mouse.exit({xl, 300.0f});
    EXPECT_EQ(view->hoverFocus, -1);
    EXPECT_EQ(view->hoverBand, -1);
    EXPECT_FLOAT_EQ(view->focusGlow[0].hoverTarget, 0.0f);
    EXPECT_TRUE(recorder.balanced());
}

TEST_F(HorizonInteraction, PressOnNothingDoesNothing)
{
    const int selected = view->selectedBand;
    mouse.down({400.0f, 300.0f});
    mouse.drag({500.0f, 200.0f});
    mouse.up({500.0f, 200.0f});
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(view->selectedBand, selected);
}

// Each drag is one undo step that brings back every value it moved.
TEST_F(HorizonInteraction, BandDragIsOneUndoStep)
{
    // Counted from the present size, so steps left by the setup do not matter.
    const auto steps = h.processor.editState.undoStack.size();
    const auto start = handle(2);
    mouse.down(start);
    // Ten moves of 10 units right and 3 up. The end is 30 units above the line, which is 30 / 4 =
    // 7.5 dB.
    for (int i = 1; i <= 10; ++i)
        mouse.drag({start.x + 10.0f * i, start.y - 3.0f * i});
    mouse.up({start.x + 100.0f, start.y - 30.0f});
    EXPECT_EQ(h.processor.editState.undoStack.size(), steps + 1);
    EXPECT_GT(real(band(2, "freq")), 1500.0);
    EXPECT_NEAR(real(band(2, "gain")), 7.5, 1e-3);
    // A single undo has to restore frequency and gain together, although they are two parameters
    // with a gesture each.
    h.processor.editState.undo();
    EXPECT_NEAR(real(band(2, "freq")), 1000.0, 0.05);
    EXPECT_EQ(real(band(2, "gain")), 0.0);
}

// One way to be caught in the middle of a drag. The band case has two gestures open, for frequency
// and gain, the focus case one.
struct MidDrag
{
    const char* what;
    bool band; // else the low focus handle
    int open;  // gestures open during the drag
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of MidDrag.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const MidDrag& m, std::ostream* os)
{
    *os << m.what;
}

class HorizonClosedMidDrag : public ::testing::TestWithParam<MidDrag>
{
};

// A host must see an end for every begun gesture even if the editor is closed while the button is
// down, so destroying the view has to finish the drag.
TEST_P(HorizonClosedMidDrag, ClosingTheEditorEndsTheOpenGestures)
{
    const auto c = GetParam();
    EditorHarness h;
    ASSERT_NE(h.editor, nullptr);
    GestureRecorder recorder(h.processor);
    auto* view = h.editor->ufukView.get();
    view->snapshotParameters();
    view->updateSensitivity(true);
    CanvasMouse mouse{h, *view};
    const juce::Point<float> at =
        c.band ? view->bandHandlePosition(3) : juce::Point<float>{view->focusHandleX(0), 300.0f};
    mouse.down(at);
    mouse.drag(at + juce::Point<float>(40.0f, -20.0f));
    EXPECT_EQ(recorder.begins(), c.open);
    EXPECT_FALSE(recorder.balanced());
    // Taken after the drag has moved but before it ends: the step is added only when the gestures
    // close.
    const auto steps = h.processor.editState.undoStack.size();
    // Destroys the editor and its view with no release sent. From here on view and mouse must not
    // be used; the recorder and the undo stack hang on the processor, which lives on in h.
    h.made.reset();
    EXPECT_TRUE(recorder.balanced());
    EXPECT_EQ(recorder.begins(), c.open);
    // The ended drag still counts as one undo step.
    EXPECT_EQ(h.processor.editState.undoStack.size(), steps + 1);
}

// The text in what becomes the end of each test's name, so it has to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Handles, HorizonClosedMidDrag,
                         ::testing::Values(MidDrag{"band", true, 2}, MidDrag{"focus", false, 1}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(HorizonInteraction, HighlightOfTheDraggedOrHoveredHandle)
{
    // Every call paints on a new transparent image, so an alpha of 0 at the point means that
    // nothing was painted there.
    const auto paintAt = [&](juce::Point<float> p)
    {
        juce::Image image(juce::Image::ARGB, 1000, 560, true);
        juce::Graphics g(image);
        view->paintBandHighlight(g);
        return image.getPixelAt(juce::roundToInt(p.x), juce::roundToInt(p.y));
    };
    const auto p = handle(1);
    EXPECT_EQ(paintAt(p).getAlpha(), 0) << "nothing without hover or drag";
    view->hoverBand = view->selectedBand;
    EXPECT_EQ(paintAt(p).getAlpha(), 0) << "the selected band is marked by the frame";
    view->hoverBand = 1;
    EXPECT_EQ(paintAt(p), juce::Colour(0xFF121315)) << "hovered: a dark plate";
    mouse.down(p);
    // The press also selects band 1, and a hovered band that is selected gets no plate. The colour
    // seen now is therefore that of the drag, which is marked in spite of the selection.
    const auto c = paintAt(handle(1));
    EXPECT_EQ(c.getRed(), 0xFF);
    EXPECT_EQ(c.getGreen(), 0xBE);
    EXPECT_EQ(c.getBlue(), 0x26);
    mouse.up(p);
}

TEST_F(HorizonInteraction, AHandleAboveTheHorizonIsDrawnGrabbedAndLabelledAtOnePoint)
{
    // Curves above about +9.5 dB at a band put its handle above y 68: the
    // frame, the grab, the highlight and the drag label all keep it at y 68.
    struct Case
    {
        const char* what;
        std::vector<int> raised; // bands moved to 1 kHz at +12 dB
        int grabbed;             // the band a press on the spot takes
    };
    const Case cases[] = {
        {"one band at +12 dB", {2}, 2},
        {"two bands stacked at +12 dB", {1, 2}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        flattenBands();
        for (int b : c.raised)
            setBand(b, 0, 1000.0f, 12.0f, 1.0f);
        refresh();

        darv::ufuk::Frame frame;
        frame.nameItems = true;
        darv::ufuk::buildFrame(view->scene, frame, darv::ufuk::rebuildSensitivity, 0.0);
        for (int b : c.raised)
        {
            SCOPED_TRACE(b);
            const auto p = handle(b);
            ASSERT_FLOAT_EQ(p.y, 68.0f);
            const std::string name = "tutamak " + std::to_string(b + 1);
            const auto* diamond = kesta::test::findItem(frame, 1, name.c_str());
            ASSERT_NE(diamond, nullptr);
            ASSERT_EQ(diamond->points.size(), 4u);
            EXPECT_NEAR(diamond->points[0].x, p.x, 0.006);
            EXPECT_NEAR(diamond->points[1].y, p.y, 0.006);
            for (const auto& point : diamond->points)
                EXPECT_GE(point.y, 48.0f) << "the diamond leaves the horizon";
            const auto* number = kesta::test::findItem(frame, 1, (name + " no").c_str());
            ASSERT_NE(number, nullptr);
            EXPECT_NEAR(number->y, p.y + 9.0f, 0.006);
        }

        const auto p = handle(c.grabbed);
        mouse.down(p);
        ASSERT_EQ(view->dragBand, c.grabbed);
        juce::Image image(juce::Image::ARGB, 1000, 560, true);
        {
            juce::Graphics g(image);
            view->paintBandHighlight(g);
        }
        const auto centre = image.getPixelAt(juce::roundToInt(p.x), juce::roundToInt(p.y));
        EXPECT_EQ(centre.withAlpha(1.0f), juce::Colour(0xFFFFBE26)) << "the highlight's filled diamond";
        // The label: everything right of the halo (radius 10).
        juce::Rectangle<int> label;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = juce::roundToInt(p.x) + 12; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getAlpha() > 0)
                    label = label.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                            : label.getUnion(juce::Rectangle<int>(x, y, 1, 1));
        ASSERT_FALSE(label.isEmpty()) << "no drag label";
        EXPECT_NEAR(label.getX(), p.x + 14.0f, 2.0f) << "the label beside the grabbed handle";
        EXPECT_GE(label.getY(), 72) << "the label reaches into the readout line or out of the horizon";
        EXPECT_LT(label.getY(), juce::roundToInt(p.y) + 10) << "the label left the handle";
        mouse.up(p);
        EXPECT_TRUE(recorder.balanced());
    }
}

} // namespace

namespace
{
// The editor on the desktop, driven through its window peer: JUCE's own mouse
// dispatch finds the view under the still layer, through the editor's scale,
// and makes its double-clicks from the presses' timing.
TEST(HorizonInteractionOnScreen, PeerEventsReachTheHandlesThroughTheStillLayer)
{
    EditorHarness h;
    ASSERT_NE(h.editor, nullptr);
    // A hidden component takes no mouse events, so this one cannot catch those meant for the view.
    h.editor->quickstart->setVisible(false);
    kesta::x::installHostErrorHandler();
    h.editor->addToDesktop(0);
    h.editor->setVisible(true);
    EditorHarness::pump(200);
    // JUCE gives a component a peer of its own only while it is on the desktop, so this has to
    // follow addToDesktop().
    auto* peer = h.editor->getPeer();
    ASSERT_NE(peer, nullptr);
    auto* view = h.editor->ufukView.get();
    view->snapshotParameters();
    view->updateSensitivity(true);
    GestureRecorder recorder(h.processor);
    auto& freq = h.param("b3_freq");
    auto& gain = h.param("b3_gain");
    auto& q = h.param("b3_q");
    const auto real = [](juce::RangedAudioParameter& p) { return p.convertFrom0to1(p.getValue()); };

    juce::int64 time = juce::Time::currentTimeMillis();
    // The peer takes no separate press or release: JUCE derives them from the button state. Down
    // after up is a press, down again a drag, up after down a release, and up again a plain move.
    // Canvas positions are scaled to the window's pixels, and each event is 20 ms later than the
    // last.
    const auto send = [&](juce::Point<float> canvas, bool down)
    {
        time += 20;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, canvas * h.scale(),
                               down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                               0.0f, 0.0f, time);
    };

    const auto start = view->bandHandlePosition(2);
    send(start, false);
    EXPECT_EQ(view->hoverBand, 2);
    send(start, true);
    EXPECT_EQ(view->dragBand, 2);
    send(start + juce::Point<float>(60.0f, -20.0f), true);
    send(start + juce::Point<float>(120.0f, -40.0f), true);
    send(start + juce::Point<float>(120.0f, -40.0f), false);
    EXPECT_EQ(view->dragBand, -1);
    // 40 units up at 4 units per dB.
    EXPECT_NEAR(real(gain), 10.0, 0.05);
    EXPECT_NEAR(real(freq), darv::ufuk::xToFrequency(start.x + 120.0f), 2.0);
    EXPECT_EQ(recorder.begins(), 2);
    EXPECT_TRUE(recorder.balanced());

    // A double-click on the moved handle: gain back to 0 dB.
    view->updateSensitivity(true);
    const auto moved = view->bandHandlePosition(2);
    // A second's pause, so that the press of the drag cannot be counted as the first click of the
    // pair. The two presses below are then 40 ms apart, well within JUCE's double-click time.
    time += 1000;
    send(moved, false);
    send(moved, true);
    send(moved, false);
    send(moved, true);
    send(moved, false);
    EXPECT_EQ(real(gain), 0.0);
    EXPECT_TRUE(recorder.balanced());

    // The wheel over the handle steps its Q.
    view->updateSensitivity(true);
    const double q0 = real(q);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.25f;
    peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, view->bandHandlePosition(2) * h.scale(),
                           time += 500, wheel);
    // A deltaY of 0.25 arriving through the peer is one full step, the same factor of exp(0.12) as
    // in the wheel test above.
    EXPECT_NEAR(real(q), q0 * std::exp(0.12), 1e-3);
    EXPECT_TRUE(recorder.balanced());

    // Takes the window down while the editor is still complete, before h destroys it.
    h.editor->removeFromDesktop();
}
} // namespace

namespace
{
// Every band handle answers over its whole disc of 12 units, in every
// direction, to the press, the hover and the wheel; just outside it nothing
// answers. Handles kept well apart so that each disc is its own.
TEST_F(HorizonInteraction, EveryBandHandleAnswersOverItsWholeDisc)
{
    // The focus limits out of the way, between bands 3 and 4.
    set(h.param("focus_low"), 1500.0f);
    set(h.param("focus_high"), 2500.0f);
    refresh();
    const float radii[] = {0.0f, 5.0f, 11.9f, 12.1f};
    for (int b = 0; b < 5; ++b)
        for (int step = 0; step < 8; ++step)
            for (const float r : radii)
            {
                const float angle = static_cast<float>(step) * juce::MathConstants<float>::pi / 4.0f;
                const auto centre = handle(b);
                const juce::Point<float> p{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
                const bool inside = r < 12.0f;
                SCOPED_TRACE(testing::Message() << "band " << b + 1 << ", " << r << " units at " << step * 45 << "°");

                mouse.move(p);
                EXPECT_EQ(view->hoverBand, inside ? b : -1);

                const double q = real(band(b, "q"));
                recorder.clear();
                mouse.wheel(p, 1.0f);
                EXPECT_EQ(real(band(b, "q")) > q, inside);
                set(band(b, "q"), 1.0f);

                recorder.clear();
                view->selectedBand = b == 0 ? 1 : 0;
                mouse.down(p);
                EXPECT_EQ(view->dragBand, inside ? b : -1);
                EXPECT_EQ(view->selectedBand, inside ? b : (b == 0 ? 1 : 0));
                EXPECT_EQ(recorder.begins(), inside ? 2 : 0);
                mouse.up(p);
                EXPECT_TRUE(recorder.balanced());
                refresh();
            }
    mouse.exit({0, 0});
}

// A focus limit is taken over the whole strip of 7 units either side of its
// line, from y 74 to y 548, at both limits; one step outside, nothing.
TEST_F(HorizonInteraction, EachFocusLimitAnswersOverItsWholeStrip)
{
    set(h.param("focus_low"), 200.0f);
    set(h.param("focus_high"), 8000.0f);
    refresh();
    for (int limit = 0; limit < 2; ++limit)
    {
        const float x = view->focusHandleX(limit);
        const struct
        {
            float dx, y;
            bool hits;
        } cases[] = {{0, 74.0f, true},      {0, 300.0f, true},     {0, 548.0f, true},     {-7.0f, 74.0f, true},
                     {7.0f, 548.0f, true},  {-7.0f, 300.0f, true}, {7.0f, 300.0f, true},  {-7.2f, 300.0f, false},
                     {7.2f, 300.0f, false}, {0, 73.8f, false},     {0, 548.2f, false},    {3.0f, 480.0f, true},
                     {-3.0f, 492.0f, true}, {7.0f, 73.8f, false},  {-7.0f, 548.2f, false}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << (limit == 0 ? "low" : "high") << " limit, " << c.dx << " units across at y " << c.y);
            const juce::Point<float> p{x + c.dx, c.y};
            mouse.move(p);
            EXPECT_EQ(view->hoverFocus, c.hits ? limit : -1);
            EXPECT_FLOAT_EQ(view->focusGlow[limit].hoverTarget, c.hits ? 1.0f : 0.0f);
            recorder.clear();
            mouse.down(p);
            EXPECT_EQ(view->dragFocus, c.hits ? limit : -1);
            EXPECT_EQ(recorder.begins(), c.hits ? 1 : 0);
            mouse.up(p);
            EXPECT_TRUE(recorder.balanced());
        }
    }

    // Both limits on one spot (the host can put them there): the low one is
    // taken, on the line and either side of it.
    for (const float hz : {20.0f, 20000.0f, 1000.0f})
    {
        SCOPED_TRACE(hz);
        set(h.param("focus_low"), hz);
        set(h.param("focus_high"), hz);
        refresh();
        const float x = view->focusHandleX(0);
        ASSERT_EQ(x, view->focusHandleX(1));
        for (const float dx : {0.0f, -3.0f, 3.0f})
        {
            mouse.down({x + dx, 300.0f});
            EXPECT_EQ(view->dragFocus, 0);
            mouse.up({x + dx, 300.0f});
        }
    }
}
// A band handle lying on a focus line takes the pointer alone: hovering it
// lights the band and the hand, not the focus line's glow, and a press grabs
// the band, for every band on either limit. Beside the handle, on the same
// line, the limit answers again.
TEST_F(HorizonInteraction, ABandHandleOnAFocusLineTakesThePointerAlone)
{
    const juce::MouseCursor hand(juce::MouseCursor::PointingHandCursor);
    const juce::MouseCursor leftRight(juce::MouseCursor::LeftRightResizeCursor);
    for (int b = 0; b < 5; ++b)
        for (int limit = 0; limit < 2; ++limit)
        {
            SCOPED_TRACE(testing::Message()
                         << "band " << b + 1 << " on the " << (limit == 0 ? "low" : "high") << " limit");
            const float hz = static_cast<float>(real(band(b, "freq")));
            set(h.param("focus_low"), limit == 0 ? hz : 20.0f);
            set(h.param("focus_high"), limit == 1 ? hz : 20000.0f);
            refresh();
            const auto p = handle(b);
            ASSERT_NEAR(view->focusHandleX(limit), p.x, 1e-3f);

            mouse.move(p);
            EXPECT_EQ(view->hoverBand, b);
            EXPECT_EQ(view->hoverFocus, -1);
            EXPECT_FLOAT_EQ(view->focusGlow[limit].hoverTarget, 0.0f);
            EXPECT_EQ(view->getMouseCursor(), hand);

            recorder.clear();
            mouse.down(p);
            EXPECT_EQ(view->dragBand, b);
            EXPECT_EQ(view->dragFocus, -1);
            EXPECT_FLOAT_EQ(view->focusGlow[limit].pressTarget, 0.0f);
            EXPECT_EQ(recorder.begins(), 2);
            mouse.up(p);
            EXPECT_TRUE(recorder.balanced());

            // Twenty units below the handle, out of its reach, on the line.
            const juce::Point<float> below{p.x, p.y + 20.0f};
            mouse.move(below);
            EXPECT_EQ(view->hoverBand, -1);
            EXPECT_EQ(view->hoverFocus, limit);
            EXPECT_FLOAT_EQ(view->focusGlow[limit].hoverTarget, 1.0f);
            EXPECT_EQ(view->getMouseCursor(), leftRight);
            mouse.move({400.0f, 520.0f});
        }
    mouse.exit({0, 0});
}

// While a band is dragged, a dotted line drops from 12 units under its handle
// to the front edge: one-unit dots every 3 units in amber at half opacity
// (the halo diamond ends just above the first), the last one above y 452 and
// none on or past it.
TEST_F(HorizonInteraction, TheDraggedHandleDropsADottedLineToTheFrontEdge)
{
    for (int b = 0; b < 5; ++b)
    {
        SCOPED_TRACE(b + 1);
        const auto c = handle(b);
        ASSERT_FLOAT_EQ(c.y, 106.0f);
        mouse.down(c);
        juce::Image image(juce::Image::ARGB, 1000, 560, true);
        {
            juce::Graphics g(image);
            view->paintBandHighlight(g);
        }
        mouse.up(c);
        const int x = static_cast<int>(std::floor(c.x));
        for (int y = 117; y < 470; ++y)
        {
            SCOPED_TRACE(y);
            // The dot's coverage over the columns it straddles.
            int alpha = 0;
            for (int dx = -1; dx <= 1; ++dx)
            {
                const auto p = image.getPixelAt(x + dx, y);
                alpha += p.getAlpha();
                // Amber, within what the rounding of a faint pixel's
                // unpremultiplied colour leaves.
                if (p.getAlpha() > 24)
                {
                    EXPECT_NEAR(p.getRed(), 0xFF, 12);
                    EXPECT_NEAR(p.getGreen(), 0xBE, 12);
                    EXPECT_NEAR(p.getBlue(), 0x26, 12);
                }
            }
            const bool dot = y >= 118 && y < 452 && (y - 118) % 3 == 0;
            if (dot)
            {
                EXPECT_NEAR(alpha, 128, 3);
            }
            else
            {
                EXPECT_LE(alpha, 2);
            }
        }
    }
}
} // namespace
