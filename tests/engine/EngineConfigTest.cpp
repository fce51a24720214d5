#include "engine/EngineConfig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The record is a flat table of 167 four-byte fields; its layout is what the
// field numbers refer to.
TEST(EngineConfig, IsAFlatTableOf167Fields)
{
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
} // namespace
