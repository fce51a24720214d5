#include "engine/ChannelEngine.h"

#include "engine/FastLog.h"

#include "engine/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// One step of a one-pole glide that always lands. Close to 1 a single
// precision step of (target - value) x c rounds to nothing about 1e-5 short of
// the target, outside the snap distance, so the glide would hang there for
// good (mix stuck at 0.99999 after a bypass); a step that no longer moves the
// value snaps as well.
inline float glide(float value, float target, float coeff)
{
    const float next = value + (target - value) * coeff;
    return (next == value || std::abs(target - next) < 1.0e-5f) ? target : next;
}
} // namespace

namespace darv
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// NaN, infinities and absurd magnitudes never reach a ring or a detector.
inline float sanitise(float x)
{
    return std::abs(x) < 1.0e9f ? x : 0.0f;
}

// The output sample from the delayed dry and the resynthesised wet signal: the
// wet/dry mix, then the crossfade towards delta (dry minus wet, what the cut
// removes). The exact weights 0 and 1 take the plain forms, so a full mix or
// a full delta is the signal itself and not a rounding of it.
inline float mixAndDelta(float dry, float wet, float mix, float delta)
{
    float mixed;
    if (mix == 1.0f)
        mixed = wet;
    else if (mix == 0.0f)
        mixed = dry;
    else
        mixed = dry + (wet - dry) * mix;

    if (delta == 1.0f)
        return dry - wet;
    if (delta > 0.0f)
        return mixed + ((dry - wet) - mixed) * delta;
    return mixed;
}

} // namespace

