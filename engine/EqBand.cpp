#include "engine/EqBand.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace darv
{

double eqBandResponseDb(const EqBand& band, double sampleRate, double frequencyHz)
{
    const double gainDb = band.gainDb;
    if (gainDb == 0.0)
        return 0.0;

    constexpr double pi = 3.14159265358979323846;

    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * std::min(static_cast<double>(band.freqHz), 0.49 * sampleRate) / sampleRate;
    const double cw = std::cos(w0);
    const double sw = std::sin(w0);
    const double Q = std::max(0.05, static_cast<double>(band.q));
    const double alpha = sw / (2.0 * Q);

    double b0, b1, b2, a0, a1, a2;
    if (band.type == 1)
    {
        const double s = 2.0 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1.0) - (A - 1.0) * cw + s);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
        b2 = A * ((A + 1.0) - (A - 1.0) * cw - s);
        a0 = (A + 1.0) + (A - 1.0) * cw + s;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
        a2 = (A + 1.0) + (A - 1.0) * cw - s;
    }
    else if (band.type == 2)
    {
        const double s = 2.0 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1.0) + (A - 1.0) * cw + s);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
        b2 = A * ((A + 1.0) + (A - 1.0) * cw - s);
        a0 = (A + 1.0) - (A - 1.0) * cw + s;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
        a2 = (A + 1.0) - (A - 1.0) * cw - s;
    }
    else
    {
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha / A;
    }

    // Below 1 Hz a shelf's numerator and denominator both approach zero.
    if (!(frequencyHz >= 1.0))
        frequencyHz = 1.0;
    const double w = 2.0 * pi * std::min(frequencyHz, 0.499 * sampleRate) / sampleRate;
    const std::complex<double> z1(std::cos(w), -std::sin(w));
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = b0 + b1 * z1 + b2 * z2;
    const std::complex<double> den = a0 + a1 * z1 + a2 * z2;

    const double db = 20.0 * std::log10(std::hypot(num.real(), num.imag()) / std::hypot(den.real(), den.imag()));
    return std::isfinite(db) ? db : 0.0;
}

} // namespace darv
