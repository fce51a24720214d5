/*
 * Turns an equaliser band into second-order filter coefficients and evaluates their response in
 * dB. A caller with many frequencies computes the coefficients once, prepares the points z^-1 and
 * their squares, and passes them to eqBandResponsesDb; the single-value overloads go through that
 * same function, so their results agree.
 */
#include "engine/EqBand.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace darv
{

namespace
{
constexpr double pi = 3.14159265358979323846;
}

EqBandCoefficients eqBandCoefficients(const EqBand& band, double sampleRate)
{
    const double gainDb = band.gainDb;
    // The square root of the linear gain, since the formulas below reach A squared: 12 dB gives
    // about 2.0 here and 4.0 in the response.
    const double A = std::pow(10.0, gainDb / 40.0);
    // Held below half the sample rate so that sw stays positive: 24000 Hz at 44.1 kHz becomes
    // 21609 Hz.
    const double w0 = 2.0 * pi * std::min(static_cast<double>(band.freqHz), 0.49 * sampleRate) / sampleRate;
    const double cw = std::cos(w0);
    const double sw = std::sin(w0);
    // Keeps the division below away from zero.
    const double Q = std::max(0.05, static_cast<double>(band.q));
    const double alpha = sw / (2.0 * Q);

    EqBandCoefficients c;
    if (band.type == 1)
    {
        // Low shelf: the response tends to A squared towards 0 Hz and to 1 at half the sample
        // rate. Type 2 mirrors this.
        const double s = 2.0 * std::sqrt(A) * alpha;
        c.b0 = A * ((A + 1.0) - (A - 1.0) * cw + s);
        c.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
        c.b2 = A * ((A + 1.0) - (A - 1.0) * cw - s);
        c.a0 = (A + 1.0) + (A - 1.0) * cw + s;
        c.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
        c.a2 = (A + 1.0) + (A - 1.0) * cw - s;
    }
    else if (band.type == 2)
    {
        const double s = 2.0 * std::sqrt(A) * alpha;
        c.b0 = A * ((A + 1.0) + (A - 1.0) * cw + s);
        c.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
        c.b2 = A * ((A + 1.0) + (A - 1.0) * cw - s);
        c.a0 = (A + 1.0) - (A - 1.0) * cw + s;
        c.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
        c.a2 = (A + 1.0) - (A - 1.0) * cw - s;
    }
    else
    {
        // Peak, also for any unknown type. At the centre frequency only the alpha terms remain,
        // giving A squared.
        c.b0 = 1.0 + alpha * A;
        c.b1 = -2.0 * cw;
        c.b2 = 1.0 - alpha * A;
        c.a0 = 1.0 + alpha / A;
        c.a1 = -2.0 * cw;
        c.a2 = 1.0 - alpha / A;
    }
    // Not divided by a0; a filter running on these has to do that itself, whereas the response is
    // a ratio and needs no scaling.
    return c;
}

// Returns z^-1 on the unit circle, hence the negative sine. The negated comparison also sends NaN
// to 1 Hz.
std::complex<double> eqBandEvaluationPoint(double sampleRate, double frequencyHz)
{
    // Below 1 Hz a shelf's numerator and denominator both approach zero.
    if (!(frequencyHz >= 1.0))
        frequencyHz = 1.0;
    const double w = 2.0 * pi * std::min(frequencyHz, 0.499 * sampleRate) / sampleRate;
    return {std::cos(w), -std::sin(w)};
}

void eqBandResponsesDb(const EqBandCoefficients& c, const std::complex<double>* z1, const std::complex<double>* z2,
                       int count, double* outDb)
{
    // N = b0 + b1 z^-1 + b2 z^-2 and D likewise, written out in real
    // arithmetic (the same operations as the complex expressions), a block
    // at a time so that the compiler can vectorise them; then the moduli.
    constexpr int block = 64;
    double nr[block], ni[block], dr[block], di[block];
    for (int start = 0; start < count; start += block)
    {
        // The last block may be shorter: 100 points run as 64 and 36.
        const int n = std::min(block, count - start);
        const std::complex<double>* za = z1 + start;
        const std::complex<double>* zb = z2 + start;
        for (int i = 0; i < n; ++i)
        {
            const double ar = za[i].real(), ai = za[i].imag(), br = zb[i].real(), bi = zb[i].imag();
            nr[i] = (c.b0 + c.b1 * ar) + c.b2 * br;
            ni[i] = c.b1 * ai + c.b2 * bi;
            dr[i] = (c.a0 + c.a1 * ar) + c.a2 * br;
            di[i] = c.a1 * ai + c.a2 * bi;
        }
        for (int i = 0; i < n; ++i)
        {
            const double db = 20.0 * std::log10(std::hypot(nr[i], ni[i]) / std::hypot(dr[i], di[i]));
            // A zero numerator or denominator gives no finite value and is reported as 0 dB.
            outDb[start + i] = std::isfinite(db) ? db : 0.0;
        }
    }
}

double eqBandResponseDb(const EqBandCoefficients& c, std::complex<double> z1)
{
    const std::complex<double> z2 = z1 * z1;
    double db = 0.0;
    eqBandResponsesDb(c, &z1, &z2, 1, &db);
    return db;
}

double eqBandResponseDb(const EqBand& band, double sampleRate, double frequencyHz)
{
    // Zero gain is flat for every type, so the trigonometry is skipped.
    if (static_cast<double>(band.gainDb) == 0.0)
        return 0.0;
    return eqBandResponseDb(eqBandCoefficients(band, sampleRate), eqBandEvaluationPoint(sampleRate, frequencyHz));
}

} // namespace darv
