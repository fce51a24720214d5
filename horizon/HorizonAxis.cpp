/*
 * Converts between frequency and canvas x by a logarithm and its inverse, tabulates the column
 * frequencies from that, and sums shelves and bells into the default sensitivity curve.
 */
#include "horizon/HorizonAxis.h"

#include "horizon/SceneState.h"

#include <cmath>

namespace darv::ufuk
{
namespace
{
// 16000 / 63: the axis spans this ratio between x 36 and x 688.
constexpr double axisRatio = 253.96825396825398;
constexpr double axisLowHz = 63.0;
constexpr double axisLowX = 36.0;
constexpr double axisSpanX = 652.0;

struct ColumnTable
{
    double hz[columnCount];

    ColumnTable()
    {
        for (int i = 0; i < columnCount; ++i)
            hz[i] = xToFrequency(columnX(i));
    }
};
} // namespace

double frequencyToX(double hz)
{
    // Equal ratios take equal widths: about 1004 Hz, the geometric middle of the range, falls at x
    // 362. hz must be above 0 for the logarithm to be finite.
    return axisLowX + axisSpanX * std::log(hz / axisLowHz) / std::log(axisRatio);
}

double xToFrequency(double x)
{
    return axisLowHz * std::pow(axisRatio, (x - axisLowX) / axisSpanX);
}

const double* columnFrequencies()
{
    static const ColumnTable table;
    return table.hz;
}

double defaultSensitivityDb(double hz)
{
    double sum = 0.0;
    for (const DefaultCurveBand& band : defaultCurveBands)
    {
        double s = std::log2(hz / band.freqHz);
        if (band.shelf != 0)
        {
            // The first row is the low shelf, the other a high shelf.
            if (band.id != 1)
                s = -s;
            // A smooth step in octaves: nearly the full gain on the shelf's own side, half at its
            // corner and nearly none beyond.
            sum += band.gainDb / (std::exp(3.0 * s) + 1.0);
        }
        else
        {
            const double w = s * band.q * 1.6;
            // A bell with its full gain at the centre frequency, narrower for a larger q.
            sum += band.gainDb * std::exp(-0.5 * w * w);
        }
    }
    return sum;
}

} // namespace darv::ufuk
