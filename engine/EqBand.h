#pragma once

#include <complex>
#include <cstdint>

namespace darv
{

// One of the five bands that shape how sensitive detection is across
// frequency. The bands never filter the audio: the channel engine sums their
// responses into a per-bin curve added to each bin's prominence, and the
// horizon view draws the same sum, so both read eqBandResponseDb below.
struct EqBand
{
    // 0 bell, 1 low shelf, 2 high shelf; any other value is treated as a bell.
    std::int32_t type = 0;
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 1.0f;
};

// Magnitude in dB of the band's biquad at frequencyHz. Stateless, double
// precision, safe from any thread. Never returns a non-finite value: the
// centre is held below 0.49 and the evaluation point below 0.499 of the
// sample rate, frequencies under 1 Hz are evaluated at 1 Hz, and anything
// that still does not come out finite (a bad sample rate, a NaN field)
// reads as 0 dB, i.e. no change of sensitivity.
double eqBandResponseDb(const EqBand& band, double sampleRate, double frequencyHz);

// The same response in two halves, for callers that evaluate one band at many
// fixed frequencies (the channel engine's per-bin curve): the biquad's
// coefficients (unnormalised), and the evaluation point z^-1 for a frequency.
// eqBandResponseDb(band, sr, f) is exactly eqBandResponseDb(
// eqBandCoefficients(band, sr), eqBandEvaluationPoint(sr, f)) for a band
// whose gain is not 0.
struct EqBandCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a0 = 1.0, a1 = 0.0, a2 = 0.0;
};
EqBandCoefficients eqBandCoefficients(const EqBand& band, double sampleRate);
std::complex<double> eqBandEvaluationPoint(double sampleRate, double frequencyHz);
double eqBandResponseDb(const EqBandCoefficients& c, std::complex<double> z1);
// The same at count points at once: outDb[i] is eqBandResponseDb(c, z1[i]),
// given z2[i] = z1[i] * z1[i].
void eqBandResponsesDb(const EqBandCoefficients& c, const std::complex<double>* z1, const std::complex<double>* z2,
                       int count, double* outDb);

} // namespace darv
