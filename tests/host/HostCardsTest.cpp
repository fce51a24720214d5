// The two cards as a user meets them in a host: on a fresh home the hosted
// editor opens with the first-run card in front of a dimmed canvas, and an
// X-level click on START uncovers the horizon, the strip and the rail; the
// strip's menu button opens the settings card, and a click outside closes it.

#include "host/HostEditorFixture.h"
#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
using kesta::test::HostEditorWindow;
using kesta::test::settingsFolder;

// Compares red, green and blue one at a time, so each may be off by the tolerance on its own; the
// bits above the lowest 24 are ignored. Against 0x0A0A0C, 0x0D0A0C passes with red off by 3 and
// 0x0E0A0C fails with red off by 4.
bool near(std::uint32_t rgb, std::uint32_t expected, int tolerance = 3)
{
    // The casts to int come before the subtraction because an unsigned difference would wrap
    // instead of going negative.
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

// All three channels must be bright, which keeps coloured marks out of the count: the amber
// 0xFFBE26 passes on red and green but fails on blue, 38 against 140.
bool isLightInk(std::uint32_t rgb)
{
    return ((rgb >> 16) & 0xFF) > 150 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) > 140;
}

// Light text pixels in a canvas rectangle of the picture.
int lightInkIn(const kesta::x::Picture& picture, const kesta::x::Geometry& g, juce::Rectangle<float> canvas)
{
    // Both corners go through the window's geometry, so callers give canvas units whatever size
    // the editor is drawn at.
    const auto a = kesta::x::canvasToWindow(g, {canvas.getX(), canvas.getY()});
    const auto b = kesta::x::canvasToWindow(g, {canvas.getRight(), canvas.getBottom()});
    int n = 0;
    // Right and bottom edges are exclusive and the range is clipped to the picture. A rectangle
    // wholly outside it counts 0, the same as one without text.
    for (int py = std::max(0, a.y); py < std::min(picture.height, b.y); ++py)
        for (int px = std::max(0, a.x); px < std::min(picture.width, b.x); ++px)
            n += isLightInk(picture.rgbAt(px, py)) ? 1 : 0;
    return n;
}

class HostCardsTest : public kesta::test::HostEditorFixture
{
  protected:
    void SetUp() override
    {
        HostEditorFixture::SetUp();
        // The marker has to be gone before a test loads the plug-in, or the editor would not open
        // as on a fresh home.
        settingsFolder().getChildFile("quickstart.seen").deleteFile();
    }

    void TearDown() override
    {
        // The other host tests expect the card out of the way.
        settingsFolder().getChildFile("quickstart.seen").replaceWithText("1");
        HostEditorFixture::TearDown();
    }
};

