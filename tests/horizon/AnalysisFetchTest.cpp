// The analysis fetch: bin maps, the reduction of both channels' published
// frames to 351 columns, the hostile boundary, and needle tracks over a
// sequence of picks on hand-made reduction columns.

#include "HorizonTestSupport.h"

#include "horizon/AnalysisFetch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace darv::ufuk;
using kesta::test::publishFrame;

constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
constexpr float finf = std::numeric_limits<float>::infinity();

class FetchTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        processor = std::make_unique<darv::DarvProcessor>();
        fetch = std::make_unique<AnalysisFetch>(*processor);
    }

    std::unique_ptr<darv::DarvProcessor> processor;
    std::unique_ptr<AnalysisFetch> fetch;
};

struct MapCase
{
    int bins;
    float rate;
    int lastInterpolated;
    // A few columns: {column, first, last, frac}.
    struct Entry
    {
        int column, first, last;
        float frac;
    } entries[5];
};

TEST_F(FetchTest, BinMapsAtBothEndsOfTheRange)
{
    const MapCase cases[] = {
        {1025,
         48000.0f,
         193,
         {{0, 2, -1, 0.1923f}, {100, 11, -1, 0.9832f}, {194, 59, 59, 0}, {300, 355, 361, 0}, {350, 830, 844, 0}}},
        {2049,
         48000.0f,
         152,
         {{0, 4, -1, 0.3847f}, {152, 57, -1, 0.9678f}, {153, 59, 59, 0}, {300, 710, 722, 0}, {350, 1660, 1688, 0}}},
        {1025,
         192000.0f,
         275,
         {{0, 0, -1, 0.5481f}, {275, 58, -1, 0.5358f}, {276, 60, 60, 0}, {300, 89, 90, 0}, {350, 208, 211, 0}}},
        {2049,
         192000.0f,
         234,
         {{0, 1, -1, 0.0962f}, {234, 58, -1, 0.3458f}, {235, 59, 59, 0}, {300, 178, 180, 0}, {350, 415, 422, 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.bins << " bins at " << c.rate);
        fetch->bins = c.bins;
        fetch->sampleRate = c.rate;
        fetch->rebuildBinMap();
        for (const auto& e : c.entries)
        {
            SCOPED_TRACE(e.column);
            const ColumnBins& m = fetch->binMap[e.column];
            EXPECT_EQ(m.first, e.first);
            EXPECT_EQ(m.last, e.last);
            EXPECT_NEAR(m.frac, e.frac, 1e-4f);
        }
        // Interpolating columns come first; ranges then climb without overlap.
        int previousLast = -1;
        for (int col = 0; col < columnCount; ++col)
        {
            const ColumnBins& m = fetch->binMap[col];
            ASSERT_EQ(m.last == -1, col <= c.lastInterpolated) << col;
            if (m.last != -1)
            {
                ASSERT_GT(m.first, previousLast) << col;
                ASSERT_LE(m.last, c.bins - 1) << col;
                previousLast = m.last;
            }
        }
    }
}

TEST_F(FetchTest, ColumnsInterpolateOrTakeTheLoudestAndDeepest)
{
    std::vector<float> spectrum(1025), gain(1025, 0.0f);
    for (int b = 0; b < 1025; ++b)
        spectrum[static_cast<size_t>(b)] = -80.0f + 0.05f * static_cast<float>(b);
    // Column 300 reads bins 355..361: one loud bin and one deep cut inside it.
    spectrum[358] = 10.0f;
    gain[356] = -7.5f;
    gain[360] = -2.0f;
    // Column 0 interpolates bins 2 and 3.
    gain[2] = -1.0f;
    gain[3] = -3.0f;
    // Far below the floor, and a gain above 0 dB, in column 350 (830..844).
    for (int b = 830; b <= 844; ++b)
    {
        spectrum[static_cast<size_t>(b)] = -400.0f;
        gain[static_cast<size_t>(b)] = 4.0f;
    }
    publishFrame(*processor, 0, 1025, 48000.0, spectrum, gain, 30.0f);
    ASSERT_TRUE(fetch->fetch());
    EXPECT_TRUE(fetch->valid);
    EXPECT_EQ(fetch->bins, 1025);
    EXPECT_EQ(fetch->sampleRate, 48000.0f);

    const double w = fetch->binMap[0].frac;
    const double l2 = -80.0 + 0.05 * 2 - 30.0, l3 = -80.0 + 0.05 * 3 - 30.0;
    EXPECT_NEAR(fetch->levelDb[0], l2 + w * (l3 - l2), 1e-5);
    EXPECT_NEAR(fetch->reductionDb[0], 1.0 + w * 2.0, 1e-6);
    EXPECT_NEAR(fetch->levelDb[300], 10.0 - 30.0, 1e-6);
    EXPECT_NEAR(fetch->reductionDb[300], 7.5, 1e-6);
    EXPECT_NEAR(fetch->afterDb[300], -27.5, 1e-6);
    EXPECT_EQ(fetch->levelDb[350], -120.0);
    EXPECT_EQ(fetch->reductionDb[350], 0.0);
    EXPECT_EQ(fetch->afterDb[350], -120.0);
}

TEST_F(FetchTest, TwoChannelsGiveTheLouderLevelAndTheDeeperCut)
{
    std::vector<float> s0(1025, -50.0f), g0(1025, 0.0f), s1(1025, -50.0f), g1(1025, 0.0f);
    s0[358] = -10.0f;
    g1[356] = -6.0f;
    s1[600] = -5.0f;
    g0[600] = -1.0f;
    g1[600] = -4.0f;
    publishFrame(*processor, 0, 1025, 48000.0, s0, g0);
    publishFrame(*processor, 1, 1025, 48000.0, s1, g1);
    ASSERT_TRUE(fetch->fetch());
    EXPECT_EQ(fetch->levelDb[300], -10.0);
    EXPECT_EQ(fetch->reductionDb[300], 6.0);
    int column600 = -1;
    for (int c = 0; c < columnCount; ++c)
        if (fetch->binMap[c].last != -1 && fetch->binMap[c].first <= 600 && fetch->binMap[c].last >= 600)
            column600 = c;
    ASSERT_GE(column600, 0);
    EXPECT_EQ(fetch->levelDb[column600], -5.0);
    EXPECT_EQ(fetch->reductionDb[column600], 4.0);
}

// Across a quality switch the second channel may come from an engine of
// another size or rate: it joins only when it matches the first.
TEST_F(FetchTest, ASecondChannelOfAnotherSizeOrRateIsLeftOut)
{
    const struct
    {
        int bins1;
        double rate1;
        bool joins;
    } cases[] = {{1025, 48000.0, true}, {2049, 48000.0, false}, {513, 48000.0, false}, {1025, 44100.0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.bins1 << " at " << c.rate1);
        std::vector<float> s0(2049, -60.0f), g0(2049, 0.0f), s1(2049, -20.0f), g1(2049, -9.0f);
        publishFrame(*processor, 0, 1025, 48000.0, s0, g0);
        publishFrame(*processor, 1, c.bins1, c.rate1, s1, g1);
        ASSERT_TRUE(fetch->fetch());
        EXPECT_EQ(fetch->bins, 1025);
        EXPECT_EQ(fetch->levelDb[200], c.joins ? -20.0 : -60.0);
        EXPECT_EQ(fetch->reductionDb[200], c.joins ? 9.0 : 0.0);
    }
}

TEST_F(FetchTest, OneReadableChannelIsEnough)
{
    EXPECT_FALSE(fetch->fetch());
    EXPECT_FALSE(fetch->valid);
    EXPECT_EQ(fetch->levelDb[10], -120.0);
    std::vector<float> s1(2049, -33.0f), g1(2049, -2.0f);
    publishFrame(*processor, 1, 2049, 96000.0, s1, g1);
    ASSERT_TRUE(fetch->fetch());
    EXPECT_EQ(fetch->bins, 2049);
    EXPECT_EQ(fetch->sampleRate, 96000.0f);
    for (int c = 0; c < columnCount; ++c)
    {
        ASSERT_EQ(fetch->levelDb[c], -33.0) << c;
        ASSERT_EQ(fetch->reductionDb[c], 2.0) << c;
        ASSERT_EQ(fetch->afterDb[c], -35.0) << c;
    }
}

// A flat programme reads alike in every column, whatever the transform size
// and rate: columns that interpolate, columns of one bin and wide columns
// each read their bins, the last one included.
TEST_F(FetchTest, EveryColumnReadsAFlatProgramme)
{
    const struct
    {
        int bins;
        double rate;
    } cases[] = {{1025, 48000.0}, {2049, 48000.0}, {1025, 44100.0}, {2049, 96000.0}, {1025, 192000.0}, {513, 48000.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.bins << " bins at " << c.rate);
        std::vector<float> s(2049, -33.0f), g(2049, -2.0f);
        publishFrame(*processor, 0, c.bins, c.rate, s, g);
        ASSERT_TRUE(fetch->fetch());
        ASSERT_EQ(fetch->bins, c.bins);
        int wrong = 0;
        for (int col = 0; col < columnCount; ++col)
        {
            const bool flat =
                fetch->levelDb[col] == -33.0 && fetch->reductionDb[col] == 2.0 && fetch->afterDb[col] == -35.0;
            if (!flat && wrong++ < 5)
                ADD_FAILURE() << "column " << col << " at " << columnFrequencies()[col] << " Hz: level "
                              << fetch->levelDb[col] << ", reduction " << fetch->reductionDb[col];
        }
        EXPECT_EQ(wrong, 0) << "columns that do not read the programme";
    }
}

TEST_F(FetchTest, UnusableFramesChangeNothing)
{
    std::vector<float> s(2049, -40.0f), g(2049, -3.0f);
    publishFrame(*processor, 0, 1025, 48000.0, s, g);
    ASSERT_TRUE(fetch->fetch());
    const std::vector<double> level(fetch->levelDb, fetch->levelDb + columnCount);

    const struct
    {
        int bins;
        double rate;
    } bad[] = {{7, 48000.0}, {1025, 0.0}, {1025, -48000.0}, {1025, std::nan("")}, {1025, HUGE_VAL}};
    std::vector<float> s2(2049, 0.0f), g2(2049, -20.0f);
    for (const auto& c : bad)
    {
        SCOPED_TRACE(::testing::Message() << c.bins << " at " << c.rate);
        publishFrame(*processor, 0, c.bins, c.rate, s2, g2);
        EXPECT_FALSE(fetch->fetch());
        EXPECT_TRUE(fetch->valid);
        EXPECT_EQ(fetch->bins, 1025);
        EXPECT_EQ(fetch->sampleRate, 48000.0f);
        EXPECT_EQ(std::vector<double>(fetch->levelDb, fetch->levelDb + columnCount), level);
    }
    // Eight bins are enough.
    publishFrame(*processor, 0, 8, 48000.0, s2, g2);
    EXPECT_TRUE(fetch->fetch());
    EXPECT_EQ(fetch->bins, 8);
}

TEST_F(FetchTest, NonFiniteValuesReadAsTheFloorAndNoCut)
{
    std::vector<float> s(1025, -30.0f), g(1025, -2.0f);
    // Column 300 reads bins 355..361, column 350 bins 830..844.
    for (int b = 355; b <= 361; ++b)
    {
        s[static_cast<size_t>(b)] = b % 2 == 0 ? fnan : finf;
        g[static_cast<size_t>(b)] = b % 2 == 0 ? fnan : -finf;
    }
    for (int b = 830; b <= 844; ++b)
        s[static_cast<size_t>(b)] = std::numeric_limits<float>::max();
    publishFrame(*processor, 0, 1025, 48000.0, s, g);
    ASSERT_TRUE(fetch->fetch());
    EXPECT_EQ(fetch->levelDb[300], -120.0);
    EXPECT_EQ(fetch->reductionDb[300], 0.0);
    EXPECT_EQ(fetch->afterDb[300], -120.0);
    EXPECT_EQ(fetch->levelDb[299], -30.0);
    // Finite extremes are held to a range the geometry can draw.
    EXPECT_EQ(fetch->levelDb[350], 1000.0);

    // A bad window gain spoils every level of its channel, not the picture.
    publishFrame(*processor, 0, 1025, 48000.0, s, g, fnan);
    ASSERT_TRUE(fetch->fetch());
    for (int c = 0; c < columnCount; ++c)
    {
        ASSERT_EQ(fetch->levelDb[c], -120.0) << c;
        ASSERT_TRUE(std::isfinite(fetch->reductionDb[c]) && std::isfinite(fetch->afterDb[c])) << c;
    }
}

// Hand-made reduction columns for the needle picker.
struct Columns
{
    double reduction[columnCount] = {};
    double level[columnCount] = {};

    Columns()
    {
        for (int c = 0; c < columnCount; ++c)
            level[c] = -10.0 - 0.01 * c;
    }
    Columns& peak(int column, double value)
    {
        reduction[column] = value;
        return *this;
    }
};

double lnColumn(int c)
{
    return std::log(columnFrequencies()[c]);
}

TEST_F(FetchTest, CandidatesAreIsolatedLocalMaxima)
{
    Columns cols;
    cols.peak(40, 3.0) // a plain peak
        .peak(60, 2.0)
        .peak(61, 2.0)   // a plateau: its left end only
        .peak(80, 0.5)   // exactly 0.5 dB qualifies
        .peak(100, 0.49) // too small
        .peak(120, 2.0)
        .peak(123, 2.0) // equal peaks three apart: both
        .peak(140, 1.0)
        .peak(143, 1.5) // a larger one three away excludes
        .peak(0, 9.0)
        .peak(350, 9.0); // the end columns never qualify
    Needle out[8];
    EXPECT_EQ(fetch->pickNeedles(cols.reduction, cols.level, out), 8);
    // New tracks take the slots in order of value, largest first; equal
    // values in column order.
    const struct
    {
        int column;
        double value;
    } expected[] = {{40, 3.0}, {60, 2.0}, {120, 2.0}, {123, 2.0}, {143, 1.5}, {80, 0.5}};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i].freqHz, columnFrequencies()[expected[i].column], 1e-9);
        EXPECT_EQ(out[i].valueDb, expected[i].value);
        EXPECT_EQ(out[i].levelDb, cols.level[expected[i].column]);
    }
    for (int i = 6; i < 8; ++i)
    {
        EXPECT_EQ(out[i].freqHz, 0.0);
        EXPECT_FALSE(fetch->tracks[i].active);
    }
}

