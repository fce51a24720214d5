// The engine's faster paths take several bins, bands or samples at a time.
// Each must give exactly the bits of the plain one-at-a-time arithmetic it
// replaces: here each is compared with that arithmetic written out
// straightforwardly, on inputs that reach every branch and every run length.

#include "engine/FastLog.h"
#include "engine/LowBandAnalyser.h"
#include "engine/PeakDetector.h"
#include "engine/SpectralEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// Compares bit patterns, which is stricter than == on floats: +0 and -0 count as different, and
// two NaNs with the same payload count as equal.
bool sameBits(float a, float b)
{
    std::uint32_t x, y;
    // The bytes are copied into integers because reading a float through an integer pointer would
    // break the aliasing rules.
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// A tilted, jagged spectrum in dB with a few narrow peaks, moving a little
// from frame to frame.
std::vector<float> spectrum(int bins, int frame, unsigned seed)
{
    // The generator is reseeded from the sum on each call, so a given seed and frame always yield
    // the same spectrum. Only the sum counts: seed 11 at frame 1 equals seed 12 at frame 0.
    std::mt19937 rng(seed + static_cast<unsigned>(frame));
    std::uniform_real_distribution<float> jitter(-4.0f, 4.0f);
    std::vector<float> db(static_cast<size_t>(bins));
    // The raised bins are 7, 60, 113 and so on. Bin 7, for example, is -20 - 12*log10(8) + 18,
    // about -12.8 dB, before up to 4 dB of jitter either way.
    for (int k = 0; k < bins; ++k)
        db[static_cast<size_t>(k)] =
            -20.0f - 12.0f * std::log10(1.0f + static_cast<float>(k)) + jitter(rng) + ((k % 53) == 7 ? 18.0f : 0.0f);
    return db;
}

TEST(VectorPaths, PowersToDbIsTheScalarLogarithmForEveryLength)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
    // The lengths fall on and around multiples of four, so whole groups and leftovers both occur:
    // 163 leaves three over and 1025 leaves one. Length 0 checks only that an empty run is
    // accepted.
    for (const int n : {0, 1, 3, 4, 5, 7, 8, 163, 1025})
    {
        SCOPED_TRACE(n);
        std::vector<float> power(static_cast<size_t>(n)), out(static_cast<size_t>(n));
        // The added 1e-20 keeps every input above zero, so the logarithm is always defined. It
        // also sets the floor: exponents well below -20 all end up at about 1e-20.
        for (auto& p : power)
            p = std::pow(10.0f, exponent(rng)) + 1e-20f;
        darv::powersToDb(power.data(), out.data(), n);
        for (int k = 0; k < n; ++k)
            ASSERT_TRUE(sameBits(out[static_cast<size_t>(k)], darv::fastPowerToDb(power[static_cast<size_t>(k)])))
                << "at " << k;
    }
}

