/*
 * Turns one spectrum of levels in dB per call of update into a prominence per bin, meaning how far
 * the bin stands above its surroundings, and lets findPeaks list the local maxima of the
 * slew-limited result. prepare derives the bin ranges, steps and coefficients and must run before
 * update. update smooths the spectrum, measures and tracks the bins, then renews two sets of hold
 * counters, one for harmonic series and one for steady tones. A running hold zeroes the track of
 * its bin and makes findPeaks flag it. The bins are processed by scalar, SSE2 or AVX code with the
 * same operations, so the paths must be changed together.
 */
#include "engine/PeakDetector.h"

#include "engine/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KESTA_DETECTOR_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#include <immintrin.h>
// AVX is enabled on one function through its target attribute, which is why GCC or Clang is
// required here. The rest of the file keeps the baseline instruction set, and the AVX function is
// entered only after cpuHasAvx has agreed at run time.
#define KESTA_DETECTOR_AVX 1
#endif
#endif

namespace darv
{

namespace
{
// A duration in milliseconds as a whole number of gain frames, never below one.
std::int32_t framesFor(double ms, double framePeriodSeconds)
{
    const double frames = std::round(ms * 0.001 / framePeriodSeconds);
    // The negated test sends NaN, zero and negative durations to one frame as well. 50 ms at a
    // period of 0.01 s gives 5 frames, 4 ms gives 1. The cap below comes before the cast, so a
    // huge or infinite count cannot overflow the integer.
    if (!(frames >= 2.0))
        return 1;
    return static_cast<std::int32_t>(std::min(frames, 1.0e9));
}

// Lengthens a hold but does not shorten one that still has more frames to run. The bin is not
// range-checked, so callers pass one that exists.
void raiseHold(std::vector<std::int32_t>& hold, int bin, std::int32_t frames)
{
    if (hold[static_cast<size_t>(bin)] < frames)
        hold[static_cast<size_t>(bin)] = frames;
}

#if KESTA_DETECTOR_AVX
// The arrays the wide loop reads, indexed by absolute bin number and not relative to the first bin
// of the run. index has four entries per bin. The masks hold all ones or all zeros per bin, so
// their bits can be loaded as doubles and used to select lanes.
struct PairedBins
{
    const double* prefix;
    const float* smooth;
    const std::int32_t* index;
    const double *count, *left, *right;
    const std::int64_t *meanMask, *flankMask;
    float* out;
};

// The prominence loop of PeakDetector::prominenceOfBins four bins at a time,
// the same operations lane for lane; returns the first bin it left.
__attribute__((target("avx"))) int prominenceAvx(const PairedBins& d, double cap, int from, int to)
{
    const __m256d capV = _mm256_set1_pd(cap);
    const double* prefix = d.prefix;
    int i = from;
    for (; i + 3 <= to; i += 4)
    {
        // Four entries apart lies the same kind of index for the next bin, so x[0], x[4], x[8] and
        // x[12] are the wide lower bounds of bins i to i + 3. _mm256_set_pd takes the highest lane
        // first, hence the reversed order.
        const std::int32_t* x = d.index + 4 * i;
        const __m256d pwl = _mm256_set_pd(prefix[x[12]], prefix[x[8]], prefix[x[4]], prefix[x[0]]);
        const __m256d pwh = _mm256_set_pd(prefix[x[13]], prefix[x[9]], prefix[x[5]], prefix[x[1]]);
        const __m256d pnl = _mm256_set_pd(prefix[x[14]], prefix[x[10]], prefix[x[6]], prefix[x[2]]);
        const __m256d pnh = _mm256_set_pd(prefix[x[15]], prefix[x[11]], prefix[x[7]], prefix[x[3]]);
        const __m256d level = _mm256_cvtps_pd(_mm_loadu_ps(d.smooth + i));
        const __m256d useMean = _mm256_loadu_pd(reinterpret_cast<const double*>(d.meanMask + i));
        const __m256d useFlank = _mm256_loadu_pd(reinterpret_cast<const double*>(d.flankMask + i));
        // Every lane divides, whether its mask is set or not. Bins without a usable ring have a
        // divisor of 1.0, so the division is harmless and the mask then discards its result in
        // favour of the level.
        const __m256d meanOfRing = _mm256_div_pd(_mm256_sub_pd(_mm256_sub_pd(pwh, pwl), _mm256_sub_pd(pnh, pnl)),
                                                 _mm256_loadu_pd(d.count + i));
        const __m256d mean = _mm256_or_pd(_mm256_and_pd(useMean, meanOfRing), _mm256_andnot_pd(useMean, level));
        const __m256d plain = _mm256_sub_pd(level, mean);
        const __m256d left = _mm256_div_pd(_mm256_sub_pd(pnl, pwl), _mm256_loadu_pd(d.left + i));
        const __m256d right = _mm256_div_pd(_mm256_sub_pd(pwh, pnh), _mm256_loadu_pd(d.right + i));
        // _mm256_max_pd returns its second operand when the two compare equal or unordered, so
        // passing right first reproduces std::max(left, right). The minimum below is swapped for
        // the same reason; reordering the operands could make lanes differ from the scalar result
        // for NaN or signed zero.
        const __m256d capped = _mm256_add_pd(_mm256_sub_pd(level, _mm256_max_pd(right, left)), capV);
        const __m256d flanked = _mm256_min_pd(plain, capped);
        const __m256d p = _mm256_or_pd(_mm256_and_pd(useFlank, flanked), _mm256_andnot_pd(useFlank, plain));
        _mm_storeu_ps(d.out + i, _mm256_cvtpd_ps(p));
    }
    // Clears the upper register halves so that the SSE code that runs next does not pay a penalty
    // for mixing the two encodings.
    _mm256_zeroupper();
    return i;
}
#endif
} // namespace

// Can be called before or after prepare: the wish is stored, and prepare combines it with the
// processor check again.
void PeakDetector::allowWideSimd(bool allowed)
{
    wideAllowed = allowed;
    wide = allowed && cpuHasAvx();
}

// Sizes all working arrays, including the room for candidates, so that update and findPeaks need
// not grow them. It also clears the history, so a call in mid-stream starts the detection afresh.
// The sample rate must be positive because the bin width and the frame period divide by it.
void PeakDetector::prepare(int fftSize, double newSampleRate, const EngineConfig& newConfig, int framePeriodSamples)
{
    config = newConfig;
    sampleRate = newSampleRate;
    wide = wideAllowed && cpuHasAvx();
    const int n = std::max(fftSize, 4);
    const double binWidth = sampleRate / n;
    binHz = static_cast<float>(binWidth);
    numBins = n / 2 + 1;

    const double periodSeconds = std::max(framePeriodSamples, 1) / sampleRate;
    const double periodMs = 1000.0 * periodSeconds;

    // The range stays at least two bins away from both ends of the spectrum, which lets later code
    // touch b - 1 and b + 1 without a test. At 48000 Hz and 2048 points a bin is 23.4375 Hz wide,
    // and the limit of 0.45 times the rate gives 921 as the highest possible last bin. A very
    // small transform leaves binHi below binLo, and the loops over the range then do nothing.
    binLo = std::max(static_cast<std::int32_t>(std::ceil(config.analysisLowHz / binWidth)), 2);
    binHi = std::min(
        static_cast<std::int32_t>(std::floor(std::min(0.45 * sampleRate, double(config.analysisHighHz)) / binWidth)),
        n / 2 - 2);

    const auto bins = static_cast<size_t>(numBins);
    wideLo.assign(bins, 0);
    wideHi.assign(bins, 0);
    narrowLo.assign(bins, 0);
    narrowHi.assign(bins, 0);
    const double rw = std::pow(2.0, double(config.wideOctaves));
    const double rn = std::pow(2.0, double(config.narrowOctaves));
    const int last = numBins - 1;
    for (int i = 0; i < numBins; ++i)
    {
        const double f = i * binWidth;
        int extra = 0;
        // The extra half-width shrinks linearly from lowExtraWidthHz at 0 Hz to nothing at
        // lowExtraEndHz. Halfway up, half of it remains, converted to bins. It widens the
        // surroundings where a fixed octave ratio would span very few bins.
        if (config.lowExtraWidthHz > 0.0f && f < config.lowExtraEndHz)
            extra = static_cast<int>(std::round((1.0 - f / config.lowExtraEndHz) * config.lowExtraWidthHz / binWidth));
        const int w = std::max(config.wideMinBins, extra);
        // The bounds follow a frequency ratio, but reach at least minBins to either side until the
        // spectrum ends. With a ratio of 2 and minBins 3, bin 100 gets 50 to 200, while bin 2 gets
        // 1 to 5. The lower bound stops at 1, which keeps bin 0 out of the averages.
        const auto lo = [i](double r, int minBins)
        { return std::max(std::min(static_cast<int>(std::floor(i / r)), i - minBins), 1); };
        const auto hi = [i, last](double r, int minBins)
        { return std::min(std::max(i + minBins, static_cast<int>(std::ceil(i * r))), last); };
        wideLo[static_cast<size_t>(i)] = lo(rw, w);
        wideHi[static_cast<size_t>(i)] = hi(rw, w);
        narrowLo[static_cast<size_t>(i)] = lo(rn, config.narrowMinBins);
        narrowHi[static_cast<size_t>(i)] = hi(rn, config.narrowMinBins);
    }

    // Rates per second become steps per frame: 100 dB/s at a period of 0.01 s allows 1 dB per
    // update.
    riseStep = static_cast<float>(config.trackRiseDbPerSec * periodSeconds);
    fallStep = static_cast<float>(config.trackFallDbPerSec * periodSeconds);
    // The coefficient of a one-pole average, the share of the gap closed per frame. A time
    // constant equal to the period gives about 0.632. Zero or less means no smoothing: with a
    // coefficient of 1 the smoothed value lands on the new one, and the division by zero is
    // avoided.
    smoothCoeff = config.spectrumSmoothingMs <= 0.0f
                      ? 1.0f
                      : static_cast<float>(1.0 - std::exp(-periodMs / config.spectrumSmoothingMs));
    holdDecayStep = static_cast<float>(config.holdDecayDbPerSec * periodSeconds);
    slowCoeff = static_cast<float>(1.0 - std::exp(-periodMs / std::max(double(config.slowAverageMs), 1.0)));

    // Decides what an accepted series does. In this mode it sets marks that feed a confidence per
    // bin, otherwise it starts the holds directly.
    confidenceMode = config.harmonicProtect && config.harmonicConfidenceThreshold > 0.0f;
    confidenceTrackCoeff =
        static_cast<float>(1.0 - std::exp(-periodMs / std::max(double(config.harmonicConfidenceTrackMs), 1.0)));
    confidenceRelaxCoeff =
        static_cast<float>(1.0 - std::exp(-periodMs / std::max(double(config.harmonicConfidenceRelaxMs), 1.0)));
    harmonicHoldFrames = framesFor(config.harmonicHoldMs, periodSeconds);
    steadyHoldFrames = framesFor(config.steadyHoldMs, periodSeconds);

    steadyFirstBin = binLo;
    // With the protection off, the last bin lies just below the first. The bin count becomes zero,
    // and the independent bins then begin at binLo.
    steadyLastBin = config.steadyProtect
                        ? std::min(static_cast<std::int32_t>(std::floor(config.steadyMaxHz / binWidth)), binHi)
                        : binLo - 1;
    steadyBinCount = std::max(steadyLastBin - steadyFirstBin + 1, 0);
    steadyLagFrames = framesFor(config.steadyLagMs, periodSeconds);
    steadyWindowFrames = framesFor(config.steadyWindowMs, periodSeconds);
    steadyLimitDb = config.steadyLimitDb;
    // The number of steady frames a window must contain, at least one. A window of 20 frames and a
    // fraction of 0.75 need 15.
    steadyNeeded =
        std::max(static_cast<std::int32_t>(std::ceil(steadyWindowFrames * double(config.steadyFraction))), 1);
    const auto columns = static_cast<size_t>(std::max(steadyBinCount, 1));
    // One row per frame and one column per bin. The steadiness test compares the current frame
    // with those one and two lags back, so 2 * lag + 1 rows are just enough: a lag of 3 needs 7
    // rows, and the oldest is overwritten one frame after its last use.
    steadyLevels.assign(static_cast<size_t>(2 * steadyLagFrames + 1) * columns, 0.0f);
    steadyFlags.assign(static_cast<size_t>(steadyWindowFrames) * columns, 0);
    steadyCounts.assign(columns, 0);
    steadyFrameCounter = 0;

    candidates.clear();
    candidates.reserve(maxCandidates + 1);
    harmonicHold.assign(bins, 0);
    steadyHold.assign(bins, 0);
    harmonicMark.assign(bins, 0);
    // Full confidence at the start lets the first mark hold its bin at once, for any threshold up
    // to 1.
    harmonicConfidence.assign(bins, 1.0f);
    // Indexed directly by harmonic order, so entry 0 stays unused. An entry is a candidate's
    // position, or -1 for none.
    matchedByOrder.assign(static_cast<size_t>(std::max(config.harmonicMaxOrder, 0) + 1), -1);
    prefixSum.assign(bins + 1, 0.0);
    spectrumSmooth.assign(bins, 0.0f);
    prominence.assign(bins, 0.0f);
    trackedProminence.assign(bins, 0.0f);
    effectiveProminence.assign(bins, 0.0f);
    spectrumHold.assign(bins, 0.0f);
    spectrumSlow.assign(bins, 0.0f);

    harmonicSeries = 0;
    harmonicCandidates = 0;
    harmonicMaxMatched = 0;
    harmonicPowerFraction = 0.0f;
    firstFrame = true;
    firstHoldFrame = true;

    // Has to come after the bounds, binHz and steadyLastBin are set, since it derives its tables
    // from them.
    preparePairedBins();
}

void PeakDetector::preparePairedBins()
{
    // Bins up to the last low-region bin raise steadiness holds of their
    // neighbours while they are measured, which the next bin's tracking must
    // see in order; from there on every bin is independent of the others.
    pairedFrom = std::max(binLo, steadyLastBin + 1);
    const auto bins = static_cast<size_t>(numBins);
    sumIndex.assign(4 * bins, 0);
    countDivisor.assign(bins, 1.0);
    leftDivisor.assign(bins, 1.0);
    rightDivisor.assign(bins, 1.0);
    meanMask.assign(bins, 0);
    flankMask.assign(bins, 0);
    const bool flankCapOn = config.flankCapDb > 0.0f;
    for (int i = pairedFrom; i <= binHi; ++i)
    {
        const auto idx = static_cast<size_t>(i);
        const int wl = wideLo[idx], wh = wideHi[idx], nl = narrowLo[idx], nh = narrowHi[idx];
        // prefix[k] is the sum of the bins below k, so a sum over lo to hi is prefix[hi + 1] -
        // prefix[lo]. The upper bounds are therefore stored one higher.
        sumIndex[4 * idx + 0] = wl;
        sumIndex[4 * idx + 1] = wh + 1;
        sumIndex[4 * idx + 2] = nl;
        sumIndex[4 * idx + 3] = nh + 1;
        // The ring is the wide range without the narrow one. Wide 90 to 110 and narrow 97 to 103
        // leave 21 - 7 = 14 bins, 7 on either side. With fewer than 4 bins the mask stays zero,
        // the level stands in for the mean and the prominence is 0.
        const int count = (wh - wl + 1) - (nh - nl + 1);
        if (count >= 4)
        {
            // -1 sets all 64 bits, so an AND with the mask passes a double through unchanged.
            meanMask[idx] = -1;
            countDivisor[idx] = count;
        }
        if (flankCapOn && i * binHz >= config.flankCapFromHz && nl - wl >= 2 && wh - nh >= 2)
        {
            flankMask[idx] = -1;
            leftDivisor[idx] = nl - wl;
            rightDivisor[idx] = wh - nh;
        }
    }
}

// Clears the history but keeps the sizes, ranges and coefficients from prepare. The confidence
// returns to 1, not 0. The prefix sums and the order table are left alone because they are
// rewritten before they are read.
void PeakDetector::reset()
{
    firstFrame = true;
    firstHoldFrame = true;
    std::fill(spectrumSmooth.begin(), spectrumSmooth.end(), 0.0f);
    std::fill(spectrumHold.begin(), spectrumHold.end(), 0.0f);
    std::fill(spectrumSlow.begin(), spectrumSlow.end(), 0.0f);
    std::fill(prominence.begin(), prominence.end(), 0.0f);
    std::fill(trackedProminence.begin(), trackedProminence.end(), 0.0f);
    std::fill(effectiveProminence.begin(), effectiveProminence.end(), 0.0f);
    std::fill(harmonicHold.begin(), harmonicHold.end(), 0);
    std::fill(steadyHold.begin(), steadyHold.end(), 0);
    std::fill(harmonicMark.begin(), harmonicMark.end(), std::uint8_t{0});
    std::fill(harmonicConfidence.begin(), harmonicConfidence.end(), 1.0f);
    candidates.clear();
    harmonicSeries = 0;
    harmonicCandidates = 0;
    harmonicMaxMatched = 0;
    harmonicPowerFraction = 0.0f;
    std::fill(steadyLevels.begin(), steadyLevels.end(), 0.0f);
    std::fill(steadyFlags.begin(), steadyFlags.end(), std::uint8_t{0});
    std::fill(steadyCounts.begin(), steadyCounts.end(), 0);
    steadyFrameCounter = 0;
}

// The offset of the true maximum from bin i, in bins, from a parabola through three smoothed
// levels. Levels of 4, 6 and 5 give d = -3 and an offset of about +0.17, towards the higher
// neighbour. Both neighbours of i must exist.
float PeakDetector::interpolatedOffset(int i) const
{
    const float* s = spectrumSmooth.data();
    const float d = s[i - 1] - 2.0f * s[i] + s[i + 1];
    // A flat or upward-curved triple has no maximum to find and gives 0. The clamp matters because
    // a maximum of the prominence need not be one of the smoothed spectrum, where the parabola
    // could point far away.
    const float offset = d < -1e-9f ? (s[i - 1] - s[i + 1]) * 0.5f / d : 0.0f;
    return std::clamp(offset, -0.5f, 0.5f);
}

// Takes one level per bin, numBins in all. The smoothed copy feeds the prominence, while the
// strong-spike test and the steadiness test use the unsmoothed levels and so react without the
// smoothing delay.
void PeakDetector::update(const float* magnitudeDb)
{
    if (numBins <= 0)
        return;
    const float* m = magnitudeDb;
    float* s = spectrumSmooth.data();

    // The first frame is taken as it is; averaging from zero would fake a slow change from 0 dB to
    // the real level.
    if (firstFrame)
    {
        std::copy(m, m + numBins, s);
        firstFrame = false;
    }
    else
    {
        for (int k = 0; k < numBins; ++k)
            s[k] += (m[k] - s[k]) * smoothCoeff;
    }

    if (config.lowBandEnabled)
    {
        float* hold = spectrumHold.data();
        float* slow = spectrumSlow.data();
        if (firstHoldFrame)
        {
            std::copy(s, s + numBins, hold);
            std::copy(s, s + numBins, slow);
            firstHoldFrame = false;
        }
        else
        {
            for (int k = 0; k < numBins; ++k)
            {
                // Follows a rise at once and sinks by a fixed step. From 10 dB with a step of 0.5,
                // a level of 8 gives 9.5 and a level of 12 gives 12.
                hold[k] = std::max(hold[k] - holdDecayStep, s[k]);
                slow[k] += (s[k] - slow[k]) * slowCoeff;
            }
        }
    }

    // Makes the sum over any range two reads, however wide it is. The sums are in double because
    // small differences of long sums are needed, and they are rebuilt every frame so that rounding
    // errors do not build up.
    double* prefix = prefixSum.data();
    prefix[0] = 0.0;
    for (int k = 0; k < numBins; ++k)
        prefix[k + 1] = prefix[k] + s[k];

    const bool flankCapOn = config.flankCapDb > 0.0f;
    const bool strongOn = config.strongBinDb > 0.0f;
    const int fusedLast = std::min(pairedFrom - 1, binHi);
    // The low-region bins are measured and tracked in one pass, in ascending order. A spike at bin
    // i can therefore silence bin i + 1 in the same frame, which splitting the loop would change.
    for (int i = binLo; i <= fusedLast; ++i)
    {
        const auto idx = static_cast<size_t>(i);
        const int wl = wideLo[idx], wh = wideHi[idx], nl = narrowLo[idx], nh = narrowHi[idx];
        const int count = (wh - wl + 1) - (nh - nl + 1);
        const float level = s[i];
        double mean = level;
        if (count >= 4)
            mean = ((prefix[wh + 1] - prefix[wl]) - (prefix[nh + 1] - prefix[nl])) / count;
        double p = level - mean;

        if (flankCapOn && i * binHz >= config.flankCapFromHz && nl - wl >= 2 && wh - nh >= 2)
        {
            const double left = (prefix[nl] - prefix[wl]) / (nl - wl);
            const double right = (prefix[wh + 1] - prefix[nh + 1]) / (wh - nh);
            // On the edge of a step the plain mean overstates the prominence. With a level of 0
            // dB, equal flanks averaging -20 and 0, and a cap of 3, the plain value is 10 but the
            // higher flank limits it to 3. A real peak stands above both flanks.
            p = std::min(level - std::max(left, right) + config.flankCapDb, level - mean);
        }
        const auto pf = static_cast<float>(p);
        prominence[idx] = pf;

        // A strong raw spike in the low region is a sustained tone or a kick, not a resonance.
        if (strongOn && i <= steadyLastBin && m[i] - mean > config.strongBinDb)
        {
            // Bin i - 1 has already been tracked in this frame, so its hold can act from the next
            // frame on. Bins i and i + 1 are affected now.
            raiseHold(steadyHold, i - 1, steadyHoldFrames);
            raiseHold(steadyHold, i, steadyHoldFrames);
            raiseHold(steadyHold, i + 1, steadyHoldFrames);
        }

        float tracked = 0.0f;
        // A held bin drops to zero at once, and after the hold it climbs again from there by
        // riseStep per frame.
        if (steadyHold[idx] <= 0 && harmonicHold[idx] <= 0)
        {
            const float t = trackedProminence[idx];
            // Moves towards the new value by one step at most and does not overshoot it. From 2
            // with a rise step of 0.5, a prominence of 6 gives 2.5. From 2 with a fall step of
            // 0.5, a prominence of 1.8 gives 1.8.
            tracked = pf > t ? std::min(t + riseStep, pf) : std::max(t - fallStep, pf);
        }
        tracked = std::clamp(tracked, 0.0f, 60.0f);
        trackedProminence[idx] = tracked;
        // The track may still be falling slowly when the prominence has gone. The minimum lets the
        // effective value drop immediately, even below zero, while its rise stays limited.
        effectiveProminence[idx] = std::min(tracked, pf);
    }
    if (pairedFrom <= binHi)
    {
        prominenceOfBins(pairedFrom, binHi);
        trackBins(pairedFrom, binHi);
    }

    // Needs this frame's prominence, so it follows the measuring. The holds it starts reach the
    // tracking in the next frame, but findPeaks sees them straight away.
    updateHarmonicHolds();
    if (steadyBinCount >= 1)
        updateSteadyHolds(m);
}

// The prominence of bins from..to (all at or past pairedFrom), with the
// operations of the sample-exact loop in update: two bins at a time where SSE2
// is there (every lane performs the scalar sequence; the masks choose what the
// scalar branches would), one at a time otherwise.
void PeakDetector::prominenceOfBins(int from, int to)
{
    const double* prefix = prefixSum.data();
    const float* s = spectrumSmooth.data();
    const std::int32_t* index = sumIndex.data();
    float* out = prominence.data();
    const double cap = config.flankCapDb;
    int i = from;
#if KESTA_DETECTOR_AVX
    if (wide)
    {
        const PairedBins bins{
            prefix,           s,  index, countDivisor.data(), leftDivisor.data(), rightDivisor.data(), meanMask.data(),
            flankMask.data(), out};
        // The returned bin is where the narrower code continues: up to three bins are left for the
        // SSE2 loop and then the scalar one.
        i = prominenceAvx(bins, cap, i, to);
    }
#endif
#if KESTA_DETECTOR_SSE2
    const __m128d capV = _mm_set1_pd(cap);
    // Puts the entry for bin i in the low lane and the one for bin i + 1 in the high lane.
    const auto gather = [prefix](int a, int b) { return _mm_loadh_pd(_mm_load_sd(prefix + a), prefix + b); };
    for (; i + 1 <= to; i += 2)
    {
        const std::int32_t* x = index + 4 * i;
        const __m128d pwl = gather(x[0], x[4]);
        const __m128d pwh = gather(x[1], x[5]);
        const __m128d pnl = gather(x[2], x[6]);
        const __m128d pnh = gather(x[3], x[7]);
        // Loads exactly two floats. A full four-float load could read beyond the array at its end,
        // and the store below writes just two for the same reason.
        const __m128d level = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i))));
        const __m128d useMean = _mm_loadu_pd(reinterpret_cast<const double*>(meanMask.data() + i));
        const __m128d useFlank = _mm_loadu_pd(reinterpret_cast<const double*>(flankMask.data() + i));
        const __m128d meanOfRing =
            _mm_div_pd(_mm_sub_pd(_mm_sub_pd(pwh, pwl), _mm_sub_pd(pnh, pnl)), _mm_loadu_pd(countDivisor.data() + i));
        const __m128d mean = _mm_or_pd(_mm_and_pd(useMean, meanOfRing), _mm_andnot_pd(useMean, level));
        const __m128d plain = _mm_sub_pd(level, mean);
        const __m128d left = _mm_div_pd(_mm_sub_pd(pnl, pwl), _mm_loadu_pd(leftDivisor.data() + i));
        const __m128d right = _mm_div_pd(_mm_sub_pd(pwh, pnh), _mm_loadu_pd(rightDivisor.data() + i));
        // std::max(left, right) and std::min(capped, plain), operand for operand.
        const __m128d capped = _mm_add_pd(_mm_sub_pd(level, _mm_max_pd(right, left)), capV);
        const __m128d flanked = _mm_min_pd(plain, capped);
        const __m128d p = _mm_or_pd(_mm_and_pd(useFlank, flanked), _mm_andnot_pd(useFlank, plain));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_castps_si128(_mm_cvtpd_ps(p)));
    }