TEST_F(FetchTest, TheEightLargestWin)
{
    Columns cols;
    // Ten peaks ten columns apart; two of them tie.
    const double values[10] = {1.0, 5.0, 2.0, 7.0, 7.0, 0.8, 3.0, 6.0, 4.0, 9.0};
    for (int k = 0; k < 10; ++k)
        cols.peak(20 + 10 * k, values[k]);
    Needle out[8];
    fetch->pickNeedles(cols.reduction, cols.level, out);
    const int columns[8] = {110, 50, 60, 90, 30, 100, 80, 40};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(std::log(out[i].freqHz), lnColumn(columns[i]), 1e-12);
    }
}

TEST_F(FetchTest, TracksFollowTheirPeakAndAreFreedAfterAHundredMisses)
{
    Needle out[8];
    // Pick 1: two peaks.
    fetch->pickNeedles(Columns().peak(100, 4.0).peak(200, 3.0).reduction, Columns().level, out);
    ASSERT_TRUE(fetch->tracks[0].active && fetch->tracks[1].active);

    // Pick 2: the first moves two columns (0.034 in ln f: still its track,
    // which moves 30 % of the way), the second three (0.051: a new track in
    // slot 2 while slot 1 counts a miss).
    fetch->pickNeedles(Columns().peak(102, 4.5).peak(203, 3.0).reduction, Columns().level, out);
    EXPECT_NEAR(fetch->tracks[0].logFreq, lnColumn(100) + 0.3 * (lnColumn(102) - lnColumn(100)), 1e-12);
    EXPECT_EQ(out[0].valueDb, 4.5);
    EXPECT_EQ(out[0].levelDb, Columns().level[102]);
    EXPECT_TRUE(fetch->tracks[1].active);
    EXPECT_EQ(fetch->tracks[1].misses, 1);
    EXPECT_EQ(out[1].valueDb, 0.0);
    EXPECT_NEAR(out[1].freqHz, columnFrequencies()[200], 1e-9);
    EXPECT_NEAR(std::log(out[2].freqHz), lnColumn(203), 1e-12);
    EXPECT_EQ(out[2].valueDb, 3.0);

    // The slot left behind holds on for 100 misses and is freed by the 101st.
    Columns steady;
    steady.peak(102, 4.5).peak(203, 3.0);
    for (int k = 2; k <= 100; ++k)
        fetch->pickNeedles(steady.reduction, steady.level, out);
    EXPECT_TRUE(fetch->tracks[1].active);
    EXPECT_EQ(fetch->tracks[1].misses, 100);
    EXPECT_EQ(out[1].valueDb, 0.0);
    fetch->pickNeedles(steady.reduction, steady.level, out);
    EXPECT_FALSE(fetch->tracks[1].active);
    EXPECT_EQ(out[1].freqHz, 0.0);
    EXPECT_EQ(fetch->tracks[0].misses, 0);
    EXPECT_EQ(fetch->tracks[2].misses, 0);

    // A new peak takes the lowest free slot.
    steady.peak(300, 1.0);
    fetch->pickNeedles(steady.reduction, steady.level, out);
    EXPECT_NEAR(std::log(out[1].freqHz), lnColumn(300), 1e-12);
    EXPECT_EQ(out[1].valueDb, 1.0);
}