// Prominence, tracked and effective prominence of a detector, against the
// per-bin arithmetic (prefix sums in double, the flank cap, the slew limit
// and holds), frame after frame, at each transform size.
TEST(VectorPaths, PeakDetectorProminenceAndTrackAreThePerBinArithmetic)
{
    for (const int n : {1024, 2048, 4096})
    {
        SCOPED_TRACE(n);
        darv::EngineConfig config;
        config.fftSize = n;
        darv::PeakDetector d;
        d.prepare(n, kRate, config, n / 4);
        const int bins = d.numBins;
        // Holds the previous frame's tracked prominence, from which the slew limit steps. Starting
        // at zero assumes that a freshly prepared detector starts there too.
        std::vector<float> tracked(static_cast<size_t>(bins), 0.0f);
        std::vector<float> smooth;
        for (int frame = 0; frame < 40; ++frame)
        {
            const std::vector<float> m = spectrum(bins, frame, 11);
            // The holds the update is about to see, as it decrements nothing
            // before measuring: a copy taken before the frame.
            const std::vector<std::int32_t> steadyBefore = d.steadyHold;
            const std::vector<std::int32_t> harmonicBefore = d.harmonicHold;
            // The first frame is taken as it stands, and later ones move towards the new spectrum
            // by smoothCoeff. This must follow the detector's own smoothing bit for bit, since
            // every value checked below is derived from it.
            if (frame == 0)
                smooth = m;
            else
                for (int k = 0; k < bins; ++k)
                    smooth[static_cast<size_t>(k)] +=
                        (m[static_cast<size_t>(k)] - smooth[static_cast<size_t>(k)]) * d.smoothCoeff;
            d.update(m.data());

            // Entry k + 1 holds the sum of bins 0 to k, so the sum over lo to hi is prefix[hi + 1]
            // - prefix[lo]. Double sums still round, so adding in another order could change the
            // last bits.
            std::vector<double> prefix(static_cast<size_t>(bins) + 1, 0.0);
            for (int k = 0; k < bins; ++k)
                prefix[static_cast<size_t>(k) + 1] = prefix[static_cast<size_t>(k)] + smooth[static_cast<size_t>(k)];
            // Past the low region, where no strong-bin hold is raised during the scan.
            for (int i = std::max(d.binLo, d.steadyLastBin + 2); i <= d.binHi; ++i)
            {
                const auto idx = static_cast<size_t>(i);
                const int wl = d.wideLo[idx], wh = d.wideHi[idx], nl = d.narrowLo[idx], nh = d.narrowHi[idx];
                // Counts the bins in the wide window outside the narrow one: wide 90 to 110 and
                // narrow 98 to 102 give 21 - 5 = 16. Below four, the mean stays at the bin's own
                // level and the prominence is zero.
                const int count = (wh - wl + 1) - (nh - nl + 1);
                const float level = smooth[idx];
                double mean = level;
                if (count >= 4)
                    mean = ((prefix[static_cast<size_t>(wh) + 1] - prefix[static_cast<size_t>(wl)]) -
                            (prefix[static_cast<size_t>(nh) + 1] - prefix[static_cast<size_t>(nl)])) /
                           count;
                double p = level - mean;
                // The cap needs at least two bins on each flank, which also keeps both divisors
                // below from being zero.
                if (i * d.binHz >= config.flankCapFromHz && nl - wl >= 2 && wh - nh >= 2)
                {
                    const double left = (prefix[static_cast<size_t>(nl)] - prefix[static_cast<size_t>(wl)]) / (nl - wl);
                    const double right =
                        (prefix[static_cast<size_t>(wh) + 1] - prefix[static_cast<size_t>(nh) + 1]) / (wh - nh);
                    // The higher flank limits the result, so a bin on the edge of a step does not
                    // pass for a peak. With level -20, equally wide flanks at -40 and -25 and a
                    // cap of 3, the plain difference is 12.5 but the result is 5 + 3 = 8.
                    p = std::min(level - std::max(left, right) + config.flankCapDb, level - mean);
                }
                const auto pf = static_cast<float>(p);
                float t = 0.0f;
                // A running hold of either kind sends the tracked value straight to zero, without
                // the fall limit.
                if (steadyBefore[idx] <= 0 && harmonicBefore[idx] <= 0)
                {
                    const float was = tracked[idx];
                    // Moves towards the new prominence without overshooting it. From 5 with a rise
                    // step of 2, a target of 12 gives 7; with a fall step of 3, a target of 1
                    // gives 2.
                    t = pf > was ? std::min(was + d.riseStep, pf) : std::max(was - d.fallStep, pf);
                }
                t = std::clamp(t, 0.0f, 60.0f);
                ASSERT_TRUE(sameBits(d.prominence[idx], pf)) << "frame " << frame << " bin " << i;
                ASSERT_TRUE(sameBits(d.trackedProminence[idx], t)) << "frame " << frame << " bin " << i;
                // Tracked prominence is clamped at zero but the raw one is not, so a bin below its
                // surroundings has a negative effective prominence.
                ASSERT_TRUE(sameBits(d.effectiveProminence[idx], std::min(t, pf))) << "frame " << frame << " bin " << i;
            }
            // Copied from the detector because the bins outside the checked range are not computed
            // here. In the checked bins the assertions have just shown both to be equal.
            tracked = d.trackedProminence;
        }
    }
}

// Three passes of centred means from double running sums, clipped at both
// ends, for every smoothing radius the sharpness gives, in place and not.
TEST(VectorPaths, SmoothBandsIsThreePassesOfCentredMeans)
{
    darv::EngineConfig config;
    darv::SpectralEnvelope env;
    env.prepare(2048, kRate, config, 512);
    const int bands = env.bandCount();
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> level(-80.0f, 0.0f);
    for (const float sharpness : {0.0f, 0.3f, 0.5f, 0.9f, 1.0f})
    {
        env.setSharpness(sharpness);
        const int r = env.smoothingRadius();
        SCOPED_TRACE(r);
        std::vector<float> a(static_cast<size_t>(bands)), b(a.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            // The two inputs get different values, so mixing up the channels would show.
            a[i] = level(rng);
            b[i] = level(rng);
        }
        std::vector<float> expectA = a, expectB = b;
        for (std::vector<float>* v : {&expectA, &expectB})
            for (int pass = 0; pass < 3; ++pass)
            {
                // The sums are completed before any band is overwritten, so the pass can write
                // into its own input. Each pass rounds to float before the next one sums again.
                std::vector<double> sum(static_cast<size_t>(bands) + 1, 0.0);
                for (int k = 0; k < bands; ++k)
                    sum[static_cast<size_t>(k) + 1] = sum[static_cast<size_t>(k)] + (*v)[static_cast<size_t>(k)];
                for (int k = 0; k < bands; ++k)
                {
                    // At the ends the divisor shrinks with the window: with a radius of 2, band 0
                    // averages bands 0 to 2 and divides by 3, not 5.
                    const int lo = std::max(k - r, 0), hi = std::min(k + r, bands - 1);
                    (*v)[static_cast<size_t>(k)] = static_cast<float>(
                        (sum[static_cast<size_t>(hi) + 1] - sum[static_cast<size_t>(lo)]) / (double)(hi - lo + 1));
                }
            }
        std::vector<float> outA(a.size()), outB(a.size());
        // The call with separate outputs has to come first, because the in-place call after it
        // overwrites the inputs.
        env.smoothBands(a.data(), outA.data(), b.data(), outB.data());
        env.smoothBands(a.data(), a.data(), b.data(), b.data());
        for (int k = 0; k < bands; ++k)
        {
            const auto i = static_cast<size_t>(k);
            ASSERT_TRUE(sameBits(outA[i], expectA[i]) && sameBits(outB[i], expectB[i])) << "band " << k;
            ASSERT_TRUE(sameBits(a[i], expectA[i]) && sameBits(b[i], expectB[i])) << "in place, band " << k;
        }
    }
}