#endif
    for (; i <= to; ++i)
    {
        const auto idx = static_cast<size_t>(i);
        const std::int32_t* x = index + 4 * i;
        const float level = s[i];
        double mean = level;
        if (meanMask[idx] != 0)
            mean = ((prefix[x[1]] - prefix[x[0]]) - (prefix[x[3]] - prefix[x[2]])) / countDivisor[idx];
        double p = level - mean;
        if (flankMask[idx] != 0)
        {
            const double left = (prefix[x[2]] - prefix[x[0]]) / leftDivisor[idx];
            const double right = (prefix[x[1]] - prefix[x[3]]) / rightDivisor[idx];
            p = std::min(level - std::max(left, right) + cap, level - mean);
        }
        out[i] = static_cast<float>(p);
    }
}

// The slew-limited track of the prominence of bins from..to, as in update.
void PeakDetector::trackBins(int from, int to)
{
    const float* p = prominence.data();
    float* track = trackedProminence.data();
    float* effective = effectiveProminence.data();
    const std::int32_t* steady = steadyHold.data();
    const std::int32_t* harmonic = harmonicHold.data();
    int i = from;
#if KESTA_DETECTOR_SSE2
    const __m128 rise = _mm_set1_ps(riseStep), fall = _mm_set1_ps(fallStep);
    const __m128 lo = _mm_set1_ps(0.0f), hi = _mm_set1_ps(60.0f);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 3 <= to; i += 4)
    {
        const __m128 pf = _mm_loadu_ps(p + i);
        const __m128 t = _mm_loadu_ps(track + i);
        // A lane is held when either counter is above zero. The counters do not change while this
        // loop runs, which is what allows four bins to be handled together.
        const __m128i held =
            _mm_or_si128(_mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(steady + i)), zero),
                         _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(harmonic + i)), zero));
        // std::min(t + rise, pf) when rising, std::max(t - fall, pf) otherwise.
        const __m128 rising = _mm_cmpgt_ps(pf, t);
        const __m128 up = _mm_min_ps(pf, _mm_add_ps(t, rise));
        const __m128 down = _mm_max_ps(pf, _mm_sub_ps(t, fall));
        __m128 v = _mm_or_ps(_mm_and_ps(rising, up), _mm_andnot_ps(rising, down));
        // Held lanes become +0, as the scalar branch leaves them.
        v = _mm_andnot_ps(_mm_castsi128_ps(held), v);
        // std::clamp(v, 0, 60) and std::min(v, pf).
        v = _mm_max_ps(lo, _mm_min_ps(hi, v));
        _mm_storeu_ps(track + i, v);
        _mm_storeu_ps(effective + i, _mm_min_ps(pf, v));
    }
