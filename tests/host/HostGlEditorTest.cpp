// The editor drawn with OpenGL as a host shows it: the built bundle's view on the
// X server with Mesa's software OpenGL, opened and closed again and again, part
// of the time while another thread keeps the instance processing. The bundle's
// renderer lines go to the process's standard error (no logger is installed),
// which the test reads to see that OpenGL, not the software fallback, drew.

#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "support/GlDrivers.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using kesta::test::AudioThread;
using kesta::test::HostEditorWindow;

juce::File settingsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Pemdak")
        .getChildFile("KESTA");
}

// Sends the process's standard error into a file while it lives.
class StderrCapture
{
  public:
    StderrCapture() : file(juce::File::createTempFile(".log"))
    {
        std::fflush(stderr);
        saved = ::dup(2);
        const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        file.deleteFile();
    }
    int count(const juce::String& text) const
    {
        std::fflush(stderr);
        const auto content = file.loadFileAsString();
        int n = 0;
        for (int i = content.indexOf(text); i >= 0; i = content.indexOf(i + 1, text))
            ++n;
        return n;
    }

  private:
    juce::File file;
    int saved = -1;
};
} // namespace

TEST(HostGlEditor, TwentyOpenCloseCyclesDrawWithOpenGLSomeWhileAudioRuns)
{
    kesta::x::installHostErrorHandler();
    kesta::x::Connection x;
    ASSERT_TRUE(x.isOpen()) << "no X server";
    settingsFolder().createDirectory();
    settingsFolder().getChildFile("quickstart.seen").replaceWithText("1");

    juce::String error;
    auto plugin = kesta::test::loadPlugin(48000.0, 512, &error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->prepareToPlay(48000.0, 512);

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
        EXPECT_TRUE(kesta::test::pumpUntil([&] { return log.count("[Scene] opengl ") > readyBefore; }, 10000))
            << "the OpenGL renderer did not become ready";

        if (cycle % 5 == 0)
        {
            // The horizon's top band, drawn by OpenGL in the canvas's hole.
            kesta::test::pumpUntil([] { return false; }, 150);
            const auto g = window.settledGeometry();
            const auto picture = kesta::x::grab(x, window.pluginWindow());
            ASSERT_FALSE(picture.empty());
            const auto p = kesta::x::canvasToWindow(g, {40.0f, 52.0f});
            const auto rgb = picture.rgbAt(p.x, p.y);
            EXPECT_NEAR((int)((rgb >> 16) & 0xFF), 25, 3) << std::hex << rgb;
            EXPECT_NEAR((int)((rgb >> 8) & 0xFF), 26, 3) << std::hex << rgb;
            EXPECT_NEAR((int)(rgb & 0xFF), 30, 3) << std::hex << rgb;
        }
        kesta::test::keepGlDriversLoaded();
        window.close();
        kesta::test::pumpUntil([] { return false; }, 30);
    }
    if (audio != nullptr)
        audio.reset();

    EXPECT_EQ(log.count("[Scene] falling back"), 0);
    EXPECT_EQ(log.count("[Scene] opengl renderer failed"), 0);
    EXPECT_GE(log.count("[Scene] renderer: opengl (context pending)"), 20);
    kesta::test::pumpUntil([] { return false; }, 50);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 0) << "a host window was left open";
    EXPECT_TRUE(kesta::x::windowsOfProcess(x, ::getpid()).empty()) << "an X window was left behind";
}
