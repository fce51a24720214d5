/*
 * Pins the size of the engine's configuration record and the default values of the configuration
 * and the user parameters, so that a changed default or an added field shows up as a failed test.
 */
#include "engine/EngineConfig.h"
#include "engine/EngineParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// The record is a flat table of 167 four-byte fields; its layout is what the
// field numbers refer to.
TEST(EngineConfig, IsAFlatTableOf167Fields)
{
    // 668 bytes in all. Only the total is checked: two fields of equal size that trade places
    // would go unnoticed.
    EXPECT_EQ(sizeof(darv::EngineConfig), 167u * 4u);
}

TEST(EngineConfig, DefaultsAtTheEndsAndTheOnlySwitchOff)
{
    const darv::EngineConfig c;
    EXPECT_EQ(c.fftSize, 2048);
    EXPECT_EQ(c.gainFrameHops, 2);
    EXPECT_EQ(c.overlap, 8);
    EXPECT_FLOAT_EQ(c.wideOctaves, 1.0f / 3.0f);
    EXPECT_TRUE(c.shaperCrossBinSmoothing);
    EXPECT_FALSE(c.envelopeAverageDb);
}

TEST(EngineConfig, HopAndGainFramePerQuality)
{
    struct
    {
        int fftSize, hop, gainFramePeriod;
    } const cases[] = {{1024, 128, 256}, {2048, 256, 512}, {4096, 512, 1024}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fftSize);
        darv::EngineConfig config;
        config.fftSize = c.fftSize;
        // Size 2048 with an overlap of 8 gives a hop of 256, and two hops make a gain frame of 512
        // samples. The lower limit of 1 covers a setting of 0 hops.
        const int hop = config.fftSize / config.overlap;
        EXPECT_EQ(hop, c.hop);
        EXPECT_EQ(hop * std::max(config.gainFrameHops, 1), c.gainFramePeriod);
    }
}

TEST(EngineParams, DefaultsHaveNoFocusLimitAndFlatBands)
{
    const darv::EngineParams p;
    EXPECT_EQ(p.focusLowHz, 0.0f);
    EXPECT_EQ(p.focusHighHz, 0.0f);
    EXPECT_FLOAT_EQ(p.depth, 0.6f);
    EXPECT_FLOAT_EQ(p.mix, 1.0f);
    EXPECT_FALSE(p.bypass);
    EXPECT_FALSE(p.delta);
    EXPECT_EQ(p.stereoMode, 0);

    // Expected type, frequency and Q per band; the gain is checked as 0 for all five.
    struct
    {
        int type;
        float freqHz, q;
    } const bands[5] = {
        {1, 63.0f, 0.71f}, {0, 250.0f, 1.0f}, {0, 1000.0f, 1.0f}, {0, 4000.0f, 1.0f}, {2, 11000.0f, 0.71f}};
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.bands[i].type, bands[i].type);
        EXPECT_EQ(p.bands[i].freqHz, bands[i].freqHz);
        EXPECT_EQ(p.bands[i].q, bands[i].q);
        EXPECT_EQ(p.bands[i].gainDb, 0.0f);
    }
}
} // namespace
