/*
 * Low frequencies are examined at a reduced sample rate, so that a short transform still resolves
 * them finely. Samples pass through a chain of halving filters into a ring, and once a full window
 * has been collected, a spectrum is taken every hop. Each spectrum updates a fast and a slow
 * average in dB, from which come a prominence per bin, a slew-limited track of it and marks on
 * bins that belong to harmonic series. The strongest peaks are then reported, flagged as protected
 * when a mark lies near. prepare must come first, and all state lives on between pushes until
 * reset.
 */
#include "engine/LowBandAnalyser.h"

#include "engine/FastLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
// Where this is not defined, the #if in analyse reads it as 0 and the scalar loop handles all the
// bins.
#define KESTA_LOWBAND_SSE2 1
#endif

namespace darv
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// Bounds the harmonic search to 48 x 3 x 48 comparisons per analysis, and stays under the 64
// entries reserved in prepare, so adding a candidate does not allocate.
constexpr int kMaxHarmonicCandidates = 48;

int nearest(double x)
{
    return (int)std::lround(x);
}

// nearest() without the library call, for a float ratio of two positive
// frequencies: in double, x + 0.5 is exact, so its floor rounds halves away
// from zero as lround does. Anything else (negative, NaN, huge) goes the
// library's way.
inline int nearestOfPositive(float x)
{
    if (!(x >= 0.0f && x < 1.0e9f))
        return nearest(x);
    return (int)((double)x + 0.5);
}
} // namespace

