#include "engine/RealFft.h"

#include "engine/CpuFeatures.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KESTA_FFT_SSE2 1
#endif

// Eight-wide butterflies where the CPU has AVX, chosen at run time. They run
// the same operations as the four-wide ones (AVX brings no fused multiply-add),
// so both give the same bits.
#if KESTA_FFT_SSE2 && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KESTA_FFT_AVX 1
#define KESTA_AVX __attribute__((target("avx")))
#endif

namespace darv
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// One radix-2 butterfly: t = b * w, b = a - t, a = a + t. Every path below,
// scalar or vector, performs exactly these operations in this order.
inline void butterfly(float& ar, float& ai, float& br, float& bi, float wr, float wi)
{
    const float tr = br * wr - bi * wi;
    const float ti = br * wi + bi * wr;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

#if KESTA_FFT_SSE2
inline void butterfly(__m128& ar, __m128& ai, __m128& br, __m128& bi, __m128 wr, __m128 wi)
{
    const __m128 tr = _mm_sub_ps(_mm_mul_ps(br, wr), _mm_mul_ps(bi, wi));
    const __m128 ti = _mm_add_ps(_mm_mul_ps(br, wi), _mm_mul_ps(bi, wr));
    br = _mm_sub_ps(ar, tr);
    bi = _mm_sub_ps(ai, ti);
    ar = _mm_add_ps(ar, tr);
    ai = _mm_add_ps(ai, ti);
}

// The inverse direction conjugates the twiddles; flipping the sign bit is
// exactly the multiplication by -1.
inline __m128 signFor(bool inverse)
{
    return _mm_set1_ps(inverse ? -0.0f : 0.0f);
}

inline __m128 reversed(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// Points k..k + 3 (z1) against their mirrors M - k..M - k - 3 (z2), as both
// directions of the real transform pair them: the halves of z1 + conj(z2)
// into (sumR, sumI) and of z1 - conj(z2) into (difR, difI).
inline void mirroredHalves(const float* re, const float* im, int k, int M, __m128& sumR, __m128& sumI, __m128& difR,
                           __m128& difI)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 z1r = _mm_loadu_ps(re + k), z1i = _mm_loadu_ps(im + k);
    const __m128 z2r = reversed(_mm_loadu_ps(re + M - k - 3));
    const __m128 z2i = reversed(_mm_loadu_ps(im + M - k - 3));
    sumR = _mm_mul_ps(_mm_add_ps(z1r, z2r), half);
    sumI = _mm_mul_ps(_mm_sub_ps(z1i, z2i), half);
    difR = _mm_mul_ps(_mm_sub_ps(z1r, z2r), half);
    difI = _mm_mul_ps(_mm_add_ps(z1i, z2i), half);
}
#endif

#if KESTA_FFT_AVX
KESTA_AVX inline void butterfly(__m256& ar, __m256& ai, __m256& br, __m256& bi, __m256 wr, __m256 wi)
{
    const __m256 tr = _mm256_sub_ps(_mm256_mul_ps(br, wr), _mm256_mul_ps(bi, wi));
    const __m256 ti = _mm256_add_ps(_mm256_mul_ps(br, wi), _mm256_mul_ps(bi, wr));
    br = _mm256_sub_ps(ar, tr);
    bi = _mm256_sub_ps(ai, ti);
    ar = _mm256_add_ps(ar, tr);
    ai = _mm256_add_ps(ai, ti);
}
#endif

#if KESTA_FFT_SSE2
// The loads, stores and twiddle signs of one vector width, for the stage
// loops below that are written once for both widths.
struct Lanes4
{
    using V = __m128;
    static constexpr int width = 4;
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    // A twiddle's imaginary parts, conjugated for the inverse direction.
    static V twiddle(const float* p, bool inverse) { return _mm_xor_ps(load(p), signFor(inverse)); }
};

#if KESTA_FFT_AVX
struct Lanes8
{
    using V = __m256;
    static constexpr int width = 8;
    KESTA_AVX static V load(const float* p) { return _mm256_loadu_ps(p); }
    KESTA_AVX static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    KESTA_AVX static V twiddle(const float* p, bool inverse)
    {
        return _mm256_xor_ps(load(p), _mm256_set1_ps(inverse ? -0.0f : 0.0f));
    }
};
#endif

// The stage loops are one text for both widths (RealFftStages.inc), included
// once as it is and once inside a region built for AVX: the eight-wide loops
// must be AVX functions themselves, since passing AVX vectors between
// functions built without AVX changes the ABI (GCC notes it, clang refuses).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace lanes4
{
#include "RealFftStages.inc"
} // namespace lanes4

#if KESTA_FFT_AVX
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace lanes8
{
#include "RealFftStages.inc"
} // namespace lanes8
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#pragma GCC diagnostic pop
#endif

#if KESTA_FFT_AVX
// flatten inlines the loops and the vector operations into these AVX
// functions, where they are compiled eight wide.
KESTA_AVX __attribute__((flatten)) void stageAvx(float* re, float* im, int M, int L, const float* wc, const float* ws,
                                                 bool inverse)
{
    lanes8::stageLanes<Lanes8>(re, im, M, L, wc, ws, inverse);
    _mm256_zeroupper();
}

KESTA_AVX __attribute__((flatten)) void stagePairAvx(float* re, float* im, int M, int L, const float* wc1,
                                                     const float* ws1, const float* wc2, const float* ws2, bool inverse)
{
    lanes8::stagePairLanes<Lanes8>(re, im, M, L, wc1, ws1, wc2, ws2, inverse);
    _mm256_zeroupper();
}

#endif
} // namespace

