// Input that Xlib already holds in its queue, with nothing more arriving on
// the connection's socket: what a plug-in meets when another Xlib call read
// a click off the socket before the host's run loop looked. The editor's tick
// must hand it to JUCE. Events are put straight into the queue of JUCE's own
// display (XPutBackEvent), or sent by another client and read into xcb's
// queue beneath it, and no message loop runs in between.

#include <gtest/gtest.h>

// JUCE's X11 types are declared only with the X headers, whose macros (None,
// Bool, ...) must come after the test framework's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "processor/DarvProcessor.h"
#include "support/XTestSupport.h"
#include "ui/DarvEditor.h"
#include "ui/XEventPump.h"

#include <memory>
#include <string>

namespace
{

::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// A press or release of the left button at a point of a window, as the
// server would deliver it.
void fillButton(XEvent& event, ::Display* display, juce::ComponentPeer& peer, juce::Point<int> at, bool pressed)
{
    const auto window = reinterpret_cast<::Window>(peer.getNativeHandle());
    const auto onScreen = peer.localToGlobal(at.toFloat()).roundToInt();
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
}

// The press or release put straight into Xlib's queue of JUCE's display.
void queueButton(::Display* display, juce::ComponentPeer& peer, juce::Point<int> at, bool pressed)
{
    XEvent event{};
    fillButton(event, display, peer, at, pressed);
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XPutBackEvent(display, &event);
}

// The same press or release sent to the window by another client, then read
// off JUCE's connection into xcb's queue by a round trip that goes round
// Xlib, as the OpenGL driver's do: Xlib's own queue stays empty.
void queueButtonInXcb(const kesta::x::Connection& other, ::Display* display, juce::ComponentPeer& peer,
                      juce::Point<int> at, bool pressed)
{
    XEvent event{};
    fillButton(event, display, peer, at, pressed);
    auto* sender = static_cast<::Display*>(other.handle());
    XSendEvent(sender, event.xbutton.window, False, 0, &event);
    // Through the server before JUCE's request, so it arrives before the reply.
    XSync(sender, False);
    juce::XWindowSystemUtilities::ScopedXLock lock;
    kesta::x::roundTripThroughXcb(display);
}

int queuedInXlib(::Display* display)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return XEventsQueued(display, QueuedAlready);
}

// Events anywhere on JUCE's side of the connection (reads what xcb holds).
int queuedAnywhere(::Display* display)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return XEventsQueued(display, QueuedAfterReading);
}

// On the desktop, with the pointer's state at stake: one at a time.
class XEventPumpOnScreen : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { kesta::x::installHostErrorHandler(); }

    void SetUp() override
    {
        const auto folder = processor.presetLibrary.baseDirectory;
        folder.createDirectory();
        folder.getChildFile("quickstart.seen").replaceWithText("1");
        // Earlier tests in the same process may have left a width behind.
        folder.getChildFile("window.size").deleteFile();
    }

    darv::DarvProcessor processor;
};

// Where input waits decides whether a tick finds it: Xlib's queue (a sync
// or property read on the message thread took it off the socket) or xcb's
// beneath it (a reply wait of the OpenGL driver's did), which only a read
// shows. A press is a whole action on the rail (BYPASS toggles on it), so a
// single event waiting must be handed over as well as a whole click.
TEST_F(XEventPumpOnScreen, TheTickHandsQueuedClicksToTheEditor)
{
    kesta::x::Connection other;
    ASSERT_TRUE(other.isOpen());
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
    ASSERT_TRUE(editor.isShowing()) << "the editor did not come on screen within 5 s";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    for (int i = 0; i < 1000 && darv::ui::pumpQueuedXEvents() > 0; ++i)
    {
    }
    // The editor's own timer is left out: each tick here is the test's.
    editor.ufukView->stopTimer();

    auto* bypass = processor.apvts.getParameter("bypass");
    ASSERT_NE(bypass, nullptr);
    ASSERT_LT(bypass->getValue(), 0.5f);
    // BYPASS on the rail, at the canvas scale of the window.
    const float scale = static_cast<float>(editor.getWidth()) / 1000.0f;
    const juce::Point<int> button = (juce::Point<float>(915.0f, 520.0f) * scale).roundToInt();

    struct Case
    {
        const char* name;
        bool inXcb;
        bool wholeClick; // press and release queued together, one tick
    };
    const Case cases[] = {
        {"whole click in Xlib's queue", false, true},
        {"press, then release, in Xlib's queue", false, false},
        {"whole click in xcb's queue", true, true},
        {"press, then release, in xcb's queue", true, false},
    };
    // XPutBackEvent puts each event at the head of Xlib's queue: a click
    // goes in release first.
    auto queue = [&](const Case& c, bool pressed)
    {
        if (c.inXcb)
            queueButtonInXcb(other, display, *peer, button, pressed);
        else
            queueButton(display, *peer, button, pressed);
    };
    auto queueClick = [&](const Case& c)
    {
        queue(c, c.inXcb);
        queue(c, !c.inXcb);
    };
    for (const auto& c : cases)
        for (int click = 0; click < 2; ++click)
        {
            SCOPED_TRACE(std::string(c.name) + ", click " + std::to_string(click));
            const bool wasOn = bypass->getValue() > 0.5f;
            if (c.wholeClick)
                queueClick(c);
            else
                queue(c, true);
            if (c.inXcb)
                ASSERT_EQ(queuedInXlib(display), 0) << "the input did not stay beneath Xlib";
            else
                ASSERT_GE(queuedInXlib(display), c.wholeClick ? 2 : 1);
            // One tick, no message loop: the press takes effect and the queue is empty.
            editor.timerCallback();
            EXPECT_NE(bypass->getValue() > 0.5f, wasOn) << "the queued press was left waiting";
            if (!c.wholeClick)
            {
                EXPECT_GE(editor.rail->getPressedIndex(), 0) << "the press did not reach the rail";
                queue(c, false);
                editor.timerCallback();
            }
            EXPECT_EQ(queuedAnywhere(display), 0);
            EXPECT_LT(editor.rail->getPressedIndex(), 0) << "the queued release was left waiting";
            // Apart by more than a double click.
            juce::Thread::sleep(450);
        }
    EXPECT_LT(bypass->getValue(), 0.5f);
    editor.removeFromDesktop();
}

} // namespace