#endif
    for (; i <= to; ++i)
    {
        const float pf = p[i];
        float tracked = 0.0f;
        if (steady[i] <= 0 && harmonic[i] <= 0)
        {
            const float t = track[i];
            tracked = pf > t ? std::min(t + riseStep, pf) : std::max(t - fallStep, pf);
        }
        tracked = std::clamp(tracked, 0.0f, 60.0f);
        track[i] = tracked;
        effective[i] = std::min(tracked, pf);
    }
}

// Counts the holds down before new ones are set. A hold of N frames started here therefore
// silences the tracking of the next N updates.
void PeakDetector::updateHarmonicHolds()
{
    harmonicSeries = 0;
    harmonicCandidates = 0;
    harmonicMaxMatched = 0;
    harmonicPowerFraction = 0.0f;
    for (auto& h : harmonicHold)
        if (h > 0)
            --h;

    if (!config.harmonicProtect)
        return;
    // Marks describe one frame only. What lasts between frames is the confidence and the hold.
    if (confidenceMode)
        std::fill(harmonicMark.begin(), harmonicMark.end(), std::uint8_t{0});

    detectHarmonicSeries();

    if (!confidenceMode)
        return;
    const float minProminence = config.harmonicMinProminenceDb;
    const float threshold = config.harmonicConfidenceThreshold;
    int i = 1;
#if KESTA_DETECTOR_SSE2
    // Four bins at a time: both moves of the confidence are computed and the
    // one the scalar branch takes is kept, lane by lane.
    {
        const std::uint8_t* mark = harmonicMark.data();
        float* conf = harmonicConfidence.data();
        const float* prom = prominence.data();
        std::int32_t* hold = harmonicHold.data();
        const __m128 minP = _mm_set1_ps(minProminence), thr = _mm_set1_ps(threshold);
        const __m128 track = _mm_set1_ps(confidenceTrackCoeff), relax = _mm_set1_ps(confidenceRelaxCoeff);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128i zero = _mm_setzero_si128(), frames = _mm_set1_epi32(harmonicHoldFrames);
        // Widens four mark bytes to four 32-bit lanes of all ones or zeros. memcpy reads them
        // without any demand on alignment.
        const auto lanes = [zero](const std::uint8_t* bytes)
        {
            std::int32_t four;
            std::memcpy(&four, bytes, sizeof four);
            const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
            return _mm_cmpgt_epi32(v, zero);
        };
        // The limit keeps the right-hand neighbours in range: the last byte read is at i + 4, at
        // most numBins - 1.
        for (; i + 3 <= numBins - 2; i += 4)
        {
            const __m128i self = lanes(mark + i);
            const __m128i marked = _mm_or_si128(_mm_or_si128(lanes(mark + i - 1), self), lanes(mark + i + 1));
            const __m128 c = _mm_loadu_ps(conf + i);
            const __m128 strong = _mm_cmpge_ps(_mm_loadu_ps(prom + i), minP);
            const __m128 target = _mm_and_ps(_mm_castsi128_ps(marked), one);
            const __m128 tracked = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(target, c), track));
            const __m128 relaxed = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(one, c), relax));
            const __m128 next = _mm_or_ps(_mm_and_ps(strong, tracked), _mm_andnot_ps(strong, relaxed));
            _mm_storeu_ps(conf + i, next);
            // A neighbour's mark raises the confidence, but the hold needs the bin's own mark.
            const __m128i take = _mm_and_si128(self, _mm_castps_si128(_mm_cmpge_ps(next, thr)));
            __m128i* h = reinterpret_cast<__m128i*>(hold + i);
            _mm_storeu_si128(h, _mm_or_si128(_mm_and_si128(take, frames), _mm_andnot_si128(take, _mm_loadu_si128(h))));
        }
    }