// When the analyser ends up inactive the buffers are left as they were; push and hasHarmonicNear
// test the flag before touching them.
void LowBandAnalyser::prepare(double sampleRate, const EngineConfig& cfg)
{
    config = cfg;
    sampleRateHz = sampleRate;
    const bool rateUsable = std::isfinite(sampleRate) && sampleRate > 0.0;
    active = config.lowBandEnabled && config.fftSize >= config.lowBandMinFftSize && rateUsable;
    reports.clear();
    if (!active)
        return;

    // Halve the rate while the band of interest stays well below the new
    // Nyquist frequency.
    m = 1;
    // The test looks at the Nyquist frequency before halving, so after the last step it is still
    // at least 1.5 times the top of the band. For 48000 Hz and a band up to 1000 Hz, m ends at 16:
    // a rate of 3000 Hz with its Nyquist at 1500.
    while (m < 256 && sampleRate / (2.0 * m) >= 3.0 * config.lowBandHighHz)
        m *= 2;
    decimatedRateHz = sampleRate / m;

    int stageCount = 0;
    for (int f = m; f > 1; f /= 2)
        ++stageCount;
    stages.assign((size_t)stageCount, DecimationStage{});
    for (int s = 0; s < stageCount; ++s)
    {
        DecimationStage& st = stages[(size_t)s];
        if (s + 1 < stageCount)
        {
            // All stages but the last get a five-tap filter. What folds onto the low band there
            // comes from close to the stage's input Nyquist frequency, where this filter has its
            // null; only the last stage has the band near the fold and needs a steeper one.
            st.binomial = true;
            st.halfLength = 2;
            st.oddTaps.clear();
            continue;
        }
        // Blackman-windowed half-band sinc, normalised to unit gain at 0 Hz;
        // its even taps other than the centre are zero.
        st.binomial = false;
        st.halfLength = 15;
        double h[8];
        double sum = 0.0;
        for (int j = 0; j < 8; ++j)
        {
            const int k = 2 * j + 1;
            h[j] = std::sin(kPi * k / 2.0) / (kPi * k) *
                   (0.42 + 0.5 * std::cos(kPi * k / 16.0) + 0.08 * std::cos(2.0 * kPi * k / 16.0));
            sum += h[j];
        }
        // Each odd tap is applied on both sides of the centre, hence the factor 2; after the
        // division the centre and both sides add up to 1.
        const double norm = 0.5 + 2.0 * sum;
        st.oddTaps.resize(8);
        for (int j = 0; j < 8; ++j)
            st.oddTaps[(size_t)j] = (float)(h[j] / norm);
        st.centreTap = (float)(0.5 / norm);
    }

    // The power of two nearest the window length on a logarithmic scale.
    const double length = config.lowBandWindowMs * 0.001 * decimatedRateHz;
    // The factor is the square root of 2, the halfway point between two powers of two in ratio: a
    // length of 700 gives 512, as 700 is under 724, while 725 gives 1024. The ring mask below
    // relies on a power of two.
    n = 16;
    while (length > n * 1.41421356)
        n *= 2;
    hop = std::max(n / std::max(config.lowBandOverlap, 1), 1);
    numBins = n / 2 + 1;
    binHz = (float)(decimatedRateHz / n);
    fft.init(n);

    // Bins above 0.4 of the reduced rate are left out, as they lie near the fold of the last
    // stage.
    topBin = std::min((int)std::floor(0.4 * decimatedRateHz / binHz), numBins - 2);
    // Starting no lower than bin 3 keeps clear of a constant offset, which the Hann window spreads
    // over bins 0 and 1, and leaves neighbours below for the peak tests.
    firstBin = std::max((int)std::ceil(config.lowBandLowHz / binHz), 3);
    lastBin = std::min((int)std::floor(config.lowBandHighHz / binHz), topBin - 2);
    offsetEndBin = (int)std::floor(config.lowBandOffsetEndHz / binHz);

    stageOutA.assign((size_t)runLength, 0.0f);
    stageOutB.assign((size_t)runLength, 0.0f);

    window.resize((size_t)n);
    // Dividing by n rather than n - 1 makes the window periodic over the transform length.
    for (int i = 0; i < n; ++i)
        window[(size_t)i] = (float)(0.5 - 0.5 * std::cos(2.0 * kPi * i / n));
    inputRing.assign((size_t)(2 * n), 0.0f);
    ringMask = (std::uint32_t)(2 * n - 1);
    frame.assign((size_t)n, 0.0f);
    re.assign((size_t)numBins, 0.0f);
    im.assign((size_t)numBins, 0.0f);

    wideLo.assign((size_t)numBins, 0);
    wideHi.assign((size_t)numBins, 0);
    narrowLo.assign((size_t)numBins, 0);
    narrowHi.assign((size_t)numBins, 0);
    // Octaves become a distance relative to the bin's frequency: one octave gives a ratio of 1, so
    // a bin at 100 Hz reaches 100 Hz to each side. The minimum in Hz keeps the neighbourhood from
    // vanishing at the lowest bins.
    const double wideRatio = std::pow(2.0, (double)config.lowBandWideOctaves) - 1.0;
    const double narrowRatio = std::pow(2.0, (double)config.lowBandNarrowOctaves) - 1.0;
    for (int k = 0; k <= topBin; ++k)
    {
        const double f = k * (double)binHz;
        const int wide = (int)std::ceil(std::max(wideRatio * f, (double)config.lowBandWideMinHz) / binHz);
        const int narrow = (int)std::ceil(std::max(narrowRatio * f, (double)config.lowBandNarrowMinHz) / binHz);
        wideLo[(size_t)k] = std::max(k - wide, 1);
        wideHi[(size_t)k] = std::min(k + wide, topBin);
        narrowLo[(size_t)k] = std::max(k - narrow, 1);
        narrowHi[(size_t)k] = std::min(k + narrow, topBin);
    }
    // 1 / (surround count), or 0 where the surround is too small to judge.
    surroundScale.assign((size_t)numBins, 0.0);
    for (int k = firstBin; k <= lastBin; ++k)
    {
        // The inclusive ends cancel: a wide range of 10..50 and a narrow one of 25..35 leave 40 -
        // 10 = 30 bins, which is 41 less 11.
        const int count = (wideHi[(size_t)k] - wideLo[(size_t)k]) - (narrowHi[(size_t)k] - narrowLo[(size_t)k]);
        if (count >= 8)
            surroundScale[(size_t)k] = 1.0 / (double)count;
    }

    const double period = hop / decimatedRateHz;
    fastCoeff = (float)(1.0 - std::exp(-1000.0 * period / config.lowBandFastMs));
    slowCoeff = (float)(1.0 - std::exp(-1000.0 * period / config.lowBandSlowMs));
    riseStep = (float)(config.lowBandRiseDbPerSec * period);
    fallStep = (float)(config.trackFallDbPerSec * period);

    // One entry longer than the spectrum, because entry k + 1 holds the sum through bin k.
    slowSum.assign((size_t)numBins + 1, 0.0);
    fastSum.assign((size_t)numBins + 1, 0.0);
    for (auto* v : {&fastDb, &slowDb, &prominence, &tracked, &effective})
        v->assign((size_t)numBins, 0.0f);

    const size_t maxPeaks = (size_t)std::max(config.lowBandMaxPeaks, 0) + 1;
    reports.reserve(maxPeaks);
    candidates.clear();
    candidates.reserve(maxPeaks);
    harmonicCandidates.clear();
    harmonicCandidates.reserve(64);
    marks.assign((size_t)numBins, 0);
    // Indexed directly by harmonic order, so entry 0 goes unused.
    slots.assign((size_t)std::max(config.harmonicMaxOrder, 0) + 1, -1);
    // The hold time is counted in analyses: 500 ms at 3000 Hz with a hop of 128 is 11.7, rounded
    // to 12.
    markHold = std::max(nearest(config.lowBandHarmonicHoldMs * 0.001 * decimatedRateHz / hop), 1);

    reset();
}

