// The plug-in's editor as a host opens it: the built bundle's view embedded in
// a host window on the X server and looked at from outside, through X, while
// another thread keeps the instance processing.

#include "host/HostEditorFixture.h"
#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
using kesta::test::AudioThread;
using kesta::test::expectedWidthLimit;
using kesta::test::heightForWidth;
using kesta::test::HostEditorWindow;
using kesta::test::settingsFolder;

constexpr std::uint32_t canvasRgb = 0x16171A;

juce::File windowSizeFile()
{
    return settingsFolder().getChildFile("window.size");
}

class HostEditorTest : public kesta::test::HostEditorFixture
{
  protected:
    void SetUp() override
    {
        HostEditorFixture::SetUp();
        const auto screen = kesta::x::screenOf(x);
        // Without a window manager the whole screen is the user area.
        widthLimit = expectedWidthLimit(screen.width, screen.height);
    }

    std::unique_ptr<juce::AudioPluginInstance> preparedPlugin()
    {
        juce::String error;
        auto plugin = kesta::test::loadPlugin(48000.0, 512, &error);
        EXPECT_NE(plugin, nullptr) << error;
        if (plugin != nullptr)
            plugin->prepareToPlay(48000.0, 512);
        return plugin;
    }

    // Aspect and limits as the X server sees the plug-in's window.
    void expectWindowSize(const HostEditorWindow& window, int width)
    {
        const auto g = window.settledGeometry();
        ASSERT_TRUE(g.valid);
        EXPECT_TRUE(g.viewable);
        EXPECT_EQ(g.width, width);
        EXPECT_NEAR(g.height, heightForWidth(width), 1);
    }

    int widthLimit = 2000;
};

TEST_F(HostEditorTest, OpensResizesClosesAndReopensWhileAudioRuns)
{
    auto plugin = preparedPlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());
    AudioThread audio(*plugin, 512);

    HostEditorWindow window(x);
    ASSERT_TRUE(window.open(*plugin));
    expectWindowSize(window, 1000);

    // The canvas paints itself: its colour where no panel draws yet, read
    // back from the server at a point scaled from the canvas.
    {
        const auto g = window.settledGeometry();
        const auto p = kesta::x::canvasToWindow(g, {718.0f, 300.0f});
        const auto picture = kesta::test::pictureWhen(
            x, window.pluginWindow(), [&](const kesta::x::Picture& shot) { return shot.rgbAt(p.x, p.y) == canvasRgb; });
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(picture.rgbAt(p.x, p.y), canvasRgb);
    }

    struct Case
    {
        int requestWidth, requestHeight, expectedWidth;
    };
    const Case cases[] = {
        {1300, 728, 1300},        // within limits, on aspect
        {3000, 1680, widthLimit}, // wider than the display allows
        {500, 280, 750},          // narrower than the minimum
        {1500, 600, 1072},        // off aspect: the height decides (rounded up)
        {2400, 1000, std::min(1786, widthLimit)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.requestWidth) + " x " + juce::String(c.requestHeight));
        window.resizeTo(c.requestWidth, c.requestHeight);
        expectWindowSize(window, c.expectedWidth);
        const auto* editor = window.getEditor();
        EXPECT_EQ(editor->getWidth(), c.expectedWidth);
    }

    window.resizeTo(1200, 672);
    expectWindowSize(window, 1200);
    const long blocksBeforeClose = audio.blocks();
    window.close();
    EXPECT_TRUE(kesta::x::windowsOfProcess(x, ::getpid()).empty());
    EXPECT_EQ(windowSizeFile().loadFileAsString(), "1200");

    // The next editor of this instance opens at the size the last one had.
    windowSizeFile().replaceWithText("900");
    ASSERT_TRUE(window.open(*plugin));
    expectWindowSize(window, 1200);
    window.close();

    EXPECT_TRUE(kesta::test::pumpUntil([&] { return audio.blocks() > blocksBeforeClose + 10; }))
        << "the audio thread stopped with the editor";
    audio.stop();
    EXPECT_GT(audio.blocks(), 50);
}

