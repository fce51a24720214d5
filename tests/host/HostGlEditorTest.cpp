// The editor's renderer as a host shows it: the built bundle's view on the X
// server with Mesa's software OpenGL (llvmpipe). By default the bundle leaves
// OpenGL there for its software renderer; with KESTA_RENDERER=opengl it draws
// with OpenGL, opened and closed again and again, part of the time while
// another thread keeps the instance processing. The bundle's renderer lines
// go to the process's standard error, which the tests read.

#include "host/HostEditorFixture.h"
#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "host/StderrCapture.h"
#include "support/GlDrivers.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace
{
using kesta::test::AudioThread;
using kesta::test::HostEditorWindow;
using kesta::test::StderrCapture;

class HostGlEditorTest : public kesta::test::HostEditorFixture
{
  protected:
    void TearDown() override
    {
        kesta::test::setRendererVariable(nullptr);
        HostEditorFixture::TearDown();
    }

    // A pixel of the horizon as the server shows it, at a canvas point.
    void expectHorizonPixel(HostEditorWindow& window, kesta::x::CanvasPoint at, std::uint32_t expected)
    {
        const auto g = window.settledGeometry();
        const auto p = kesta::x::canvasToWindow(g, at);
        auto near = [expected](std::uint32_t rgb)
        {
            for (int shift : {16, 8, 0})
                if (std::abs((int)((rgb >> shift) & 0xFF) - (int)((expected >> shift) & 0xFF)) > 3)
                    return false;
            return true;
        };
        // Painting reaches the server on its own schedule, later on a loaded machine.
        const auto picture = kesta::test::pictureWhen(
            x, window.pluginWindow(), [&](const kesta::x::Picture& shot) { return near(shot.rgbAt(p.x, p.y)); });
        ASSERT_FALSE(picture.empty());
        EXPECT_TRUE(near(picture.rgbAt(p.x, p.y))) << std::hex << picture.rgbAt(p.x, p.y);
    }
};

TEST_F(HostGlEditorTest, TwentyOpenCloseCyclesDrawWithOpenGLSomeWhileAudioRuns)
{
    kesta::test::setRendererVariable("opengl");
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));

    StderrCapture log;
    std::unique_ptr<AudioThread> audio;
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        SCOPED_TRACE(cycle);
        // Audio runs through cycles 5 to 14, and stops and starts around them.
        if (cycle == 5)
            audio = std::make_unique<AudioThread>(*plugin, 512);
        if (cycle == 15)
            audio.reset();

        const int readyBefore = log.count("[Scene] opengl ");
        HostEditorWindow window(x);
        ASSERT_TRUE(window.open(*plugin));
        // Ten seconds for a context and its shaders on llvmpipe in a sanitizer
        // build; a renderer that never gets ready ends the test at the first cycle.
        ASSERT_TRUE(kesta::test::pumpUntil([&] { return log.count("[Scene] opengl ") > readyBefore; }, 10000))
            << "the OpenGL renderer did not become ready within 10 s";

        // The horizon's top band, drawn by OpenGL in the canvas's hole.
        if (cycle % 5 == 0)
            expectHorizonPixel(window, {40.0f, 52.0f}, 0x191A1Eu);
        kesta::test::keepGlDriversLoaded();
        window.close();
        kesta::test::pumpUntil([] { return false; }, 30);
    }
    if (audio != nullptr)
        audio.reset();

    EXPECT_EQ(log.count("[Scene] falling back"), 0);
    EXPECT_EQ(log.count("[Scene] opengl renderer failed"), 0);
    EXPECT_EQ(log.count("[Scene] renderer: software"), 0) << "KESTA_RENDERER=opengl keeps OpenGL on llvmpipe";
    EXPECT_GE(log.count("[Scene] renderer: opengl (context pending)"), 20);
}

TEST_F(HostGlEditorTest, TheDefaultEnvironmentLeavesLlvmpipeForTheSoftwareRenderer)
{
    kesta::test::setRendererVariable(nullptr);
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));
    AudioThread audio(*plugin, 512);

    StderrCapture log;
    const juce::String choice = "[Scene] renderer: software (OpenGL is a software rasteriser: llvmpipe";
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE(cycle);
        HostEditorWindow window(x);
        ASSERT_TRUE(window.open(*plugin));
        // Each editor tries OpenGL, sees what it runs on, and takes the
        // software renderer as a choice.
        ASSERT_TRUE(kesta::test::pumpUntil([&] { return log.count(choice) > cycle; }, 10000))
            << "no choice of the software renderer within 10 s:\n"
            << log.text();
        // The horizon's floor, drawn by the software renderer.
        expectHorizonPixel(window, {40.0f, 530.0f}, 0x121315u);
        kesta::test::keepGlDriversLoaded();
        window.close();
    }
    audio.stop();

    EXPECT_EQ(log.count(choice), 3) << log.text();
    EXPECT_EQ(log.count("[Scene] renderer: opengl (context pending)"), 3);
    EXPECT_EQ(log.count("[Scene] falling back"), 0) << "a choice, not a failure";
    EXPECT_EQ(log.count("[Scene] opengl renderer failed"), 0);
}
} // namespace