// The fast and slow spectra are not cleared: with the analysis count at 0, the next analysis
// overwrites them instead of averaging. Filter taps and sizes stay valid, so no new prepare is
// needed.
void LowBandAnalyser::reset()
{
    for (auto& st : stages)
    {
        std::fill(std::begin(st.ring), std::end(st.ring), 0.0f);
        st.writePos = 0;
        st.phase = false;
    }
    std::fill(inputRing.begin(), inputRing.end(), 0.0f);
    std::fill(prominence.begin(), prominence.end(), 0.0f);
    std::fill(tracked.begin(), tracked.end(), 0.0f);
    std::fill(effective.begin(), effective.end(), 0.0f);
    std::fill(marks.begin(), marks.end(), 0);
    writeIndex = 0;
    hopCounter = 0;
    filled = 0;
    analyses = 0;
    reports.clear();
}

namespace
{
// One sample into a stage: true, with the stage's output in x, when the
// stage passes a sample on (every second one, starting with the first).
inline bool stageStep(DecimationStage& st, float& x)
{
    const std::uint32_t mask = st.mask;
    // The sample is stored even when the stage gives no output, because the next output filters
    // over it.
    st.ring[st.writePos & mask] = x;
    ++st.writePos;
    const bool swallow = st.phase;
    st.phase = !st.phase;
    if (swallow)
        return false;

    // The centre lies halfLength behind the newest sample, so that c + halfLength is the newest
    // one and the filter needs no future input. The unsigned subtraction may wrap at the start;
    // the mask brings it back into the ring, which reset has zeroed.
    const std::uint32_t c = st.writePos - 1u - (std::uint32_t)st.halfLength;
    const float* r = st.ring;
    if (st.binomial)
    {
        x = 0.0625f * (r[(c - 2u) & mask] + r[(c + 2u) & mask]) + 0.25f * (r[(c - 1u) & mask] + r[(c + 1u) & mask]) +
            0.375f * r[c & mask];
        return true;
    }
    const float* taps = st.oddTaps.data();
    float y = st.centreTap * r[c & mask];
    // Only the offsets 1, 3, ... 15 are visited, since the other even taps are zero. The filter is
    // symmetric, so each pair of samples shares one multiplication.
    for (std::uint32_t j = 0; j < 8; ++j)
    {
        const std::uint32_t d = 2u * j + 1u;
        y += taps[j] * (r[(c - d) & mask] + r[(c + d) & mask]);
    }
    x = y;
    return true;
}
} // namespace

// True means that this sample completed an analysis. Most samples stop at a stage that swallows
// them; with no stages every sample goes straight to the ring.
bool LowBandAnalyser::push(float sample)
{
    if (!active)
        return false;

    float x = sample;
    for (auto& st : stages)
        if (!stageStep(st, x))
            return false;
    return acceptDecimated(x);
}

// The phase and the ring live in the stage, so a stream may be split into runs of any length, odd
// ones included, with the same output.
int LowBandAnalyser::decimate(DecimationStage& stage, const float* in, int count, float* out)
{
    int written = 0;
    for (int i = 0; i < count; ++i)
    {
        float x = in[i];
        if (stageStep(stage, x))
            out[written++] = x;
    }
    return written;
}

