/*
 * Looks at and drives X windows through Xlib, XTest and xcb. Window queries, input and pictures go
 * through a Connection, and they give empty, zero or invalid results when it is not open. Xlib
 * takes one plain function as the error handler of the whole process, so the ErrorCounter methods
 * and countError share a single mutex-guarded log. A Connection's constructor sets the ignoring
 * handler in place of the current one, so open connections before making an ErrorCounter. PNG
 * files come from a child program instead, which run() starts and waits for.
 */
#include "support/XTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp so that the child inherits this process's environment, DISPLAY included,
// and reaches the same server.
extern char** environ;

namespace kesta::x
{
namespace
{
Display* dpy(const Connection& x)
{
    return static_cast<Display*>(x.handle());
}

// X errors (a window that went away meanwhile) are answers here, not faults.
int ignoreErrors(Display*, XErrorEvent*)
{
    // Xlib ignores this value. What matters is that the handler returns, since the default one
    // ends the process.
    return 0;
}

// What the live ErrorCounter has seen: one entry per connection, request
// and error code. Errors arrive on whichever thread reads the reply.
struct ErrorEntry
{
    // Used as a key for comparison and not dereferenced here.
    const void* display = nullptr;
    int request = 0;
    int error = 0;
    int count = 0;
};

struct ErrorLog
{
    std::mutex mutex;
    std::vector<ErrorEntry> entries;
    // The handler that was in place before the live counter, which countError passes errors on to.
    XErrorHandler previous = nullptr;
};

ErrorLog& errorLog()
{
    static ErrorLog log;
    return log;
}

// Runs inside Xlib on the thread that met the error, so it must not send requests on that display.
int countError(Display* display, XErrorEvent* event)
{
    auto& log = errorLog();
    // Copied out under the lock and called after it is released, so the mutex is not held while
    // foreign handler code runs.
    XErrorHandler previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(log.mutex);
        bool found = false;
        for (auto& e : log.entries)
            if (e.display == display && e.request == event->request_code && e.error == event->error_code)
            {
                ++e.count;
                found = true;
                break;
            }
        if (!found)
            log.entries.push_back({display, event->request_code, event->error_code, 1});
        previous = log.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

bool listed(const std::vector<const void*>& displays, const void* display)
{
    for (const auto* d : displays)
        if (d == display)
            return true;
    return false;
}

// Runs a program and returns its exit code; -1 when it could not start, was
// killed, or had not finished after the time given (then it is killed): a
// picture taken from a server that stopped answering must fail the test, not
// hold it.
int run(const std::vector<std::string>& arguments, int timeoutMilliseconds = 20000)
{
    // The pointers lead into the strings of arguments, which outlive the call. The const_cast is
    // there because posix_spawnp takes char* const[].
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list must end in a null pointer.
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp searches PATH and returns an error number rather than -1, so anything but 0
    // means that no child was started.
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // Polls every 10 ms and counts the sleeps, not real time: the default of 20000 allows about
    // 2000 polls.
    for (int waited = 0;; waited += 10)
    {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // An interrupted wait is tried again on the next round; other errors mean there is no
        // child left to wait for.
        if (done < 0 && errno != EINTR)
            return -1;
        if (waited >= timeoutMilliseconds)
        {
            // The blocking waitpid after SIGKILL reaps the child, which would otherwise stay
            // behind as a zombie.
            std::fprintf(stderr, "%s did not finish within %d ms\n", argv[0], timeoutMilliseconds);
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        ::usleep(10000);
    }
}
} // namespace

Connection::Connection()
{
    // Comes before the display is opened, so that errors on the new connection already meet the
    // ignoring handler.
    installHostErrorHandler();
    display = XOpenDisplay(nullptr);
}

Connection::~Connection()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}

void installHostErrorHandler()
{
    XSetErrorHandler(ignoreErrors);
}

// Clears the shared log, so counts start at zero and one counter may live at a time. The handler
// is swapped under the lock: an error arriving at that moment waits in countError until previous
// is stored.
ErrorCounter::ErrorCounter()
{
    auto& log = errorLog();
    const std::lock_guard<std::mutex> lock(log.mutex);
    log.entries.clear();
    log.previous = XSetErrorHandler(countError);
}

ErrorCounter::~ErrorCounter()
{
    auto& log = errorLog();
    const std::lock_guard<std::mutex> lock(log.mutex);
    XSetErrorHandler(log.previous);
    log.previous = nullptr;
}

// Xlib sends requests without waiting for their outcome, so sync the connection first if errors of
// its latest requests must be in the count.
int ErrorCounter::on(const void* display) const
{
    auto& log = errorLog();
    const std::lock_guard<std::mutex> lock(log.mutex);
    int n = 0;
    for (const auto& e : log.entries)
        if (e.display == display)
            n += e.count;
    return n;
}

int ErrorCounter::notOn(const std::vector<const void*>& displays) const
{
    auto& log = errorLog();
    const std::lock_guard<std::mutex> lock(log.mutex);
    int n = 0;
    for (const auto& e : log.entries)
        if (!listed(displays, e.display))
            n += e.count;
    return n;
}

std::string ErrorCounter::describeNotOn(const std::vector<const void*>& displays) const
{
    auto& log = errorLog();
    const std::lock_guard<std::mutex> lock(log.mutex);
    std::string text;
    for (const auto& e : log.entries)
    {
        if (listed(displays, e.display))
            continue;
        if (!text.empty())
            text += ", ";
        text += "request " + std::to_string(e.request) + " (error " + std::to_string(e.error) + ") x " +
                std::to_string(e.count);
    }
    return text.empty() ? "none" : text;
}

unsigned long Connection::rootWindow() const
{
    return display != nullptr ? DefaultRootWindow(static_cast<Display*>(display)) : 0;
}

bool Connection::hasXTest() const
{
    if (display == nullptr)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(static_cast<Display*>(display), &event, &error, &major, &minor) != 0;
}

// False keeps the events already queued; True would throw them away.
void Connection::sync() const
{
    if (display != nullptr)
        XSync(static_cast<Display*>(display), False);
}

Geometry geometryOf(const Connection& x, unsigned long window)
{
    Geometry g;
    g.window = window;
    if (!x.isOpen() || window == 0)
        return g;
    XWindowAttributes attributes{};
    // Zero means the window is gone. The error this raises needs a handler that returns, or the
    // process would end here.
    if (XGetWindowAttributes(dpy(x), window, &attributes) == 0)
        return g;
    Window child = 0;
    int rootX = 0, rootY = 0;
    // The position in attributes is relative to the parent, so the window's own origin is
    // translated to root coordinates instead.
    XTranslateCoordinates(dpy(x), window, attributes.root, 0, 0, &rootX, &rootY, &child);
    g.x = rootX;
    g.y = rootY;
    g.width = attributes.width;
    g.height = attributes.height;
    g.viewable = attributes.map_state == IsViewable;
    g.valid = true;
    return g;
}

Geometry screenOf(const Connection& x)
{
    Geometry g;
    if (!x.isOpen())
        return g;
    g.window = x.rootWindow();
    g.width = DisplayWidth(dpy(x), DefaultScreen(dpy(x)));
    g.height = DisplayHeight(dpy(x), DefaultScreen(dpy(x)));
    g.viewable = g.valid = true;
    return g;
}

std::vector<unsigned long> childrenOf(const Connection& x, unsigned long window)
{
    std::vector<unsigned long> result;
    if (!x.isOpen() || window == 0)
        return result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Children come in stacking order, bottom first. The list belongs to Xlib's allocator and is
    // released with XFree.
    if (XQueryTree(dpy(x), window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

std::vector<unsigned long> descendantsOf(const Connection& x, unsigned long window)
{
    std::vector<unsigned long> result;
    for (auto child : childrenOf(x, window))
    {
        result.push_back(child);
        const auto below = descendantsOf(x, child);
        result.insert(result.end(), below.begin(), below.end());
    }
    return result;
}

long processOf(const Connection& x, unsigned long window)
{
    if (!x.isOpen() || window == 0)
        return 0;
    // True asks for the atom without creating it: None means no client has named it yet, so no
    // window can carry the property.
    const Atom pidAtom = XInternAtom(dpy(x), "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(dpy(x), window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) == Success &&
        data != nullptr)
    {
        // Xlib hands out format 32 data as an array of long, even where long has 64 bits, hence
        // the cast to long*.
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

std::vector<unsigned long> windowsOfProcess(const Connection& x, long pid)
{
    std::vector<unsigned long> result;
    for (auto w : descendantsOf(x, x.rootWindow()))
        if (processOf(x, w) == pid)
            result.push_back(w);
    return result;
}

unsigned long findEmbeddedClient(const Connection& x, unsigned long hostTopWindow)
{
    // JUCE's XEmbed host component keeps a window of its own as a child of
    // the host's top-level window and reparents the client into it.
    for (auto embedHost : childrenOf(x, hostTopWindow))
        for (auto client : childrenOf(x, embedHost))
            return client;
    return 0;
}

Point canvasToWindow(const Geometry& window, CanvasPoint canvas)
{
    // In a window 1500 wide the scale is 1.5, so canvas point (500, 20) becomes (750, 30). Adding
    // 0.5 before the cast rounds to nearest for non-negative values.
    const float scale = static_cast<float>(window.width) / 1000.0f;
    return {static_cast<int>(canvas.x * scale + 0.5f), static_cast<int>(canvas.y * scale + 0.5f)};
}

bool roundTripThroughXcb(void* display)
{
    // libX11-xcb is there wherever Mesa is, but its header may not be:
    // its one function is looked up.
    using GetConnection = xcb_connection_t* (*)(Display*);
    // Looked up once, on the first call. The library is not closed, so the pointer stays valid.
    static const auto getConnection = []() -> GetConnection
    {
        void* library = ::dlopen("libX11-xcb.so.1", RTLD_NOW | RTLD_GLOBAL);
        return library != nullptr ? reinterpret_cast<GetConnection>(::dlsym(library, "XGetXCBConnection")) : nullptr;
    }();
    if (getConnection == nullptr || display == nullptr)
        return false;
    auto* connection = getConnection(static_cast<Display*>(display));
    if (connection == nullptr)
        return false;
    // This request changes nothing and always has a reply. The reply is allocated with malloc, so
    // the caller frees it.
    auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (reply == nullptr)
        return false;
    std::free(reply);
    return true;
}

void moveTo(const Connection& x, unsigned long window, int windowX, int windowY)
{
    if (!x.isOpen())
        return;
    // The place is asked for anew on each move, so a window that has moved since is still hit.
    const auto g = geometryOf(x, window);
    XTestFakeMotionEvent(dpy(x), DefaultScreen(dpy(x)), g.x + windowX, g.y + windowY, CurrentTime);
    XSync(dpy(x), False);
}

// Acts wherever the pointer is now, so call moveTo first.
void press(const Connection& x, int button)
{
    if (!x.isOpen())
        return;
    XTestFakeButtonEvent(dpy(x), static_cast<unsigned int>(button), True, CurrentTime);
    XSync(dpy(x), False);
}

void release(const Connection& x, int button)
{
    if (!x.isOpen())
        return;
    XTestFakeButtonEvent(dpy(x), static_cast<unsigned int>(button), False, CurrentTime);
    XSync(dpy(x), False);
}

void click(const Connection& x, unsigned long window, int windowX, int windowY, int button)
{
    moveTo(x, window, windowX, windowY);
    press(x, button);
    release(x, button);
}

void drag(const Connection& x, unsigned long window, Point from, Point to, int steps)
{
    moveTo(x, window, from.x, from.y);
    press(x, 1);
    // Multiplying before dividing makes the last step land exactly on the target: from 10 to 50 in
    // 8 steps gives 15, 20 and so on up to 50.
    for (int i = 1; i <= steps; ++i)
        moveTo(x, window, from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    release(x, 1);
}

std::uint32_t Picture::rgbAt(int px, int py) const
{
    // Points outside give 0, which looks the same as a black pixel.
    if (px < 0 || py < 0 || px >= width || py >= height)
        return 0;
    return argb[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)] & 0xFFFFFFu;
}

Picture grab(const Connection& x, unsigned long window)
{
    Picture picture;
    const auto g = geometryOf(x, window);
    if (!g.valid || g.width <= 0 || g.height <= 0)
        return picture;
    XImage* image = XGetImage(dpy(x), window, 0, 0, static_cast<unsigned int>(g.width),
                              static_cast<unsigned int>(g.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.width = g.width;
    picture.height = g.height;
    picture.argb.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
    // Scales one colour channel to 0..255 by its mask. With mask 0xF800 the shift is 11 and max is
    // 31, so a raw 16 becomes 16 * 255 / 31 = 131. The zero test comes first because the shift
    // loop needs a set bit to stop.
    auto channel = [](unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0u;
        int shift = 0;
        while (((mask >> shift) & 1u) == 0)
            ++shift;
        const unsigned long max = mask >> shift;
        return static_cast<unsigned>(((pixel & mask) >> shift) * 255u / max);
    };
    for (int py = 0; py < g.height; ++py)
        for (int px = 0; px < g.width; ++px)
        {
            const unsigned long p = XGetPixel(image, px, py);
            // Rows run from the top without padding, the layout rgbAt indexes; alpha is set to
            // 0xFF throughout.
            picture.argb[static_cast<size_t>(py) * static_cast<size_t>(g.width) + static_cast<size_t>(px)] =
                0xFF000000u | (channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8) |
                channel(p, image->blue_mask);
        }
    // Frees the pixel data along with the image structure.
    XDestroyImage(image);
    return picture;
}

bool savePng(unsigned long window, const std::string& path)
{
    char id[32];
    std::snprintf(id, sizeof(id), "0x%lx", window);
    return run({"import", "-window", id, path}) == 0;
}

bool saveScreenPng(const std::string& path)
{
    return run({"import", "-window", "root", path}) == 0;
}

} // namespace kesta::x
