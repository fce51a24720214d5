#include "engine/LowBandAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
using darv::EngineConfig;
using darv::LowBandAnalyser;
using darv::LowBandReport;

constexpr double kTwoPi = 6.283185307179586;

EngineConfig configFor(int fftSize)
{
    EngineConfig cfg;
    cfg.fftSize = fftSize;
    return cfg;
}

// A sum of sines at the host rate.
struct Tone
{
    std::vector<double> freqs;
    std::vector<double> amps;
    double noise = 0.0;
};

class Feeder
{
  public:
    Feeder(double sampleRate, Tone tone) : sr(sampleRate), t(std::move(tone)) {}

    float next()
    {
        double x = 0.0;
        for (size_t i = 0; i < t.freqs.size(); ++i)
            x += t.amps[i] * std::sin(kTwoPi * t.freqs[i] * (double)index / sr);
        if (t.noise > 0.0)
            x += t.noise * dist(rng);
        ++index;
        return (float)x;
    }

    // Runs until `analyses` analyses have completed.
    void run(LowBandAnalyser& lb, int analyses)
    {
        int done = 0;
        while (done < analyses)
            if (lb.push(next()))
                ++done;
    }

  private:
    double sr;
    Tone t;
    std::int64_t index = 0;
    std::mt19937 rng{1234};
    std::normal_distribution<double> dist{0.0, 1.0};
};

const LowBandReport* reportNear(const LowBandAnalyser& lb, double hz, double withinHz)
{
    const LowBandReport* best = nullptr;
    for (const LowBandReport& r : lb.reports)
        if (std::fabs(r.freqHz - hz) <= withinHz && (!best || r.prominenceDb > best->prominenceDb))
            best = &r;
    return best;
}

TEST(LowBandAnalyser, DerivedValuesOverSampleRates)
{
    struct Case
    {
        double sampleRate;
        int m, stages, n, hop;
        double binHz;
        int first, last, top, markHold;
        std::int64_t firstAnalysisSample; // 1-based
    };
    const Case cases[] = {
        {48000.0, 8, 3, 8192, 1024, 0.732421875, 55, 1638, 3276, 2, 65529},
        {44100.0, 8, 3, 8192, 1024, 0.67291259765625, 60, 1783, 3276, 2, 65529},
        {32000.0, 8, 3, 4096, 512, 0.9765625, 41, 1228, 1638, 3, 32761},
        {96000.0, 16, 4, 8192, 1024, 0.732421875, 55, 1638, 3276, 2, 131057},
        {6000.0, 1, 0, 8192, 1024, 0.732421875, 55, 1638, 3276, 2, 8192},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        LowBandAnalyser lb;
        lb.prepare(c.sampleRate, configFor(2048));
        ASSERT_TRUE(lb.active);
        EXPECT_EQ(lb.decimationFactor(), c.m);
        EXPECT_DOUBLE_EQ(lb.decimatedRate(), c.sampleRate / c.m);
        ASSERT_EQ(lb.stageCount(), c.stages);
        for (int s = 0; s < c.stages; ++s)
        {
            const bool last = s + 1 == c.stages;
            EXPECT_EQ(lb.stage(s).binomial, !last);
            EXPECT_EQ(lb.stage(s).halfLength, last ? 15 : 2);
        }
        EXPECT_EQ(lb.transformSize(), c.n);
        EXPECT_EQ(lb.hopSize(), c.hop);
        EXPECT_EQ(lb.binCount(), c.n / 2 + 1);
        EXPECT_DOUBLE_EQ(lb.binWidthHz(), c.binHz);
        EXPECT_EQ(lb.firstAnalysedBin(), c.first);
        EXPECT_EQ(lb.lastAnalysedBin(), c.last);
        EXPECT_EQ(lb.topAnalysedBin(), c.top);
        EXPECT_EQ(lb.markHoldAnalyses(), c.markHold);

        // Every stage passes the first sample it receives after a reset; a
        // stage that passed the second would shift this by whole samples.
        std::int64_t sample = 0;
        bool done = false;
        while (!done && sample < 400000)
        {
            ++sample;
            done = lb.push(0.0f);
        }
        EXPECT_EQ(sample, c.firstAnalysisSample);
        std::int64_t next = 0;
        while (!lb.push(0.0f))
            ++next;
        EXPECT_EQ(next + 1, (std::int64_t)c.hop * c.m);
    }
}

