// The open editor's own traffic on the X server: the bundle's copy of JUCE
// talks to the server over a connection of its own, and on a server without
// a window manager (this one) any question about window manager state, such
// as whether the window is minimised, comes back as an X error. An editor
// that asked on every tick would send a few round trips per tick and show
// here as hundreds of errors a second; a plug-in window never carries that
// state, so nothing would be learned by them.

#include <gtest/gtest.h>

// JUCE's X11 types, for the host side's own connection; the X headers'
// macros come after the test framework's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "host/HostEditorFixture.h"
#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "support/XTestSupport.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

const void* hostDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

class HostXErrors : public kesta::test::HostEditorFixture
{
  protected:
    void SetUp() override
    {
        HostEditorFixture::SetUp();
        const char* renderer = std::getenv("KESTA_RENDERER");
        hadRenderer = renderer != nullptr;
        if (hadRenderer)
            rendererBefore = renderer;
    }

    void TearDown() override
    {
        kesta::test::setRendererVariable(hadRenderer ? rendererBefore.c_str() : nullptr);
        HostEditorFixture::TearDown();
    }

    bool hadRenderer = false;
    std::string rendererBefore;
};

TEST_F(HostXErrors, TheOpenEditorCausesNoXErrorsOfItsOwn)
{
    // The software renderer that the bundle picks on this server's llvmpipe
    // by itself, and OpenGL kept, whose context has a thread of its own.
    struct Case
    {
        const char* name;
        const char* variable;
    };
    for (const Case c : {Case{"default", nullptr}, Case{"opengl", "opengl"}})
    {
        SCOPED_TRACE(c.name);
        kesta::test::setRendererVariable(c.variable);
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));
        kesta::test::AudioThread audio(*plugin, 512);
        kesta::test::HostEditorWindow window(x);
        ASSERT_TRUE(window.open(*plugin));
        // The first frames, with the renderer's start-up, are not what this is about.
        kesta::test::pumpMessages(500);

        const std::vector<const void*> testSide{hostDisplay(), x.handle()};
        ASSERT_NE(testSide[0], nullptr) << "the host side has no X connection";
        const kesta::x::ErrorCounter errors;
        const auto start = juce::Time::getMillisecondCounter();
        kesta::test::pumpMessages(3000);
        const auto seconds = (juce::Time::getMillisecondCounter() - start) / 1000.0;

        // The window stayed up and mapped all along.
        EXPECT_TRUE(kesta::x::geometryOf(x, window.pluginWindow()).viewable);
        EXPECT_EQ(errors.notOn(testSide), 0)
            << "over " << seconds << " s the bundle's connection had " << errors.describeNotOn(testSide);
        window.close();
    }
}

} // namespace
