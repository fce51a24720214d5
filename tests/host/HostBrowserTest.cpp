// The preset browser as a user reaches it in a host: X-level clicks on the
// hosted editor open it from the strip and load presets from its list; the
// host sees the preset's values on its parameters and its name in the state.

#include "host/HostEditorFixture.h"
#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "processor/DarvProcessor.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using kesta::test::HostEditorWindow;
using kesta::test::settingsFolder;

// The preset the hosted instance says it is on: its own state, which the
// host keeps base64-encoded inside the VST3 state it saves.
juce::String hostedPresetName(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    auto outer = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (outer == nullptr)
        return {};
    auto* component = outer->getChildByName("IComponent");
    juce::MemoryBlock own;
    if (component == nullptr || !own.fromBase64Encoding(component->getAllSubText()))
        return {};
    auto xml = juce::AudioProcessor::getXmlFromBinary(own.getData(), static_cast<int>(own.getSize()));
    if (xml == nullptr)
        return {};
    return xml->getStringAttribute("presetFolder") + " / " + xml->getStringAttribute("presetName");
}

class HostBrowserTest : public kesta::test::HostEditorFixture
{
  protected:
    void SetUp() override
    {
        HostEditorFixture::SetUp();
        settingsFolder().getChildFile("UserPresets").deleteRecursively();
    }

    void TearDown() override
    {
        settingsFolder().getChildFile("UserPresets").deleteRecursively();
        HostEditorFixture::TearDown();
    }
};

TEST_F(HostBrowserTest, ClicksLoadAFactoryPresetAndAUserPresetWrittenBeforehand)
{
    // A user preset another session left behind, with values of its own.
    darv::PresetLibrary library(darv::PresetLibrary::getBaseDirectory());
    ASSERT_GE(library.saveUserPreset("HOST MADE", {{"depth", 83.0f}, {"sharpness", 12.0f}}, false), 0);

    // What a preset's values are on the host's normalised scale.
    darv::DarvProcessor reference;
    auto expectedDepth = [&](const juce::String& folder, const juce::String& name)
    {
        reference.presetLibrary.rescanUserPresets();
        reference.loadPreset(reference.presetLibrary.find(folder, name));
        return reference.apvts.getParameter("depth")->getValue();
    };
    const float tomBoxDepth = expectedDepth("DRUMS", "TOM BOX");
    const float hostMadeDepth = expectedDepth("MY PRESETS", "HOST MADE");
    ASSERT_GT(std::abs(tomBoxDepth - hostMadeDepth), 0.05f);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));
    auto* depth = kesta::test::findParameter(*plugin, "Depth");
    ASSERT_NE(depth, nullptr);

    HostEditorWindow window(x);
    kesta::x::Geometry g;
    ASSERT_TRUE(kesta::test::openAtWidth(window, *plugin, 1500, g));
    const auto id = window.pluginWindow();
    kesta::test::pumpMessages(200);

    auto clickCanvas = [&](float cx, float cy)
    {
        const auto p = kesta::x::canvasToWindow(g, {cx, cy});
        kesta::x::click(x, id, p.x, p.y);
        kesta::test::pumpMessages(150);
    };
    // The card's fill where no row or plate lies: between two buttons.
    auto cardShows = [&]
    {
        const auto picture = kesta::x::grab(x, id);
        const auto p = kesta::x::canvasToWindow(g, {500.0f, 395.0f});
        return !picture.empty() && picture.rgbAt(p.x, p.y) == 0x1C1D21u;
    };
    ASSERT_FALSE(cardShows());

    // The preset field on the strip opens the browser.
    clickCanvas(500.0f, 20.0f);
    ASSERT_TRUE(kesta::test::pumpUntil(cardShows)) << "the browser did not open";
    kesta::x::savePng(id, "/tmp/kesta-host-browser.png");

    // Folder DRUMS, then its second row. Every click is made once and must
    // take effect, as a user's does.
    clickCanvas(320.0f, 113.0f + 2 * 26.0f + 13.0f);
    clickCanvas(500.0f, 113.0f + 26.0f + 13.0f);
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return hostedPresetName(*plugin) == "DRUMS / TOM BOX"; }))
        << hostedPresetName(*plugin);
    EXPECT_NEAR(depth->getValue(), tomBoxDepth, 1e-4f);
    EXPECT_TRUE(cardShows()) << "the browser stays open after a load";

    // The USER tab lists the preset written beforehand; its row loads it.
    clickCanvas(388.0f, 60.0f);
    clickCanvas(500.0f, 113.0f + 13.0f);
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return hostedPresetName(*plugin) == "MY PRESETS / HOST MADE"; }))
        << hostedPresetName(*plugin);
    EXPECT_NEAR(depth->getValue(), hostMadeDepth, 1e-4f);

    // A click outside the card closes it.
    clickCanvas(100.0f, 500.0f);
    EXPECT_TRUE(kesta::test::pumpUntil([&] { return !cardShows(); })) << "a click outside did not close the browser";

    window.close();
    plugin->releaseResources();
}
} // namespace
