/*
 * Checks darv::RealFft at sizes from 2 to 8192 against three independent answers: a naive
 * double-precision DFT, signals whose spectra are known in closed form, and a scalar float
 * transform that it must match bit for bit. The parameterised tests take the size from the suite
 * parameter and get a freshly prepared transform from the fixture. Forward results travel through
 * a split real and imaginary spectrum of n / 2 + 1 bins, which the inverse turns back into n
 * samples. Two further tests cover refused sizes and a transform that was never prepared.
 */
#include "engine/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The same n and seed give the same samples with a given standard library, so a failure can be
// repeated.
std::vector<float> randomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x)
        v = dist(rng);
    return x;
}

// Bins 0 (DC) to n / 2 (Nyquist) inclusive; the remaining bins of a real signal's spectrum are
// conjugate mirrors of these.
struct Spectrum
{
    std::vector<float> re, im;
    explicit Spectrum(int n) : re(static_cast<size_t>(n / 2 + 1)), im(static_cast<size_t>(n / 2 + 1)) {}
};

// The plain one-butterfly-at-a-time transform, written out step by step from
// the algorithm: tables in double, stored as float, same arithmetic. The
// engine's vectorised transform must reproduce it bit for bit.
struct ScalarReference
{
    // M must stay declared before the vectors: members are initialised in declaration order, and
    // their sizes are taken from it.
    int n, M;
    std::vector<int> rev;
    std::vector<float> tc, ts, pc, ps, wr, wi;

    explicit ScalarReference(int size) : n(size), M(size / 2), rev(M), tc(M), ts(M), pc(M + 1), ps(M + 1), wr(M), wi(M)
    {
        int bits = 0;
        while ((1 << bits) < M)
            ++bits;
        for (int i = 0; i < M; ++i)
        {
            // Reverses the low bits of i: with M = 8, index 1 (001) maps to 4 (100) and 6 (110) to
            // 3 (011).
            int r = 0;
            for (int b = 0; b < bits; ++b)
                r = (r << 1) | ((i >> b) & 1);
            rev[i] = r;
        }
        // The stages lie end to end, stage L starting at L - 1: for M = 8, L = 1, 2 and 4 take
        // entries 0, 1 to 2 and 3 to 6.
        for (int L = 1; L < M; L *= 2)
            for (int j = 0; j < L; ++j)
            {
                tc[L - 1 + j] = static_cast<float>(std::cos(-pi * j / L));
                ts[L - 1 + j] = static_cast<float>(std::sin(-pi * j / L));
            }
        for (int k = 0; k <= M; ++k)
        {
            pc[k] = static_cast<float>(std::cos(-2.0 * pi * k / n));
            ps[k] = static_cast<float>(std::sin(-2.0 * pi * k / n));
        }
    }

    // Unscaled radix-2 transform, in place on wr and wi, which the caller must have filled. The
    // inverse differs only in the conjugated twiddles; dividing by M is left to inverse().
    void transform(bool inverse)
    {
        // The i < rev[i] test swaps each pair once; without it the second visit would undo the
        // first.
        for (int i = 0; i < M; ++i)
            if (i < rev[i])
            {
                std::swap(wr[i], wr[rev[i]]);
                std::swap(wi[i], wi[rev[i]]);
            }
        const float s = inverse ? -1.0f : 1.0f;
        if (M < 2)
            return;
        // L is half the block length: each pass joins pairs of finished L-point transforms into
        // one of 2L points, so the passes must run from short to long.
        for (int L = 1; L < M; L *= 2)
            for (int b = 0; b < M; b += 2 * L)
                for (int j = 0; j < L; ++j)
                {
                    const float cr = tc[L - 1 + j], ci = s * ts[L - 1 + j];
                    const float ar = wr[b + j], ai = wi[b + j];
                    const float xr = wr[b + j + L], xi = wi[b + j + L];
                    // The grouping of these operations is part of the reference: a form that is
                    // equal in exact arithmetic can round differently and fail the bit comparison.
                    const float tr = xr * cr - xi * ci, ti = xr * ci + xi * cr;
                    wr[b + j + L] = ar - tr;
                    wi[b + j + L] = ai - ti;
                    wr[b + j] = ar + tr;
                    wi[b + j] = ai + ti;
                }
    }