void RealFft::allowWideSimd(bool allowed)
{
    wideAllowed = allowed;
    if (!allowed)
        wide = false;
#if KESTA_FFT_AVX
    else
        wide = half > 0 && cpuHasAvx();
#endif
}

bool RealFft::init(int size)
{
    if (size < 2 || (size & (size - 1)) != 0)
        return false;

    n = size;
    half = size / 2;
#if KESTA_FFT_AVX
    static const bool avx = cpuHasAvx();
    wide = avx && wideAllowed;
#endif
    const int M = half;

    int bits = 0;
    for (int p = 1; p < M; p *= 2)
        ++bits;

    bitReverse.assign(static_cast<size_t>(M), 0);
    for (int i = 0; i < M; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        bitReverse[static_cast<size_t>(i)] = r;
    }

    twiddleCos.assign(static_cast<size_t>(M), 0.0f);
    twiddleSin.assign(static_cast<size_t>(M), 0.0f);
    for (int L = 1; L < M; L *= 2)
        for (int j = 0; j < L; ++j)
        {
            const double a = -pi * j / L;
            twiddleCos[static_cast<size_t>(L - 1 + j)] = static_cast<float>(std::cos(a));
            twiddleSin[static_cast<size_t>(L - 1 + j)] = static_cast<float>(std::sin(a));
        }

    postCos.assign(static_cast<size_t>(M + 1), 0.0f);
    postSin.assign(static_cast<size_t>(M + 1), 0.0f);
    for (int k = 0; k <= M; ++k)
    {
        const double a = -2.0 * pi * k / n;
        postCos[static_cast<size_t>(k)] = static_cast<float>(std::cos(a));
        postSin[static_cast<size_t>(k)] = static_cast<float>(std::sin(a));
    }

    // Both halves of the work buffer in one block, the imaginary half offset
    // by a few cache lines so that the real and imaginary parts of a point do
    // not fall into the same cache set at power-of-two sizes.
    imOffset = M + workPad;
    work.assign(static_cast<size_t>(imOffset + M), 0.0f);
    scratch.assign(static_cast<size_t>(2 * M), 0.0f);
    return true;
}

