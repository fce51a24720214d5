#pragma once

// Helpers for the tests that drive the OpenGL renderer on the real stack (the
// virtual X server with Mesa's software OpenGL): a host window, a view child at
// the horizon's place, message-loop pumping and a logger that keeps the lines.

#include "horizon/Frame.h"
#include "horizon/render/SceneRendererGL.h"
#include "support/GlDrivers.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace kesta::test
{

// Keeps every logged line; lines may come from the render thread.
class CapturingLogger : public juce::Logger
{
  public:
    CapturingLogger() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger(previous); }

    void logMessage(const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        lines.add(message);
    }

    juce::StringArray snapshot() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    bool contains(const juce::String& prefix) const
    {
        for (const auto& line : snapshot())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

  private:
    juce::Logger* previous;
    mutable std::mutex mutex;
    juce::StringArray lines;
};

// A desktop window of the canvas's size standing in for the editor, with an
// empty child where the horizon view sits.
struct GlHostWindow
{
    struct Host : juce::Component
    {
        void paint(juce::Graphics& g) override
        {
            // An opaque canvas with a hole over the horizon, as the editor paints it.
            g.fillAll(juce::Colour(0xFF16171A));
            g.setColour(juce::Colours::transparentBlack);
            g.getInternalContext().fillRect({12, 48, 700, 500}, true);
        }
    };

    GlHostWindow(int x = 40, int y = 40)
    {
        kesta::x::installHostErrorHandler();
        host.setOpaque(false);
        host.setBounds(x, y, 1000, 560);
        view.setBounds(12, 48, 700, 500);
        host.addAndMakeVisible(view);
        host.addToDesktop(0);
        host.setVisible(true);
    }

    ~GlHostWindow() { host.removeFromDesktop(); }

    juce::Rectangle<float> viewBounds() { return host.getLocalArea(&view, view.getLocalBounds().toFloat()); }

    Host host;
    juce::Component view;
};

// Runs the message loop until the condition holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 10)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(stepMs);
    }
    return true;
}

inline void pumpFor(int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}

// Whether this process can make an OpenGL 3.2 core context: an X display, and
// none of the environments that its failure-path entries break OpenGL with.
inline bool haveGlDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0 && std::getenv("LIBGL_ALWAYS_INDIRECT") == nullptr &&
           std::getenv("MESA_GL_VERSION_OVERRIDE") == nullptr;
}

// A test with an OpenGL renderer attached to a host window and ready to draw.
class ReadyGlRendererTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!haveGlDisplay())
            GTEST_SKIP() << "needs an X display with OpenGL";
        window = std::make_unique<GlHostWindow>();
        gl = std::make_unique<darv::scene::SceneRendererGL>();
        gl->attach(window->host, window->view);
        gl->setViewBounds(window->viewBounds());
        ASSERT_TRUE(pumpUntil([this] { return gl->isReady(); }, 15000)) << "the OpenGL renderer never got ready";
    }
    void TearDown() override
    {
        if (gl != nullptr)
        {
            keepGlDriversLoaded();
            gl->detach();
        }
        gl.reset();
        window.reset();
    }

    std::unique_ptr<GlHostWindow> window;
    std::unique_ptr<darv::scene::SceneRendererGL> gl;
};

} // namespace kesta::test
