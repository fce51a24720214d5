// The accelerated flag that decides, where the renderer's name does not,
// whether OpenGL runs on a software rasteriser: read from the context current
// on the calling thread through GLX_MESA_query_renderer, and -1 where there is
// no context or the GLX does not offer the extension (a GLX that does not list
// it may still hand out an address for any function name, so calling it would
// be a call into nothing). The test makes its own GLX context on the virtual
// X server (Mesa's llvmpipe) and, to stand in for GLX implementations that
// list their extensions otherwise, replaces the extension string that this
// executable sees.

#include "horizon/render/GlxRendererQuery.h"

// GoogleTest before Xlib, whose macros (None, Bool) its headers would not survive.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace
{
std::atomic<bool> replaceExtensions{false};
std::atomic<const char*> replacedExtensions{nullptr};
} // namespace

// This executable's definition comes before libGL's: it passes the call on
// unless a test has set a list of its own.
extern "C" const char* glXQueryExtensionsString(Display* display, int screen)
{
    if (replaceExtensions.load())
        return replacedExtensions.load();
    using Query = const char* (*)(Display*, int);
    static const auto real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "glXQueryExtensionsString"));
    return real != nullptr ? real(display, screen) : nullptr;
}

namespace
{
bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0 && std::getenv("LIBGL_ALWAYS_INDIRECT") == nullptr &&
           std::getenv("MESA_GL_VERSION_OVERRIDE") == nullptr;
}

// A GLX context current on this thread, on an unmapped window of its own.
struct CurrentContext
{
    CurrentContext()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
        XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        if (visual == nullptr)
            return;
        XSetWindowAttributes wa{};
        wa.colormap = XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
        window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, 16, 16, 0, visual->depth,
                               InputOutput, visual->visual, CWColormap, &wa);
        context = glXCreateContext(display, visual, nullptr, True);
        XFree(visual);
        made = context != nullptr && glXMakeCurrent(display, window, context);
    }
    ~CurrentContext()
    {
        if (display == nullptr)
            return;
        glXMakeCurrent(display, None, nullptr);
        if (context != nullptr)
            glXDestroyContext(display, context);
        if (window != 0)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    Display* display = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
    bool made = false;
};

// The flag under a replaced extension list; a reading that does not end
// within two seconds fails (the reading thread is left behind).
int flagWithExtensions(const char* extensions, bool& finished)
{
    replacedExtensions.store(extensions);
    replaceExtensions.store(true);
    auto done = std::make_shared<std::promise<int>>();
    auto result = done->get_future();
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    GLXContext context = glXGetCurrentContext();
    // The context is current on the test's thread: release it so that the
    // reading thread can take it.
    glXMakeCurrent(display, None, nullptr);
    std::thread(
        [done, display, drawable, context]
        {
            glXMakeCurrent(display, drawable, context);
            const int flag = darv::scene::currentRendererAcceleratedFlag();
            glXMakeCurrent(display, None, nullptr);
            done->set_value(flag);
        })
        .detach();
    finished = result.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    replaceExtensions.store(false);
    if (!finished)
        return -2;
    glXMakeCurrent(display, drawable, context);
    return result.get();
}

TEST(GlxRendererQuery, WithoutACurrentContextTheFlagIsUnknown)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display with OpenGL";
    ASSERT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_EQ(darv::scene::currentRendererAcceleratedFlag(), -1);
}

TEST(GlxRendererQuery, OnLlvmpipeTheContextSaysItIsNotAccelerated)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display with OpenGL";
    CurrentContext current;
    ASSERT_TRUE(current.made);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(std::string(renderer).find("llvmpipe"), std::string::npos) << renderer;
    // Mesa's GLX offers the extension, and the renderer itself says what it is.
    const auto query = reinterpret_cast<PFNGLXQUERYRENDERERINTEGERMESAPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
    ASSERT_NE(query, nullptr);
    unsigned int accelerated = 7;
    ASSERT_TRUE(query(current.display, DefaultScreen(current.display), 0, GLX_RENDERER_ACCELERATED_MESA, &accelerated));
    ASSERT_EQ(accelerated, 0u);
    EXPECT_EQ(darv::scene::currentRendererAcceleratedFlag(), 0);
}

// The extension counts only as a whole word of the list, wherever it stands;
// a GLX that does not list it gets no call.
TEST(GlxRendererQuery, TheExtensionCountsOnlyAsAWholeWordOfTheList)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display with OpenGL";
    CurrentContext current;
    ASSERT_TRUE(current.made);
    const struct
    {
        const char* extensions;
        int flag;
    } cases[] = {
        {"GLX_MESA_query_renderer", 0},
        {"GLX_ARB_create_context GLX_MESA_query_renderer", 0},
        {"GLX_MESA_query_renderer GLX_ARB_create_context", 0},
        {"GLX_ARB_create_context GLX_MESA_query_renderer GLX_SGI_swap_control", 0},
        // A longer name that begins with it, then the name itself.
        {"GLX_ARB_create_context GLX_MESA_query_renderer_extra GLX_MESA_query_renderer", 0},
        {"GLX_ARB_create_context XGLX_MESA_query_renderer GLX_MESA_query_renderer", 0},
        // Not offered.
        {nullptr, -1},
        {"", -1},
        {"GLX_ARB_create_context GLX_SGI_swap_control", -1},
        {"GLX_ARB_create_context GLX_MESA_query_renderer_extra", -1},
        {"GLX_ARB_create_context XGLX_MESA_query_renderer", -1},
        {"GLX_ARB_create_context GLX_MESA_query_rendere", -1},
        {"GLX_MESA_query_renderer_extra GLX_MESA_query_renderer_extra", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extensions == nullptr ? "no list" : c.extensions);
        bool finished = false;
        const int flag = flagWithExtensions(c.extensions, finished);
        ASSERT_TRUE(finished) << "the reading did not end";
        EXPECT_EQ(flag, c.flag);
    }
}
} // namespace
