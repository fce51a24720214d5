/*
 * Asks GLX whether the context current on this thread is hardware accelerated, and gives up with
 * -1 at the first thing lacking: display, context, extension, entry point or a successful query.
 */
#include "horizon/render/GlxRendererQuery.h"

#include <GL/glx.h>
#include <GL/glxext.h>

#include <cstring>

namespace darv::scene
{

namespace
{
bool listed(const char* extensions, const char* name)
{
    if (extensions == nullptr)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(extensions, name); p != nullptr; p = std::strstr(p + length, name))
    {
        // A longer extension name may contain this one, so a hit counts only between spaces or the
        // ends of the list.
        const bool startsWord = p == extensions || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}
} // namespace

int currentRendererAcceleratedFlag()
{
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr || glXGetCurrentContext() == nullptr)
        return -1;
    // Checked before the lookup below, because glXGetProcAddressARB may return a non-null pointer
    // even for a function that is not supported.
    if (!listed(glXQueryExtensionsString(display, DefaultScreen(display)), "GLX_MESA_query_renderer"))
        return -1;
    const auto query = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    if (query == nullptr)
        return -1;
    unsigned int value = 0;
    if (!query(GLX_RENDERER_ACCELERATED_MESA, &value))
        return -1;
    return value != 0 ? 1 : 0;
}

} // namespace darv::scene