    // Packs even samples as real and odd samples as imaginary parts, so that M complex points
    // carry n real ones. After the transform, a is the spectrum of the even samples and b, turned
    // by -i, that of the odd ones; the odd part is rotated by pc, ps and added.
    void forward(const float* x, float* outRe, float* outIm)
    {
        for (int i = 0; i < M; ++i)
        {
            wr[i] = x[2 * i];
            wi[i] = x[2 * i + 1];
        }
        transform(false);
        for (int k = 0; k <= M; ++k)
        {
            // The modulo makes k = 0 and k = M both read point 0. For x = 1, 2, 3, 4 that point is
            // 4 + 6i, giving 4 + 6 = 10 at DC and 4 - 6 = -2 at Nyquist.
            const float z1r = wr[k % M], z1i = wi[k % M];
            const float z2r = wr[(M - k) % M], z2i = -wi[(M - k) % M];
            const float ar = (z1r + z2r) / 2, ai = (z1i + z2i) / 2;
            const float br = (z1r - z2r) / 2, bi = (z1i - z2i) / 2;
            outRe[k] = ar + pc[k] * bi + ps[k] * br;
            outIm[k] = ai + ps[k] * bi - pc[k] * br;
        }
    }

    // Undoes the split of forward(): bins k and M - k give the even part e and the rotated odd
    // part d, which is rotated back and multiplied by i to rebuild the packed spectrum.
    void inverse(const float* inRe, const float* inIm, float* out)
    {
        for (int k = 0; k < M; ++k)
        {
            const float x1r = inRe[k], x1i = inIm[k];
            const float x2r = inRe[M - k], x2i = -inIm[M - k];
            const float er = (x1r + x2r) / 2, ei = (x1i + x2i) / 2;
            const float dr = (x1r - x2r) / 2, di = (x1i - x2i) / 2;
            wr[k] = er + ps[k] * dr - pc[k] * di;
            wi[k] = ei + pc[k] * dr + ps[k] * di;
        }
        transform(true);
        for (int i = 0; i < M; ++i)
        {
            // Dividing by M gives the full 1/n scaling, because the halving above supplies the
            // other factor of 2.
            out[2 * i] = wr[i] / M;
            out[2 * i + 1] = wi[i] / M;
        }
    }
};

// Compares bytes rather than values, so 0.0 and -0.0 count as different. The size check comes
// first because memcmp reads a.size() floats from both.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class RealFftSizes : public ::testing::TestWithParam<int>
{
  protected:
    // A fatal failure here keeps the test body from running on an unprepared transform.
    void SetUp() override { ASSERT_TRUE(fft.init(GetParam())); }
    int n() const { return GetParam(); }
    int M() const { return GetParam() / 2; }
    darv::RealFft fft;
};

TEST_P(RealFftSizes, MatchesDoublePrecisionDft)
{
    const auto x = randomSignal(n(), 1234u + static_cast<unsigned>(n()));
    Spectrum s(n());
    fft.forward(x.data(), s.re.data(), s.im.data());

    // Naive DFT in double with an exact table of the N roots of unity.
    std::vector<double> c(static_cast<size_t>(n())), sn(static_cast<size_t>(n()));
    for (int i = 0; i < n(); ++i)
    {
        c[i] = std::cos(2.0 * pi * i / n());
        sn[i] = std::sin(2.0 * pi * i / n());
    }
    double errSq = 0.0, refSq = 0.0, maxErr = 0.0;
    for (int k = 0; k <= M(); ++k)
    {
        double re = 0.0, im = 0.0;
        // idx is k * t modulo n, kept by addition; the mask replaces the modulo because n is a
        // power of two. For n = 8 and k = 3 it runs 0, 3, 6, 1.
        size_t idx = 0;
        for (int t = 0; t < n(); ++t)
        {
            re += x[t] * c[idx];
            im -= x[t] * sn[idx];
            idx = (idx + static_cast<size_t>(k)) & static_cast<size_t>(n() - 1);
        }
        const double dr = s.re[k] - re, di = s.im[k] - im;
        errSq += dr * dr + di * di;
        refSq += re * re + im * im;
        maxErr = std::max(maxErr, std::hypot(dr, di));
    }
    // Single precision through log2(N) stages: a few 1e-7 relative, and no
    // bin far off (the typical bin magnitude is sqrt(N / 3)).
    EXPECT_LT(std::sqrt(errSq / refSq), 1e-6);
    // For n = 1024 the limit is 2e-5 * 32 = 6.4e-4.
    EXPECT_LT(maxErr, 2e-5 * std::sqrt(static_cast<double>(n())));
}

