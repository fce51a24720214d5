// The rail and the strip as a user reaches them in a host: X-level pointer
// input on the hosted editor's window, seen as parameter values and gestures
// on the host's side.

#include "host/HostEditorFixture.h"
#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>
#include <vector>

namespace
{
using kesta::test::HostEditorWindow;
using kesta::test::HostGestures;

class HostRailTest : public kesta::test::HostEditorFixture
{
};

TEST_F(HostRailTest, ADragOnDepthIsOneHostGestureAndUndoOnTheStripRestoresIt)
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));
    auto* depth = kesta::test::findParameter(*plugin, "Depth");
    ASSERT_NE(depth, nullptr);
    const float start = depth->getValue();
    ASSERT_NEAR(start, 0.31f, 1e-4f);
    const int depthIndex = depth->getParameterIndex();

    HostGestures gestures(*plugin);
    HostEditorWindow window(x);
    kesta::x::Geometry g;
    ASSERT_TRUE(kesta::test::openAtWidth(window, *plugin, 1500, g));
    const auto id = window.pluginWindow();
    kesta::test::pumpMessages(200);

    // Press a quarter along the depth track, drag to three quarters.
    const auto from = kesta::x::canvasToWindow(g, {742.0f + 228.0f * 0.25f, 161.0f});
    const auto to = kesta::x::canvasToWindow(g, {742.0f + 228.0f * 0.75f, 161.0f});
    kesta::x::drag(x, id, from, to, 10);
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return gestures.ends[depthIndex] >= 1; }))
        << "the host saw no gesture end";
    kesta::test::pumpMessages(100);
    EXPECT_NEAR(depth->getValue(), 0.75f, 0.01f);
    EXPECT_EQ(gestures.begins[depthIndex], 1);
    EXPECT_EQ(gestures.ends[depthIndex], 1);
    for (const auto& [index, n] : gestures.begins)
        if (index != depthIndex)
            ADD_FAILURE() << "unexpected gesture on parameter " << index;

    // The fill of the big fader is amber up to the cap, the track dark after.
    // The bundle repaints on its own tick, which a loaded machine delays: wait
    // for the picture rather than take the first one.
    const auto filled = kesta::x::canvasToWindow(g, {742.0f + 228.0f * 0.5f, 160.0f});
    const auto empty = kesta::x::canvasToWindow(g, {742.0f + 228.0f * 0.9f, 160.0f});
    const auto grabbed = kesta::test::pictureWhen(x, id, [&](const kesta::x::Picture& shot)
                                                  { return shot.rgbAt(filled.x, filled.y) == 0xFFBE26u; });
    ASSERT_FALSE(grabbed.empty());
    EXPECT_EQ(grabbed.rgbAt(filled.x, filled.y), 0xFFBE26u);
    EXPECT_NE(grabbed.rgbAt(empty.x, empty.y), 0xFFBE26u);

    // UNDO on the strip, clicked as a user does, brings the value back.
    const auto undo = kesta::x::canvasToWindow(g, {202.0f, 20.0f});
    kesta::x::click(x, id, undo.x, undo.y);
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return std::abs(depth->getValue() - start) < 1e-4f; }))
        << "depth is " << depth->getValue();

    window.close();
    plugin->releaseResources();
}
} // namespace
