#pragma once

#include "engine/ChannelEngine.h"
#include "engine/EngineConfig.h"
#include "engine/EngineParams.h"

#include <cstdint>
#include <vector>

namespace darv
{

// The complete resonance engine of one quality: two channel engines and the
// stereo logic around them. It routes the channels as left/right, as a linked
// pair or as mid/side, undoes the mid/side rotation on the way out with the
// engines' own delay of N samples, and applies the output trim.
//
// Owned by the processor (one per quality). prepare and reset run while no
// block is processed; setParams and process run on the audio thread and
// allocate nothing.
class EngineGroup
{
  public:
    // Largest piece handed to the channel engines at once; also the hop of
    // the largest transform, so a piece never has to cross a hop boundary.
    static constexpr int maxChunk = 512;

    void prepare(double sampleRate, const EngineConfig& config, int numChannels);

    // Keeps the whole snapshot for the group and hands everything but the
    // stereo mode and the trim to the prepared channel engines.
    void setParams(const EngineParams& newParams);

    // In place; a null right channel means mono on the left one.
    void process(float* left, float* right, int numSamples);

    // Back to silence without preparing again.
    void reset();

    ChannelEngine channels[2];
    EngineParams params;
    std::int32_t numChannels = 2;
    float trimGain = 1.0f;
    float trimCoeff = 1.0f;
    bool trimFirst = true;
    std::vector<float> cosRing, sinRing;
    float angle = 0.0f;
    float maxAngleStep = 0.0f;
    std::int32_t holdSamples = 0;
    std::uint64_t ringPos = 0;
    std::int32_t ringMask = 0;
    float chunkA[maxChunk] = {};
    float chunkB[maxChunk] = {};
    float outA[maxChunk] = {};
    float outB[maxChunk] = {};
    float linkBuf[maxChunk] = {};
    float cosBuf[maxChunk] = {};
    float sinBuf[maxChunk] = {};

  private:
    float restingAngle() const;
    void fillRings();
    void processMono(float* samples, int numSamples, float trimTarget, bool trimActive);
    void processFrame(bool linked);
    void trimStep(float target);
};

} // namespace darv