#endif
    for (; i <= numBins - 2; ++i)
    {
        const auto idx = static_cast<size_t>(i);
        float& c = harmonicConfidence[idx];
        if (prominence[idx] >= minProminence)
        {
            const bool marked = harmonicMark[idx - 1] || harmonicMark[idx] || harmonicMark[idx + 1];
            // A prominent bin near a mark moves towards 1, one without a mark towards 0. With a
            // coefficient of 0.1, an unmarked peak falls from 1 to 0.9, then 0.81, and is below
            // 0.5 after seven frames. A stray mark then no longer suffices to hold it.
            c += ((marked ? 1.0f : 0.0f) - c) * confidenceTrackCoeff;
        }
        else
        {
            // A bin without a notable peak drifts back to 1, so a note that starts there later is
            // protected from its first marked frame.
            c += (1.0f - c) * confidenceRelaxCoeff;
        }
        if (harmonicMark[idx] && c >= threshold)
            harmonicHold[idx] = harmonicHoldFrames;
    }
}

// Takes the prominent local maxima as partials and tries them as members of a harmonic series.
// Accepted series are written to harmonicMark or harmonicHold, according to confidenceMode.
void PeakDetector::detectHarmonicSeries()
{
    candidates.clear();
    const float minProminence = config.harmonicMinProminenceDb;
    for (int i = binLo + 1; i <= binHi - 1; ++i)
    {
        const float p = prominence[static_cast<size_t>(i)];
        // Strictly above the left neighbour but only at least equal to the right one, so a flat
        // top such as 3, 7, 7, 4 counts once, at its left bin. The negated form also rejects NaN.
        if (!(p >= minProminence && p > prominence[static_cast<size_t>(i - 1)] &&
              p >= prominence[static_cast<size_t>(i + 1)]))
            continue;
        HarmonicCandidate c;
        c.bin = i;
        c.freqHz = (i + interpolatedOffset(i)) * binHz;
        c.prominenceDb = p;
        if (static_cast<int>(candidates.size()) < maxCandidates)
        {
            candidates.push_back(c);
            continue;
        }
        // When the list is full, a stronger peak takes the place of the weakest one. The list is
        // then no longer in order of frequency, and the matching below does not rely on any order.
        size_t weakest = 0;
        for (size_t j = 1; j < candidates.size(); ++j)
            if (candidates[j].prominenceDb < candidates[weakest].prominenceDb)
                weakest = j;
        if (p > candidates[weakest].prominenceDb)
            candidates[weakest] = c;
    }

    const int count = static_cast<int>(candidates.size());
    harmonicCandidates = count;
    if (count == 0 || count < config.harmonicMinMatched)
        return;

    double total = 0.0;
    for (auto& c : candidates)
    {
        c.power = static_cast<float>(std::pow(10.0, c.prominenceDb / 10.0));
        total += c.power;
    }

    const int maxOrder = config.harmonicMaxOrder;
    const double toleranceConst = double(binHz) * config.harmonicToleranceBins;
    const double toleranceRel = config.harmonicToleranceRel;
    std::int32_t* matched = matchedByOrder.data();

    for (int a = 0; a < count; ++a)
    {
        // Lets the candidate be the first, second or third harmonic, so a series is found even if
        // its fundamental is absent. Peaks at 400, 600 and 800 Hz fit f0 = 200 as orders 2, 3 and
        // 4 through 400 / 2.
        for (int divisor = 1; divisor <= 3; ++divisor)
        {
            const double f0 = double(candidates[static_cast<size_t>(a)].freqHz) / divisor;
            if (f0 < config.harmonicMinF0Hz || !(f0 > 0.0))
                continue;
            std::fill(matchedByOrder.begin(), matchedByOrder.end(), -1);
            int matches = 0, lowH = 0, highH = 0;
            for (int ci = 0; ci < count; ++ci)
            {
                const auto& c = candidates[static_cast<size_t>(ci)];
                const double f = c.freqHz;
                const double hd = std::round(f / f0);
                // Compared while still a double, so an enormous ratio cannot overflow the cast or
                // index past the table.
                if (hd < 1.0 || hd > maxOrder)
                    continue;
                const int h = static_cast<int>(hd);
                if (std::abs(f - h * f0) > f * toleranceRel + toleranceConst)
                    continue;
                // matches counts distinct orders. A second candidate for the same order does not
                // raise it, but replaces the first if it is more prominent.
                if (matched[h] < 0)
                {
                    matched[h] = ci;
                    if (matches == 0)
                        lowH = highH = h;
                    lowH = std::min(lowH, h);
                    highH = std::max(highH, h);
                    ++matches;
                }
                else if (c.prominenceDb > candidates[static_cast<size_t>(matched[h])].prominenceDb)
                {
                    matched[h] = ci;
                }
            }

            // Guards against chance matches that are spread thin. With a density of 0.5, orders 2,
            // 3, 4 and 6 span 5 and need 2.5 matches, so 4 pass. Orders 1, 5 and 9 span 9 and need
            // 4.5, so 3 fail. Enough matches for harmonicDenseMatched skip the density test.
            const bool accepted = matches >= config.harmonicMinMatched &&
                                  (matches >= config.harmonicDenseMatched ||
                                   (highH - lowH + 1) * double(config.harmonicMinDensity) <= matches);
            // Only an accepted series protects anything: with divisor 1 every
            // candidate matches itself, so marking unaccepted matches would hold
            // every prominent peak.
            if (!accepted)
                continue;

            // Counts accepted pairs of candidate and divisor, so one sounding note can count
            // several times: 200 Hz, 400 / 2 and 600 / 3 all lead to the same f0.
            ++harmonicSeries;
            harmonicMaxMatched = std::max(harmonicMaxMatched, matches);
            double matchedPower = 0.0;
            for (int h = 1; h <= maxOrder; ++h)
                if (matched[h] >= 0)
                    matchedPower += candidates[static_cast<size_t>(matched[h])].power;
            harmonicPowerFraction =
                std::max(harmonicPowerFraction, static_cast<float>(matchedPower / std::max(total, 1e-30)));

            // Strings and pianos stretch their upper partials sharp of h x f0.
            if (matches >= 4 && config.harmonicStretch > 0.0f)
            {
                for (int ci = 0; ci < count; ++ci)
                {
                    const double f = candidates[static_cast<size_t>(ci)].freqHz;
                    const double hd = std::round(f / f0);
                    if (hd < 2.0 || hd > maxOrder)
                        continue;
                    const int h = static_cast<int>(hd);
                    if (matched[h] >= 0)
                        continue;
                    const double above = f - h * f0;
                    // The allowance grows with the cube of the order. With a stretch of 0.0001 and
                    // f0 = 100, order 10 may lie a further 10 Hz sharp. Partials added here fill
                    // free orders and gain protection, but do not change the match count or power
                    // fraction taken above.
                    if (above > 0.0 &&
                        above <= f * toleranceRel + toleranceConst + double(h) * h * h * f0 * config.harmonicStretch)
                        matched[h] = ci;
                }
            }

            for (int h = 1; h <= maxOrder; ++h)
            {
                if (matched[h] < 0)
                    continue;
                const int b = candidates[static_cast<size_t>(matched[h])].bin;
                // Candidates lie strictly inside the analysed range, so both neighbours exist.
                for (int k = b - 1; k <= b + 1; ++k)
                {
                    if (confidenceMode)
                        harmonicMark[static_cast<size_t>(k)] = 1;
                    else
                        harmonicHold[static_cast<size_t>(k)] = harmonicHoldFrames;
                }
            }
        }
    }
}