TEST_P(RealFftSizes, KnownInputs)
{
    Spectrum s(n());
    std::vector<float> x(static_cast<size_t>(n()), 0.0f);
    // Grows with n because the peaks below are n or n / 2 high; the impulse, whose bins are all 1,
    // uses a fixed 1e-6 instead.
    const float tol = 1e-6f * static_cast<float>(n());

    x[0] = 1.0f;
    fft.forward(x.data(), s.re.data(), s.im.data());
    for (int k = 0; k <= M(); ++k)
    {
        ASSERT_NEAR(s.re[k], 1.0f, 1e-6f) << "impulse, bin " << k;
        ASSERT_NEAR(s.im[k], 0.0f, 1e-6f) << "impulse, bin " << k;
    }

    const float c = 0.37f;
    std::fill(x.begin(), x.end(), c);
    fft.forward(x.data(), s.re.data(), s.im.data());
    EXPECT_NEAR(s.re[0], n() * c, tol);
    for (int k = 1; k <= M(); ++k)
        ASSERT_NEAR(std::hypot(s.re[k], s.im[k]), 0.0f, tol) << "constant, bin " << k;

    for (int i = 0; i < n(); ++i)
        x[i] = (i % 2 == 0) ? 1.0f : -1.0f;
    fft.forward(x.data(), s.re.data(), s.im.data());
    EXPECT_NEAR(s.re[M()], static_cast<float>(n()), tol);
    EXPECT_NEAR(s.im[M()], 0.0f, tol);
    for (int k = 0; k < M(); ++k)
        ASSERT_NEAR(std::hypot(s.re[k], s.im[k]), 0.0f, tol) << "alternating, bin " << k;

    for (const int k0 : {1, 7, M() / 3, M() - 1})
    {
        // Small sizes push some of these out of range: n = 8 skips 7, and n = 2 skips all four. DC
        // and Nyquist are excluded because a cosine there peaks at n, not n / 2.
        if (k0 < 1 || k0 >= M())
            continue;
        for (int i = 0; i < n(); ++i)
            x[i] = static_cast<float>(std::cos(2.0 * pi * k0 * i / n()));
        fft.forward(x.data(), s.re.data(), s.im.data());
        for (int k = 0; k <= M(); ++k)
        {
            // A cosine's energy is shared equally between bin k0 and its mirror n - k0, which is
            // not stored.
            const float expected = (k == k0) ? n() / 2.0f : 0.0f;
            ASSERT_NEAR(s.re[k], expected, tol) << "cosine " << k0 << ", bin " << k;
            ASSERT_NEAR(s.im[k], 0.0f, tol) << "cosine " << k0 << ", bin " << k;
        }
    }
}

TEST_P(RealFftSizes, RoundTripAndInverseScaling)
{
    const auto x = randomSignal(n(), 99u);
    Spectrum s(n());
    std::vector<float> y(static_cast<size_t>(n()));
    fft.forward(x.data(), s.re.data(), s.im.data());
    fft.inverse(s.re.data(), s.im.data(), y.data());
    float maxErr = 0.0f;
    for (int i = 0; i < n(); ++i)
        maxErr = std::max(maxErr, std::abs(y[i] - x[i]));
    EXPECT_LT(maxErr, 2e-6f);

    // A flat spectrum of ones is an impulse after the inverse, so the 1/N
    // is carried entirely by the inverse.
    std::fill(s.re.begin(), s.re.end(), 1.0f);
    std::fill(s.im.begin(), s.im.end(), 0.0f);
    fft.inverse(s.re.data(), s.im.data(), y.data());
    EXPECT_NEAR(y[0], 1.0f, 1e-6f);
    for (int i = 1; i < n(); ++i)
        ASSERT_NEAR(y[i], 0.0f, 1e-6f) << i;
}

