/*
 * Runs two channel engines in step and wraps the stereo handling around them. process cuts each
 * block at the hop boundaries, rotates the input by the current angle, pushes it into both engines
 * and calls processFrame when a hop is full; the delayed output is then turned back and trimmed.
 * The cosine and sine used for each input sample wait in rings until that sample comes out, so a
 * turning angle is undone exactly. prepare must come first, since it sizes the rings and process
 * returns at once while they are empty.
 */
#include "engine/EngineGroup.h"

#include "engine/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>

namespace darv
{
namespace
{
// The resting test in process compares for exact equality, so restingAngle has to return this very
// constant.
constexpr float quarterPi = 0.78539816339744831f;

} // namespace

float EngineGroup::restingAngle() const
{
    return params.stereoMode == 2 ? quarterPi : 0.0f;
}

void EngineGroup::fillRings()
{
    // Output leaving before the ring has gone round once is turned back by these values, so angle
    // must be set before this call.
    std::fill(cosRing.begin(), cosRing.end(), std::cos(angle));
    std::fill(sinRing.begin(), sinRing.end(), std::sin(angle));
}

void EngineGroup::prepare(double sampleRate, const EngineConfig& config, int newNumChannels)
{
    // Any count below two runs as mono and any above two as stereo.
    numChannels = newNumChannels < 2 ? 1 : 2;
    for (int c = 0; c < numChannels; ++c)
        channels[c].prepare(sampleRate, config);

    const int n = std::max(1, static_cast<int>(config.fftSize));
    ringMask = n - 1;
    // A fixed step per sample: the quarter-pi turn between left/right and mid/side takes 4096
    // samples at any sample rate, about 85 ms at 48 kHz.
    maxAngleStep = 3.14159265358979f / 16384.0f;
    angle = restingAngle();
    // Resized here only; assign keeps the capacity when the size repeats.
    cosRing.assign(static_cast<std::size_t>(n), 0.0f);
    sinRing.assign(static_cast<std::size_t>(n), 0.0f);
    fillRings();
    trimFirst = true;
    ringPos = 0;
    const double smoothingMs = std::max(static_cast<double>(config.paramSmoothingMs), 0.1);
    trimCoeff = static_cast<float>(1.0 - std::exp(-1000.0 / (smoothingMs * sampleRate)));
}

void EngineGroup::setParams(const EngineParams& newParams)
{
    params = newParams;
    for (int c = 0; c < numChannels; ++c)
        channels[c].setParams(newParams);
}

void EngineGroup::reset()
{
    for (int c = 0; c < numChannels; ++c)
        channels[c].reset();
    // Jumps straight to the resting angle instead of gliding, because no earlier audio has to be
    // joined smoothly.
    angle = restingAngle();
    fillRings();
    trimFirst = true;
    ringPos = 0;
}

// Moves the gain one sample towards the target by a fixed fraction of the remaining distance, and
// has to run once per sample. With a coefficient of 0.0026, a step from 1 to 2 starts with 1.0026.
void EngineGroup::trimStep(float target)
{
    if (trimGain != target)
    {
        const float before = trimGain;
        trimGain += (target - trimGain) * trimCoeff;
        // In single precision the step stops moving the gain a few 1e-5 short
        // of most targets, far outside the snap distance; a gain that no
        // longer moves has arrived, so that the trim stage can switch off.
        if (std::abs(target - trimGain) < 1e-6f || trimGain == before)
            trimGain = target;
    }
}

void EngineGroup::processMono(float* samples, int numSamples, float trimTarget, bool trimActive)
{
    channels[0].processMono(samples, samples, numSamples, nullptr);
    if (!trimActive)
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        trimStep(trimTarget);
        samples[i] *= trimGain;
    }
}

void EngineGroup::processFrame(bool linked)
{
    ChannelEngine& first = channels[0];
    ChannelEngine& second = channels[1];

    if (!linked && holdSamples < 1)
    {
        // The first engine finishes its gains before the second starts, because the second takes
        // over its band curve before computing its own.
        first.analyse();
        first.computeGains(first.magnitudeDb.data());
        first.synthesise();
        second.analyse();
        second.shareBandCurveFrom(first);
        second.computeGains(second.magnitudeDb.data());
        second.synthesise();
        return;
    }

    first.analyse();
    second.analyse();
    if (linked)
    {
        if (first.isGainFrame())
        {
            float* mine = first.magnitudeDb.data();
            const float* other = second.magnitudeDb.data();
            const std::size_t bins = std::min(first.magnitudeDb.size(), second.magnitudeDb.size());
            // The louder channel decides in each bin: -30 dB against -18 dB gives -18 dB. The
            // result overwrites the first engine's magnitudes, from which the shared gains are
            // then computed.
            for (std::size_t b = 0; b < bins; ++b)
                mine[b] = std::max(mine[b], other[b]);
            first.gateOnLouderLevel(second);
        }
        first.computeGains(first.magnitudeDb.data());
        second.copyLinkedGains(first);
    }
    else
    {
        // The rotation is changing the channels' meaning: treat both alike.
        first.computeGains(first.magnitudeDb.data());
        second.shareBandCurveFrom(first);
        second.copyHeldGains(first);
    }
    // Synthesis waits until both engines have their final gains.
    first.synthesise();
    second.synthesise();
}