// Finds bins whose level runs along a straight line in time, such as sustained or evenly fading
// tones, and holds them once enough frames of the window agree.
void PeakDetector::updateSteadyHolds(const float* m)
{
    for (auto& h : steadyHold)
        if (h > 0)
            --h;

    const std::int64_t c = steadyFrameCounter++;
    const std::int64_t rows = 2 * std::int64_t{steadyLagFrames} + 1;
    const auto columns = static_cast<size_t>(steadyBinCount);
    const auto rowOf = [&](std::int64_t frame) { return static_cast<size_t>(frame % rows) * columns; };

    float* current = steadyLevels.data() + rowOf(c);
    for (int j = 0; j < steadyBinCount; ++j)
    {
        const int b = steadyFirstBin + j;
        // exp(x * 0.23025851) is 10 to the power x / 10, so this sums the power of three bins. A
        // tone that wanders between neighbouring bins then changes the level little. The tiny
        // addend keeps the logarithm finite in silence.
        const float power =
            std::exp(m[b - 1] * 0.23025851f) + std::exp(m[b] * 0.23025851f) + std::exp(m[b + 1] * 0.23025851f) + 1e-30f;
        current[j] = 10.0f * std::log10(power);
    }

    // Until two lags have passed there are no older rows to compare with. The levels are still
    // stored, so the history fills.
    if (c < 2 * std::int64_t{steadyLagFrames})
        return;
    const float* mid = steadyLevels.data() + rowOf(c - steadyLagFrames);
    const float* old = steadyLevels.data() + rowOf(c - 2 * std::int64_t{steadyLagFrames});
    std::uint8_t* flags = steadyFlags.data() + static_cast<size_t>(c % steadyWindowFrames) * columns;
    for (int j = 0; j < steadyBinCount; ++j)
    {
        // The second difference in time vanishes for a constant level and for a steady slope: -14,
        // -12 and -10 dB give 0. A jump such as -4, -10 and -10, newest first, gives 6 * 0.408,
        // about 2.45, and counts as steady only under a higher limit.
        const std::uint8_t steady = std::abs(current[j] - 2.0f * mid[j] + old[j]) * 0.40824828f < steadyLimitDb;
        // The slot still holds the flag from one window ago. Subtracting it before it is
        // overwritten keeps the count equal to the flags set within the window, without summing
        // them again.
        steadyCounts[static_cast<size_t>(j)] += int(steady) - int(flags[j]);
        flags[j] = steady;
        if (steadyCounts[static_cast<size_t>(j)] >= steadyNeeded)
        {
            const int b = steadyFirstBin + j;
            for (int k = b - 1; k <= b + 1; ++k)
                if (k >= 1 && k < numBins)
                    raiseHold(steadyHold, k, steadyHoldFrames);
        }
    }
}

