// The horizon view's frame rate as its window is hidden, shown, minimised and
// restored, learned without a question to the X server on every tick: the
// view on a window of its own on the desktop, its timer stepped by hand on
// the view's clock, and the window system's minimised answer played by the
// test where a window manager would give it.

#include <gtest/gtest.h>

// JUCE's X11 types, for the display JUCE talks to; the X headers' macros
// come after the test framework's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "horizon/UfukView.h"
#include "processor/DarvProcessor.h"
#include "support/XTestSupport.h"
#include "ui/WindowVisibility.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using darv::ui::UfukView;
using darv::ui::WindowVisibility;

::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// Requests sent on JUCE's connection so far (each round trip is one).
unsigned long requestsSent(::Display* display)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return XNextRequest(display);
}

class HorizonVisibility : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { kesta::x::installHostErrorHandler(); }

    void SetUp() override
    {
        processor = std::make_unique<darv::DarvProcessor>();
        view = std::make_unique<UfukView>(*processor);
        view->millisecondClock = [this] { return nowMs; };
        window.setBounds(60, 60, 1000, 560);
        window.addAndMakeVisible(*view);
        window.addToDesktop(0);
        window.setVisible(true);
        view->attachRenderer(window, true);
    }

    void TearDown() override
    {
        WindowVisibility::minimisedQuery() = WindowVisibility::askWindowSystem;
        view->detachRenderer();
        window.removeFromDesktop();
        view.reset();
        processor.reset();
    }

    // The window system's answer, as a window manager would give it, and how
    // often it is asked.
    void playTheWindowManager()
    {
        WindowVisibility::minimisedQuery() = [this](juce::ComponentPeer&)
        {
            ++questions;
            return minimised;
        };
    }

    // The view's timer for a while of its clock, at the interval the timer
    // runs at (60 Hz ticks are 1/60 s apart, not JUCE's rounded 16 ms).
    struct Run
    {
        int ticks = 0;
        int frames = 0;
        int questions = 0;
    };
    Run runFor(double milliseconds)
    {
        Run run;
        const int framesBefore = view->frameCount;
        const int questionsBefore = questions;
        const double end = nowMs + milliseconds;
        while (nowMs + stepMs() <= end + 0.001)
        {
            nowMs += stepMs();
            view->timerCallback();
            ++run.ticks;
        }
        run.frames = view->frameCount - framesBefore;
        run.questions = questions - questionsBefore;
        return run;
    }

    double stepMs() const { return view->getTimerInterval() == 250 ? 250.0 : 1000.0 / 60.0; }

    std::unique_ptr<darv::DarvProcessor> processor;
    std::unique_ptr<UfukView> view;
    juce::Component window;
    double nowMs = 100000.0;
    bool minimised = false;
    int questions = 0;
};

// Each step does what a user or host does to the window, then the view is
// left to its timer: within a quarter of a second (one hidden tick) it runs
// at the rate of what it now is, which the next second shows.
TEST_F(HorizonVisibility, FrameRateFollowsTheWindowWithoutAskingEveryTick)
{
    playTheWindowManager();
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool shown;
    };
    const std::vector<Step> steps{
        {"on screen", [] {}, true},
        {"window hidden", [&] { window.setVisible(false); }, false},
        {"window shown", [&] { window.setVisible(true); }, true},
        {"view hidden", [&] { view->setVisible(false); }, false},
        {"view shown", [&] { view->setVisible(true); }, true},
        {"minimised", [&] { minimised = true; }, false},
        {"restored", [&] { minimised = false; }, true},
        {"minimised again", [&] { minimised = true; }, false},
        {"taken off the desktop", [&] { window.removeFromDesktop(); }, false},
        {"back on the desktop, no longer minimised",
         [&]
         {
             minimised = false;
             window.addToDesktop(0);
         },
         true},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act();
        runFor(250.0);
        EXPECT_EQ(view->getTimerInterval(), step.shown ? 16 : 250);

        const auto second = runFor(1000.0);
        // Software frames at 30 a second while shown; none while hidden, on a
        // 4 Hz timer.
        EXPECT_EQ(second.ticks, step.shown ? 60 : 4);
        if (step.shown)
            EXPECT_NEAR(second.frames, 30, 1);
        else
            EXPECT_EQ(second.frames, 0);
        // At most one question a quarter of a second, whatever the tick rate.
        EXPECT_LE(second.questions, 4);
    }
}

// The real question on the test's X server, which has no window manager and
// so no WM_STATE: JUCE's own isShowing would send it twice a tick and have
// each one fail. Here a tick sends nothing at all.
TEST_F(HorizonVisibility, ATickSendsTheXServerNoRequest)
{
    auto* display = juceDisplay();
    ASSERT_NE(display, nullptr);
    // Let the window come up, then leave JUCE's queue handled.
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (window.getPeer() == nullptr && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    ASSERT_NE(window.getPeer(), nullptr) << "the window did not come up within 5 s";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);

    const kesta::x::ErrorCounter errors;
    const auto before = requestsSent(display);
    const auto second = runFor(2000.0);
    const auto sent = requestsSent(display) - before;
    EXPECT_EQ(view->getTimerInterval(), 16);
    EXPECT_GT(second.frames, 50) << "the view drew as if hidden";
    EXPECT_EQ(sent, 0u) << "over " << second.ticks << " ticks";
    EXPECT_EQ(errors.on(display), 0);
}

} // namespace