void ChannelEngine::prepare(double newSampleRate, const EngineConfig& newConfig)
{
    // A sample rate that is not finite and positive never reaches a
    // coefficient: the last good one stays.
    if (std::isfinite(newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    const int N = newConfig.fftSize;
    const int newHop = newConfig.overlap > 0 ? N / newConfig.overlap : 0;
    if (N < 2 || (N & (N - 1)) != 0 || newHop < 1 || !fft.init(N))
    {
        // A table the rings cannot be built for: stay unprepared (silent)
        // rather than index past the buffers.
        fftSize = 0;
        return;
    }

    config = newConfig;
    fftSize = N;
    hop = newHop;
    numBins = N / 2 + 1;
    gainFrameHops = std::max(config.gainFrameHops, 1);
    const int framePeriod = gainFrameHops * hop;

    prepareDetection(framePeriod);

    window.assign(static_cast<size_t>(N), 0.0f);
    double windowSum = 0.0;
    for (int i = 0; i < N; ++i)
    {
        const double w = std::sqrt((1.0 - std::cos(2.0 * pi * i / N)) / 2.0);
        window[static_cast<size_t>(i)] = static_cast<float>(w);
        windowSum += w;
    }
    double overlapSum = 0.0;
    for (int k = 0; k < config.overlap; ++k)
    {
        const double w = std::sqrt((1.0 - std::cos(2.0 * pi * (k * hop) / N)) / 2.0);
        overlapSum += w * w;
    }
    olaNorm = static_cast<float>(1.0 / overlapSum);
    windowGainDb = static_cast<float>(20.0 * std::log10(0.5 * windowSum));

    smoothingCoeff = static_cast<float>(
        1.0 - std::exp(-1000.0 / (std::max(static_cast<double>(config.paramSmoothingMs), 0.1) * sampleRate)));
    firstBlock = true;
    focusWeights.assign(static_cast<size_t>(numBins), 1.0f);
    focusedGains.assign(static_cast<size_t>(numBins), 0.0f);
    focusActive = false;
    focusLowCached = -1.0f;
    focusHighCached = -1.0f;
    eqCurve.assign(static_cast<size_t>(numBins), 0.0f);
    const double framePeriodMs = framePeriod * 1000.0 / sampleRate;
    ceilingCoeff = static_cast<float>(
        1.0 - std::exp(-framePeriodMs / std::max(static_cast<double>(config.ceilingSmoothingMs), 1.0)));
    appliedDb.assign(static_cast<size_t>(numBins), 1.0f);
    appliedLinear.assign(static_cast<size_t>(numBins), 1.0f);
    eqCurveActive = false;
    eqCacheValid = false;
    detectorExternal = false;

    inputRing.assign(static_cast<size_t>(N), 0.0f);
    dryRing.assign(static_cast<size_t>(N), 0.0f);
    olaRing.assign(static_cast<size_t>(2 * N), 0.0f);
    frame.assign(static_cast<size_t>(N), 0.0f);
    spectrumRe.assign(static_cast<size_t>(numBins), 0.0f);
    spectrumIm.assign(static_cast<size_t>(numBins), 0.0f);
    magnitudeDb.assign(static_cast<size_t>(numBins), 0.0f);
    lowBandFeed.assign(256, 0.0f);
    ceiledCurve.assign(static_cast<size_t>(numBins), 0.0f);

    reset();
}

void ChannelEngine::reset()
{
    std::fill(inputRing.begin(), inputRing.end(), 0.0f);
    std::fill(dryRing.begin(), dryRing.end(), 0.0f);
    std::fill(olaRing.begin(), olaRing.end(), 0.0f);
    if (prepared())
        resetDetection();
    ceilingWeight = 1.0f;
    samplesPushed = 0;
    hopFill = 0;
    inputWritePos = 0;
    hopCounter = 0;
    peakCount = 0;
    harmonicFraction = 0.0f;
    firstBlock = true;
}

void ChannelEngine::setParams(const EngineParams& p)
{
    params.depth = p.depth;
    params.sharpness = p.sharpness;
    params.bypass = p.bypass;
    params.delta = p.delta;
    params.selectivity = p.selectivity;
    params.mix = p.mix;
    params.focusLowHz = p.focusLowHz;
    params.focusHighHz = p.focusHighHz;
    params.hardMode = p.hardMode;
    params.attackScale = p.attackScale;
    params.releaseScale = p.releaseScale;
    for (int b = 0; b < 5; ++b)
        params.bands[b] = p.bands[b];
}

void ChannelEngine::push(const float* input, float* output, int n, const float* detector)
{
    if (!prepared())
    {
        std::fill(output, output + std::max(n, 0), 0.0f);
        return;
    }

    float mixTarget = 0.0f, deltaTarget = 0.0f;
    if (!params.bypass)
    {
        // Written so that a NaN mix reads as dry rather than poisoning the
        // smoother.
        mixTarget = params.mix > 0.0f ? (params.mix < 1.0f ? params.mix : 1.0f) : 0.0f;
        deltaTarget = params.delta ? 1.0f : 0.0f;
    }
    if (firstBlock)
    {
        mixSmoothed = mixTarget;
        deltaSmoothed = deltaTarget;
        firstBlock = false;
    }

    const std::uint64_t mask = static_cast<std::uint64_t>(fftSize - 1);
    const std::uint64_t olaMask = static_cast<std::uint64_t>(2 * fftSize - 1);
    const std::uint64_t N = static_cast<std::uint64_t>(fftSize);
    const bool feedLowBand = !detectorExternal && lowBandActive();

    // The low band takes the run first (the loop below may overwrite the
    // input in place); it shares no state with the rest of the loop.
    if (feedLowBand)
    {
        const float* source = detector != nullptr ? detector : input;
        float* feed = lowBandFeed.data();
        const int chunk = static_cast<int>(lowBandFeed.size());
        for (int from = 0; from < n; from += chunk)
        {
            const int count = std::min(chunk, n - from);
            for (int i = 0; i < count; ++i)
                feed[i] = sanitise(source[from + i]);
            pushLowBand(feed, count);
        }
    }

    // With both weights at rest (nearly always), the run goes in stretches
    // without a ring wrap, each a plain loop with the weights fixed: the same
    // arithmetic per sample as the loop below.
    if (mixSmoothed == mixTarget && deltaSmoothed == deltaTarget)
    {
        const float mixWeight = mixSmoothed;
        const float deltaWeight = deltaSmoothed;
        float* dryBase = dryRing.data();
        float* inputBase = inputRing.data();
        float* olaBase = olaRing.data();
        int i = 0;
        while (i < n)
        {
            const auto dryPos = static_cast<int>(samplesPushed & mask);
            const auto olaPos = static_cast<int>((N + samplesPushed) & olaMask);
            const int run = std::min({n - i, fftSize - dryPos, fftSize - inputWritePos, 2 * fftSize - olaPos});
            const float* in = input + i;
            float* out = output + i;
            float* dryP = dryBase + dryPos;
            float* inputP = inputBase + inputWritePos;
            float* olaP = olaBase + olaPos;
            for (int k = 0; k < run; ++k)
            {
                const float x = sanitise(in[k]);
                const float dry = dryP[k];
                dryP[k] = x;
                inputP[k] = x;
                const float wet = olaP[k];
                olaP[k] = 0.0f;
                out[k] = mixAndDelta(dry, wet, mixWeight, deltaWeight);
            }
            samplesPushed += static_cast<std::uint64_t>(run);
            inputWritePos = (inputWritePos + run) & (fftSize - 1);
            hopFill += run;
            i += run;
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float x = sanitise(input[i]);

        float& drySlot = dryRing[static_cast<size_t>(samplesPushed & mask)];
        const float dry = drySlot;
        drySlot = x;

        const std::uint64_t count = samplesPushed;
        inputRing[static_cast<size_t>(inputWritePos)] = x;
        ++samplesPushed;
        inputWritePos = (inputWritePos + 1) & (fftSize - 1);

        ++hopFill;

        float& wetSlot = olaRing[static_cast<size_t>((N + count) & olaMask)];
        const float wet = wetSlot;
        wetSlot = 0.0f;

        if (mixSmoothed != mixTarget)
            mixSmoothed = glide(mixSmoothed, mixTarget, smoothingCoeff);
        if (deltaSmoothed != deltaTarget)
            deltaSmoothed = glide(deltaSmoothed, deltaTarget, smoothingCoeff);

        output[i] = mixAndDelta(dry, wet, mixSmoothed, deltaSmoothed);
    }
}

void ChannelEngine::analyse()
{
    if (!prepared())
        return;
    // Oldest sample first: the ring from the write position on, then its start.
    const int N = fftSize;
    const int older = N - inputWritePos;
    const float* ring = inputRing.data();
    const float* w = window.data();
    float* f = frame.data();
    for (int i = 0; i < older; ++i)
        f[i] = ring[inputWritePos + i] * w[i];
    for (int i = older; i < N; ++i)
        f[i] = ring[i - older] * w[i];
    fft.forward(frame.data(), spectrumRe.data(), spectrumIm.data());

    if (!isGainFrame())
        return;

    magnitudesToDb(spectrumRe.data(), spectrumIm.data(), magnitudeDb.data(), numBins);

    if (levelGateActive())
        setEnvelopeFrameLevel(frameLevelDb(inputMeanSquare()));
}

bool ChannelEngine::levelGateActive() const
{
    return config.envelopeLevelGateWidthDb > 0.0f && envelopeActive();
}

double ChannelEngine::inputMeanSquare() const
{
    if (inputRing.empty())
        return 0.0;
    // Four partial sums side by side (the ring's length is a power of two
    // of at least 4 here): a quarter of the wait of one long chain of
    // additions, and the order only moves the last bits of a double.
    const float* x = inputRing.data();
    const size_t n = inputRing.size();
    if (n < 4)
    {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        return sum / static_cast<double>(n);
    }
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (size_t i = 0; i + 4 <= n; i += 4)
    {
        s0 += static_cast<double>(x[i]) * x[i];
        s1 += static_cast<double>(x[i + 1]) * x[i + 1];
        s2 += static_cast<double>(x[i + 2]) * x[i + 2];
        s3 += static_cast<double>(x[i + 3]) * x[i + 3];
    }
    return ((s0 + s1) + (s2 + s3)) / static_cast<double>(n);
}

float ChannelEngine::frameLevelDb(double meanSquare)
{
    return static_cast<float>(10.0 * std::log10(meanSquare + 1.0e-20));
}

void ChannelEngine::gateOnLouderLevel(const ChannelEngine& other)
{
    // In LINK this channel detects for both: a resonance on a hard-panned
    // source must pass the level gate even when this channel is quiet.
    if (!prepared() || !isGainFrame() || !levelGateActive())
        return;
    setEnvelopeFrameLevel(frameLevelDb(std::max(inputMeanSquare(), other.inputMeanSquare())));
}

void ChannelEngine::updateFocusWeights()
{
    // Written so that a NaN edge reads as no edge.
    const float low = params.focusLowHz > 0.0f ? params.focusLowHz : 0.0f;
    const float high = params.focusHighHz > 0.0f ? params.focusHighHz : 0.0f;
    if (low == focusLowCached && high == focusHighCached)
        return;
    focusLowCached = low;
    focusHighCached = high;

    if ((low == 0.0f && high == 0.0f) || (low == 0.0f && high >= 0.5 * sampleRate))
    {
        focusActive = false;
        return;
    }
    focusActive = true;
    const double edge = std::max(static_cast<double>(config.focusEdgeOctaves), 0.001);
    for (int k = 0; k < numBins; ++k)
    {
        const double f = std::max(k * sampleRate / fftSize, 0.5);
        double w = 1.0;
        if (low > 0.0f && f < low)
            w = (std::cos(std::min(std::log2(low / f) / edge, 1.0) * pi) + 1.0) / 2.0;
        if (high > 0.0f && f > high)
            w *= (std::cos(std::min(std::log2(f / high) / edge, 1.0) * pi) + 1.0) / 2.0;
        focusWeights[static_cast<size_t>(k)] = static_cast<float>(w);
    }
}

void ChannelEngine::synthesise()
{
    if (!prepared())
        return;
    hopFill = 0;
    const float* gains = gainSource();
    const int lo = binLo();
    const int hi = binHi();

    updateFocusWeights();
    if (focusActive)
    {
        for (int k = lo; k <= hi; ++k)
            focusedGains[static_cast<size_t>(k)] = gains[k] * focusWeights[static_cast<size_t>(k)];
        gains = focusedGains.data();
    }

    applyGains(gains, lo, hi);

    fft.inverse(spectrumRe.data(), spectrumIm.data(), frame.data());
    // Frame sample i lands at (start + i) mod 2N: one run up to the ring's
    // end, the rest from its start.
    const int N = fftSize;
    const int start =
        static_cast<int>((samplesPushed + static_cast<std::uint64_t>(N)) & static_cast<std::uint64_t>(2 * N - 1));
    const int first = std::min(N, 2 * N - start);
    float* ola = olaRing.data();
    const float* w = window.data();
    const float* f = frame.data();
    const float norm = olaNorm;
    for (int i = 0; i < first; ++i)
        ola[start + i] += w[i] * f[i] * norm;
    for (int i = first; i < N; ++i)
        ola[i - first] += w[i] * f[i] * norm;

    frameInfo = AnalysisFrame{};
    frameInfo.frameIndex = hopCounter;
    frameInfo.sampleRate = sampleRate;
    frameInfo.numBins = numBins;
    frameInfo.magnitudeDb = magnitudeDb.data();
    frameInfo.gainDb = gains;
    frameInfo.peakCount = peakCount;
    frameInfo.ceilingWeight = ceilingWeight;
    describeDetection(frameInfo);
    ++hopCounter;
    if (tapCallback != nullptr)
        tapCallback(frameInfo, tapContext);
}

void ChannelEngine::applyGains(const float* gains, int lo, int hi)
{
    // Bins with a cut are scaled by 10^(g / 20); the linear value is kept per
    // bin and taken anew only when its gain moved. Four bins at a time where
    // SSE2 is there, every bin (the last few too) through the same
    // exponential, so that no bin depends on where a run of four starts.
    float* re = spectrumRe.data();
    float* im = spectrumIm.data();
    float* db = appliedDb.data();
    float* linear = appliedLinear.data();
    int k = lo;
#if defined(__SSE2__)
    const __m128 floor = _mm_set1_ps(-0.0001f), toExp = _mm_set1_ps(0.11512925f);
    const auto four = [&](int at, __m128 g)
    {
        const __m128 cut = _mm_cmpngt_ps(g, floor);
        const __m128 was = _mm_loadu_ps(db + at);
        const __m128 moved = _mm_and_ps(cut, _mm_cmpneq_ps(g, was));
        const __m128 fresh = fastExp(_mm_mul_ps(g, toExp));
        const __m128 lin = _mm_or_ps(_mm_and_ps(moved, fresh), _mm_andnot_ps(moved, _mm_loadu_ps(linear + at)));
        _mm_storeu_ps(db + at, _mm_or_ps(_mm_and_ps(moved, g), _mm_andnot_ps(moved, was)));
        _mm_storeu_ps(linear + at, lin);
        const __m128 scale = _mm_or_ps(_mm_and_ps(cut, lin), _mm_andnot_ps(cut, _mm_set1_ps(1.0f)));
        return scale;
    };
    for (; k + 3 <= hi; k += 4)
    {
        const __m128 scale = four(k, _mm_loadu_ps(gains + k));
        _mm_storeu_ps(re + k, _mm_mul_ps(_mm_loadu_ps(re + k), scale));
        _mm_storeu_ps(im + k, _mm_mul_ps(_mm_loadu_ps(im + k), scale));
    }
    for (; k <= hi; ++k)
    {
        const float g = gains[k];
        if (g > -0.0001f)
            continue;
        if (g != db[k])
        {
            db[k] = g;
            linear[k] = _mm_cvtss_f32(fastExp(_mm_set_ss(g * 0.11512925f)));
        }
        re[k] *= linear[k];
        im[k] *= linear[k];
    }
#else
    for (; k <= hi; ++k)
    {
        const float g = gains[k];
        if (g > -0.0001f)
            continue;
        if (g != db[k])
        {
            db[k] = g;
            linear[k] = std::exp(g * 0.11512925f);
        }
        re[k] *= linear[k];
        im[k] *= linear[k];
    }
#endif
}

void ChannelEngine::processMono(const float* input, float* output, int n, const float* detector)
{
    if (!prepared())
    {
        std::fill(output, output + std::max(n, 0), 0.0f);
        return;
    }
    ScopedFlushDenormals flush;
    int done = 0;
    while (done < n)
    {
        const int count = std::min(n - done, hop - hopFill);
        push(input + done, output + done, count, detector != nullptr ? detector + done : nullptr);
        done += count;
        if (hopFill == hop)
        {
            analyse();
            computeGains(magnitudeDb.data());
            synthesise();
        }
    }
}

void ChannelEngine::allowWideSimd(bool allowed)
{
    fft.allowWideSimd(allowed);
    peakDetector.allowWideSimd(allowed);
    envelope.allowWideSimd(allowed);
    lowBand.allowWideSimd(allowed);
}

void ChannelEngine::setDetectorInput(bool external)
{
    if (external == detectorExternal)
        return;
    detectorExternal = external;
    if (!external && prepared())
        resetOwnDetectors();
}

void ChannelEngine::copyLinkedGains(const ChannelEngine& from)
{
    if (!prepared() || !isGainFrame())
        return;
    copyGainStateFrom(from);
    peakCount = 0;
}

void ChannelEngine::copyHeldGains(const ChannelEngine& from)
{
    if (!prepared() || !isGainFrame())
        return;
    computeGains(magnitudeDb.data());
    copyGainStateFrom(from);
}

} // namespace darv
