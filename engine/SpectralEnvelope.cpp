/*
 * Turns each due dB spectrum into a smooth per-bin reduction, with a deviation and a level weight
 * beside it. Bin powers are smoothed over time, averaged into ERB-spaced bands through a narrow
 * and a wide window, and compared with envelopes smoothed across the bands; what stands out
 * becomes a target that attack, hold and release follow before it is spread back over the bins.
 * prepare must run first, because it sizes the arrays and fills the tables that the later steps
 * index without checks. sumA and sumB are scratch shared by several steps, so their contents last
 * only until the next running sum.
 */
#include "engine/SpectralEnvelope.h"

#include "engine/CpuFeatures.h"
#include "engine/FastLog.h"

#include "engine/EngineParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KESTA_ENVELOPE_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#include <immintrin.h>
// The wide path is built only where the compiler takes a per-function target attribute, which lets
// one function use AVX while the rest stays at the baseline. Whether it runs is decided at run
// time through the wide flag.
#define KESTA_ENVELOPE_AVX 1
#endif
#endif

namespace darv
{
namespace
{
// Maps frequency to a scale on which equal steps are about equally wide to the ear: 0 Hz gives 0
// and 1000 Hz gives about 15.6. hzFromErbRate is its exact inverse, so the constants of the two
// must change together.
double erbRate(double hz)
{
    return 21.4 * std::log10(4.37 * hz / 1000.0 + 1.0);
}

// Bandwidth in Hz of one ERB at the given centre, for example about 132.6 Hz at 1000 Hz.
double erbWidth(double hz)
{
    return 24.7 * (4.37 * hz / 1000.0 + 1.0);
}

double hzFromErbRate(double rate)
{
    return (std::pow(10.0, rate / 21.4) - 1.0) / 4.37 * 1000.0;
}

// Integer nearest to x, halves away from zero.
int nearest(double x)
{
    return (int)std::lround(x);
}

// Expects x already within 0 to 1, since the cubic turns back outside that range; callers clamp
// first. It maps 0, 0.5 and 1 to themselves with a flat slope at both ends.
float smoothStep(float x)
{
    return (3.0f - 2.0f * x) * x * x;
}

float clamp01(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

float oneMinusExp(double periodMs, double tauMs)
{
    // Written as a negated comparison so that NaN takes this branch too, along with zero and
    // negative times. A coefficient of 1 makes the smoother jump straight to its input; otherwise
    // a period equal to the time constant gives about 0.632.
    if (!(tauMs > 0.0))
        return 1.0f;
    return (float)(1.0 - std::exp(-periodMs / tauMs));
}

#if KESTA_ENVELOPE_SSE2
// SpectralEnvelope::powerFromDb of four values, operation for operation.
inline __m128 powerFromDb4(__m128 db)
{
    // The factor is log2(10) / 10, so the power becomes 2^x. For 10 dB x is about 3.32, which
    // splits into 2^3 times 2^0.32, or 8 * 1.25 = 10.
    __m128 x = _mm_mul_ps(db, _mm_set1_ps(0.3321928f));
    // std::min(std::max(x, -126), 126)
    x = _mm_min_ps(_mm_set1_ps(126.0f), _mm_max_ps(_mm_set1_ps(-126.0f), x));
    // Conversion truncates towards zero, so negative values are lowered by one first to keep the
    // fraction from going negative: -2.5 becomes -3 with fraction 0.5. A whole negative number
    // such as -2 becomes -3 with fraction 1, where the polynomial gives nearly 2.
    const __m128 nonNegative = _mm_cmpge_ps(x, _mm_setzero_ps());
    const __m128i i = _mm_or_si128(
        _mm_and_si128(_mm_castps_si128(nonNegative), _mm_cvttps_epi32(x)),
        _mm_andnot_si128(_mm_castps_si128(nonNegative), _mm_cvttps_epi32(_mm_sub_ps(x, _mm_set1_ps(1.0f)))));
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(i));
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.00133336f), f), _mm_set1_ps(0.00961813f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.05550411f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.2402265f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.6931472f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
    // Writes i straight into the exponent field of a float, so i = -2 gives 0.25. At the lower
    // clamp x = -126 yields i = -127 and an exponent field of 0, so the result there is exactly 0;
    // later steps add a tiny floor before taking a logarithm.
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(i, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(p, scale);
}
#endif

#if KESTA_ENVELOPE_AVX
// windowMeans for bands from..to, four at a time (the clipped windows at the
// ends too); returns the first band it left for the caller.
__attribute__((target("avx"))) int windowMeansAvx(const double* sum, int r, int last, int from, int to, float* out)
{
    int b = from;
    for (; b + 3 <= to; b += 4)
    {
        // Windows are cut at the first and last band rather than padded, and the divisor counts
        // what is left. With r = 2, band 0 averages bands 0 to 2 and divides by 3.
        const int lo0 = std::max(b - r, 0), lo1 = std::max(b + 1 - r, 0);
        const int lo2 = std::max(b + 2 - r, 0), lo3 = std::max(b + 3 - r, 0);
        const int hi0 = std::min(b + r, last), hi1 = std::min(b + 1 + r, last);
        const int hi2 = std::min(b + 2 + r, last), hi3 = std::min(b + 3 + r, last);
        // The set intrinsic takes its highest lane first, so band b comes last in the argument
        // list and lands in out[b].
        const __m256d total = _mm256_sub_pd(_mm256_set_pd(sum[hi3 + 1], sum[hi2 + 1], sum[hi1 + 1], sum[hi0 + 1]),
                                            _mm256_set_pd(sum[lo3], sum[lo2], sum[lo1], sum[lo0]));
        const __m256d count = _mm256_set_pd((double)(hi3 - lo3 + 1), (double)(hi2 - lo2 + 1), (double)(hi1 - lo1 + 1),
                                            (double)(hi0 - lo0 + 1));
        _mm_storeu_ps(out + b, _mm256_cvtpd_ps(_mm256_div_pd(total, count)));
    }
    // Clears the upper register halves before the caller goes on with SSE code, which can be slow
    // on some CPUs while they are in use.
    _mm256_zeroupper();
    return b;
}
#endif
} // namespace

void SpectralEnvelope::allowWideSimd(bool allowed)
{
    // The wish is stored apart from the result so that prepare, which works out wide again, keeps
    // it.
    wideAllowed = allowed;
    wide = allowed && cpuHasAvx();
}

float SpectralEnvelope::powerFromDb(float db)
{
    float x = db * 0.3321928f;
    x = std::min(std::max(x, -126.0f), 126.0f);
    // The integer split must match powerFromDb4 step for step, because process hands the last few
    // bins to this version and the others to the vector one.
    const int i = x >= 0.0f ? (int)x : (int)(x - 1.0f);
    const float f = x - (float)i;
    const float p =
        ((((0.00133336f * f + 0.00961813f) * f + 0.05550411f) * f + 0.2402265f) * f + 0.6931472f) * f + 1.0f;
    const std::uint32_t bits = (std::uint32_t)(i + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// The same series as the engine's magnitude spectrum, so both read levels
// alike.
float SpectralEnvelope::dbFromPower(float power)
{
    return fastPowerToDb(power);
}

// Geometric interpolation through three points at t = 0, 0.5 and 1, so equal steps of t multiply
// by equal ratios. With 1, 2 and 8, t = 0.25 gives about 1.41 and t = 0.75 gives 4. The points
// should be positive, since p0 and p1 are divisors and the ratios are raised to fractional powers.
double SpectralEnvelope::interpolate3(double p0, double p1, double p2, double t)
{
    t = std::min(std::max(t, 0.0), 1.0);
    if (t < 0.5)
        return p0 * std::pow(p1 / p0, 2.0 * t);
    return p1 * std::pow(p2 / p1, 2.0 * t - 1.0);
}

void SpectralEnvelope::prepare(int fftSize, double sampleRate, const EngineConfig& cfg, int gainFramePeriod)
{
    config = cfg;
    active = config.envelopeEnabled;
    wide = wideAllowed && cpuHasAvx();
    const int n = std::max(fftSize, 8);
    numBins = n / 2 + 1;
    const double sr = sampleRate;
    binHz = sr / n;

    // Bins for which reduction and deviation are produced.
    const double topHz = std::min(0.45 * sr, (double)config.analysisHighHz);
    // The two limits can cross when the first weight frequency lies above the top; bandsToBins
    // then leaves deviation and reduction untouched.
    binLo = std::max((int)std::ceil(config.envelopeWeightHz[0] / binHz), 2);
    binHi = std::min((int)std::floor(topHz / binHz), n / 2 - 2);

    // Band layout on the ERB-rate scale.
    const double step = std::max((double)config.envelopeBandStepErb, 0.05);
    const double e0 = erbRate(std::max(0.8 * config.analysisLowHz, binHz));
    const double eT = std::min(erbRate(topHz) + 1.0, erbRate(sr / 2.0 - 2.0 * binHz));
    // Rounding up and adding one makes the bands reach eT, where the last centre is clamped. From
    // 2 to 30.2 in steps of 0.5 gives 58 bands, the last at 30.2 instead of 30.5. At least two are
    // kept because each bin is interpolated between a pair.
    numBands = std::max((int)std::ceil((eT - e0) / step) + 1, 2);

    const size_t bands = (size_t)numBands;
    const size_t bins = (size_t)numBins;
    centreHz.assign(bands, 0.0);
    narrowLo.assign(bands, 0);
    narrowHi.assign(bands, 0);
    narrowRecip.assign(bands, 1.0);
    wideLo.assign(bands, 0);
    wideHi.assign(bands, 0);
    wideRecip.assign(bands, 1.0);
    boostDb.assign(bands, 0.0f);
    bandWeights.assign(bands, 0.0f);
    levelNormDb.assign(bands, 0.0f);
    holdCounter.assign(bands, 0);

    const double transformScaleDb = 10.0 * std::log10(4.0 / ((double)n * (double)n));
    const float* wHz = config.envelopeWeightHz;
    const float* w = config.envelopeWeight;
    for (int b = 0; b < numBands; ++b)
    {
        const double fc = hzFromErbRate(std::min(e0 + b * step, eT));
        centreHz[(size_t)b] = fc;
        // The level windows deliver a mean per bin, so adding the ERB width in bins, as dB, turns
        // it into a total over one ERB. At 1000 Hz with 23.4 Hz bins that is about 5.7 bins, or
        // 7.5 dB. The transform scale depends only on the size and is about -54.2 dB for 1024.
        levelNormDb[(size_t)b] = (float)(10.0 * std::log10(erbWidth(fc) / binHz) + transformScaleDb);

        double weight;
        if (fc < wHz[0])
            weight = 0.0;
        else if (fc == wHz[0])
            weight = w[0];
        else if (fc >= wHz[7])
            weight = w[7];
        else
        {
            // Finds the segment holding fc and interpolates linearly over log frequency: between
            // weight 0 at 100 Hz and 1 at 400 Hz, 200 Hz gets 0.5. The earlier branches keep fc
            // strictly inside the outer points, so j stays within 0 to 6.
            int j = 0;
            while (j < 6 && !(fc <= wHz[j + 1]))
                ++j;
            weight = w[j] + (w[j + 1] - w[j]) * std::log(fc / wHz[j]) / std::log((double)wHz[j + 1] / wHz[j]);
        }
        bandWeights[(size_t)b] = (float)weight;
    }

    // Where each bin lies between two band centres; the frequency weight
    // follows the band weights and never changes afterwards.
    binBand.assign(bins, 0);
    binFraction.assign(bins, 0.0f);
    frequencyWeight.assign(bins, 0.0f);
    for (int k = 0; k < numBins; ++k)
    {
        const double x = (erbRate(std::max(k * binHz, 1.0)) - e0) / step;
        // Capping the index at numBands - 2 keeps the upper neighbour valid. Bins below the first
        // centre get fraction 0 and bins beyond the last get 1, which extends the end bands flat.
        const int i = std::max(std::min((int)std::floor(x), numBands - 2), 0);
        const float fraction = clamp01((float)(x - i));
        binBand[(size_t)k] = i;
        binFraction[(size_t)k] = fraction;
        const float a = bandWeights[(size_t)i];
        frequencyWeight[(size_t)k] = a + (bandWeights[(size_t)i + 1] - a) * fraction;
    }

    // Walking the bins downwards leaves the lowest bin in each entry, and the second loop gives a
    // band without bins the start of the next one. If four bins have the indices 0, 0, 2, 2 the
    // entries become 0, 2, 2, 4, 4, so band 1 is an empty run. The extra last entry closes the
    // final run.
    bandFirstBin.assign((size_t)numBands + 1, numBins);
    for (int k = numBins - 1; k >= 0; --k)
        bandFirstBin[(size_t)binBand[(size_t)k]] = k;
    for (int b = numBands - 1; b >= 0; --b)
        bandFirstBin[(size_t)b] = std::min(bandFirstBin[(size_t)b], bandFirstBin[(size_t)b + 1]);

    // Keeps DC and Nyquist out of the averages. These limits also bound what process smooths and
    // sums, so windows must never reach past them.
    windowLo = 1;
    windowHi = numBins - 2;

    const double frameMs = (double)gainFramePeriod * 1000.0 / sr;
    // Updates happen on whole gain frames, and updateMs is then taken from the rounded count so
    // that the coefficients fit the real interval. With 256 samples at 48 kHz and a wish for 10
    // ms, 1.875 rounds to 2 frames, or about 10.67 ms.
    divider = std::max(nearest(config.envelopeUpdateMs / frameMs), 1);
    updateMs = divider * frameMs;

    powerCoeff = oneMinusExp(updateMs, config.envelopePowerSmoothingMs);
    widePowerCoeff = oneMinusExp(updateMs, config.envelopeWideSmoothingMs);
    attackCoeff = 1.0f;
    releaseCoeff = 1.0f;
    holdLength = 0;

    // Makes the first due process with any other scale compute the attack, release and hold
    // values, which until then are only placeholders.
    storedAttackScale = -1.0f;
    storedReleaseScale = -1.0f;

    // A running sum holds one entry more than its input, and the same buffers serve both bins and
    // bands, so the larger count decides.
    const size_t sums = (size_t)std::max(numBins, numBands) + 1;
    sumA.assign(sums, 0.0);
    sumB.assign(sums, 0.0);
    smoothedPower.assign(bins, 0.0f);
    widePower.assign(bins, 0.0f);
    for (auto* v : {&narrowLevel, &wideLevel, &narrowEnvelope, &wideEnvelope, &target, &excess, &lowerNarrow, &scratchA,
                    &scratchB, &lowerWide, &bandDeviation, &bandReduction, &bandLevelWeight})
        v->assign(bands, 0.0f);
    deviation.assign(bins, 0.0f);
    reduction.assign(bins, 0.0f);
    levelWeight.assign(bins, 0.0f);

    sharpness = -1.0f;
    // Must follow the centres, binHz and the window limits, all of which it reads. process
    // replaces the 0.5 when the parameter differs.
    setSharpness(0.5f);
    reset();
}

void SpectralEnvelope::reset()
{
    // smoothedPower and widePower are not cleared because this flag makes the next update
    // overwrite them. Zeroing the counter makes the very next process call a due one.
    first = true;
    updateCounter = 0;
    gate = 1.0f;
    std::fill(bandDeviation.begin(), bandDeviation.end(), 0.0f);
    std::fill(bandReduction.begin(), bandReduction.end(), 0.0f);
    std::fill(bandLevelWeight.begin(), bandLevelWeight.end(), 0.0f);
    std::fill(holdCounter.begin(), holdCounter.end(), 0);
    std::fill(deviation.begin(), deviation.end(), 0.0f);
    std::fill(reduction.begin(), reduction.end(), 0.0f);
    std::fill(levelWeight.begin(), levelWeight.end(), 0.0f);
}

void SpectralEnvelope::setSharpness(float s)
{
    sharpness = s;
    const float* we = config.envelopeWindowErb;
    const float* bs = config.envelopeBandSmoothing;
    const double narrowErb = interpolate3(we[0], we[1], we[2], s);
    const double smoothingErb = interpolate3(bs[0], bs[1], bs[2], s);

    auto window = [this](double centreBin, double halfWidth, std::int32_t& lo, std::int32_t& hi, double& recip)
    {
        // Both ends are clamped to the usable bins and hi never falls below lo, so the count is at
        // least 1 and the reciprocal is finite. A centre of 40 with half width 2.6 covers bins 37
        // to 43, which is 7 bins.
        lo = std::min(std::max(nearest(centreBin - halfWidth), windowLo), windowHi);
        hi = std::min(std::max(nearest(centreBin + halfWidth), windowLo), windowHi);
        hi = std::max(hi, lo);
        recip = 1.0 / (double)(hi - lo + 1);
    };

    for (size_t b = 0; b < (size_t)numBands; ++b)
    {
        const double fc = centreHz[b];
        const double c = fc / binHz;
        const double erb = erbWidth(fc);
        const double hN = std::max(erb * narrowErb * 0.5 / binHz, 0.5);
        const double hW = std::max(erb * config.envelopeWideFactor * narrowErb * 0.5 / binHz, 0.5);
        window(c, hN, narrowLo[b], narrowHi[b], narrowRecip[b]);
        window(c, hW, wideLo[b], wideHi[b], wideRecip[b]);
        const double narrowSize = (double)(narrowHi[b] - narrowLo[b] + 1);
        // Extra threshold for bands whose narrow window holds few bins and so fluctuates more.
        // With a reference of 8, a window of 2 bins gets the full configured dB (sqrt(4) - 1 = 1),
        // while 8 bins or more get none.
        boostDb[b] = (float)(std::max(std::sqrt(config.envelopeNarrowBoostRef / narrowSize) - 1.0, 0.0) *
                             config.envelopeNarrowBoostDb);
    }

    // Has to be the same clamped step as in prepare, or the radius would be counted in bands of
    // the wrong width. A smoothing of 2.95 ERB at step 0.5 gives a ratio of 5 and so radius 2, a
    // window of 5 bands.
    const double step = std::max((double)config.envelopeBandStepErb, 0.05);
    radius = std::max(nearest((smoothingErb / (step * 1.18) - 1.0) * 0.5), 1);
}

void SpectralEnvelope::runningSum(const float* values, int lo, int hi, std::vector<double>& sum) const
{
    // sum[k + 1] - sum[j] is the sum of values[j..k] for lo <= j <= k <= hi.
    double acc = 0.0;
    sum[(size_t)lo] = 0.0;
    for (int k = lo; k <= hi; ++k)
    {
        acc += values[k];
        sum[(size_t)k + 1] = acc;
    }
}

void SpectralEnvelope::runningSums(const float* a, const float* b, int lo, int hi, double* sumOfA, double* sumOfB)
{
    // Kept in double because a window sum is the difference of two long totals; in float, quiet
    // values would be lost behind loud ones. Entries below lo keep old data, so no window may
    // start there.
    double accA = 0.0, accB = 0.0;
    sumOfA[lo] = 0.0;
    sumOfB[lo] = 0.0;
    for (int k = lo; k <= hi; ++k)
    {
        accA += a[k];
        accB += b[k];
        sumOfA[k + 1] = accA;
        sumOfB[k + 1] = accB;
    }
}

void SpectralEnvelope::windowMeans(const double* sum, int r, float* out) const
{
    // out[b] = (sum[hi + 1] - sum[lo]) / (hi - lo + 1) with the window
    // clipped to the bands; several bands at a time where the CPU allows (the
    // same division per band, so the same bits).
    const int last = numBands - 1;
    int b = 0;
#if KESTA_ENVELOPE_AVX
    // The paths hand over to each other through b: 59 bands go as 56 here, 2 in the pair loop and
    // 1 in the scalar loop.
    if (wide)
        b = windowMeansAvx(sum, r, last, b, last, out);
#endif
#if KESTA_ENVELOPE_SSE2
    for (; b + 1 <= last; b += 2)
    {
        const int lo0 = std::max(b - r, 0), lo1 = std::max(b + 1 - r, 0);
        const int hi0 = std::min(b + r, last), hi1 = std::min(b + 1 + r, last);
        const __m128d total = _mm_sub_pd(_mm_set_pd(sum[hi1 + 1], sum[hi0 + 1]), _mm_set_pd(sum[lo1], sum[lo0]));
        const __m128d count = _mm_set_pd((double)(hi1 - lo1 + 1), (double)(hi0 - lo0 + 1));
        // Stores just the two low floats, so nothing past out[b + 1] is written.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + b), _mm_castps_si128(_mm_cvtpd_ps(_mm_div_pd(total, count))));
    }
#endif
    for (; b <= last; ++b)
    {
        const int lo = std::max(b - r, 0);
        const int hi = std::min(b + r, last);
        out[b] = (float)((sum[hi + 1] - sum[lo]) / (double)(hi - lo + 1));
    }
}

void SpectralEnvelope::smoothBands(const float* inA, float* outA, const float* inB, float* outB)
{
    // Each pass takes both running sums in full before it writes an output,
    // so an array may be smoothed in place.
    const float* srcA = inA;
    const float* srcB = inB;
    // Repeating a flat average rounds it into a bell-like weighting. With radius 2 a band ends up
    // drawing on neighbours up to 6 bands away.
    for (int pass = 0; pass < 3; ++pass)
    {
        runningSums(srcA, srcB, 0, numBands - 1, sumA.data(), sumB.data());
        windowMeans(sumA.data(), radius, outA);
        windowMeans(sumB.data(), radius, outB);
        srcA = outA;
        srcB = outB;
    }
}

void SpectralEnvelope::process(const float* magnitudeDb, const EngineParams& params, const float* eqCurve)
{
    if (!active || numBands < 2)
        return;
    // With a divider of 3, calls 0, 3, 6 and so on do the work, and the calls between leave the
    // previous outputs standing.
    const bool due = (updateCounter % divider) == 0;
    updateCounter = (updateCounter + 1) % divider;
    if (!due)
        return;

    // 1. Time constants follow the attack and release scales.
    const float attackA = std::min(std::max(params.attackScale, 0.01f), 1.0f);
    if (params.attackScale != storedAttackScale || params.releaseScale != storedReleaseScale)
    {
        storedAttackScale = params.attackScale;
        storedReleaseScale = params.releaseScale;
        const double tA = std::pow(std::max((double)params.attackScale, 0.01), (double)config.envelopeAttackExponent) *
                          config.envelopeAttackMs;
        attackCoeff = oneMinusExp(updateMs, tA);
        const double releaseScale = std::max((double)params.releaseScale, 0.01);
        releaseCoeff = oneMinusExp(updateMs, releaseScale * config.envelopeReleaseMs);
        // Hold is counted in updates, not milliseconds: 50 ms at a release scale of 0.5 and 10.67
        // ms per update rounds to 2.
        holdLength = nearest(config.envelopeHoldMs * releaseScale / updateMs);
        double tP = config.envelopePowerSmoothingMs;
        // With a positive exponent a faster attack also shortens the power smoothing, which would
        // otherwise delay it. A scale of 0.25 with exponent 0.5 halves the time; the wide
        // smoothing stays as prepare set it.
        if (attackA < 1.0f && config.envelopeSmoothingExponent != 0.0f)
            tP *= std::pow((double)attackA, (double)config.envelopeSmoothingExponent);
        powerCoeff = oneMinusExp(updateMs, tP);
    }

    // 2. Windows follow the sharpness.
    if (params.sharpness != sharpness)
        setSharpness(params.sharpness);

    // 3. Smoothed power per bin.
    const int lo = windowLo;
    const int hi = windowHi;
    {
        float* smoothed = smoothedPower.data();
        // This local array pointer hides the member flag of the same name within the block.
        float* wide = widePower.data();
        int k = lo;
#if KESTA_ENVELOPE_SSE2
        const __m128 coeff = _mm_set1_ps(powerCoeff), wideCoeff = _mm_set1_ps(widePowerCoeff);
        for (; k + 3 <= hi; k += 4)
        {
            const __m128 p = powerFromDb4(_mm_loadu_ps(magnitudeDb + k));
            // The first update after a reset takes the input as it is, so the levels do not climb
            // from old or zero values.
            if (first)
            {
                _mm_storeu_ps(smoothed + k, p);
                _mm_storeu_ps(wide + k, p);
                continue;
            }
            const __m128 s = _mm_loadu_ps(smoothed + k), w = _mm_loadu_ps(wide + k);
            _mm_storeu_ps(smoothed + k, _mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(p, s), coeff)));
            _mm_storeu_ps(wide + k, _mm_add_ps(w, _mm_mul_ps(_mm_sub_ps(p, w), wideCoeff)));
        }
#endif
        for (; k <= hi; ++k)
        {
            const float p = powerFromDb(magnitudeDb[k]);
            if (first)
            {
                smoothed[k] = p;
                wide[k] = p;
            }
            else
            {
                smoothed[k] += (p - smoothed[k]) * powerCoeff;
                wide[k] += (p - wide[k]) * widePowerCoeff;
            }
        }
    }
    first = false;

    // 4. Band levels from window means.
    const int bands = numBands;
    // Averaging dB lets quiet bins count as much as loud ones, while averaging power lets peaks
    // dominate: powers 1 and 100 average to 10 dB the first way and about 17 dB the second. The
    // 1e-20 floor keeps the logarithm finite and limits silence to about -200 dB.
    if (config.envelopeAverageDb)
    {
        double accA = 0.0, accB = 0.0;
        sumA[(size_t)lo] = 0.0;
        sumB[(size_t)lo] = 0.0;
        for (int k = lo; k <= hi; ++k)
        {
            accA += dbFromPower(smoothedPower[(size_t)k] + 1e-20f);
            accB += dbFromPower(widePower[(size_t)k] + 1e-20f);
            sumA[(size_t)k + 1] = accA;
            sumB[(size_t)k + 1] = accB;
        }
    }
    else
    {
        runningSums(smoothedPower.data(), widePower.data(), lo, hi, sumA.data(), sumB.data());
    }
    for (size_t b = 0; b < (size_t)bands; ++b)
    {
        const float narrowMean = (float)((sumA[(size_t)narrowHi[b] + 1] - sumA[(size_t)narrowLo[b]]) * narrowRecip[b]);
        const float wideMean = (float)((sumB[(size_t)wideHi[b] + 1] - sumB[(size_t)wideLo[b]]) * wideRecip[b]);
        if (config.envelopeAverageDb)
        {
            narrowLevel[b] = narrowMean;
            wideLevel[b] = wideMean;
        }
        else
        {
            narrowLevel[b] = narrowMean + 1e-20f;
            wideLevel[b] = wideMean + 1e-20f;
        }
    }
    if (!config.envelopeAverageDb)
    {
        powersToDb(narrowLevel.data(), narrowLevel.data(), bands);
        powersToDb(wideLevel.data(), wideLevel.data(), bands);
    }

    // 5. Depth and the blend toward the lower envelopes.
    const float d = clamp01(params.depth);
    float blend = clamp01((d - config.envelopeLowerBlendStart) /
                          std::max(config.envelopeLowerBlendFull - config.envelopeLowerBlendStart, 0.001f));
    if (config.envelopeLowerBlendExponent != 1.0f)
        blend = std::pow(blend, config.envelopeLowerBlendExponent);

    // 6. Envelopes.
    smoothBands(narrowLevel.data(), narrowEnvelope.data(), wideLevel.data(), wideEnvelope.data());

    // 7. Lower envelopes hug the valleys between peaks.
    if (blend > 0.0f && config.envelopeLowerPasses >= 1)
    {
        lowerNarrow = narrowEnvelope;
        lowerWide = wideEnvelope;
        // Each pass cuts the peaks down to the current curve and smooths again, so the curve sinks
        // towards the valleys. For levels alternating between 0 and -20 dB under a smoothing that
        // averages them evenly, it goes from -10 to -15 to -17.5.
        for (int pass = 0; pass < config.envelopeLowerPasses; ++pass)
        {
            for (size_t b = 0; b < (size_t)bands; ++b)
            {
                lowerNarrow[b] = std::min(narrowLevel[b], lowerNarrow[b]);
                lowerWide[b] = std::min(wideLevel[b], lowerWide[b]);
            }
            smoothBands(lowerNarrow.data(), lowerNarrow.data(), lowerWide.data(), lowerWide.data());
        }
        for (size_t b = 0; b < (size_t)bands; ++b)
        {
            narrowEnvelope[b] += (lowerNarrow[b] - narrowEnvelope[b]) * blend;
            wideEnvelope[b] += (lowerWide[b] - wideEnvelope[b]) * blend;
        }
    }

    // 8. Frame scalars.
    const float levelThreshold =
        config.envelopeLevelThresholdDb - d * config.envelopeLevelDepthDb - config.envelopeLevelWidthDb * 0.6931472f;
    float depthRamp = smoothStep(std::min(d / std::max(config.envelopeDepthRampEnd, 0.001f), 1.0f));
    if (config.envelopeDepthRampExponent != 1.0f)
        depthRamp = std::pow(depthRamp, config.envelopeDepthRampExponent);
    gate = 1.0f;
    if (config.envelopeLevelGateWidthDb > 0.0f)
    {
        const float centre = config.envelopeLevelGateDb - d * config.envelopeLevelDepthDb;
        // A ramp centred on the gate level: with centre -60 and width 10, the gate is 0 at -65,
        // 0.5 at -60 and 1 at -55. A width of zero or less skips this and leaves the gate open.
        gate = smoothStep(clamp01((frameLevelDb - centre) / config.envelopeLevelGateWidthDb + 0.5f));
    }
    const float levelScale = gate * depthRamp;
    // Zero at selectivity 0.5, rising to the full upper amount at 1 and falling to minus the lower
    // amount at 0. It is subtracted from the deviation, so higher values demand stronger peaks.
    const float selectivityOffset =
        2.0f * (params.selectivity - 0.5f) *
        (params.selectivity >= 0.5f ? config.envelopeSelectivityAboveDb : config.envelopeSelectivityBelowDb);
    float excessThreshold = config.envelopeExcessThresholdDb;
    if (attackA < 1.0f && config.envelopeThresholdAttackExponent != 0.0f)
        excessThreshold *= std::pow(attackA, config.envelopeThresholdAttackExponent);
    const float amount = config.envelopeAmount * (params.hardMode ? config.envelopeHardFactor : 1.0f);

    // 9. Excess of the wide over the narrow deviation, optionally smoothed.
    for (size_t b = 0; b < (size_t)bands; ++b)
        excess[b] = (wideLevel[b] - wideEnvelope[b]) - (narrowLevel[b] - narrowEnvelope[b]);
    if (config.envelopeExcessSmoothBands > 0)
    {
        runningSum(excess.data(), 0, bands - 1, sumA);
        windowMeans(sumA.data(), config.envelopeExcessSmoothBands, excess.data());
    }

    // 10. Target per band.
    const float rampDb = std::max(config.envelopeExcessRampDb, 0.05f);
    const float softness = config.envelopeLevelSoftnessDb;
    const float levelWidth = std::max(config.envelopeLevelWidthDb, 0.1f);
    const float deviationScale = std::max(config.envelopeDeviationScale, 0.05f);
    const float ratioWidth = std::max(config.envelopeRatioWidthDb, 0.05f);
    const float knee = config.envelopeKneeDb;
    const float halfKnee = knee * 0.5f;
    const float lowerThreshold = blend * config.envelopeLowerThresholdDb;
    for (size_t b = 0; b < (size_t)bands; ++b)
    {
        const float x = excess[b];
        // Positive and negative excess have separate thresholds, and wx fades the excess in above
        // them. At wx = 1 an unsmoothed excess moves dev all the way to the wide deviation. For
        // narrow 2, wide 6, threshold 1 and ramp 6, v is 0.5 and dev is 4.
        const float e = x >= 0.0f ? x - excessThreshold : -x - config.envelopeDeficitThresholdDb;
        const float v = e / rampDb;
        const float wx = v <= 0.0f ? 0.0f : (v >= 1.0f ? 1.0f : smoothStep(v));
        const float narrowDev = narrowLevel[b] - narrowEnvelope[b];
        const float dev = narrowDev + wx * x;
        bandDeviation[b] = dev;

        float reference;
        switch (config.envelopeReferenceMode)
        {
        case 0:
            reference = std::max(narrowEnvelope[b], wideEnvelope[b]);
            break;
        case 1:
            reference = narrowEnvelope[b];
            break;
        case 2:
            reference = wideEnvelope[b];
            break;
        default:
            reference = wideEnvelope[b] + (wideLevel[b] - wideEnvelope[b]) * config.envelopeReferenceBlend;
            break;
        }

        float q = reference + levelNormDb[b] - levelThreshold;
        if (eqCurve != nullptr)
        {
            // The curve is indexed by bin, so it must hold numBins values; a null pointer means no
            // offset.
            const int bin = std::min(std::max(nearest(centreHz[b] / binHz), 0), numBins - 1);
            q += eqCurve[bin];
        }
        scratchA[b] = q;

        const float g = boostDb[b] + config.envelopeThresholdOffsetDb;
        float z = dev / deviationScale - selectivityOffset - lowerThreshold - g;
        // A quadratic knee that meets both straight parts: with knee 6, z = -3 gives 0, z = 0
        // gives 0.75 and z = 3 gives 3. With knee 0 the middle branch cannot be reached, so there
        // is no division by zero.
        if (z <= -halfKnee)
            z = 0.0f;
        else if (z < halfKnee)
            z = (z + halfKnee) * (z + halfKnee) / (2.0f * knee);

        // Gives back the g subtracted above, in proportion until z reaches ratioWidth. With g = 2
        // and width 1, z = 0.5 gives 1.5 and z = 3 gives 5, so g delays the onset without
        // lessening strong reductions.
        float y = z + std::min(z / ratioWidth, 1.0f) * g;
        // Bends the curve around the reference, which maps to itself. With reference 6 and
        // exponent 0.5, 1.5 becomes 3 and 24 becomes 12.
        if (config.envelopeCurveExponent != 1.0f && y > 0.0f && config.envelopeCurveRefDb > 0.0f)
            y = config.envelopeCurveRefDb * std::pow(y / config.envelopeCurveRefDb, config.envelopeCurveExponent);

        scratchB[b] = y;
    }

    // The level weights in one pass: a soft-plus of the level above the
    // threshold, then a saturation (the exponentials and the logarithm four
    // bands at a time where SSE2 is there).
    {
        const float* above = scratchA.data();
        float* lw = bandLevelWeight.data();
        int b = 0;
#if KESTA_ENVELOPE_SSE2
        if (softness > 0.0f)
        {
            const __m128 c = _mm_set1_ps(softness), cap = _mm_set1_ps(30.0f), one = _mm_set1_ps(1.0f);
            const __m128 width = _mm_set1_ps(levelWidth), scale = _mm_set1_ps(levelScale);
            for (; b + 3 < bands; b += 4)
            {
                const __m128 q = _mm_loadu_ps(above + b);
                // Capping the exponent prevents overflow for very high levels; the soft-plus then
                // stays at about 30 times the softness. At q = 0 it equals softness * ln 2, so the
                // onset is gradual.
                const __m128 e = fastExp(_mm_min_ps(_mm_div_ps(q, c), cap));
                const __m128 soft = _mm_mul_ps(c, fastLn(_mm_add_ps(one, e)));
                const __m128 sat = _mm_sub_ps(one, fastExp(_mm_div_ps(_mm_sub_ps(_mm_setzero_ps(), soft), width)));
                _mm_storeu_ps(lw + b, _mm_mul_ps(sat, scale));
            }
        }
#endif
        for (; b < bands; ++b)
        {
            float q = above[b];
#if KESTA_ENVELOPE_SSE2
            // The last few bands through the same functions as the rest.
            if (softness > 0.0f)
                q = softness * _mm_cvtss_f32(fastLn(_mm_set_ss(
                                   1.0f + _mm_cvtss_f32(fastExp(_mm_set_ss(std::min(q / softness, 30.0f)))))));
            else
                q = std::max(q, 0.0f);
            lw[b] = (1.0f - _mm_cvtss_f32(fastExp(_mm_set_ss(-q / levelWidth)))) * levelScale;
#else
            if (softness > 0.0f)
                q = softness * std::log(1.0f + std::exp(std::min(q / softness, 30.0f)));
            else
                q = std::max(q, 0.0f);
            lw[b] = (1.0f - std::exp(-q / levelWidth)) * levelScale;
#endif
        }
    }
    // The product is a positive amount of dB limited to between 0 and the maximum; the next step
    // negates it.
    for (size_t b = 0; b < (size_t)bands; ++b)
        target[b] = std::max(
            std::min(bandLevelWeight[b] * amount * bandWeights[b] * scratchB[b], config.envelopeMaxReductionDb), 0.0f);

    // 11. Attack, hold and release of the per-band reduction.
    for (size_t b = 0; b < (size_t)bands; ++b)
    {
        float r = bandReduction[b];
        const float t = -target[b];
        bool changed = false;
        // Reductions are zero or negative, so r above t means more is needed: attack, and reload
        // the hold. Otherwise r stays frozen while the counter runs down, and only then releases.
        // With a hold of 2, a falling target leaves two updates flat and release begins on the
        // third.
        if (r > t)
        {
            holdCounter[b] = holdLength;
            r += (t - r) * attackCoeff;
            changed = true;
        }
        else if (holdCounter[b] > 0)
        {
            --holdCounter[b];
        }
        else
        {
            r += (t - r) * releaseCoeff;
            changed = true;
        }
        // Ends the endless exponential tail at exactly zero. An attack step that leaves r this
        // close to zero lands there too.
        if (changed && r > -0.005f)
            r = 0.0f;
        bandReduction[b] = r;
    }

    // 12. Per-bin outputs.
    bandsToBins();
}

void SpectralEnvelope::bandsToBins()
{
    // Bins of one band index share both ends of their interpolation, so each
    // run is a plain loop over the fractions (the same arithmetic per bin).
    const float* fraction = binFraction.data();
    const auto spread = [&](const std::vector<float>& band, std::vector<float>& bin, int from, int to)
    {
        float* out = bin.data();
        for (int i = binBand[(size_t)from]; from <= to; ++i)
        {
            // The next band's first bin bounds this run. The entry for the last band equals
            // numBins, so the loop ends by index numBands - 2 and band[i + 1] stays in range.
            const int end = std::min(bandFirstBin[(size_t)i + 1] - 1, to);
            if (end < from)
                continue; // a band between two bins: no bin takes its index
            const float a = band[(size_t)i];
            const float d = band[(size_t)i + 1] - a;
            for (int k = from; k <= end; ++k)
                out[k] = a + d * fraction[k];
            from = end + 1;
        }
    };
    spread(bandLevelWeight, levelWeight, 0, numBins - 1);
    // Guards the lookup of binBand at binLo, which could lie past the table when the range is
    // empty. Bins outside the range keep the zeros from prepare or reset.
    if (binLo <= binHi)
    {
        spread(bandDeviation, deviation, binLo, binHi);
        spread(bandReduction, reduction, binLo, binHi);
    }
}

} // namespace darv
