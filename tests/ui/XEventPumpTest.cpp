// Input that Xlib already holds in its queue, with nothing more arriving on
// the connection's socket: what a plug-in meets when another Xlib call read
// a click off the socket before the host's run loop looked. The editor's tick
// must hand it to JUCE. Events are put straight into the queue of JUCE's own
// display (XPutBackEvent), and no message loop runs in between.

#include <gtest/gtest.h>

// JUCE's X11 types are declared only with the X headers, whose macros (None,
// Bool, ...) must come after the test framework's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "processor/DarvProcessor.h"
#include "support/XTestSupport.h"
#include "ui/DarvEditor.h"
#include "ui/XEventPump.h"

#include <memory>

namespace
{

::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// A press or release of the left button at a point of a window, as the
// server would deliver it.
void queueButton(::Display* display, juce::ComponentPeer& peer, juce::Point<int> at, bool pressed)
{
    const auto window = reinterpret_cast<::Window>(peer.getNativeHandle());
    const auto onScreen = peer.localToGlobal(at.toFloat()).roundToInt();
    XEvent event{};
    event.xbutton.type = pressed ? ButtonPress : ButtonRelease;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.time = CurrentTime;
    event.xbutton.x = at.x;
    event.xbutton.y = at.y;
    event.xbutton.x_root = onScreen.x;
    event.xbutton.y_root = onScreen.y;
    event.xbutton.state = pressed ? 0u : static_cast<unsigned>(Button1Mask);
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XPutBackEvent(display, &event);
}

int queued(::Display* display)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return XEventsQueued(display, QueuedAlready);
}

// On the desktop, with the pointer's state at stake: one at a time.
class XEventPumpOnScreen : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { kesta::x::installHostErrorHandler(); }

    void SetUp() override
    {
        processor.presetLibrary.baseDirectory.createDirectory();
        processor.presetLibrary.baseDirectory.getChildFile("quickstart.seen").replaceWithText("1");
    }

    darv::DarvProcessor processor;
};

TEST_F(XEventPumpOnScreen, TheTickHandsQueuedClicksToTheEditor)
{
    darv::DarvEditor editor(processor);
    editor.setTopLeftPosition(40, 40);
    editor.addToDesktop(0);
    editor.setVisible(true);
    auto* peer = editor.getPeer();
    ASSERT_NE(peer, nullptr);
    auto* display = juceDisplay();
    ASSERT_NE(display, nullptr);

    // Let the window come up and settle, then leave the queue empty.
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (juce::Time::getMillisecondCounter() < end && !editor.isShowing())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    for (int i = 0; i < 1000 && darv::ui::pumpQueuedXEvents() > 0; ++i)
    {
    }

    auto* bypass = processor.apvts.getParameter("bypass");
    ASSERT_NE(bypass, nullptr);
    ASSERT_LT(bypass->getValue(), 0.5f);
    // BYPASS on the rail, at the canvas scale of a 1000 pixel window.
    ASSERT_EQ(editor.getWidth(), 1000);
    const juce::Point<int> button{915, 520};
    for (int click = 0; click < 4; ++click)
    {
        SCOPED_TRACE(click);
        const bool wasOn = bypass->getValue() > 0.5f;
        queueButton(display, *peer, button, true);
        queueButton(display, *peer, button, false);
        ASSERT_GE(queued(display), 2);
        // One tick, no message loop: the click takes effect and the queue is empty.
        editor.timerCallback();
        EXPECT_EQ(queued(display), 0);
        EXPECT_NE(bypass->getValue() > 0.5f, wasOn) << "the queued click was left waiting";
        // Apart by more than a double click.
        juce::Thread::sleep(450);
    }
    EXPECT_LT(bypass->getValue(), 0.5f);
    editor.removeFromDesktop();
}

} // namespace