TEST(LowBandAnalyser, TimeConstantsAndNeighbourhoodsAt48k)
{
    LowBandAnalyser lb;
    lb.prepare(48000.0, configFor(4096));
    EXPECT_NEAR(lb.fastCoefficient(), 0.8185f, 1e-4f);
    EXPECT_NEAR(lb.slowCoefficient(), 0.0660f, 1e-4f);
    EXPECT_NEAR(lb.riseStepDb(), 10.24f, 1e-3f);
    EXPECT_NEAR(lb.fallStepDb(), 4.096f, 1e-3f);
    EXPECT_EQ(lb.offsetEndAnalysedBin(), 819);
    const int bin100 = (int)std::lround(100.0 / lb.binWidthHz());
    EXPECT_EQ(lb.wideHalfWidth(bin100), 36);
    EXPECT_EQ(lb.narrowHalfWidth(bin100), 10);

    // The half-band stage has unit gain at 0 Hz.
    const darv::DecimationStage& hb = lb.stage(lb.stageCount() - 1);
    ASSERT_EQ(hb.oddTaps.size(), 8u);
    double sum = hb.centreTap;
    for (float tap : hb.oddTaps)
        sum += 2.0 * tap;
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(LowBandAnalyser, InactiveCases)
{
    struct Case
    {
        const char* name;
        int fftSize;
        bool enabled;
        double sampleRate;
    };
    const Case cases[] = {
        {"low latency", 1024, true, 48000.0},
        {"switched off", 2048, false, 48000.0},
        {"rate zero", 2048, true, 0.0},
        {"rate negative", 2048, true, -48000.0},
        {"rate NaN", 2048, true, std::numeric_limits<double>::quiet_NaN()},
        {"rate infinite", 2048, true, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineConfig cfg = configFor(c.fftSize);
        cfg.lowBandEnabled = c.enabled;
        LowBandAnalyser lb;
        lb.prepare(c.sampleRate, cfg);
        EXPECT_FALSE(lb.active);
        Feeder feed(48000.0, Tone{{110.0, 220.0, 330.0, 440.0}, {0.3, 0.3, 0.3, 0.3}});
        for (int i = 0; i < 20000; ++i)
            EXPECT_FALSE(lb.push(feed.next()));
        EXPECT_TRUE(lb.reports.empty());
        for (float f : {110.0f, 220.0f, 1000.0f})
            EXPECT_FALSE(lb.hasHarmonicNear(f, 14.0f));
    }
}

TEST(LowBandAnalyser, SteadySineIsReportedWithinHalfABin)
{
    LowBandAnalyser lb;
    lb.prepare(48000.0, configFor(2048));
    Feeder feed(48000.0, Tone{{100.0}, {0.5}, 1e-4});
    for (int a = 1; a <= 8; ++a)
    {
        feed.run(lb, 1);
        EXPECT_EQ(lb.analysisCount(), a);
        EXPECT_EQ(lb.reports.empty(), a < 6) << "analysis " << a;
    }
    const LowBandReport* r = reportNear(lb, 100.0, 5.0);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->freqHz, 100.0, 0.5 * lb.binWidthHz());
    EXPECT_GE(r->bandwidthHz, lb.binWidthHz());
    EXPECT_GT(r->prominenceDb, 20.0f);
    EXPECT_EQ(r->isProtected, 0);
    EXPECT_LE(lb.reports.size(), 16u);

    // A reset starts the warm-up over.
    lb.reset();
    EXPECT_TRUE(lb.reports.empty());
    feed.run(lb, 5);
    EXPECT_TRUE(lb.reports.empty());
    feed.run(lb, 1);
    EXPECT_NE(reportNear(lb, 100.0, 0.5), nullptr);
}

TEST(LowBandAnalyser, HighSineDoesNotAliasIntoTheLowBand)
{
    // Decimated to 6000 Hz without the half-band stage, 5 kHz would fold onto
    // 1000 Hz and show as a strong resonance there.
    LowBandAnalyser lb;
    lb.prepare(48000.0, configFor(2048));
    Feeder feed(48000.0, Tone{{5000.0}, {0.5}, 0.02});
    for (int a = 0; a < 12; ++a)
    {
        feed.run(lb, 1);
        const LowBandReport* r = reportNear(lb, 1000.0, 3.0);
        EXPECT_TRUE(r == nullptr || r->prominenceDb < 6.0f) << r->freqHz << " Hz, " << r->prominenceDb << " dB";
    }
}

TEST(LowBandAnalyser, HarmonicToneIsMarkedAndProtected)
{
    LowBandAnalyser lb;
    lb.prepare(48000.0, configFor(2048));
    Tone tone;
    for (int h = 1; h <= 8; ++h)
    {
        tone.freqs.push_back(110.0 * h);
        tone.amps.push_back(0.3 / h);
    }
    tone.noise = 1e-4;
    Feeder feed(48000.0, tone);

    // Marks are set during the warm-up already.
    feed.run(lb, 2);
    EXPECT_TRUE(lb.reports.empty());
    EXPECT_TRUE(lb.hasHarmonicNear(220.0f, 14.0f));

    feed.run(lb, 8);
    const double binHz = lb.binWidthHz();
    for (int h = 1; h <= 8; ++h)
    {
        SCOPED_TRACE(h);
        const int bin = (int)std::lround(110.0 * h / binHz);
        for (int j = bin - 2; j <= bin + 2; ++j)
            EXPECT_GT(lb.harmonicMark(j), 0) << j;
        const LowBandReport* r = reportNear(lb, 110.0 * h, 1.0);
        if (r != nullptr)
        {
            EXPECT_EQ(r->isProtected, 1);
        }
    }
    int protectedReports = 0;
    for (const LowBandReport& r : lb.reports)
        protectedReports += r.isProtected;
    EXPECT_GE(protectedReports, 4);
    EXPECT_TRUE(lb.hasHarmonicNear(220.0f, 14.0f));
    EXPECT_FALSE(lb.hasHarmonicNear(165.0f, 14.0f)); // between the partials
    EXPECT_FALSE(lb.hasHarmonicNear(std::numeric_limits<float>::quiet_NaN(), 14.0f));

    lb.reset();
    EXPECT_FALSE(lb.hasHarmonicNear(220.0f, 14.0f));
}

TEST(LowBandAnalyser, SeriesNeedsDensity)
{
    struct Case
    {
        std::vector<double> multiples;
        bool series;
    };
    const Case cases[] = {
        {{1, 2, 4, 8}, false}, // four of eight harmonic numbers
        {{1, 2, 3, 4}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.series);
        // Only the partials count as candidates: the noise floor's own
        // prominences, some of which reach 6 dB, could complete a series by
        // chance.
        EngineConfig cfg = configFor(2048);
        cfg.lowBandHarmonicMinProminenceDb = 25.0f;
        LowBandAnalyser lb;
        lb.prepare(48000.0, cfg);
        Tone tone;
        for (double mul : c.multiples)
        {
            tone.freqs.push_back(100.0 * mul);
            tone.amps.push_back(0.2);
        }
        tone.noise = 1e-4;
        Feeder feed(48000.0, tone);
        feed.run(lb, 8);
        EXPECT_EQ(lb.hasHarmonicNear(200.0f, 2.0f), c.series);
        EXPECT_EQ(lb.hasHarmonicNear(100.0f, 2.0f), c.series);
    }
}

TEST(LowBandAnalyser, KeepsTheMostProminentMaxima)
{
    // Sines rising in level with frequency over a noise floor give many more
    // qualifying maxima than there is room for; the reports must be the
    // strongest of them, not the first found.
    LowBandAnalyser lb;
    lb.prepare(48000.0, configFor(2048));
    Tone tone;
    for (int i = 0; i < 24; ++i)
    {
        tone.freqs.push_back(61.0 + 47.0 * i);
        tone.amps.push_back(0.002 * std::pow(10.0, 1.5 * i / 20.0));
    }
    tone.noise = 0.01;
    Feeder feed(48000.0, tone);
    feed.run(lb, 10);

    std::vector<float> qualifying;
    for (int k = lb.firstAnalysedBin() + 1; k < lb.lastAnalysedBin(); ++k)
        if (lb.effectiveProminenceDb(k) > 0.5f && lb.prominenceDb(k) > lb.prominenceDb(k - 1) &&
            lb.prominenceDb(k) >= lb.prominenceDb(k + 1))
            qualifying.push_back(lb.effectiveProminenceDb(k));
    ASSERT_GT(qualifying.size(), 20u);
    std::sort(qualifying.begin(), qualifying.end(), std::greater<float>());
    std::vector<float> reported;
    for (const LowBandReport& r : lb.reports)
        reported.push_back(r.prominenceDb);
    std::sort(reported.begin(), reported.end(), std::greater<float>());
    ASSERT_EQ(reported.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(reported[i], qualifying[i]) << i;
    // The loudest sines are among them, and the weakest of the sines are not.
    EXPECT_NE(reportNear(lb, tone.freqs.back(), 1.0), nullptr);
    EXPECT_EQ(reportNear(lb, tone.freqs.front(), 1.0), nullptr);
}
} // namespace

namespace
{
// ---- Exact spectra ----
//
// At 6000 Hz the analyser does not decimate, so a signal that repeats every
// transform length reaches every analysis whole. Cosines on every third bin
// then give exactly three non-zero bins each under the Hann window (the centre
// and, 6 dB down, its two neighbours), none shared: the magnitudes are the
// same in every analysis and the prominences follow from the amplitudes.
constexpr double kCombRate = 6000.0;
constexpr int kCombN = 8192;

// Amplitude per bin, keyed by bin; bins not named stay empty.
std::vector<float> periodOf(const std::vector<std::pair<int, double>>& cosines)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> phase(0.0, kTwoPi);
    std::vector<double> x(kCombN, 0.0);
    for (const auto& [bin, amplitude] : cosines)
    {
        const double phi = phase(rng);
        for (int i = 0; i < kCombN; ++i)
            x[(size_t)i] += amplitude * std::cos(kTwoPi * bin * i / kCombN + phi);
    }
    return std::vector<float>(x.begin(), x.end());
}

// A weak cosine on every third bin from 3 to 2100 (past the wide neighbourhood
// of the last analysed bin); `others` replace comb members or add bins.
std::vector<float> combPeriod(double amplitude, const std::vector<std::pair<int, double>>& others)
{
    std::vector<std::pair<int, double>> cosines;
    for (int bin = 3; bin <= 2100; bin += 3)
        cosines.push_back({bin, amplitude});
    for (const auto& [bin, a] : others)
    {
        auto it = std::find_if(cosines.begin(), cosines.end(), [bin = bin](const auto& c) { return c.first == bin; });
        if (it != cosines.end())
            it->second = a;
        else
            cosines.push_back({bin, a});
    }
    return periodOf(cosines);
}

void runPeriodic(LowBandAnalyser& lb, const std::vector<float>& period, int analyses)
{
    int done = 0;
    for (size_t i = 0; done < analyses; i = (i + 1) % period.size())
        if (lb.push(period[i]))
            ++done;
}

LowBandAnalyser preparedAtCombRate(const EngineConfig& cfg = configFor(2048))
{
    LowBandAnalyser lb;
    lb.prepare(kCombRate, cfg);
    EXPECT_EQ(lb.decimationFactor(), 1);
    EXPECT_EQ(lb.transformSize(), kCombN);
    EXPECT_EQ(lb.firstAnalysedBin(), 55);
    EXPECT_EQ(lb.lastAnalysedBin(), 1638);
    return lb;
}

const LowBandReport* reportAtBin(const LowBandAnalyser& lb, int bin)
{
    for (const LowBandReport& r : lb.reports)
        if (std::lround(r.freqHz / lb.binWidthHz()) == bin)
            return &r;
    return nullptr;
}

TEST(LowBandAnalyserExact, WidthIsMeasuredInsideTheAnalysedBinsAndAtMost160BinsToEachSide)
{
    struct Width
    {
        int bin;
        int bins; // right edge - left edge
    };
    const double a = 0.002, louder = a * std::pow(10.0, 1.0 / 20.0);
    struct
    {
        const char* what;
        double combAmplitude;
        std::vector<std::pair<int, double>> others;
        std::vector<Width> widths;
        bool uniform; // every report lies on the uniform comb
    } const cases[] = {
        // On a uniform comb the five-bin mean of the prominence never falls
        // 3 dB below a member's, so every width walk runs until the analysed
        // range or the 160-bin limit stops it. Three members 1 dB louder are
        // sure to be among the 16 reported.
        {"uniform comb",
         a,
         {{57, louder}, {402, louder}, {1635, louder}},
         {
             {57, (57 + 160) - 55},      // the left walk ends at the first analysed bin
             {402, 320},                 // both walks stop after 160 bins
             {1635, 1638 - (1635 - 160)} // the right walk ends at the last analysed bin
         },
         true},
        // A loud cosine next to either end: the five-bin means at the edge
        // repeat the edge bin instead of reading past it, which sets both the
        // level and where the walk away from the edge stops.
        {"loud cosines next to the ends", 1e-5, {{56, 0.05}, {1637, 0.05}}, {{56, 2}, {1637, 2}}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LowBandAnalyser lb = preparedAtCombRate();
        runPeriodic(lb, combPeriod(c.combAmplitude, c.others), 7);
        ASSERT_EQ(lb.reports.size(), 16u);
        for (const Width& w : c.widths)
        {
            SCOPED_TRACE(w.bin);
            const LowBandReport* r = reportAtBin(lb, w.bin);
            ASSERT_NE(r, nullptr);
            EXPECT_NEAR(r->freqHz, w.bin * lb.binWidthHz(), 0.01f);
            EXPECT_FLOAT_EQ(r->bandwidthHz, (float)w.bins * lb.binWidthHz());
        }
        if (!c.uniform)
            continue;
        for (const LowBandReport& r : lb.reports)
        {
            const int bin = (int)std::lround(r.freqHz / lb.binWidthHz());
            const int expected = std::min(bin + 160, lb.lastAnalysedBin()) - std::max(bin - 160, lb.firstAnalysedBin());
            EXPECT_FLOAT_EQ(r.bandwidthHz, (float)expected * lb.binWidthHz()) << "bin " << bin;
        }
    }
}

TEST(LowBandAnalyserExact, NewcomerEqualToTheWeakestDoesNotDisplaceIt)
{
    // Twenty lone cosines stand far more than 60 dB out of a faint comb, so
    // their tracked, and hence their effective, prominence is exactly 60 dB.
    // Scanning upwards, the first sixteen of them take the slots from the
    // comb's weak maxima; the last four only equal the weakest held and stay
    // out.
    std::vector<std::pair<int, double>> lone;
    for (int j = 0; j < 20; ++j)
        lone.push_back({99 + 75 * j, 0.05});
    LowBandAnalyser lb = preparedAtCombRate();
    runPeriodic(lb, combPeriod(1e-5, lone), 7);
    for (const auto& [bin, amplitude] : lone)
    {
        ASSERT_GT(lb.prominenceDb(bin), 60.0f) << bin;
        ASSERT_EQ(lb.effectiveProminenceDb(bin), 60.0f) << bin;
    }
    std::vector<int> reported;
    for (const LowBandReport& r : lb.reports)
    {
        EXPECT_EQ(r.prominenceDb, 60.0f);
        reported.push_back((int)std::lround(r.freqHz / lb.binWidthHz()));
    }
    std::sort(reported.begin(), reported.end());
    std::vector<int> firstSixteen;
    for (int j = 0; j < 16; ++j)
        firstSixteen.push_back(lone[(size_t)j].first);
    EXPECT_EQ(reported, firstSixteen);
}

TEST(LowBandAnalyserExact, HarmonicCandidatesKeepTheStrongest48)
{
    // A loud series on bins 300, 600, 900 and 1200 (220 Hz) over a faint comb.
    // With the candidate threshold below the comb's own prominence (4 dB),
    // 81 weak comb maxima are found before the fundamental, more than the 48
    // candidates held: the series is found only if its members displace the
    // weakest.
    const int partials[] = {300, 600, 900, 1200};
    std::vector<std::pair<int, double>> loud;
    for (int b : partials)
        loud.push_back({b, 0.05});
    const auto period = combPeriod(1e-5, loud);
    struct
    {
        const char* what;
        float minProminenceDb;
    } const cases[] = {{"the comb's maxima are candidates", 3.0f}, {"only the series is", 6.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineConfig cfg = configFor(2048);
        cfg.lowBandHarmonicMinProminenceDb = c.minProminenceDb;
        LowBandAnalyser lb = preparedAtCombRate(cfg);
        runPeriodic(lb, period, 1);
        if (c.minProminenceDb < 4.0f)
        {
            int before = 0;
            for (int k = lb.firstAnalysedBin() + 1; k < partials[0]; ++k)
                before += (lb.prominenceDb(k) >= c.minProminenceDb && lb.prominenceDb(k) > lb.prominenceDb(k - 1) &&
                           lb.prominenceDb(k) >= lb.prominenceDb(k + 1))
                              ? 1
                              : 0;
            ASSERT_GT(before, 48);
        }
        for (int b : partials)
            for (int j = b - 2; j <= b + 2; ++j)
                EXPECT_EQ(lb.harmonicMark(j), lb.markHoldAnalyses()) << "bin " << j;
        EXPECT_TRUE(lb.hasHarmonicNear(220.0f, 2.0f));
    }
}
} // namespace

namespace
{
// Every analysed bin of the comb at 6000 Hz, for the harmonic tests: the
// frequency of a comb bin.
float combHz(int bin)
{
    return static_cast<float>(bin * kCombRate / kCombN);
}

bool marked(const LowBandAnalyser& lb, int bin)
{
    return lb.harmonicMark(bin) > 0;
}

// Loud cosines on whole multiples of a fundamental's bin over the faint comb.
std::vector<float> seriesPeriod(int fundamentalBin, std::initializer_list<int> orders,
                                std::vector<std::pair<int, double>> extra = {})
{
    for (const int h : orders)
        extra.push_back({fundamentalBin * h, 0.05});
    return combPeriod(1e-5, extra);
}

// Divisors 2 and 3 of a candidate find a fundamental that is not in the
// signal; a fundamental below 30 Hz is never tried.
TEST(LowBandAnalyserExact, SeriesWithAMissingFundamentalAndTheLowestFundamental)
{
    struct Case
    {
        const char* what;
        int fundamentalBin;
        std::vector<int> orders;
        float minF0Hz;
        bool found;
    };
    const Case cases[] = {
        // 101.07 Hz: partials 2 to 5 only.
        {"partials 2 to 5 of 101 Hz", 138, {2, 3, 4, 5}, 30.0f, true},
        {"partials 2 to 4: too few", 138, {2, 3, 4}, 30.0f, false},
        // 24.17 Hz: the partials at 48 to 121 Hz form a series only on it.
        {"partials 2 to 5 of 24 Hz", 33, {2, 3, 4, 5}, 30.0f, false},
        {"the same with a lower minimum", 33, {2, 3, 4, 5}, 24.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineConfig cfg = configFor(2048);
        cfg.lowBandHarmonicMinF0Hz = c.minF0Hz;
        LowBandAnalyser lb = preparedAtCombRate(cfg);
        std::vector<std::pair<int, double>> loud;
        for (const int h : c.orders)
            loud.push_back({c.fundamentalBin * h, 0.05});
        runPeriodic(lb, combPeriod(1e-5, loud), 1);
        for (const int h : c.orders)
        {
            const int bin = c.fundamentalBin * h;
            ASSERT_GE(lb.prominenceDb(bin), 6.0f) << bin;
            for (int j = bin - 2; j <= bin + 2; ++j)
                EXPECT_EQ(lb.harmonicMark(j), c.found ? lb.markHoldAnalyses() : 0) << "bin " << j;
        }
        EXPECT_EQ(lb.hasHarmonicNear(combHz(c.fundamentalBin * 3), 0.5f), c.found);
        // The missing fundamental itself is never marked.
        EXPECT_FALSE(marked(lb, c.fundamentalBin));
    }
}

// Two candidates fit the tenth partial of a 101 Hz series, three bins apart:
// the slot keeps the first unless the second is louder, and only the one kept
// is marked.
TEST(LowBandAnalyserExact, AStrongerCandidateTakesOverAFilledHarmonicSlot)
{
    const struct
    {
        const char* what;
        double atPartial, beside;
        bool besideWins;
    } cases[] = {
        {"the later one louder", 0.025, 0.05, true},
        {"the earlier one louder", 0.05, 0.025, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int, double>> loud;
        for (int h = 1; h <= 9; ++h)
            loud.push_back({138 * h, 0.05});
        loud.push_back({1380, c.atPartial});
        loud.push_back({1383, c.beside});
        LowBandAnalyser lb = preparedAtCombRate();
        runPeriodic(lb, combPeriod(1e-5, loud), 1);
        ASSERT_TRUE(marked(lb, 138 * 5));
        EXPECT_EQ(marked(lb, 1383 + 2), c.besideWins);
        EXPECT_EQ(marked(lb, 1380 - 2), !c.besideWins);
        EXPECT_EQ(marked(lb, 1380), !c.besideWins);
        EXPECT_EQ(marked(lb, 1383), c.besideWins);
    }
}

// With one analysis per transform length every analysis sees one period
// whole, so the fast and the slow spectrum are known exactly: after [A, B] the
// fast one is B's (its coefficient is 1 less 1e-6) and the slow one the mean
// of A's and B's. A cosine that appears or disappears between A and B then
// shows the fast cap (never more than 8 dB over the fast prominence) and,
// up to 600 Hz (bin 819), the low offset (never less than the fast prominence
// less 4 dB).
TEST(LowBandAnalyserExact, FastCapAndLowOffsetWhileTheSlowSpectrumLags)
{
    EngineConfig cfg = configFor(2048);
    cfg.lowBandOverlap = 1;
    const double faint = 1e-3, loud = 1.0;
    auto prominenceAfter = [&](int bin, const std::vector<double>& amplitudes)
    {
        LowBandAnalyser lb;
        lb.prepare(kCombRate, cfg);
        for (const double a : amplitudes)
            runPeriodic(lb, combPeriod(faint, {{bin, a}}), 1);
        return lb.prominenceDb(bin);
    };
    struct Case
    {
        const char* what;
        int bin;
        bool appears;
        float expectedOverB; // against B's own steady prominence; NaN: the mean of A's and B's
    };
    const float mean = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"appears at 440 Hz", 600, true, -4.0f},        {"appears at the last offset bin", 819, true, -4.0f},
        {"appears just above 600 Hz", 822, true, mean}, {"appears at 879 Hz", 1200, true, mean},
        {"disappears at 440 Hz", 600, false, 8.0f},     {"disappears at 879 Hz", 1200, false, 8.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const double a = c.appears ? faint : loud, b = c.appears ? loud : faint;
        const float steadyA = prominenceAfter(c.bin, {a});
        const float steadyB = prominenceAfter(c.bin, {b});
        ASSERT_GT(std::abs(steadyB - steadyA), 40.0f);
        const float got = prominenceAfter(c.bin, {a, b});
        const float expected = std::isnan(c.expectedOverB) ? 0.5f * (steadyA + steadyB) : steadyB + c.expectedOverB;
        EXPECT_NEAR(got, expected, 2e-3f);
    }
}

// A steady resonance's tracked prominence climbs 10.24 dB per analysis at
// most (60 dB/s over 1024 samples at 6000 Hz), so the effective prominence is
// min(10.24 n, p) after n analyses.
TEST(LowBandAnalyserExact, TrackedProminenceRisesAtMost10Point24DbPerAnalysis)
{
    LowBandAnalyser lb = preparedAtCombRate();
    ASSERT_NEAR(lb.riseStepDb(), 10.24f, 1e-4f);
    const auto period = combPeriod(1e-3, {{600, 0.2}});
    for (int n = 1; n <= 7; ++n)
    {
        SCOPED_TRACE(n);
        runPeriodic(lb, period, 1);
        const float p = lb.prominenceDb(600);
        ASSERT_GT(p, 45.0f);
        ASSERT_LT(p, 60.0f);
        EXPECT_NEAR(lb.effectiveProminenceDb(600), std::min(10.24f * static_cast<float>(n), p), 1e-3f);
    }
}

// A mark holds for its hold time after the last analysis that found its
// series, then expires; a series that goes on renews it.
TEST(LowBandAnalyserExact, HarmonicMarksExpireAfterTheirHold)
{
    EngineConfig cfg = configFor(2048);
    cfg.lowBandOverlap = 1; // every analysis sees one programme whole
    cfg.lowBandHarmonicHoldMs = 4000.0f;
    LowBandAnalyser lb;
    lb.prepare(kCombRate, cfg);
    // 4 s over analyses 8192 samples apart at 6000 Hz.
    ASSERT_EQ(lb.markHoldAnalyses(), 3);
    const auto series = seriesPeriod(138, {1, 2, 3, 4, 5});
    // Without the series its bins fall silent: with the slow spectrum still
    // high, merely faint partials would keep their capped prominence of 8 dB
    // and still form the series.
    const auto plain = combPeriod(1e-5, {{138, 0.0}, {276, 0.0}, {414, 0.0}, {552, 0.0}, {690, 0.0}});
    const struct
    {
        const std::vector<float>* programme;
        int mark;
    } steps[] = {{&series, 3}, {&series, 3}, {&plain, 2}, {&plain, 1}, {&series, 3},
                 {&plain, 2},  {&plain, 1},  {&plain, 0}, {&plain, 0}};
    int n = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "analysis " << ++n);
        runPeriodic(lb, *step.programme, 1);
        EXPECT_EQ(lb.harmonicMark(414), step.mark);
        EXPECT_EQ(lb.harmonicMark(414 + 2), step.mark);
        EXPECT_EQ(lb.hasHarmonicNear(combHz(414), 1.0f), step.mark > 0);
    }
}
} // namespace
