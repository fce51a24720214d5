#pragma once

// Reaching a plug-in's window from outside, as a user does, on the X server the
// test runs under (xvfb-run). The hosted bundle paints with its own copy of
// JUCE into an X window of its own, so host-level tests drive it with X-level
// input and look at it through pictures taken from the server.
//
// Use:
//   kesta::x::installHostErrorHandler();           // once, before any window
//   kesta::x::Connection x;                        // own connection to $DISPLAY
//   ASSERT_TRUE(x.isOpen());
//   auto top = (unsigned long) hostWindow.getWindowHandle();  // a host-side peer
//   auto plugin = kesta::x::findEmbeddedClient(x, top);       // the plug-in's window
//   auto g = kesta::x::geometryOf(x, plugin);                 // size and place on the screen
//   auto p = kesta::x::canvasToWindow(g, {500.0f, 20.0f});    // canvas units -> window pixels
//   kesta::x::click(x, plugin, p.x, p.y);                     // XTest press and release there
//   pump the host's message loop, then:
//   auto picture = kesta::x::grab(x, plugin);                 // XGetImage, 0xAARRGGBB pixels
//   picture.rgbAt(p.x, p.y);                                  // 0xRRGGBB
//   kesta::x::savePng(plugin, "/tmp/shot.png");               // ImageMagick's import -window
//   kesta::x::windowsOfProcess(x, getpid())                   // windows left behind
//
// Input goes to the server's one pointer and windows open on top of each other,
// so such tests must not run beside each other on one server. Every test of
// kesta_host_tests holds the CTest lock "kesta_x_desktop"; in the other test
// programs, a suite whose name ends in "OnScreen" (EditorOnScreen.*) holds it
// too (tests/CMakeLists.txt). A test that needs another screen size runs a
// helper inside a private `xvfb-run -a -s "-screen 0 WxHx24"` (see
// tests/host/probe/EditorSizeProbe.cpp). Keep host-level input to the mouse;
// test keys in-process. Host-level mouse tests create "quickstart.seen" in the
// test home first, or the first-run card takes the clicks.
//
// Linked as kesta_test_x (X11 and XTest); headers need no X includes.

#include <cstdint>
#include <string>
#include <vector>

namespace kesta::x
{

// JUCE installs no X error handler unless it runs as a stand-alone program:
// a host must, or Xlib's default handler ends the process at the first
// harmless error (on a server without a window manager some atoms JUCE asks
// for do not exist). This installs one for the whole process that ignores
// errors, as hosts do; call it before any window is made. Connection calls it.
void installHostErrorHandler();

// Counts the X errors that reach Xlib's error handler while it lives, per
// connection: it installs a handler that counts and then hands each error to
// the handler it replaced. Xlib keeps one handler for the whole process, and
// every copy of JUCE in it (a hosted bundle has its own, with its own
// connection) reports its errors there, so the connection an error came on
// tells whose request it answered. Message thread; the counts are safe to
// read from any thread.
class ErrorCounter
{
  public:
    ErrorCounter();
    ~ErrorCounter();
    ErrorCounter(const ErrorCounter&) = delete;
    ErrorCounter& operator=(const ErrorCounter&) = delete;

    // Errors on the connection given (a Display* as void*), or on every
    // connection but the ones given.
    int on(const void* display) const;
    int notOn(const std::vector<const void*>& displays) const;
    // Which request failed with which error, for a failure message: "request
    // 20 (error 5) x 183, ...", for the connections notOn counts.
    std::string describeNotOn(const std::vector<const void*>& displays) const;
};

// One connection to the X server named by $DISPLAY, closed on destruction.
class Connection
{
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return display != nullptr; }
    // The Xlib Display*, as a void* so this header needs no X headers.
    void* handle() const { return display; }
    unsigned long rootWindow() const;
    // Whether the server offers the XTest extension (synthetic input).
    bool hasXTest() const;
    // Waits until the server has handled every request sent so far.
    void sync() const;

  private:
    void* display = nullptr;
};

struct Geometry
{
    unsigned long window = 0;
    int x = 0, y = 0; // top left in root (screen) coordinates
    int width = 0, height = 0;
    bool viewable = false; // mapped, and every ancestor mapped
    bool valid = false;    // the window exists
};

struct Point
{
    int x = 0, y = 0;
};

struct CanvasPoint
{
    float x = 0.0f, y = 0.0f;
};

Geometry geometryOf(const Connection& x, unsigned long window);
// The screen size of the default screen.
Geometry screenOf(const Connection& x);
std::vector<unsigned long> childrenOf(const Connection& x, unsigned long window);
// Every window below this one, depth first, parents before their children.
std::vector<unsigned long> descendantsOf(const Connection& x, unsigned long window);
// The _NET_WM_PID of a window, 0 when it has none.
long processOf(const Connection& x, unsigned long window);
// Every window in the tree that carries this process id.
std::vector<unsigned long> windowsOfProcess(const Connection& x, long pid);

// The plug-in's window in a host window: the client that JUCE's XEmbed host
// component reparents into its own window, that is the first window two levels
// below the host's top-level window that is not the host's own. 0 when none.
unsigned long findEmbeddedClient(const Connection& x, unsigned long hostTopWindow);

// Window pixels of a point of the 1000 x 560 canvas in a window of this width
// (the canvas scales with the window's width).
Point canvasToWindow(const Geometry& window, CanvasPoint canvas);

// A request and its reply on a connection through xcb, beneath Xlib, as an
// OpenGL driver sends them on the connection it shares with the toolkit:
// events that reach the connection before the reply are read off its socket
// into xcb's queue, where neither a poll of the socket nor Xlib's own queue
// (XEventsQueued with QueuedAlready) shows them. display is a Display*;
// false when xcb could not be reached. The caller holds the display's lock
// when other threads use it.
bool roundTripThroughXcb(void* display);

// Synthetic pointer input (XTest) at window coordinates; each call flushes and
// syncs. Buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel.
void moveTo(const Connection& x, unsigned long window, int windowX, int windowY);
void press(const Connection& x, int button = 1);
void release(const Connection& x, int button = 1);
void click(const Connection& x, unsigned long window, int windowX, int windowY, int button = 1);

void drag(const Connection& x, unsigned long window, Point from, Point to, int steps = 8);

// A picture of a window as the server holds it (children of the same depth,
// OpenGL ones included), 0xAARRGGBB per pixel; empty when it failed.
struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;

    bool empty() const { return argb.empty(); }
    std::uint32_t rgbAt(int px, int py) const;
};
Picture grab(const Connection& x, unsigned long window);

// Writes a PNG of the window with ImageMagick's import; whether it worked.
bool savePng(unsigned long window, const std::string& path);
// The same for the whole screen.
bool saveScreenPng(const std::string& path);

} // namespace kesta::x
