#pragma once

#include <algorithm>

namespace darv::ui
{

// The average reduction in dB that a "depth" setting gives on typical
// material, measured once per mode at 21 depths (entry k belongs to depth
// 0.05 k). The rail's readout and the horizon's depth scale both read it, so
// that the two never disagree about what a depth means.
inline constexpr int depthTableSize = 21;

inline constexpr double depthTableSoftDb[depthTableSize] = {0.00, 0.11, 0.49, 1.06, 1.75, 2.46, 3.08,
                                                            3.56, 3.94, 4.27, 4.57, 4.86, 5.12, 5.36,
                                                            5.60, 5.82, 6.03, 6.24, 6.45, 6.64, 6.82};

inline constexpr double depthTableHardDb[depthTableSize] = {0.00, 0.16, 0.69, 1.47, 2.39, 3.30, 4.07,
                                                            4.64, 5.09, 5.48, 5.84, 6.17, 6.47, 6.75,
                                                            7.01, 7.26, 7.49, 7.71, 7.92, 8.11, 8.29};

// Linear interpolation in the table of the mode (HARD when hard is set) at
// the plain depth, clamped to 0..1. Depth 1 lands exactly on the last entry.
// A depth that is not a number reads as 0.
inline double depthReductionDb(double depth, bool hard)
{
    const double* table = hard ? depthTableHardDb : depthTableSoftDb;
    const double d = depth > 0.0 ? std::min(depth, 1.0) : 0.0;
    const double x = d * 20.0;
    const int i = std::min(static_cast<int>(x), depthTableSize - 2);
    return table[i] + (table[i + 1] - table[i]) * (x - static_cast<double>(i));
}

} // namespace darv::ui