// Gives the same state as pushing the samples singly. When several analyses fall into one call,
// only the reports of the last remain, because each analysis replaces them.
int LowBandAnalyser::push(const float* samples, int count)
{
    if (!active)
        return 0;
    int analysesDone = 0;
    while (count > 0)
    {
        // This n is the length of the run, hiding the member n that holds the window length. The
        // limit is the size of the two stage buffers.
        const int n = std::min(count, runLength);
        const float* in = samples;
        int length = n;
        bool toA = true;
        for (auto& st : stages)
        {
            // The buffers take turns so that a stage reads what the one before it wrote. The
            // caller's samples are only read, and with no stages they go directly to the loop
            // below.
            float* out = toA ? stageOutA.data() : stageOutB.data();
            length = decimate(st, in, length, out);
            in = out;
            toA = !toA;
        }
        for (int i = 0; i < length; ++i)
            analysesDone += acceptDecimated(in[i]) ? 1 : 0;
        samples += n;
        count -= n;
    }
    return analysesDone;
}

bool LowBandAnalyser::acceptDecimated(float x)
{
    inputRing[writeIndex] = x;
    writeIndex = (writeIndex + 1u) & ringMask;
    if (filled < n)
        ++filled;
    if (++hopCounter < hop)
        return false;
    // The hop count restarts even while the ring is still filling, so the rhythm is fixed from the
    // first sample. With n 512 and a hop of 128, the first three hops return here and the fourth
    // gives the first analysis.
    hopCounter = 0;
    if (filled < n)
        return false;
    analyse();
    return true;
}

// The vertex of a parabola through three neighbouring levels, in bins from k. Levels 2, 6, 4 give
// d = -6 and an offset of 0.17 towards the higher neighbour. A peak of the prominence need not be
// a peak of this spectrum, so a shape without a maximum gives 0 and the result is held within half
// a bin. Bins k - 1 and k + 1 must exist.
float LowBandAnalyser::slowOffset(int k) const
{
    const float a = slowDb[(size_t)k - 1];
    const float b = slowDb[(size_t)k];
    const float c = slowDb[(size_t)k + 1];
    const float d = a - 2.0f * b + c;
    const float offset = d < -1e-9f ? 0.5f * (a - c) / d : 0.0f;
    return std::min(std::max(offset, -0.5f), 0.5f);
}

float LowBandAnalyser::meanProminence(int k) const
{
    float sum = 0.0f;
    // Beyond the analysed range the edge bin is counted again, so the divisor stays five.
    for (int j = k - 2; j <= k + 2; ++j)
        sum += prominence[(size_t)std::min(std::max(j, firstBin), lastBin)];
    return sum * 0.2f;
}