TEST_F(HostEditorTest, TwoInstancesShowTheirEditorsAtOnce)
{
    auto first = preparedPlugin();
    auto second = preparedPlugin();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    AudioThread audioFirst(*first, 256);
    AudioThread audioSecond(*second, 512);

    HostEditorWindow a(x);
    HostEditorWindow b(x);
    ASSERT_TRUE(a.open(*first));
    ASSERT_TRUE(b.open(*second));
    EXPECT_NE(a.pluginWindow(), b.pluginWindow());
    expectWindowSize(a, 1000);
    expectWindowSize(b, 1000);

    a.resizeTo(1400, 784);
    expectWindowSize(a, 1400);
    expectWindowSize(b, 1000);

    // Closing one leaves the other open and painting.
    a.close();
    expectWindowSize(b, 1000);
    const auto picture = kesta::test::pictureWhen(
        x, b.pluginWindow(), [](const kesta::x::Picture& shot) { return shot.rgbAt(718, 300) == canvasRgb; });
    ASSERT_FALSE(picture.empty());
    // Between the horizon (to x 712) and the rail (from x 724) only the canvas paints.
    EXPECT_EQ(picture.rgbAt(718, 300), canvasRgb);

    // A second editor of the same instance at once.
    HostEditorWindow c(x);
    ASSERT_TRUE(c.open(*first));
    expectWindowSize(c, 1400);
    c.close();
    b.close();
}

TEST_F(HostEditorTest, SizeTravelsWithTheProjectState)
{
    auto source = preparedPlugin();
    ASSERT_NE(source, nullptr);
    {
        HostEditorWindow window(x);
        ASSERT_TRUE(window.open(*source));
        window.resizeTo(1300, 728);
        expectWindowSize(window, 1300);
        window.close();
    }
    juce::MemoryBlock state;
    source->getStateInformation(state);

    // Another machine's settings file must not win over the project.
    windowSizeFile().replaceWithText("800");
    auto target = preparedPlugin();
    ASSERT_NE(target, nullptr);
    target->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    HostEditorWindow window(x);
    ASSERT_TRUE(window.open(*target));
    expectWindowSize(window, 1300);
    window.close();
}

TEST_F(HostEditorTest, AFreshProjectOpensAtTheRememberedWidth)
{
    struct Case
    {
        const char* text;
        int width;
    };
    const Case cases[] = {{"1280", 1280}, {"300", 750}, {"no number", 1000}, {"99999", widthLimit}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        windowSizeFile().replaceWithText(c.text);
        auto plugin = preparedPlugin();
        ASSERT_NE(plugin, nullptr);
        HostEditorWindow window(x);
        ASSERT_TRUE(window.open(*plugin));
        expectWindowSize(window, c.width);
        window.close();
    }
}

// The plug-in's own state chunk, taken as a host takes it.
std::unique_ptr<juce::XmlElement> pluginStateXml(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    auto wrapper = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    auto* component = wrapper != nullptr ? wrapper->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock chunk;
    if (component == nullptr || !chunk.fromBase64Encoding(component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
}

// A user's click on the strip's arrows, at window pixels scaled from the
// canvas, steps the presets inside the bundle; at another width the same
// canvas point still hits.
TEST_F(HostEditorTest, ClicksOnTheStripReachTheEditorAtAnyWidth)
{
    ASSERT_TRUE(x.hasXTest());
    auto plugin = preparedPlugin();
    ASSERT_NE(plugin, nullptr);
    AudioThread audio(*plugin, 512);
    HostEditorWindow window(x);
    ASSERT_TRUE(window.open(*plugin));

    auto presetName = [&]
    {
        auto xml = pluginStateXml(*plugin);
        return xml != nullptr ? xml->getStringAttribute("presetName") : juce::String("?");
    };
    ASSERT_EQ(presetName(), "");

    auto clickCanvas = [&](float cx, float cy)
    {
        const auto g = window.settledGeometry();
        const auto p = kesta::x::canvasToWindow(g, {cx, cy});
        kesta::x::click(x, window.pluginWindow(), p.x, p.y);
    };
    // The next-preset arrow, (640, 7, 26, 26) on the canvas.
    clickCanvas(653.0f, 20.0f);
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return presetName().isNotEmpty(); }))
        << "the next-preset arrow loaded nothing";
    const auto first = presetName();

    window.resizeTo(1500, 840);
    expectWindowSize(window, 1500);
    clickCanvas(653.0f, 20.0f);
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return presetName() != first; }))
        << "at 1500 pixels the next-preset arrow left " << first;
    // And back with the previous-preset arrow, (334, 7, 26, 26).
    clickCanvas(347.0f, 20.0f);
    EXPECT_TRUE(kesta::test::pumpUntil([&] { return presetName() == first; }))
        << "the previous-preset arrow gave " << presetName() << ", not " << first;
    window.close();
}