// Reads the state left by the last update and changes nothing. Returns how many entries of out
// were written, at most capacity and maxFoundPeaks, in no guaranteed order of frequency or
// strength. eqCurve may be null; otherwise it needs a value for each bin.
int PeakDetector::findPeaks(const float* /*magnitudeDb*/, float thresholdDb, float kneeDb, DetectedPeak* out,
                            int capacity, const float* eqCurve) const
{
    if (capacity <= 0 || out == nullptr || numBins <= 0)
        return 0;
    const int limit = std::min(capacity, maxFoundPeaks);
    // Peaks inside the lower half of the knee are included: a threshold of 6 dB and a knee of 4
    // admit scores above 4.
    const float floorScore = thresholdDb - kneeDb / 2.0f;
    const float* p = prominence.data();

    std::int32_t heldBins[maxFoundPeaks];
    float heldScores[maxFoundPeaks];
    int held = 0;
    int weakest = 0;
    for (int i = binLo + 1; i <= binHi - 1; ++i)
    {
        const float score = effectiveProminence[static_cast<size_t>(i)] + (eqCurve != nullptr ? eqCurve[i] : 0.0f);
        if (!(score > floorScore && p[i] > p[i - 1] && p[i] >= p[i + 1]))
            continue;
        if (held < limit)
        {
            heldBins[held] = i;
            heldScores[held] = score;
            ++held;
        }
        else if (score > heldScores[weakest])
        {
            heldBins[weakest] = i;
            heldScores[weakest] = score;
        }
        else
        {
            continue;
        }
        // The weakest entry matters only when the list is full, and must be found again after each
        // replacement. A newcomer with an equal score does not displace it.
        if (held == limit)
        {
            weakest = 0;
            for (int j = 1; j < held; ++j)
                if (heldScores[j] < heldScores[weakest])
                    weakest = j;
        }
    }

    for (int n = 0; n < held; ++n)
    {
        const int b = heldBins[n];
        // The width is measured 3 dB below the raw prominence of the peak, not below the tracked
        // value or the one shifted by eqCurve.
        const float level = p[b] - 3.0f;

        float left = static_cast<float>(b);
        const int leftLimit = std::max(binLo, b - 48);
        for (int j = b - 1; j >= leftLimit; --j)
        {
            left = static_cast<float>(j);
            if (p[j] < level)
            {
                // Interpolates the crossing between two bins. With a level of 7, p[j + 1] = 8 and
                // p[j] = 6 it lies half a bin below j + 1. Without a crossing within 48 bins or
                // the analysed range, the edge stays at the last bin visited.
                left = (j + 1) - (p[j + 1] - level) / std::max(p[j + 1] - p[j], 1e-6f);
                break;
            }
        }
        float right = static_cast<float>(b);
        const int rightLimit = std::min(b + 48, binHi);
        for (int j = b + 1; j <= rightLimit; ++j)
        {
            right = static_cast<float>(j);
            if (p[j] < level)
            {
                right = (j - 1) + (p[j - 1] - level) / std::max(p[j - 1] - p[j], 1e-6f);
                break;
            }
        }

        DetectedPeak& peak = out[n];
        peak.bin = b;
        peak.fracBin = b + interpolatedOffset(b);
        peak.freqHz = binHz * peak.fracBin;
        peak.prominenceDb = effectiveProminence[static_cast<size_t>(b)] + (eqCurve != nullptr ? eqCurve[b] : 0.0f);
        // A width below one bin cannot be resolved, and the floor also keeps the division for q
        // away from zero.
        peak.bandwidthBins = std::max(right - left, 1.0f);
        peak.q = peak.freqHz / (binHz * peak.bandwidthBins);
        // A held peak is still returned and takes up a place in out; the flag leaves the decision
        // to the caller.
        peak.skip = (harmonicHold[static_cast<size_t>(b)] >= 1 || steadyHold[static_cast<size_t>(b)] >= 1) ? 1 : 0;
    }
    return held;
}

} // namespace darv
