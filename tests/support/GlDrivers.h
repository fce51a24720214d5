#pragma once

// Mesa unloads its driver when the last OpenGL context of the process goes,
// and LeakSanitizer then reports what the driver kept as "<unknown module>",
// which no suppression can name. Marking the loaded driver libraries as
// never-unloaded keeps their names in the reports, so that the suppression
// file's system-library entries apply. Call it while a context exists.

#include <dlfcn.h>
#include <link.h>

#include <cstring>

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

} // namespace kesta::test
