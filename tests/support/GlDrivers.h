#pragma once

// Mesa unloads its driver when the last OpenGL context of the process goes,
// and LeakSanitizer then reports what the driver kept as "<unknown module>",
// which no suppression can name. Marking the loaded driver libraries as
// never-unloaded keeps their names in the reports, so that the suppression
// file's system-library entries apply. Call it while a context exists.

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kesta::test
{

inline void keepGlDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*)
        {
            const char* name = info->dlpi_name;
            if (name != nullptr &&
                (std::strstr(name, "_dri.so") != nullptr || std::strstr(name, "libLLVM") != nullptr ||
                 std::strstr(name, "libgallium") != nullptr || std::strstr(name, "libglapi") != nullptr ||
                 std::strstr(name, "libGLX_mesa") != nullptr))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// The same, done ahead: loads Mesa's software driver and its GLX library as
// never-unloaded before any context exists, so that every OpenGL context the
// process makes later (in-process editors, hosted bundles) uses them. Missing
// libraries are skipped.
inline void pinGlDrivers()
{
    const char* folders[] = {std::getenv("LIBGL_DRIVERS_PATH"), "/usr/lib/x86_64-linux-gnu/dri", "/usr/lib/dri"};
    for (const char* folder : folders)
    {
        if (folder == nullptr || *folder == 0 || std::strchr(folder, ':') != nullptr)
            continue;
        const std::string path = std::string(folder) + "/swrast_dri.so";
        if (dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE) != nullptr)
            break;
    }
    dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
}

} // namespace kesta::test