void EngineGroup::process(float* left, float* right, int numSamples)
{
    if (numSamples < 1 || left == nullptr || cosRing.empty())
        return;

    ScopedFlushDenormals noDenormals;

    const float trimTarget = std::pow(10.0f, params.trimDb / 20.0f);
    if (trimFirst)
    {
        trimGain = trimTarget;
        trimFirst = false;
    }
    // At 0 dB the target is exactly 1, so the stage can be skipped. After a return to 0 dB it
    // stays on until trimStep has landed the gain on exactly 1.
    const bool trimActive = !(trimGain == 1.0f && trimTarget == 1.0f);

    if (numChannels == 1 || right == nullptr)
    {
        processMono(left, numSamples, trimTarget, trimActive);
        return;
    }

    // Engines that refused their setup have no hop to cut the block at:
    // silence, as an unprepared channel engine gives on its own.
    if (!channels[0].prepared() || !channels[1].prepared())
    {
        std::fill(left, left + numSamples, 0.0f);
        std::fill(right, right + numSamples, 0.0f);
        return;
    }

    const bool linked = params.stereoMode == 1;
    channels[1].setDetectorInput(linked);
    channels[0].setDetectorInput(false);

    const float targetAngle = restingAngle();
    const int transformSize = ringMask + 1;
    ChannelEngine& first = channels[0];

    float rotatedFor = angle;
    float c = std::cos(angle);
    float s = std::sin(angle);

    int offset = 0;
    while (offset < numSamples)
    {
        const int hop = first.hop;
        // With a hop of 256 already filled to 200, a block of 300 starts with a piece of 56.
        // processFrame has to bring hopFill below the hop again, or the next piece would be empty
        // and the loop would not advance.
        const int n = std::min({numSamples - offset, hop - static_cast<int>(first.hopFill), maxChunk});
        const float* inL = left + offset;
        const float* inR = right + offset;

        for (int i = 0; i < n; ++i)
        {
            if (angle != targetAngle)
            {
                // The last step is clamped to the remaining distance and then snapped, so the
                // glide ends on the exact target.
                angle += std::clamp(targetAngle - angle, -maxAngleStep, maxAngleStep);
                if (std::abs(targetAngle - angle) < 1e-6f)
                    angle = targetAngle;
            }
            // Counted sample by sample, so the sharing ends at the same sample
            // however the host cuts its blocks.
            if (angle != 0.0f && angle != quarterPi)
                holdSamples = transformSize + maxChunk;
            else if (holdSamples > 0)
                --holdSamples;

            const float l = inL[i];
            const float r = inR[i];
            if (angle == 0.0f)
            {
                chunkA[i] = l;
                chunkB[i] = r;
                cosBuf[i] = 1.0f;
                sinBuf[i] = 0.0f;
            }
            else
            {
                if (angle != rotatedFor)
                {
                    rotatedFor = angle;
                    c = std::cos(angle);
                    s = std::sin(angle);
                }
                // At quarter pi these are (l + r) and (r - l), both divided by the square root of
                // two.
                chunkA[i] = c * l + s * r;
                chunkB[i] = c * r - s * l;
                cosBuf[i] = c;
                sinBuf[i] = s;
            }
            if (linked)
                linkBuf[i] = (l + r) * 0.5f;
        }

        first.push(chunkA, outA, n, linked ? linkBuf : nullptr);
        channels[1].push(chunkB, outB, n, nullptr);

        // Checked after both pushes, so the two engines enter the frame with the same samples.
        if (first.hopFill == hop)
            processFrame(linked);

        float* outL = left + offset;
        float* outR = right + offset;
        for (int i = 0; i < n; ++i)
        {
            const std::size_t idx = static_cast<std::size_t>(ringPos & static_cast<std::uint64_t>(ringMask));
            // Read before the slot is overwritten, which yields the value stored one transform
            // length earlier.
            const float cd = cosRing[idx];
            const float sd = sinRing[idx];
            cosRing[idx] = cosBuf[i];
            sinRing[idx] = sinBuf[i];
            ++ringPos;

            float l = outA[i];
            float r = outB[i];
            if (sd != 0.0f)
            {
                // The inverse rotation: left 1 and right 0 went in as 0.707 and -0.707 at quarter
                // pi, and come back as 1 and 0.
                l = outA[i] * cd - outB[i] * sd;
                r = outB[i] * cd + outA[i] * sd;
            }
            if (trimActive)
            {
                trimStep(trimTarget);
                l *= trimGain;
                r *= trimGain;
            }
            outL[i] = l;
            outR[i] = r;
        }

        offset += n;
    }
}

} // namespace darv
