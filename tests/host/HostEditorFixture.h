#pragma once

// What every test of the hosted bundle's editor on the X server shares: a
// switch for the renderer variable, a record of the gestures the host sees,
// loading a prepared instance and opening its editor at a width, and a
// fixture that starts with the first-run card dismissed and no remembered
// width, and ends by checking that no window was left behind.

#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <unistd.h>

namespace kesta::test
{

// The bundle reads KESTA_RENDERER from the host process's environment each
// time an editor opens; null unsets it. Without it, the bundle leaves OpenGL
// on a software rasteriser such as the test server's llvmpipe.
inline void setRendererVariable(const char* value)
{
    if (value != nullptr)
        ::setenv("KESTA_RENDERER", value, 1);
    else
        ::unsetenv("KESTA_RENDERER");
}

// The gesture begins and ends the host sees, per hosted parameter index.
class HostGestures : public juce::AudioProcessorListener
{
  public:
    explicit HostGestures(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostGestures() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[index]; }

    std::map<int, int> begins, ends;

  private:
    juce::AudioProcessor& processor;
};

// A new instance of the built plug-in, loaded and prepared at 48 kHz in
// blocks of 512 as a host does; fails with the host's error message.
inline ::testing::AssertionResult loadPreparedPlugin(std::unique_ptr<juce::AudioPluginInstance>& plugin)
{
    juce::String error;
    plugin = loadPlugin(48000.0, 512, &error);
    if (plugin == nullptr)
        return ::testing::AssertionFailure() << "the bundle did not load: " << error;
    plugin->prepareToPlay(48000.0, 512);
    return ::testing::AssertionSuccess();
}

// Opens the editor in the host window and resizes it through the host to
// this width (and the height that goes with it); the plug-in's window must
// settle at that width. Its settled geometry is left in geometry.
inline ::testing::AssertionResult openAtWidth(HostEditorWindow& window, juce::AudioPluginInstance& plugin, int width,
                                              kesta::x::Geometry& geometry)
{
    if (!window.open(plugin))
        return ::testing::AssertionFailure() << "the editor did not open";
    window.resizeTo(width, heightForWidth(width));
    geometry = window.settledGeometry();
    if (geometry.width != width)
        return ::testing::AssertionFailure() << "the editor settled " << geometry.width << " wide, not " << width;
    return ::testing::AssertionSuccess();
}

class HostEditorFixture : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { kesta::x::installHostErrorHandler(); }

    void SetUp() override
    {
        ASSERT_TRUE(x.isOpen()) << "no X server";
        ASSERT_TRUE(x.hasXTest());
        // The first-run card would take the clicks and cover the canvas; it
        // has tests of its own.
        settingsFolder().createDirectory();
        settingsFolder().getChildFile("quickstart.seen").replaceWithText("1");
        settingsFolder().getChildFile("window.size").deleteFile();
    }

    void TearDown() override
    {
        kesta::test::pumpMessages(50);
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 0) << "a host window was left open";
        // A window destroyed leaves the server's list once the request is
        // through, which can lag on a busy server; one left behind stays.
        kesta::test::pumpUntil([&] { return kesta::x::windowsOfProcess(x, ::getpid()).empty(); }, 5000);
        EXPECT_TRUE(kesta::x::windowsOfProcess(x, ::getpid()).empty()) << "an X window was left behind";
    }

    kesta::x::Connection x;
};

} // namespace kesta::test
