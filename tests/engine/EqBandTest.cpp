/*
 * Checks eqBandResponseDb, which takes a band, a sample rate and a frequency and returns a gain in
 * dB, without running audio through a filter. The first test compares a table of settings with
 * fixed values, the second demands identical results from settings that must be equivalent, and
 * the third sweeps far past Nyquist for non-finite or oversized results. The tests share nothing
 * but the three type constants.
 */
#include "engine/EqBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using darv::EqBand;
using darv::eqBandResponseDb;

// These numbers go in the first field of EqBand; the braces then give the frequency in Hz, the
// gain in dB and Q.
constexpr int bell = 0;
constexpr int lowShelf = 1;
constexpr int highShelf = 2;

struct ResponseCase
{
    const char* what;
    EqBand band;
    double sampleRate;
    double frequencyHz;
    double expectedDb;
    // EXPECT_NEAR accepts a difference equal to the tolerance, so 0.0 here demands the exact
    // value, as the "no change" rows do.
    double toleranceDb;
};

TEST(EqBandResponse, KnownValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    // At its midpoint a shelf reaches half its gain in dB, so -12 gives -6. The bell's two skirts
    // differ slightly, 0.423 dB at 250 Hz against 0.405 dB at 4000 Hz, because a digital response
    // is squeezed towards Nyquist. A centre of 30000 Hz at 44100 Hz is held at 0.49 times the
    // rate, 21609 Hz, where the full 6 dB is expected.
    const ResponseCase cases[] = {
        {"bell at its centre", {bell, 1000.0f, 6.0f, 1.0f}, 48000.0, 1000.0, 6.0, 1e-6},
        {"bell two octaves below", {bell, 1000.0f, 6.0f, 1.0f}, 48000.0, 250.0, 0.423, 0.005},
        {"bell two octaves above", {bell, 1000.0f, 6.0f, 1.0f}, 48000.0, 4000.0, 0.405, 0.005},
        {"cut bell mirrors the boost", {bell, 1000.0f, -6.0f, 1.0f}, 48000.0, 250.0, -0.423, 0.005},
        {"low shelf far below", {lowShelf, 63.0f, -12.0f, 0.71f}, 48000.0, 20.0, -11.85, 0.01},
        {"low shelf midpoint", {lowShelf, 63.0f, -12.0f, 0.71f}, 48000.0, 63.0, -6.0, 1e-6},
        {"low shelf far above", {lowShelf, 63.0f, -12.0f, 0.71f}, 48000.0, 1000.0, 0.0, 0.001},
        {"high shelf midpoint", {highShelf, 11000.0f, 12.0f, 0.71f}, 96000.0, 11000.0, 6.0, 1e-6},
        {"high shelf far below", {highShelf, 11000.0f, 12.0f, 0.71f}, 48000.0, 100.0, 0.0, 0.001},
        {"high shelf asked above Nyquist", {highShelf, 11000.0f, 12.0f, 0.71f}, 44100.0, 30000.0, 12.0, 0.001},
        {"bell centred above Nyquist acts just below it",
         {bell, 30000.0f, 6.0f, 1.0f},
         44100.0,
         0.49 * 44100.0,
         6.0,
         1e-6},
        // A Q of 0 is raised to 0.05: 100 Hz off the centre is then already 0.6 mdB down.
        {"Q 0 is the narrowest bell", {bell, 1000.0f, 6.0f, 0.0f}, 48000.0, 1100.0, 5.9994051, 1e-6},
        {"gain 0 is exactly 0", {highShelf, 11000.0f, 0.0f, 0.71f}, 48000.0, 15000.0, 0.0, 0.0},
        {"gain 0 is exactly 0 for any type and Q", {7, 1.0e9f, 0.0f, 0.0f}, 48000.0, 1000.0, 0.0, 0.0},
        {"frequency 0 is evaluated at 1 Hz", {lowShelf, 63.0f, -12.0f, 0.71f}, 48000.0, 0.0, -12.0, 0.001},
        {"negative frequency is evaluated at 1 Hz", {lowShelf, 63.0f, -12.0f, 0.71f}, 48000.0, -50.0, -12.0, 0.001},
        {"NaN frequency is evaluated at 1 Hz", {lowShelf, 63.0f, -12.0f, 0.71f}, 48000.0, nan, -12.0, 0.001},
        {"sample rate 0 reads as no change", {bell, 1000.0f, 6.0f, 1.0f}, 0.0, 1000.0, 0.0, 0.0},
        {"NaN sample rate reads as no change", {bell, 1000.0f, 6.0f, 1.0f}, nan, 1000.0, 0.0, 0.0},
        {"infinite frequency reads as no change", {bell, 1000.0f, 6.0f, 1.0f}, inf, inf, 0.0, 0.0},
        {"NaN gain reads as no change", {bell, 1000.0f, nanF, 1.0f}, 48000.0, 1000.0, 0.0, 0.0},
        {"NaN centre reads as no change", {bell, nanF, 6.0f, 1.0f}, 48000.0, 1000.0, 0.0, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const double db = eqBandResponseDb(c.band, c.sampleRate, c.frequencyHz);
        // A non-finite result ends the whole test here, while a merely wrong value below lets the
        // remaining rows run.
        ASSERT_TRUE(std::isfinite(db));
        EXPECT_NEAR(db, c.expectedDb, c.toleranceDb);
    }
}

// These two must behave exactly like another setting, so compare bit for bit
// over a sweep rather than against fixed numbers.
TEST(EqBandResponse, QZeroActsAsTheFloorAndUnknownTypesAsABell)
{
    // Steps of 10 % give 75 frequencies, the last near 23.1 kHz, still below the 24 kHz Nyquist
    // limit.
    for (double f = 20.0; f < 24000.0; f *= 1.1)
    {
        SCOPED_TRACE(f);
        // Both Q values lie under the 0.05 floor, so both must end up as the same filter.
        EXPECT_EQ(eqBandResponseDb({bell, 1000.0f, 6.0f, 0.0f}, 48000.0, f),
                  eqBandResponseDb({bell, 1000.0f, 6.0f, 0.001f}, 48000.0, f));
        // A negative Q meets the same floor, here on a shelf.
        EXPECT_EQ(eqBandResponseDb({lowShelf, 200.0f, -9.0f, -3.0f}, 48000.0, f),
                  eqBandResponseDb({lowShelf, 200.0f, -9.0f, 0.0f}, 48000.0, f));
        // Type numbers are tried on both sides of the known range, 5 above it and -1 below.
        EXPECT_EQ(eqBandResponseDb({5, 1000.0f, 6.0f, 1.0f}, 48000.0, f),
                  eqBandResponseDb({bell, 1000.0f, 6.0f, 1.0f}, 48000.0, f));
        EXPECT_EQ(eqBandResponseDb({-1, 3000.0f, -4.0f, 2.0f}, 48000.0, f),
                  eqBandResponseDb({bell, 3000.0f, -4.0f, 2.0f}, 48000.0, f));
    }
}

// The low Q floor makes a bell a few Hz wide; it must still peak at its gain
// and not blow up anywhere across the band (shelves only up to the Q at
// which they start to overshoot).
TEST(EqBandResponse, StaysFiniteAndBoundedOverTheWholeRange)
{
    const EqBand bands[] = {
        {bell, 1000.0f, 24.0f, 0.0f},     {bell, 20.0f, -24.0f, 40.0f},    {lowShelf, 20000.0f, 18.0f, 0.05f},
        {highShelf, 20.0f, -18.0f, 0.5f}, {lowShelf, 63.0f, 12.0f, 0.71f}, {highShelf, 30000.0f, 12.0f, 0.71f},
    };
    // The sweep starts under the 1 Hz minimum and passes even the highest Nyquist frequency here,
    // 96 kHz, so both ends of the frequency handling are exercised at every rate.
    for (const double sr : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (const auto& b : bands)
            for (double f = 0.5; f < 200000.0; f *= 1.05)
            {
                const double db = eqBandResponseDb(b, sr, f);
                ASSERT_TRUE(std::isfinite(db)) << sr << " " << f;
                // Only the magnitude is bounded: a band of -18 dB may give anything within 18.001
                // dB of zero, the extra 0.001 absorbing rounding.
                ASSERT_LE(std::abs(db), std::abs(b.gainDb) + 1e-3) << sr << " " << f;
            }
}
} // namespace