// The order matters: tracks need the prominence of this hop, and reports read the marks refreshed
// just before them. Averages, tracks and marks also advance during the warm-up; only the reports
// are held back.
void LowBandAnalyser::analyse()
{
    // 1. The newest n decimated samples, oldest first.
    // The ring holds 2n samples: the frame is at most two runs of it.
    {
        // With n 512, a ring of 1024 and writeIndex 200, the frame starts at 712: 312 samples up
        // to the end of the ring, then 200 from its beginning.
        const std::uint32_t start = (writeIndex - (std::uint32_t)n) & ringMask;
        const int first = std::min(n, (int)(ringMask + 1u - start));
        const float* w = window.data();
        const float* ring = inputRing.data();
        float* f = frame.data();
        for (int i = 0; i < first; ++i)
            f[i] = w[i] * ring[start + (std::uint32_t)i];
        for (int i = first; i < n; ++i)
            f[i] = w[i] * ring[i - first];
    }
    fft.forward(frame.data(), re.data(), im.data());

    // 2. Fast and slow spectra; each is a running mean until its exponential
    // coefficient is the larger.
    const float runningMean = 1.0f / (float)((double)analyses + 1.0);
    // With a coefficient of 0.2 the rates run 1/2, 1/3, 1/4 after the first analysis and then stay
    // at 0.2, so early frames weigh equally and the first one does not linger.
    const float fastRate = std::max(runningMean, fastCoeff);
    const float slowRate = std::max(runningMean, slowCoeff);
    // The levels first, four bins at a time through the engine's logarithm
    // series (within 2e-5 dB of 10 log10), then both spectra in a plain loop.
    float* level = frame.data(); // the frame is no longer needed
    for (int k = 0; k <= topBin; ++k)
        level[k] = re[(size_t)k] * re[(size_t)k] + im[(size_t)k] * im[(size_t)k] + 1e-20f;
    powersToDb(level, level, topBin + 1);
    {
        float* fast = fastDb.data();
        float* slow = slowDb.data();
        if (analyses == 0)
        {
            std::copy(level, level + topBin + 1, fast);
            std::copy(level, level + topBin + 1, slow);
        }
        else
        {
            for (int k = 0; k <= topBin; ++k)
            {
                fast[k] += (level[k] - fast[k]) * fastRate;
                slow[k] += (level[k] - slow[k]) * slowRate;
            }
        }
    }
    // The count stops at its maximum instead of overflowing; by then the running mean has long
    // ceased to matter.
    if (analyses < std::numeric_limits<std::int32_t>::max())
        ++analyses;

    // 3. Running sums.
    double accSlow = 0.0, accFast = 0.0;
    slowSum[0] = 0.0;
    fastSum[0] = 0.0;
    for (int k = 0; k <= topBin; ++k)
    {
        // A sum over bins a..b is then entry b + 1 less entry a, at the same cost for any width.
        // Double precision keeps these differences of large totals accurate.
        accSlow += slowDb[(size_t)k];
        accFast += fastDb[(size_t)k];
        slowSum[(size_t)k + 1] = accSlow;
        fastSum[(size_t)k + 1] = accFast;
    }

    // 4 and 5. Prominence over the wide neighbourhood without the narrow core
    // (the surround's reciprocal count is fixed per bin, taken in prepare),
    // then its slew-limited track; the track four bins at a time where SSE2
    // is there, with the scalar operations lane for lane.
    {
        const float cap = config.lowBandFastCapDb;
        const float lowOffset = config.lowBandLowOffsetDb;
        for (int k = firstBin; k <= lastBin; ++k)
        {
            float ps = 0.0f, pf = 0.0f;
            const double inv = surroundScale[(size_t)k];
            if (inv != 0.0)
            {
                const int a = wideLo[(size_t)k], b = wideHi[(size_t)k];
                const int c = narrowLo[(size_t)k], d = narrowHi[(size_t)k];
                const double slowSurround =
                    ((slowSum[(size_t)b + 1] - slowSum[(size_t)a]) - (slowSum[(size_t)d + 1] - slowSum[(size_t)c])) *
                    inv;
                const double fastSurround =
                    ((fastSum[(size_t)b + 1] - fastSum[(size_t)a]) - (fastSum[(size_t)d + 1] - fastSum[(size_t)c])) *
                    inv;
                ps = slowDb[(size_t)k] - (float)slowSurround;
                pf = fastDb[(size_t)k] - (float)fastSurround;
            }
            // The slow prominence counts only as far as the fast one supports it: slow 10, fast 2
            // and a cap of 3 give 5, so a sound that has stopped fades quickly. In the lowest bins
            // a strong fast value can also lift the result: slow 1, fast 9 and an offset of 4 give
            // 5.
            float p = std::min(ps, pf + cap);
            if (k <= offsetEndBin)
                p = std::max(p, pf - lowOffset);
            prominence[(size_t)k] = p;
        }

        const float* pr = prominence.data();
        float* tr = tracked.data();
        float* ef = effective.data();
        int k = firstBin;
#if KESTA_LOWBAND_SSE2
        const __m128 rise = _mm_set1_ps(riseStep), fall = _mm_set1_ps(fallStep);
        const __m128 zero = _mm_setzero_ps(), sixty = _mm_set1_ps(60.0f);
        for (; k + 3 <= lastBin; k += 4)
        {
            const __m128 p = _mm_loadu_ps(pr + k);
            const __m128 t = _mm_loadu_ps(tr + k);
            const __m128 rising = _mm_cmpgt_ps(p, t);
            const __m128 up = _mm_min_ps(p, _mm_add_ps(t, rise));
            const __m128 down = _mm_max_ps(p, _mm_sub_ps(t, fall));
            // Both directions are computed and the comparison mask picks one per lane, matching
            // the branch in the scalar loop.
            __m128 v = _mm_or_ps(_mm_and_ps(rising, up), _mm_andnot_ps(rising, down));
            v = _mm_min_ps(sixty, _mm_max_ps(zero, v));
            _mm_storeu_ps(tr + k, v);
            _mm_storeu_ps(ef + k, _mm_min_ps(p, v));
        }
#endif
        for (; k <= lastBin; ++k)
        {
            const float p = pr[k];
            float t = tr[k];
            if (p > t)
                t = std::min(t + riseStep, p);
            else
                t = std::max(t - fallStep, p);
            // The track moves by at most one step per hop and stops at the prominence: from 4 with
            // a rise step of 1 towards 10 it reaches 5. The effective value is the lower of the
            // two, so a track still falling does not report more than is there now.
            t = std::min(std::max(t, 0.0f), 60.0f);
            tr[k] = t;
            ef[k] = std::min(t, p);
        }
    }

    // 6. Harmonic marks.
    markHarmonics();

    // 7. Reports only after the warm-up.
    reports.clear();
    // The count already includes this analysis, so a warm-up of 10 lets the tenth one report.
    if (analyses < config.lowBandWarmupFrames)
        return;

    // 8. The strongest local maxima above the threshold.
    const int capacity = std::max(config.lowBandMaxPeaks, 0);
    if (capacity == 0)
        return;
    // Peaks up to 6 dB under the base threshold are admitted too: with a base of 12, anything
    // above 6 qualifies.
    const float threshold = config.thresholdBaseDb - 6.0f;
    candidates.clear();
    for (int k = firstBin + 1; k < lastBin; ++k)
    {
        const float e = effective[(size_t)k];
        // Strict on the left and not on the right, so a flat top such as 3, 7, 7, 4 yields one
        // peak, at its first bin.
        if (!(e > threshold && prominence[(size_t)k] > prominence[(size_t)k - 1] &&
              prominence[(size_t)k] >= prominence[(size_t)k + 1]))
            continue;
        if ((int)candidates.size() < capacity)
        {
            candidates.push_back({k, e});
            continue;
        }
        // Once the list is full, a stronger peak replaces the weakest and a tie keeps the earlier
        // one. The list is therefore not sorted by strength.
        size_t weakest = 0;
        for (size_t i = 1; i < candidates.size(); ++i)
            if (candidates[i].effective < candidates[weakest].effective)
                weakest = i;
        if (e > candidates[weakest].effective)
            candidates[weakest] = {k, e};
    }

    // 9. Position, width and protection of each, from the five-bin means of
    // the prominence (each taken once, in the order meanProminence adds).
    if (candidates.empty())
        return;
    // The frame buffer serves a third time; the levels it held have already gone into both
    // averages.
    float* mean = frame.data();
    for (int j = firstBin; j <= lastBin; ++j)
        mean[j] = meanProminence(j);
    for (const Candidate& cand : candidates)
    {
        const int k = cand.bin;
        const float offset = slowOffset(k);
        const float level = mean[k] - 3.0f;
        int left = k;
        // The edge is the first bin more than 3 dB under the smoothed peak. If none is found
        // within 160 bins or inside the analysed range, the last bin looked at serves as the edge.
        // Edges at 37 and 44 make a width of 7 bins.
        for (int j = k - 1; j >= std::max(firstBin, k - 160); --j)
        {
            left = j;
            if (mean[j] < level)
                break;
        }
        int right = k;
        for (int j = k + 1; j <= std::min(lastBin, k + 160); ++j)
        {
            right = j;
            if (mean[j] < level)
                break;
        }
        LowBandReport report;
        report.freqHz = ((float)k + offset) * binHz;
        report.prominenceDb = cand.effective;
        report.bandwidthHz = (float)std::max(right - left, 1) * binHz;
        report.isProtected = hasHarmonicNear(report.freqHz, config.lowBandHarmonicRadiusHz) ? 1 : 0;
        reports.push_back(report);
    }
}