TEST_P(RealFftSizes, VectorisedPathGivesTheBitsOfTheScalarLoop)
{
    ScalarReference ref(n());
    Spectrum a(n()), b(n());
    std::vector<float> ya(static_cast<size_t>(n())), yb(static_cast<size_t>(n()));
    for (unsigned seed = 0; seed < 6; ++seed)
    {
        SCOPED_TRACE(seed);
        // Even seeds on the widest path the CPU offers, odd ones on the baseline.
        fft.allowWideSimd(seed % 2 == 0);
        auto x = randomSignal(n(), seed);
        // Seeds 4 and 5 cover one path each. Index 0 becomes -0.0, 5 becomes 0.0, 10 becomes -0.0,
        // and so on.
        if (seed >= 4)
            for (int i = 0; i < n(); i += 5)
                x[i] = (i % 2) ? 0.0f : -0.0f; // signed zeros take part too
        fft.forward(x.data(), a.re.data(), a.im.data());
        ref.forward(x.data(), b.re.data(), b.im.data());
        EXPECT_TRUE(sameBits(a.re, b.re));
        EXPECT_TRUE(sameBits(a.im, b.im));

        // Feed a spectrum that is not Hermitian-consistent at DC and Nyquist.
        a.im[0] = 0.25f;
        a.im[M()] = -0.5f;
        // Both inverses start from the same bits, so a mismatch in the forward results cannot
        // cause one here.
        b = a;
        fft.inverse(a.re.data(), a.im.data(), ya.data());
        ref.inverse(b.re.data(), b.im.data(), yb.data());
        EXPECT_TRUE(sameBits(ya, yb));
    }
}

INSTANTIATE_TEST_SUITE_P(EngineSizes, RealFftSizes, ::testing::Values(1024, 2048, 4096, 8192));
// Size 2 leaves a single complex point and no butterfly pass; size 4 has one pass.
INSTANTIATE_TEST_SUITE_P(SmallSizes, RealFftSizes, ::testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512));

TEST(RealFft, RefusesSizesThatAreNotPowersOfTwo)
{
    darv::RealFft fft;
    // 1 is refused although it is a power of two. One object takes the whole list, so size() must
    // stay 0 after every refusal.
    for (const int bad : {-8, 0, 1, 3, 6, 1000, 1025, 3072})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fft.init(bad));
        EXPECT_EQ(fft.size(), 0);
    }
    ASSERT_TRUE(fft.init(1024));
    EXPECT_FALSE(fft.init(1536));
    EXPECT_EQ(fft.size(), 1024) << "a refused size leaves the prepared transform as it was";
    // An unchanged size() alone would not show that the transform still works, so a round trip is
    // run after the refusal.
    const auto x = randomSignal(1024, 5u);
    Spectrum s(1024);
    std::vector<float> y(1024);
    fft.forward(x.data(), s.re.data(), s.im.data());
    fft.inverse(s.re.data(), s.im.data(), y.data());
    EXPECT_NEAR(y[17], x[17], 1e-6f);
}

TEST(RealFft, UnpreparedTransformWritesNothing)
{
    darv::RealFft fft;
    float in[4] = {1, 2, 3, 4};
    // Three bins fit a 4-sample transform. The sevens are markers: a real forward pass would put 1
    // + 2 + 3 + 4 = 10 in re[0].
    float re[3] = {7, 7, 7}, im[3] = {7, 7, 7};
    fft.forward(in, re, im);
    fft.inverse(re, im, in);
    EXPECT_EQ(re[0], 7.0f);
    EXPECT_EQ(in[0], 1.0f);
}
} // namespace