void RealFft::transform(const float* src, bool inverse)
{
    const int M = half;
#if KESTA_FFT_SSE2
    if (M >= 256)
    {
        leafPass(src, inverse);
        stagesFrom(16, inverse);
        return;
    }
#endif
    const std::int32_t* rev = bitReverse.data();
    float* re = work.data();
    float* im = work.data() + imOffset;
    for (int i = 0; i < M; ++i)
    {
        re[rev[i]] = src[2 * i];
        im[rev[i]] = src[2 * i + 1];
    }
    stagesFrom(1, inverse);
}

void RealFft::stagesFrom(int L, bool inverse)
{
    const int M = half;
#if KESTA_FFT_SSE2
    if (L == 1 && M >= 8)
    {
        firstTwoStages(inverse);
        L = 4;
    }
#endif
    while (L < M)
    {
        if (L >= 4 && 4 * L <= M)
        {
            stagePair(L, inverse);
            L *= 4;
        }
        else
        {
            stage(L, inverse);
            L *= 2;
        }
    }
}

void RealFft::stage(int L, bool inverse)
{
    const int M = half;
    float* re = work.data();
    float* im = work.data() + imOffset;
    const float* wc = twiddleCos.data() + (L - 1);
    const float* ws = twiddleSin.data() + (L - 1);
    const float s = inverse ? -1.0f : 1.0f;

#if KESTA_FFT_AVX
    if (wide && L >= 8)
    {
        stageAvx(re, im, M, L, wc, ws, inverse);
        return;
    }
#endif
#if KESTA_FFT_SSE2
    if (L >= 4)
    {
        lanes4::stageLanes<Lanes4>(re, im, M, L, wc, ws, inverse);
        return;
    }
#endif
    for (int b = 0; b < M; b += 2 * L)
        for (int j = 0; j < L; ++j)
            butterfly(re[b + j], im[b + j], re[b + j + L], im[b + j + L], wc[j], s * ws[j]);
}

// Stages L and 2L in one sweep: each group of four points j, j + L, j + 2L,
// j + 3L goes through the same two butterflies of stage L and the same two
// of stage 2L as the stage-by-stage loop, but stays in registers between them.
void RealFft::stagePair(int L, bool inverse)
{
    const int M = half;
    float* re = work.data();
    float* im = work.data() + imOffset;
    const float* wc1 = twiddleCos.data() + (L - 1);
    const float* ws1 = twiddleSin.data() + (L - 1);
    const float* wc2 = twiddleCos.data() + (2 * L - 1);
    const float* ws2 = twiddleSin.data() + (2 * L - 1);

#if KESTA_FFT_AVX
    if (wide && L >= 8)
    {
        stagePairAvx(re, im, M, L, wc1, ws1, wc2, ws2, inverse);
        return;
    }
#endif
#if KESTA_FFT_SSE2
    lanes4::stagePairLanes<Lanes4>(re, im, M, L, wc1, ws1, wc2, ws2, inverse);
#else
    const float s = inverse ? -1.0f : 1.0f;
    for (int b = 0; b < M; b += 4 * L)
        for (int j = 0; j < L; ++j)
        {
            const int p0 = b + j, p1 = p0 + L, p2 = p0 + 2 * L, p3 = p0 + 3 * L;
            butterfly(re[p0], im[p0], re[p1], im[p1], wc1[j], s * ws1[j]);
            butterfly(re[p2], im[p2], re[p3], im[p3], wc1[j], s * ws1[j]);
            butterfly(re[p0], im[p0], re[p2], im[p2], wc2[j], s * ws2[j]);
            butterfly(re[p1], im[p1], re[p3], im[p3], wc2[L + j], s * ws2[L + j]);
        }
#endif
}

