#pragma once

// A resonant test programme whose right answer is known, and the averaged
// spectra that judge what came out: white noise with three narrow resonances
// and a steady harmonic tone, at 48000 Hz.

#include "engine/RealFft.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kesta::test
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kPsdSize = 8192;
constexpr double kPsdBinHz = kRate / kPsdSize;

constexpr double kResonanceHz[] = {2900.0, 4700.0, 7300.0};
constexpr double kToneHz = 196.0;
constexpr int kPartials = 10;

// White noise plus the same noise through three narrow two-pole resonators
// (about 30 Hz wide, 16 to 23 dB above the floor at their centres), and a
// steady harmonic tone with partials falling as 1/h.
inline std::vector<float> resonantSignal(int samples, bool withResonances, bool withTone)
{
    std::mt19937 rng(2024);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<float> out((size_t)samples);
    double s1[3] = {}, s2[3] = {};
    for (int i = 0; i < samples; ++i)
    {
        const double n = noise(rng);
        double x = n;
        for (int r = 0; r < 3; ++r)
        {
            const double w = kTwoPi * kResonanceHz[r] / kRate;
            const double rad = 0.998;
            const double y = n + 2.0 * rad * std::cos(w) * s1[r] - rad * rad * s2[r];
            s2[r] = s1[r];
            s1[r] = y;
            if (withResonances)
                x += 0.02 * y;
        }
        if (withTone)
            for (int h = 1; h <= kPartials; ++h)
                x += 0.1 / h * std::sin(kTwoPi * kToneHz * h * i / kRate);
        out[(size_t)i] = (float)x;
    }
    return out;
}

// Averaged power spectrum (Hann, half overlap) of x[from .. from + count).
inline std::vector<double> powerSpectrum(const std::vector<float>& x, size_t from, size_t count)
{
    darv::RealFft fft;
    fft.init(kPsdSize);
    std::vector<float> frame(kPsdSize), re(kPsdSize / 2 + 1), im(kPsdSize / 2 + 1);
    std::vector<double> psd(kPsdSize / 2 + 1, 0.0);
    int segments = 0;
    for (size_t start = from; start + kPsdSize <= from + count; start += kPsdSize / 2)
    {
        for (int i = 0; i < kPsdSize; ++i)
            frame[(size_t)i] = x[start + (size_t)i] * (float)(0.5 - 0.5 * std::cos(kTwoPi * i / kPsdSize));
        fft.forward(frame.data(), re.data(), im.data());
        for (size_t k = 0; k < psd.size(); ++k)
            psd[k] += (double)re[k] * re[k] + (double)im[k] * im[k];
        ++segments;
    }
    for (double& p : psd)
        p /= std::max(segments, 1);
    return psd;
}

inline double bandPower(const std::vector<double>& psd, double loHz, double hiHz)
{
    double sum = 0.0;
    for (int k = (int)std::ceil(loHz / kPsdBinHz); k <= (int)std::floor(hiHz / kPsdBinHz); ++k)
        sum += psd[(size_t)k];
    return sum;
}

inline double ratioDb(double out, double in)
{
    return 10.0 * std::log10(out / in);
}

} // namespace kesta::test
