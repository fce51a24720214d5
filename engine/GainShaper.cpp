/*
 * Peaks become positive cut depths in dB, which compute draws as negative notches into a target
 * curve and then eases into the smoothed curve that persists from frame to frame. finalize lays an
 * outside curve over a copy of that result, so the outside curve never enters the smoothing of
 * later frames. compute clears the ready flag and finalize sets it, so finalize has to follow
 * compute in a frame for its output to be the one handed out. prepare must run first, since it
 * sizes the buffers and turns times into per-frame coefficients.
 */
#include "engine/GainShaper.h"

#include <algorithm>
#include <cmath>

namespace darv
{

void GainShaper::prepare(int fftSize, double sampleRate, const EngineConfig& newConfig, int framePeriodSamples)
{
    config = newConfig;
    numBins = std::max(fftSize, 2) / 2 + 1;
    // The coefficients are per frame, not per sample: with a 10 ms frame and a 10 ms attack, each
    // frame covers 1 - e^-1, about 63 % of the remaining distance.
    framePeriodMs = framePeriodSamples * 1000.0 / sampleRate;
    attackCoeff = static_cast<float>(1.0 - std::exp(-framePeriodMs / config.shaperAttackMs));
    releaseCoeff = static_cast<float>(1.0 - std::exp(-framePeriodMs / config.shaperReleaseMs));
    slewStep = static_cast<float>(config.shaperSlewDbPerMs * framePeriodMs);
    // The coefficients above are those of scale 1, so the caches must say 1 or compute would not
    // notice a different scale.
    cachedAttackScale = 1.0f;
    cachedReleaseScale = 1.0f;
    const auto bins = static_cast<size_t>(numBins);
    targetDb.assign(bins, 0.0f);
    smoothedDb.assign(bins, 0.0f);
    scratchDb.assign(bins, 0.0f);
    outputDb.assign(bins, 0.0f);
    ready = false;
}

void GainShaper::reset()
{
    std::fill(targetDb.begin(), targetDb.end(), 0.0f);
    std::fill(smoothedDb.begin(), smoothedDb.end(), 0.0f);
    std::fill(outputDb.begin(), outputDb.end(), 0.0f);
    ready = false;
}

// The excess over the threshold grows quadratically inside the knee and linearly above it, and the
// pieces meet at both ends. With sharpness 0.5 the knee is 7 dB wide, so a peak exactly at the
// threshold has an excess of 3.5 x 3.5 / 14 = 0.875 dB. A selectivity of 0.5 leaves the base
// threshold unmoved.
float GainShaper::kneeWeight(float prominenceDb, const EngineParams& params) const
{
    const float knee = 12.0f - 10.0f * params.sharpness;
    const float h = knee / 2.0f;
    const float threshold = config.thresholdBaseDb + (params.selectivity - 0.5f) * config.selectivityRangeDb;
    const float x = prominenceDb - threshold;
    float excess;
    if (x <= -h)
        excess = 0.0f;
    else if (x < h)
        excess = (h + x) * (h + x) / (2.0f * knee);
    else
        excess = x;

    if (config.kneeStartDb <= 0.0f)
        return std::min(excess / config.kneeFullDb, 1.0f);
    const float start =
        params.hardMode ? std::max(config.kneeStartDb - config.hardKneeShiftDb, 0.0f) : config.kneeStartDb;
    // A smoothstep from start to full, flat at both ends: a quarter of the way gives 0.156,
    // halfway 0.5. Hard mode only moves the start lower, so weaker peaks begin to be cut.
    const float t = std::clamp((excess - start) / (config.kneeFullDb - start), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The result is a positive number of dB; compute applies the sign.
float GainShaper::reductionFor(const DetectedPeak& peak, const EngineParams& params, const float* levelWeight,
                               const float* frequencyWeight) const
{
    const float weight = kneeWeight(peak.prominenceDb, params);
    if (levelWeight == nullptr || frequencyWeight == nullptr)
    {
        float base = params.depth;
        if (config.depthExponent != 1.0f)
            base = std::pow(base, config.depthExponent);
        float amount = base * config.maxDepthDb;
        if (params.hardMode)
            amount *= config.hardDepthFactor;
        return weight * amount;
    }

    // Envelope on: depth reaches the cut only through the level weight. Low
    // in the spectrum (frequency weight 0) only sharp, very prominent peaks
    // get the full shape.
    const auto b = static_cast<size_t>(std::clamp(peak.bin, 0, numBins - 1));
    const float qLow = config.shaperQLow;
    const float pLow = config.shaperProminenceLowDb;
    // The upper limit is held at least 0.001 above the lower one, so the division stays defined
    // when both are configured equal.
    const float tq = std::clamp((peak.q - qLow) / (std::max(config.shaperQHigh, qLow + 0.001f) - qLow), 0.0f, 1.0f);
    const float tp = std::clamp(
        (peak.prominenceDb - pLow) / (std::max(config.shaperProminenceHighDb, pLow + 0.001f) - pLow), 0.0f, 1.0f);
    const float fw = frequencyWeight[b];
    // The frequency weight sets a floor that sharp, prominent peaks can rise above: with fw 0.25
    // and tq and tp both 0.5, shape is 0.25 + 0.75 x 0.25 = 0.44.
    const float shape = fw + (1.0f - fw) * tq * tp;
    const float s = std::clamp(params.sharpness, 0.0f, 1.0f);
    // Two straight pieces: 0 at sharpness 0, 1 at 0.5 and the configured factor at 1. With the
    // envelope on, zero sharpness therefore means no notches at all.
    const float sharpnessFactor =
        s < 0.5f ? 2.0f * s : 1.0f + (config.shaperSharpnessFactor - 1.0f) * (2.0f * s - 1.0f);
    const float hard = params.hardMode ? config.hardDepthFactor : 1.0f;
    return weight * hard * config.shaperEnvelopeScaleDb * sharpnessFactor * levelWeight[b] * shape;
}

void GainShaper::compute(const DetectedPeak* peaks, int count, const EngineParams& params, int binLo, int binHi,
                         const float* levelWeight, const float* frequencyWeight)
{
    std::fill(targetDb.begin(), targetDb.end(), 0.0f);
    ready = false;
    if (numBins <= 0)
        return;
    binLo = std::max(binLo, 0);
    binHi = std::min(binHi, numBins - 1);

    // The exponential is taken again only when the scale changes; the 0.01 floor keeps the time
    // constant from reaching zero.
    if (params.attackScale != cachedAttackScale)
    {
        cachedAttackScale = params.attackScale;
        attackCoeff = static_cast<float>(
            1.0 - std::exp(-framePeriodMs / (std::max(params.attackScale, 0.01f) * double(config.shaperAttackMs))));
    }
    if (params.releaseScale != cachedReleaseScale)
    {
        cachedReleaseScale = params.releaseScale;
        releaseCoeff = static_cast<float>(
            1.0 - std::exp(-framePeriodMs / (std::max(params.releaseScale, 0.01f) * double(config.shaperReleaseMs))));
    }

    float* target = targetDb.data();
    const float widthFactor = 3.0f - 2.0f * params.sharpness;
    constexpr double pi = 3.14159265358979323846;
    for (int i = 0; i < count && peaks != nullptr; ++i)
    {
        const DetectedPeak& peak = peaks[i];
        if (peak.skip)
            continue;
        const float r = reductionFor(peak, params, levelWeight, frequencyWeight);
        // Written as a negated comparison so that a NaN reduction is dropped along with the
        // negligible ones.
        if (!(r >= 0.01f))
            continue;

        const float c = peak.fracBin;
        const float bw = peak.bandwidthBins;
        const float half = std::max(bw * widthFactor, config.shaperMinHalfWidthBins);
        // Converting a non-finite edge to int below would be undefined.
        if (!std::isfinite(c) || !std::isfinite(half))
            continue;
        // At most 0.6 of the half width is flat, which leaves a slope and keeps half - flat above
        // zero.
        const float flat = std::min(half * 0.6f, bw * config.shaperFlatTop);
        const int kFirst = std::max(binLo, static_cast<int>(std::floor(c - half)));
        const int kLast = std::min(static_cast<int>(std::ceil(c + half)), binHi);
        for (int k = kFirst; k <= kLast; ++k)
        {
            const float d = std::abs(static_cast<float>(k) - c);
            if (!(d < half))
                continue;
            const float u = d <= flat ? 0.0f : (d - flat) / (half - flat);
            // With r 6, half 5 and flat 3, a bin 4 away has u = 0.5 and gets -3 dB. Overlapping
            // notches take the deeper value rather than adding up.
            const auto g = static_cast<float>(-double(r) * (1.0 + std::cos(pi * u)) / 2.0);
            target[k] = std::min(target[k], g);
        }
    }

    if (config.shaperCrossBinSmoothing)
        deepenAcrossBins(binLo, binHi);

    float* smoothed = smoothedDb.data();
    if (!config.shaperSmoothing && !config.shaperSlewLimit)
    {
        for (int k = binLo; k <= binHi; ++k)
            smoothed[k] = target[k];
        return;
    }
    for (int k = binLo; k <= binHi; ++k)
    {
        const float s = smoothed[k];
        float t = target[k];
        // A target below the present gain is a deeper cut and uses the attack. From 0 towards -12
        // with a coefficient of 0.5 the step is -6; a slew step of 4 then holds it to -4.
        if (config.shaperSmoothing)
            t = s + (t - s) * (s > t ? attackCoeff : releaseCoeff);
        if (config.shaperSlewLimit)
            t = s + std::clamp(t - s, -slewStep, slewStep);
        smoothed[k] = std::min(t, 0.0f);
    }
}

// A bin at 0 beside one at -8 drops to -2, while the bin at -8 keeps its depth because the average
// would be shallower. The results go through the scratch buffer so that no bin reads an already
// deepened neighbour.
void GainShaper::deepenAcrossBins(int binLo, int binHi)
{
    binLo = std::max(binLo, 0);
    binHi = std::min(binHi, numBins - 1);
    if (binLo > binHi)
        return;
    float* target = targetDb.data();
    float* scratch = scratchDb.data();
    const int last = numBins - 1;
    for (int k = binLo; k <= binHi; ++k)
    {
        // At either end of the spectrum the bin itself stands in for the missing neighbour.
        const float below = target[k > 0 ? k - 1 : k];
        const float above = target[k < last ? k + 1 : k];
        scratch[k] = std::min(0.25f * below + 0.5f * target[k] + 0.25f * above, target[k]);
    }
    std::copy(scratch + binLo, scratch + binHi + 1, target + binLo);
}

void GainShaper::finalize(const float* curve, int binLo, int binHi)
{
    // The whole curve is copied, so bins outside the range still carry their smoothed gains.
    std::copy(smoothedDb.begin(), smoothedDb.end(), outputDb.begin());
    binLo = std::max(binLo, 0);
    binHi = std::min(binHi, numBins - 1);
    for (int k = binLo; k <= binHi; ++k)
        outputDb[static_cast<size_t>(k)] = std::min(outputDb[static_cast<size_t>(k)], curve[k]);
    ready = true;
}

// Only the gain curves and the ready flag are taken over; configuration and coefficients stay as
// this object's own prepare left them. Differing sizes are allowed: the common low bins are copied
// and the rest keep their values.
void GainShaper::copyStateFrom(const GainShaper& other)
{
    const auto copyInto = [](const std::vector<float>& from, std::vector<float>& to) {
        std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), to.size())),
                  to.begin());
    };
    copyInto(other.targetDb, targetDb);
    copyInto(other.smoothedDb, smoothedDb);
    copyInto(other.outputDb, outputDb);
    ready = other.ready;
}

} // namespace darv