TEST_F(FetchTest, AContestedPeakGoesToTheLowerSlot)
{
    Needle out[8];
    // Two tracks two columns either side of a single new peak: both are
    // within reach; slot 0 matches first and takes it.
    fetch->pickNeedles(Columns().peak(99, 2.0).peak(103, 2.0).reduction, Columns().level, out);
    fetch->pickNeedles(Columns().peak(101, 2.0).reduction, Columns().level, out);
    EXPECT_EQ(fetch->tracks[0].misses, 0);
    EXPECT_EQ(fetch->tracks[1].misses, 1);
    EXPECT_EQ(out[0].valueDb, 2.0);
    EXPECT_EQ(out[1].valueDb, 0.0);
}
} // namespace

// Whether a reduction peak gets a needle depends on what lies within four
// columns of it on either side: a larger cut there takes it over, an equal one
// only when it is the right end of a plateau. Walked over every distance up to
// one past the neighbourhood, on both sides, and at both ends of the range.
TEST_F(FetchTest, NeighbourhoodOfFourColumnsOnEitherSide)
{
    const struct Case
    {
        int column;
        int other;
        double otherValue;
        bool needle;
    } cases[] = {
        {100, 99, 2.0, false},
        {100, 98, 2.0, false},
        {100, 97, 2.0, false},
        {100, 96, 2.0, false},
        {100, 95, 2.0, true},
        {100, 94, 2.0, true},
        {100, 101, 2.0, false},
        {100, 102, 2.0, false},
        {100, 103, 2.0, false},
        {100, 104, 2.0, false},
        {100, 105, 2.0, true},
        {100, 106, 2.0, true},
        // Equal cuts: a plateau goes to its left end; apart, both stand.
        {100, 99, 1.0, false},
        {100, 101, 1.0, true},
        {100, 98, 1.0, true},
        {100, 104, 1.0, true},
        // A smaller cut next to it takes nothing away.
        {100, 101, 0.9, true},
        {100, 96, 0.9, true},
        // The end columns are never needles themselves but still count as
        // neighbours.
        {3, 0, 2.0, false},
        {4, 0, 2.0, false},
        {5, 0, 2.0, true},
        {347, 350, 2.0, false},
        {346, 350, 2.0, false},
        {345, 350, 2.0, true},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE("peak at " + std::to_string(k.column) + ", " + std::to_string(k.otherValue) + " dB at " +
                     std::to_string(k.other));
        auto fresh = std::make_unique<AnalysisFetch>(*processor);
        Columns cols;
        cols.peak(k.column, 1.0).peak(k.other, k.otherValue);
        Needle out[8];
        fresh->pickNeedles(cols.reduction, cols.level, out);
        bool found = false;
        for (const Needle& n : out)
            found = found || (n.freqHz > 0 && std::abs(n.freqHz - columnFrequencies()[k.column]) < 1e-9);
        EXPECT_EQ(found, k.needle);
    }
}

// Only the first 32 qualifying peaks, from the low end up, are considered for
// the eight needles: a large cut above 32 small ones gets no needle, above 31
// it gets the first.
TEST_F(FetchTest, ThirtyTwoCandidatesFromTheLowEnd)
{
    for (const int small : {30, 31, 32, 33})
    {
        SCOPED_TRACE(std::to_string(small) + " small peaks below");
        auto fresh = std::make_unique<AnalysisFetch>(*processor);
        Columns cols;
        for (int i = 0; i < small; ++i)
            cols.peak(10 + 2 * i, 1.0);
        cols.peak(300, 5.0);
        Needle out[8];
        fresh->pickNeedles(cols.reduction, cols.level, out);
        const bool large = std::abs(out[0].freqHz - columnFrequencies()[300]) < 1e-9 && out[0].valueDb == 5.0;
        EXPECT_EQ(large, small < 32);
        if (small >= 32)
        {
            EXPECT_EQ(out[0].valueDb, 1.0);
        }
    }
}