// A run of samples is exactly as many single samples: the same analyses at
// the same samples, the same prominence, marks and reports.
TEST(VectorPaths, LowBandRunIsSampleBySample)
{
    darv::EngineConfig config;
    // Both analysers are reused across the rates, so every prepare after the first acts on one
    // that has already run.
    darv::LowBandAnalyser single, runs;
    for (const double rate : {48000.0, 96000.0, 32000.0})
    {
        SCOPED_TRACE(rate);
        single.prepare(rate, config);
        runs.prepare(rate, config);
        std::mt19937 rng(21);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        const int total = static_cast<int>(rate * 3.5);
        std::vector<float> x(static_cast<size_t>(total));
        for (int i = 0; i < total; ++i)
            x[static_cast<size_t>(i)] = noise(rng) +
                                        0.2f * static_cast<float>(std::sin(6.283185307 * 110.0 * i / rate)) +
                                        0.1f * static_cast<float>(std::sin(6.283185307 * 220.0 * i / rate)) +
                                        0.05f * static_cast<float>(std::sin(6.283185307 * 330.0 * i / rate)) +
                                        0.05f * static_cast<float>(std::sin(6.283185307 * 440.0 * i / rate));
        // The lengths are cycled, so runs begin at shifting offsets, and the last run is cut to
        // the samples that remain.
        const int lengths[] = {1, 7, 64, 300, 513, 1000};
        int pos = 0, which = 0, analysesSingle = 0, analysesRuns = 0;
        while (pos < total)
        {
            const int n = std::min(lengths[which++ % 6], total - pos);
            // The single-sample push reports whether an analysis took place, while the run push
            // returns how many did. Comparing the totals after every run catches an analysis that
            // lands in the wrong run, even if the final totals agree.
            for (int i = 0; i < n; ++i)
                analysesSingle += single.push(x[static_cast<size_t>(pos + i)]) ? 1 : 0;
            analysesRuns += runs.push(x.data() + pos, n);
            pos += n;
            ASSERT_EQ(analysesRuns, analysesSingle) << "after sample " << pos;
        }
        // Makes sure the signal lasted through the warm-up, so that the comparisons below are not
        // made on an analyser still warming up.
        ASSERT_GE(single.analysisCount(), config.lowBandWarmupFrames);
        // Has to stop the test on a mismatch, as the loop below indexes both lists by the length
        // of one.
        ASSERT_EQ(runs.reports.size(), single.reports.size());
        for (size_t i = 0; i < single.reports.size(); ++i)
        {
            EXPECT_TRUE(sameBits(runs.reports[i].freqHz, single.reports[i].freqHz));
            EXPECT_TRUE(sameBits(runs.reports[i].prominenceDb, single.reports[i].prominenceDb));
            EXPECT_TRUE(sameBits(runs.reports[i].bandwidthHz, single.reports[i].bandwidthHz));
            EXPECT_EQ(runs.reports[i].isProtected, single.reports[i].isProtected);
        }
        int marks = 0;
        for (int k = 0; k < single.binCount(); ++k)
        {
            ASSERT_TRUE(sameBits(runs.prominenceDb(k), single.prominenceDb(k))) << "bin " << k;
            ASSERT_TRUE(sameBits(runs.effectiveProminenceDb(k), single.effectiveProminenceDb(k))) << "bin " << k;
            ASSERT_EQ(runs.harmonicMark(k), single.harmonicMark(k)) << "bin " << k;
            marks += single.harmonicMark(k) > 0 ? 1 : 0;
        }
        EXPECT_GT(marks, 0); // the harmonic tone was marked: the comparison covers the marks
    }
}

} // namespace