// Every candidate is tried as the first, second and third harmonic of some fundamental. If enough
// other candidates fit the multiples of that fundamental, the bins around all fitting peaks are
// marked for markHold analyses.
void LowBandAnalyser::markHarmonics()
{
    // Ageing comes before the new marks, so a series found again is back at the full hold, and one
    // that disappears fades out over the following analyses.
    for (auto& mark : marks)
        if (mark > 0)
            --mark;
    if (!config.lowBandHarmonicMarks)
        return;

    harmonicCandidates.clear();
    for (int k = firstBin + 1; k < lastBin; ++k)
    {
        const float p = prominence[(size_t)k];
        // This uses the prominence itself, not the tracked value, so a series can be marked while
        // the tracks are still climbing towards it.
        if (!(p >= config.lowBandHarmonicMinProminenceDb && p > prominence[(size_t)k - 1] &&
              p >= prominence[(size_t)k + 1]))
            continue;
        const LowBandPeak peak{k, ((float)k + slowOffset(k)) * binHz, p};
        if ((int)harmonicCandidates.size() < kMaxHarmonicCandidates)
        {
            harmonicCandidates.push_back(peak);
            continue;
        }
        size_t weakest = 0;
        for (size_t i = 1; i < harmonicCandidates.size(); ++i)
            if (harmonicCandidates[i].level < harmonicCandidates[weakest].level)
                weakest = i;
        if (p > harmonicCandidates[weakest].level)
            harmonicCandidates[weakest] = peak;
    }

    const int count = (int)harmonicCandidates.size();
    // With fewer peaks than a series needs, no fundamental could be accepted.
    if (count < config.lowBandHarmonicMinMatched || count == 0)
        return;
    const float baseTolerance = config.lowBandHarmonicToleranceBins * binHz;
    const int maxOrder = config.harmonicMaxOrder;

    for (int i = 0; i < count; ++i)
    {
        for (int q = 1; q <= 3; ++q)
        {
            // A peak at 150 Hz proposes 150, 75 and 50 Hz, which finds series whose fundamental is
            // weak or absent from the candidates.
            const float f0 = harmonicCandidates[(size_t)i].frequencyHz / (float)q;
            if (f0 < config.lowBandHarmonicMinF0Hz)
                continue;
            std::fill(slots.begin(), slots.end(), -1);
            int matched = 0;
            int lowest = maxOrder + 1;
            int highest = 0;
            for (int j = 0; j < count; ++j)
            {
                const LowBandPeak& c = harmonicCandidates[(size_t)j];
                // The nearest multiple, then a check of the distance in Hz: for f0 50, a peak at
                // 152 is order 3 and 2 Hz off. The allowance is a fixed part of some bins plus a
                // share of the peak's frequency.
                const int h = nearestOfPositive(c.frequencyHz / f0);
                if (h < 1 || h > maxOrder)
                    continue;
                if (std::fabs(c.frequencyHz - (float)h * f0) >
                    c.frequencyHz * config.lowBandHarmonicToleranceRel + baseTolerance)
                    continue;
                std::int32_t& slot = slots[(size_t)h];
                // Each order counts once however many peaks fall on it, and the strongest of them
                // holds the slot.
                if (slot < 0)
                {
                    slot = j;
                    ++matched;
                    lowest = std::min(lowest, h);
                    highest = std::max(highest, h);
                }
                else if (c.level > harmonicCandidates[(size_t)slot].level)
                {
                    slot = j;
                }
            }
            // A few matches must also lie close together, as scattered ones fit some fundamental
            // by chance. With a density of 0.6, orders 1, 2 and 4 pass (4 x 0.6 = 2.4, at most 3),
            // while 1, 5 and 9 do not (5.4). From harmonicDenseMatched matches on, the spread is
            // ignored.
            const bool accepted = matched >= config.lowBandHarmonicMinMatched &&
                                  (matched >= config.harmonicDenseMatched ||
                                   (float)(highest - lowest + 1) * config.harmonicMinDensity <= (float)matched);
            if (!accepted)
                continue;
            for (int h = 1; h <= maxOrder; ++h)
            {
                const int slot = slots[(size_t)h];
                if (slot < 0)
                    continue;
                const int b = harmonicCandidates[(size_t)slot].bin;
                // Two bins to each side are marked as well, so a peak that drifts slightly between
                // analyses stays covered.
                for (int j = std::max(b - 2, 1); j <= std::min(b + 2, numBins - 1); ++j)
                    marks[(size_t)j] = markHold;
            }
        }
    }
}

bool LowBandAnalyser::hasHarmonicNear(float frequencyHz, float toleranceHz) const
{
    if (!active || !config.lowBandHarmonicMarks)
        return false;
    const double centreBin = (double)frequencyHz / binHz;
    // Rounded up to whole bins, so a tolerance of 4 Hz with bins of 3 Hz searches two bins to each
    // side.
    const double radius = std::ceil((double)toleranceHz / binHz);
    if (!std::isfinite(centreBin) || !std::isfinite(radius))
        return false;
    // The limits stay in double and are clipped to the valid bins before indexing, so a huge
    // frequency cannot overflow an int; it leaves an empty range and the answer is false.
    const double lo = std::max(std::round(centreBin) - radius, 1.0);
    const double hi = std::min(std::round(centreBin) + radius, (double)(numBins - 1));
    for (double j = lo; j <= hi; j += 1.0)
        if (marks[(size_t)j] >= 1)
            return true;
    return false;
}

} // namespace darv
