#pragma once

namespace darv
{

// Whether this CPU runs AVX instructions (asked once, then remembered). The
// plug-in is built for baseline x86-64 (SSE2); every wider path checks this
// at run time and gives exactly the bits of the baseline path.
bool cpuHasAvx();

} // namespace darv