TEST_F(HostCardsTest, FreshHomeShowsTheCardInFrontUntilStartIsClicked)
{
    // Declared before the window, so that when a failed ASSERT returns early the window is
    // destroyed first and the plug-in after it.
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));

    HostEditorWindow window(x);
    kesta::x::Geometry g;
    ASSERT_TRUE(kesta::test::openAtWidth(window, *plugin, 1000, g));
    const auto id = window.pluginWindow();

    const auto cardFill = kesta::x::canvasToWindow(g, {300.0f, 330.0f});
    const auto gap = kesta::x::canvasToWindow(g, {718.0f, 450.0f});
    const auto horizonFloor = kesta::x::canvasToWindow(g, {40.0f, 530.0f});
    // Takes a new picture on each call, which lets pumpUntil poll it. An empty picture reads as no
    // card.
    auto cardShows = [&]
    {
        const auto picture = kesta::x::grab(x, id);
        return !picture.empty() && picture.rgbAt(cardFill.x, cardFill.y) == 0x1C1D21u;
    };
    ASSERT_TRUE(kesta::test::pumpUntil(cardShows)) << "no quickstart card on a fresh home";
    // One pixel of the card's fill ended the wait; the rest of the window gets time to be painted
    // before it is judged.
    kesta::test::pumpMessages(200);
    kesta::x::savePng(id, "/tmp/kesta-host-quickstart.png");
    {
        const auto picture = kesta::x::grab(x, id);
        // Everything behind the card is dimmed by the backdrop.
        EXPECT_TRUE(near(picture.rgbAt(gap.x, gap.y), 0x0A0A0Cu)) << std::hex << picture.rgbAt(gap.x, gap.y);
        // The backdrop takes the gap's colour from 22, 23, 26 to about 10, 10, 12, a little under
        // half. At that rate even white text falls to roughly 116, below every threshold of
        // isLightInk, so a dimmed area counts exactly 0.
        EXPECT_EQ(lightInkIn(picture, g, {0.0f, 0.0f, 1000.0f, 48.0f}), 0) << "strip undimmed";
        EXPECT_EQ(lightInkIn(picture, g, {724.0f, 48.0f, 276.0f, 512.0f}), 0) << "rail undimmed";
        EXPECT_GT(lightInkIn(picture, g, {240.0f, 160.0f, 520.0f, 240.0f}), 50) << "the card's text";
    }

    const auto start = kesta::x::canvasToWindow(g, {692.0f, 370.0f});
    kesta::x::click(x, id, start.x, start.y);
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return !cardShows(); })) << "START did not dismiss the card";
    kesta::test::pumpMessages(300);
    kesta::x::savePng(id, "/tmp/kesta-host-after-start.png");
    const auto picture = kesta::x::grab(x, id);
    EXPECT_TRUE(near(picture.rgbAt(gap.x, gap.y), 0x16171Au)) << std::hex << picture.rgbAt(gap.x, gap.y);
    EXPECT_TRUE(near(picture.rgbAt(horizonFloor.x, horizonFloor.y), 0x121315u))
        << std::hex << picture.rgbAt(horizonFloor.x, horizonFloor.y);
    // The same two rectangles that counted 0 behind the card must now hold text, which shows that
    // they were dimmed then and not merely empty.
    EXPECT_GT(lightInkIn(picture, g, {0.0f, 0.0f, 1000.0f, 48.0f}), 20) << "the strip's text";
    EXPECT_GT(lightInkIn(picture, g, {724.0f, 48.0f, 276.0f, 512.0f}), 20) << "the rail's text";
    // SetUp deleted the marker, so finding it here means it was written during this run.
    EXPECT_TRUE(settingsFolder().getChildFile("quickstart.seen").existsAsFile());

    window.close();
    plugin->releaseResources();
}

TEST_F(HostCardsTest, MenuButtonOpensTheSettingsCardAndAClickOutsideClosesIt)
{
    // SetUp has just removed the marker; it is put back before the plug-in loads so that the
    // first-run card does not open over the strip.
    settingsFolder().getChildFile("quickstart.seen").replaceWithText("1");
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));

    HostEditorWindow window(x);
    kesta::x::Geometry g;
    ASSERT_TRUE(kesta::test::openAtWidth(window, *plugin, 1000, g));
    const auto id = window.pluginWindow();
    kesta::test::pumpMessages(200);

    // The card's bottom margin, under the info line.
    const auto margin = kesta::x::canvasToWindow(g, {600.0f, 391.0f});
    auto cardShows = [&]
    {
        const auto picture = kesta::x::grab(x, id);
        return !picture.empty() && picture.rgbAt(margin.x, margin.y) == 0x1C1D21u;
    };
    // Both cards share the fill 0x1C1D21, so its absence before the click is what ties its later
    // appearance to the menu button.
    ASSERT_FALSE(cardShows());
    const auto menu = kesta::x::canvasToWindow(g, {693.0f, 20.0f});
    kesta::x::click(x, id, menu.x, menu.y);
    ASSERT_TRUE(kesta::test::pumpUntil(cardShows)) << "the menu button did not open the settings card";
    kesta::test::pumpMessages(200);
    kesta::x::savePng(id, "/tmp/kesta-host-settings.png");
    {
        // The 100 % row carries the amber dot.
        const auto picture = kesta::x::grab(x, id);
        const auto dot = kesta::x::canvasToWindow(g, {493.0f, 200.0f});
        EXPECT_EQ(picture.rgbAt(dot.x, dot.y), 0xFFBE26u) << std::hex << picture.rgbAt(dot.x, dot.y);
    }

    const auto outside = kesta::x::canvasToWindow(g, {300.0f, 300.0f});
    kesta::x::click(x, id, outside.x, outside.y);
    EXPECT_TRUE(kesta::test::pumpUntil([&] { return !cardShows(); })) << "a click outside did not close it";

    window.close();
    plugin->releaseResources();
}

} // namespace