// Stages 1 and 2 (lengths 1 and 2) over eight points at a time: two groups of
// four are shuffled so that each lane carries one butterfly of the stage.
void RealFft::firstTwoStages(bool inverse)
{
#if KESTA_FFT_SSE2
    const int M = half;
    float* re = work.data();
    float* im = work.data() + imOffset;
    const __m128 sign = signFor(inverse);
    const __m128 w1r = _mm_set1_ps(twiddleCos[0]);
    const __m128 w1i = _mm_xor_ps(_mm_set1_ps(twiddleSin[0]), sign);
    const __m128 w2r = _mm_setr_ps(twiddleCos[1], twiddleCos[1], twiddleCos[2], twiddleCos[2]);
    const __m128 w2i = _mm_xor_ps(_mm_setr_ps(twiddleSin[1], twiddleSin[1], twiddleSin[2], twiddleSin[2]), sign);

    for (int p = 0; p < M; p += 8)
    {
        const __m128 g0r = _mm_loadu_ps(re + p), g1r = _mm_loadu_ps(re + p + 4);
        const __m128 g0i = _mm_loadu_ps(im + p), g1i = _mm_loadu_ps(im + p + 4);
        // Stage 1 pairs (0, 1) and (2, 3) of each group.
        __m128 ar = _mm_shuffle_ps(g0r, g1r, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 ai = _mm_shuffle_ps(g0i, g1i, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 br = _mm_shuffle_ps(g0r, g1r, _MM_SHUFFLE(3, 1, 3, 1));
        __m128 bi = _mm_shuffle_ps(g0i, g1i, _MM_SHUFFLE(3, 1, 3, 1));
        butterfly(ar, ai, br, bi, w1r, w1i);
        // Stage 2 pairs (0, 2) with twiddle 0 and (1, 3) with twiddle 1;
        // lanes hold [x0, y0, x1, y1] against [x2, y2, x3, y3].
        __m128 pr = _mm_shuffle_ps(ar, br, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 pi_ = _mm_shuffle_ps(ai, bi, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 qr = _mm_shuffle_ps(ar, br, _MM_SHUFFLE(3, 1, 3, 1));
        __m128 qi = _mm_shuffle_ps(ai, bi, _MM_SHUFFLE(3, 1, 3, 1));
        butterfly(pr, pi_, qr, qi, w2r, w2i);
        _mm_storeu_ps(re + p, _mm_shuffle_ps(pr, qr, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(re + p + 4, _mm_shuffle_ps(pr, qr, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(im + p, _mm_shuffle_ps(pi_, qi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(im + p + 4, _mm_shuffle_ps(pi_, qi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#else
    stage(1, inverse);
    stage(2, inverse);
#endif
}

#if KESTA_FFT_SSE2
// The bit-reversal permutation fused with the first four stages (lengths 1,
// 2, 4 and 8): every aligned group of 16 destination points is complete after
// those stages, so each group is gathered from its 16 source points, run
// through its 32 butterflies in registers and stored once.
//
// Groups are visited so that the source points stay local: with the index
// split into its top four bits a, middle bits m and bottom four bits c, the
// group for (m, c) reads column c of the 16 rows a, and the 16 groups of one
// m read the same 16 rows.
//
// Layout in registers: first v[q] lane l holds point 4l + q, so the stage 1
// and 2 partners sit in different registers; after a 4 x 4 transpose u[l]
// lane q holds point 4l + q for stages 4 and 8.
void RealFft::leafPass(const float* src, bool inverse)
{
    const int M = half;
    int bits = 0;
    while ((1 << bits) < M)
        ++bits;
    const int hiShift = bits - 4;
    const int middleCount = 1 << (bits - 8);
    float* re = work.data();
    float* im = work.data() + imOffset;
    const std::int32_t* rev = bitReverse.data();

    // Source row offset (in floats) of destination point d: rev4(d) << hiShift.
    int rowOffset[16];
    for (int d = 0; d < 16; ++d)
    {
        const int r4 = ((d & 1) << 3) | ((d & 2) << 1) | ((d & 4) >> 1) | ((d & 8) >> 3);
        rowOffset[d] = 2 * (r4 << hiShift);
    }

    const __m128 sign = signFor(inverse);
    const __m128 w1r = _mm_set1_ps(twiddleCos[0]);
    const __m128 w1i = _mm_xor_ps(_mm_set1_ps(twiddleSin[0]), sign);
    const __m128 w20r = _mm_set1_ps(twiddleCos[1]);
    const __m128 w20i = _mm_xor_ps(_mm_set1_ps(twiddleSin[1]), sign);
    const __m128 w21r = _mm_set1_ps(twiddleCos[2]);
    const __m128 w21i = _mm_xor_ps(_mm_set1_ps(twiddleSin[2]), sign);
    const __m128 w4r = _mm_loadu_ps(twiddleCos.data() + 3);
    const __m128 w4i = _mm_xor_ps(_mm_loadu_ps(twiddleSin.data() + 3), sign);
    const __m128 w8ar = _mm_loadu_ps(twiddleCos.data() + 7);
    const __m128 w8ai = _mm_xor_ps(_mm_loadu_ps(twiddleSin.data() + 7), sign);
    const __m128 w8br = _mm_loadu_ps(twiddleCos.data() + 11);
    const __m128 w8bi = _mm_xor_ps(_mm_loadu_ps(twiddleSin.data() + 11), sign);

    const auto pair = [](const float* p0, const float* p1)
    {
        const __m128 lo = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p0)));
        return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(p1));
    };

    for (int m = 0; m < middleCount; ++m)
        for (int c = 0; c < 16; ++c)
        {
            const int srcIndex = (m << 4) | c;
            const float* s0 = src + 2 * srcIndex;
            __m128 vr[4], vi[4];
            for (int q = 0; q < 4; ++q)
            {
                const __m128 p01 = pair(s0 + rowOffset[q], s0 + rowOffset[4 + q]);
                const __m128 p23 = pair(s0 + rowOffset[8 + q], s0 + rowOffset[12 + q]);
                vr[q] = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
                vi[q] = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
            }

            butterfly(vr[0], vi[0], vr[1], vi[1], w1r, w1i);
            butterfly(vr[2], vi[2], vr[3], vi[3], w1r, w1i);
            butterfly(vr[0], vi[0], vr[2], vi[2], w20r, w20i);
            butterfly(vr[1], vi[1], vr[3], vi[3], w21r, w21i);

            _MM_TRANSPOSE4_PS(vr[0], vr[1], vr[2], vr[3]);
            _MM_TRANSPOSE4_PS(vi[0], vi[1], vi[2], vi[3]);

            butterfly(vr[0], vi[0], vr[1], vi[1], w4r, w4i);
            butterfly(vr[2], vi[2], vr[3], vi[3], w4r, w4i);
            butterfly(vr[0], vi[0], vr[2], vi[2], w8ar, w8ai);
            butterfly(vr[1], vi[1], vr[3], vi[3], w8br, w8bi);

            const int dst = rev[srcIndex];
            for (int l = 0; l < 4; ++l)
            {
                _mm_storeu_ps(re + dst + 4 * l, vr[l]);
                _mm_storeu_ps(im + dst + 4 * l, vi[l]);
            }
        }
}
#endif

void RealFft::forward(const float* input, float* outRe, float* outIm)
{
    const int M = half;
    if (M == 0)
        return;
    float* re = work.data();
    float* im = work.data() + imOffset;

    // The input's sample pairs are the complex points; packing straight into
    // bit-reversed order is the same data movement as packing, then permuting.
    transform(input, false);

    // X[k] = A + W^k (-i B) with A, B the halves of the even/odd split.
    // Halving is multiplying by 0.5; Z2's conjugate is folded into the sums.
    const auto bin = [&](int k)
    {
        const int k1 = k % M;
        const int k2 = (M - k) % M;
        const float ar = (re[k1] + re[k2]) * 0.5f;
        const float ai = (im[k1] - im[k2]) * 0.5f;
        const float br = (re[k1] - re[k2]) * 0.5f;
        const float bi = (im[k1] + im[k2]) * 0.5f;
        outRe[k] = ar + postCos[static_cast<size_t>(k)] * bi + postSin[static_cast<size_t>(k)] * br;
        outIm[k] = ai + postSin[static_cast<size_t>(k)] * bi - postCos[static_cast<size_t>(k)] * br;
    };

    bin(0);
    int k = 1;
#if KESTA_FFT_SSE2
    for (; k + 3 <= M - 1; k += 4)
    {
        __m128 ar, ai, br, bi;
        mirroredHalves(re, im, k, M, ar, ai, br, bi);
        const __m128 pc = _mm_loadu_ps(postCos.data() + k), ps = _mm_loadu_ps(postSin.data() + k);
        _mm_storeu_ps(outRe + k, _mm_add_ps(_mm_add_ps(ar, _mm_mul_ps(pc, bi)), _mm_mul_ps(ps, br)));
        _mm_storeu_ps(outIm + k, _mm_sub_ps(_mm_add_ps(ai, _mm_mul_ps(ps, bi)), _mm_mul_ps(pc, br)));
    }
#endif
    for (; k <= M; ++k)
        bin(k);
}

void RealFft::inverse(const float* inRe, const float* inIm, float* output)
{
    const int M = half;
    if (M == 0)
        return;
    float* z = scratch.data();

    // Z[k] = E + i D W^-k, with E and D the halves of X[k] +- conj(X[M - k]),
    // written as interleaved pairs and then moved into bit-reversed order.
    const auto packed = [&](int k)
    {
        const float x1r = inRe[k], x1i = inIm[k];
        const float x2r = inRe[M - k], x2i = inIm[M - k];
        const float er = (x1r + x2r) * 0.5f;
        const float ei = (x1i - x2i) * 0.5f;
        const float dr = (x1r - x2r) * 0.5f;
        const float di = (x1i + x2i) * 0.5f;
        z[2 * k] = er + postSin[static_cast<size_t>(k)] * dr - postCos[static_cast<size_t>(k)] * di;
        z[2 * k + 1] = ei + postCos[static_cast<size_t>(k)] * dr + postSin[static_cast<size_t>(k)] * di;
    };

    packed(0);
    int k = 1;
#if KESTA_FFT_SSE2
    for (; k + 3 <= M - 1; k += 4)
    {
        __m128 er, ei, dr, di;
        mirroredHalves(inRe, inIm, k, M, er, ei, dr, di);
        const __m128 pc = _mm_loadu_ps(postCos.data() + k), ps = _mm_loadu_ps(postSin.data() + k);
        const __m128 zr = _mm_sub_ps(_mm_add_ps(er, _mm_mul_ps(ps, dr)), _mm_mul_ps(pc, di));
        const __m128 zi = _mm_add_ps(_mm_add_ps(ei, _mm_mul_ps(pc, dr)), _mm_mul_ps(ps, di));
        _mm_storeu_ps(z + 2 * k, _mm_unpacklo_ps(zr, zi));
        _mm_storeu_ps(z + 2 * k + 4, _mm_unpackhi_ps(zr, zi));
    }
#endif
    for (; k < M; ++k)
        packed(k);

    transform(z, true);

    // 1/M is a power of two, so the multiplication equals the division.
    const float* re = work.data();
    const float* im = work.data() + imOffset;
    const float scale = 1.0f / static_cast<float>(M);
    int i = 0;
#if KESTA_FFT_SSE2
    const __m128 scaleV = _mm_set1_ps(scale);
    for (; i + 4 <= M; i += 4)
    {
        const __m128 r = _mm_mul_ps(_mm_loadu_ps(re + i), scaleV);
        const __m128 m = _mm_mul_ps(_mm_loadu_ps(im + i), scaleV);
        _mm_storeu_ps(output + 2 * i, _mm_unpacklo_ps(r, m));
        _mm_storeu_ps(output + 2 * i + 4, _mm_unpackhi_ps(r, m));
    }
#endif
    for (; i < M; ++i)
    {
        output[2 * i] = re[i] * scale;
        output[2 * i + 1] = im[i] * scale;
    }
}

} // namespace darv
