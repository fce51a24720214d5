#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace darv
{

// 10 log10(power) without a library call, for the magnitude spectrum of every
// gain frame. The exponent and the mantissa come from the float's bits; the
// mantissa is brought into [sqrt(2)/2, sqrt(2)] and its natural logarithm
// taken from the series ln m = 2t (1 + t^2/3 + t^4/5 + t^6/7),
// t = (m - 1)/(m + 1), |t| <= 0.172.
//
// Valid for positive normal powers (the engine adds 1e-10 before it asks).
// Over that range the result is within 2e-5 dB + 2e-7 x |10 log10(power)|
// of the exact value: the series itself is good to 2e-7 dB, the rest is
// float rounding.
inline float fastPowerToDb(float power)
{
    std::uint32_t bits;
    std::memcpy(&bits, &power, sizeof bits);
    int exponent = static_cast<int>((bits >> 23) & 0xffu) - 127;
    const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    if (m > 1.41421356f)
    {
        m *= 0.5f;
        exponent += 1;
    }
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float lnM = 2.0f * t * (1.0f + t2 * (0.33333334f + t2 * (0.2f + t2 * 0.14285713f)));
    return (lnM + static_cast<float>(exponent) * 0.6931472f) * 4.3429446f;
}

#if defined(__SSE2__)
// e^x of four values, within about a unit in the last place (range reduction
// by ln 2 in two parts, a degree-7 polynomial, the power of two built in the
// exponent bits). For the linear gains of the cut bins: a fraction of a
// millionth of a decibel from the library's exponential, at a fraction of
// its cost. Also what the spectral envelope's level weights use.
inline __m128 fastExp(__m128 x)
{
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-87.0f)), _mm_set1_ps(88.0f));
    const __m128i n = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.44269504f)));
    const __m128 nf = _mm_cvtepi32_ps(n);
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(nf, _mm_set1_ps(0.693359375f)));
    r = _mm_sub_ps(r, _mm_mul_ps(nf, _mm_set1_ps(-2.12194440e-4f)));
    __m128 p = _mm_set1_ps(1.9875691500e-4f);
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.3981999507e-3f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(8.3334519073e-3f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(4.1665795894e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.6666665459e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(5.0000001201e-1f));
    p = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p, _mm_mul_ps(r, r)), r), _mm_set1_ps(1.0f));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(p, scale);
}
#endif

#if defined(__SSE2__)
// The natural logarithm of four positive normal values by the series of
// fastPowerToDb (which is this times 4.3429446, operation for operation).
inline __m128 fastLn(__m128 power)
{
    const __m128i bits = _mm_castps_si128(power);
    __m128i exponent =
        _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xff)), _mm_set1_epi32(127));
    __m128 m =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000)));
    const __m128 big = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = _mm_or_ps(_mm_and_ps(big, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(big, m));
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(big)); // a true lane is -1
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 series = _mm_add_ps(
        one, _mm_mul_ps(t2, _mm_add_ps(_mm_set1_ps(0.33333334f),
                                       _mm_mul_ps(t2, _mm_add_ps(_mm_set1_ps(0.2f),
                                                                 _mm_mul_ps(t2, _mm_set1_ps(0.14285713f)))))));
    const __m128 lnM = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), t), series);
    return _mm_add_ps(lnM, _mm_mul_ps(_mm_cvtepi32_ps(exponent), _mm_set1_ps(0.6931472f)));
}

// fastPowerToDb of four powers, with the same operations in the same order.
inline __m128 fastPowerToDb(__m128 power)
{
    return _mm_mul_ps(fastLn(power), _mm_set1_ps(4.3429446f));
}
#endif

// out[k] = fastPowerToDb(re[k]^2 + im[k]^2 + 1e-10) for k = 0..n-1, four bins
// at a time where SSE2 is available, with the same operations in the same
// order, so every bin gets the bits of the scalar function.
inline void magnitudesToDb(const float* re, const float* im, float* out, int n)
{
    int k = 0;
#if defined(__SSE2__)
    const __m128 floor = _mm_set1_ps(1.0e-10f);
    for (; k + 4 <= n; k += 4)
    {
        const __m128 r = _mm_loadu_ps(re + k), i = _mm_loadu_ps(im + k);
        _mm_storeu_ps(out + k, fastPowerToDb(_mm_add_ps(_mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(i, i)), floor)));
    }
#endif
    for (; k < n; ++k)
        out[k] = fastPowerToDb(re[k] * re[k] + im[k] * im[k] + 1.0e-10f);
}

// out[k] = fastPowerToDb(power[k]) for k = 0..n-1 (in place allowed), four at
// a time where SSE2 is available, bit for bit the scalar results.
inline void powersToDb(const float* power, float* out, int n)
{
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps(out + k, fastPowerToDb(_mm_loadu_ps(power + k)));
#endif
    for (; k < n; ++k)
        out[k] = fastPowerToDb(power[k]);
}

} // namespace darv
