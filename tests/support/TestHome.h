#pragma once

#include <string>

namespace kesta::test
{
// Points HOME at a fresh folder of its own for this process, so that nothing a
// test does can reach the real user's files. Returns the folder.
std::string useFreshHome();

// The folder made by useFreshHome, or empty before it ran.
const std::string& currentTestHome();
} // namespace kesta::test