// The X-level means themselves, on a host-side window whose answers are known:
// a click lands at the window coordinates given, a drag arrives as one press,
// moves and one release, and a picture reads back what was painted.
class XProbeWindow : public juce::Component
{
  public:
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xFF204060u));
        g.setColour(juce::Colour(0xFFFFBE26u));
        g.fillRect(100, 50, 40, 30);
    }
    void mouseDown(const juce::MouseEvent& e) override
    {
        ++downs;
        downAt = e.getPosition();
    }
    void mouseDrag(const juce::MouseEvent& e) override { dragAt = e.getPosition(); }
    void mouseUp(const juce::MouseEvent& e) override
    {
        ++ups;
        upAt = e.getPosition();
    }

    int downs = 0, ups = 0;
    juce::Point<int> downAt, dragAt, upAt;
};

TEST_F(HostEditorTest, XInputAndPicturesReachAWindowAtItsCoordinates)
{
    ASSERT_TRUE(x.hasXTest());
    XProbeWindow window;
    window.setBounds(40, 30, 400, 300);
    window.addToDesktop(0);
    window.setVisible(true);
    const auto id = reinterpret_cast<unsigned long>(window.getWindowHandle());
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return kesta::x::geometryOf(x, id).viewable; }))
        << "the window was not mapped";
    window.repaint();
    kesta::test::pumpMessages(100);

    kesta::x::click(x, id, 123, 45);
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return window.ups == 1; })) << "the click did not arrive";
    EXPECT_EQ(window.downs, 1);
    EXPECT_EQ(window.downAt, juce::Point<int>(123, 45));

    kesta::x::drag(x, id, {10, 10}, {210, 110});
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return window.ups == 2; })) << "the drag did not arrive";
    EXPECT_EQ(window.downAt, juce::Point<int>(10, 10));
    EXPECT_EQ(window.dragAt, juce::Point<int>(210, 110));
    EXPECT_EQ(window.upAt, juce::Point<int>(210, 110));

    const auto picture =
        kesta::test::pictureWhen(x, id, [](const kesta::x::Picture& shot) { return shot.rgbAt(120, 65) == 0xFFBE26u; });
    ASSERT_EQ(picture.width, 400);
    ASSERT_EQ(picture.height, 300);
    EXPECT_EQ(picture.rgbAt(120, 65), 0xFFBE26u);
    EXPECT_EQ(picture.rgbAt(99, 65), 0x204060u);
    EXPECT_EQ(picture.rgbAt(140, 65), 0x204060u);

    // Canvas points scale with the window's width.
    kesta::x::Geometry g;
    g.width = 1500;
    const auto p = kesta::x::canvasToWindow(g, {500.0f, 20.0f});
    EXPECT_EQ(p.x, 750);
    EXPECT_EQ(p.y, 30);

    window.removeFromDesktop();
}

// The probe opens an editor on a screen of its own and reports the width the
// host ended up with after asking for far more than the screen holds.
TEST(HostEditorScreen, WidthLimitFollowsTheDisplaysUserArea)
{
    // Its own server and a whole editor take a few seconds, several in a
    // sanitizer build; timeout ends the probe with its server (the whole
    // process group) if it hangs, so that its output can still be read.
    juce::ChildProcess probe;
    const juce::StringArray command{
        "timeout", "-k", "5", "30", "xvfb-run", "-a", "-s", "-screen 0 1920x1040x24", KESTA_EDITOR_PROBE_PATH};
    ASSERT_TRUE(probe.start(command));
    const auto output = probe.readAllProcessOutput();
    ASSERT_TRUE(probe.waitForProcessToFinish(5000)) << output;
    ASSERT_NE(probe.getExitCode(), 124u) << "the probe did not finish within 30 s:\n" << output;
    EXPECT_EQ(probe.getExitCode(), 0u) << output;
    EXPECT_TRUE(output.contains("editor 1771 992")) << output;
}
} // namespace
