/*
 * Makes a temporary folder this process's home and configuration root through the environment, and
 * deletes it at normal exit. One file-level string holds its path for the maker, the exit handler
 * and the getter.
 */
#include "support/TestHome.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace kesta::test
{
namespace
{
std::string homeFolder;

void removeHome()
{
    if (!homeFolder.empty())
    {
        // Passing an error_code keeps remove_all from throwing here, since an exception leaving an
        // exit handler would terminate the process.
        std::error_code ignored;
        std::filesystem::remove_all(homeFolder, ignored);
    }
}
} // namespace

std::string useFreshHome()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/kesta-home-XXXXXX";
    if (char* made = ::mkdtemp(pattern.data()))
    {
        homeFolder = made;
        std::atexit(removeHome);
        ::setenv("HOME", made, 1);
        ::setenv("XDG_CONFIG_HOME", (homeFolder + "/.config").c_str(), 1);
    }
    return homeFolder;
}

const std::string& currentTestHome()
{
    return homeFolder;
}
} // namespace kesta::test
