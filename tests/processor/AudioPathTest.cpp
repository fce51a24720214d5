/*
 * Checks the processor's audio path from raw parameter values to output samples, mostly bit for
 * bit. Snapshot cases store values straight into the processor's raw parameters and inspect the
 * engine settings derived from them. The other tests send deterministic noise or tones through
 * prepared processors in place, then compare the result with a second processor, the delayed input
 * or a model computed in the test. Expected positions rest on a latency equal to the transform
 * size and on blocks being worked through in chunks of at most 1024 samples. Several tests also
 * read internal state such as fadeState, so a change to the switching sequence must be matched
 * here.
 */
#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <tuple>

namespace
{
using kesta::test::delayError;
using kesta::test::makePrepared;
using kesta::test::runBlocks;
using kesta::test::setPlain;
using kesta::test::Stereo;

// Combined with the three stereo modes below, these give nine instances of each parameterised
// suite that uses both lists.
constexpr int qualities[] = {0, 1, 2};
constexpr int stereoModes[] = {0, 1, 2};

// The result is used both as the transform length and as the expected latency in samples: 1024,
// 2048 and 4096 for qualities 0, 1 and 2.
int transformSize(int quality)
{
    return darv::DarvProcessor::transformSizeForQuality(quality);
}

// ---------------------------------------------------------------------------
// The snapshot

struct SnapshotCase
{
    // Shown through SCOPED_TRACE, so a failed expectation inside a shared lambda can be traced to
    // its case.
    const char* what;
    // Writes to the atomics directly, which lets a case supply values no choice or switch would
    // normally hold, such as 2.7 for a band type.
    std::function<void(darv::DarvProcessor::RawParams&)> set;
    // Handed to makeEngineParams as its argument, separate from the bypass parameter that set may
    // store.
    bool bypassed;
    std::function<void(const darv::EngineParams&)> check;
};

// Each case changes a few raw values and checks what makeEngineParams derives from them. Many
// cases come in pairs on either side of a threshold, so moving a threshold or changing a strict
// comparison to an inclusive one shows up as a failure.
TEST(EngineSnapshot, FollowsTheRawValues)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const SnapshotCase cases[] = {
        {"layout defaults", [](auto&) {}, false,
         [](const darv::EngineParams& p)
         {
             // Values that are not exact in binary are compared with EXPECT_FLOAT_EQ, which allows
             // a few units in the last place; the rest must match exactly.
             EXPECT_FLOAT_EQ(p.depth, 0.31f);
             // Zero stands for a focus limit that is off, which is the default at both ends.
             EXPECT_EQ(p.focusLowHz, 0.0f);
             EXPECT_EQ(p.focusHighHz, 0.0f);
             EXPECT_EQ(p.attackScale, 1.0f);
             EXPECT_EQ(p.releaseScale, 1.0f);
             EXPECT_EQ(p.trimDb, 0.0f);
             EXPECT_FALSE(p.bypass);
             EXPECT_FALSE(p.delta);
             EXPECT_FALSE(p.hardMode);
             EXPECT_EQ(p.stereoMode, 0);
             const int types[] = {1, 0, 0, 0, 2};
             const float freqs[] = {63.0f, 250.0f, 1000.0f, 4000.0f, 11000.0f};
             for (int b = 0; b < 5; ++b)
             {
                 EXPECT_EQ(p.bands[b].type, types[b]);
                 EXPECT_FLOAT_EQ(p.bands[b].freqHz, freqs[b]);
                 EXPECT_EQ(p.bands[b].gainDb, 0.0f);
             }
         }},
        {"upper limit kept above the lower",
         [](auto& r)
         {
             // The limits arrive crossed. The lower one wins and the upper is raised to 1.1 times
             // it, so 15000 gives 16500 rather than the stored 12000.
             r.focusLow->store(15000.0f);
             r.focusHigh->store(12000.0f);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_EQ(p.focusLowHz, 15000.0f);
             EXPECT_EQ(p.focusHighHz, 15000.0f * 1.1f);
         }},
        {"upper limit pushed past its end is off", [](auto& r) { r.focusLow->store(18200.0f); }, false,
         [](const darv::EngineParams& p)
         {
             // The upper limit is raised to 18200 * 1.1 = 20020, which lies beyond the 19980 at
             // which a later case reads it as off, so the result is 0 and not 20020.
             EXPECT_EQ(p.focusLowHz, 18200.0f);
             EXPECT_EQ(p.focusHighHz, 0.0f);
         }},
        {"lower limit at 20.02 is off",
         [](auto& r)
         {
             // One side of both thresholds: 20.02 still counts as no lower limit, while 19979 is
             // still a real upper limit. The next case takes the other side with 20.03 and 19980.
             r.focusLow->store(20.02f);
             r.focusHigh->store(19979.0f);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_EQ(p.focusLowHz, 0.0f);
             EXPECT_EQ(p.focusHighHz, 19979.0f);
         }},
        {"lower limit just above, upper at 19980",
         [](auto& r)
         {
             r.focusLow->store(20.03f);
             r.focusHigh->store(19980.0f);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_EQ(p.focusLowHz, 20.03f);
             EXPECT_EQ(p.focusHighHz, 0.0f);
         }},
        {"attack and release next to their references",
         [](auto& r)
         {
             // The scales are ratios to references of 40 and 220. Values this close snap to
             // exactly 1, whereas 40.02 and 220.06 in the next case are divided through unchanged.
             r.attack->store(40.005f);
             r.release->store(220.04f);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_EQ(p.attackScale, 1.0f);
             EXPECT_EQ(p.releaseScale, 1.0f);
         }},
        {"attack and release away from them",
         [](auto& r)
         {
             r.attack->store(40.02f);
             r.release->store(220.06f);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_EQ(p.attackScale, 40.02f / 40.0f);
             EXPECT_EQ(p.releaseScale, 220.06f / 220.0f);
         }},
        {"tiny gains are zero",
         [](auto& r)
         {
             // Gains this near 0 dB become exactly zero, whatever their sign. The following case
             // pins the other side, where a band gain of 0.005 is already kept.
             r.trim->store(0.004f);
             r.bands[2].gain->store(-0.0049f);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_EQ(p.trimDb, 0.0f);
             EXPECT_EQ(p.bands[2].gainDb, 0.0f);
         }},
        {"small gains are kept",
         [](auto& r)
         {
             r.trim->store(-0.006f);
             r.bands[4].gain->store(0.005f);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_EQ(p.trimDb, -0.006f);
             EXPECT_EQ(p.bands[4].gainDb, 0.005f);
         }},
        {"choices rounded and clamped",
         [](auto& r)
         {
             // Rounding comes before clamping: 2.7 rounds to 3 and is held at 2, -1 is raised to
             // 0, and 1.5 rounds up to 2. A plain cast to int would give 1 for the last.
             r.bands[0].type->store(2.7f);
             r.bands[1].type->store(-1.0f);
             r.bands[2].type->store(1.5f);
             r.stereo->store(5.0f);
             r.mode->store(0.6f);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_EQ(p.bands[0].type, 2);
             EXPECT_EQ(p.bands[1].type, 0);
             EXPECT_EQ(p.bands[2].type, 2);
             EXPECT_EQ(p.stereoMode, 2);
             EXPECT_TRUE(p.hardMode);
         }},
        {"switches above one half",
         [](auto& r)
         {
             r.bypass->store(0.6f);
             r.delta->store(0.51f);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_TRUE(p.bypass);
             EXPECT_TRUE(p.delta);
         }},
        {"a bypassed call bypasses, mix and trim untouched",
         [](auto& r)
         {
             r.mix->store(0.25f);
             r.trim->store(-3.0f);
         },
         true,
         [](const darv::EngineParams& p)
         {
             // The raw bypass parameter is left alone here, so the true flag can only come from
             // the argument.
             EXPECT_TRUE(p.bypass);
             EXPECT_EQ(p.mix, 0.25f);
             EXPECT_EQ(p.trimDb, -3.0f);
         }},
        {"non-finite values take the defaults",
         [=](auto& r)
         {
             // Clamping alone would not be enough: an infinite trim would end at a range limit and
             // a NaN would pass through comparisons. The expected values are those of the defaults
             // case, for example type 1 and 63 Hz for the first band.
             r.depth->store(nan);
             r.trim->store(inf);
             r.focusLow->store(nan);
             r.focusHigh->store(-inf);
             r.bands[0].freq->store(-inf);
             r.bands[0].type->store(nan);
             r.bands[3].q->store(nan);
             r.stereo->store(nan);
             r.attack->store(inf);
             r.mix->store(nan);
         },
         false,
         [](const darv::EngineParams& p)
         {
             EXPECT_FLOAT_EQ(p.depth, 0.31f);
             EXPECT_EQ(p.trimDb, 0.0f);
             EXPECT_EQ(p.focusLowHz, 0.0f);
             EXPECT_EQ(p.focusHighHz, 0.0f);
             EXPECT_FLOAT_EQ(p.bands[0].freqHz, 63.0f);
             EXPECT_EQ(p.bands[0].type, 1);
             EXPECT_FLOAT_EQ(p.bands[3].q, 1.0f);
             EXPECT_EQ(p.stereoMode, 0);
             EXPECT_EQ(p.attackScale, 1.0f);
             EXPECT_EQ(p.mix, 1.0f);
         }},
    };

    for (const SnapshotCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new processor per case keeps the values stored by one from leaking into the next. It
        // is never prepared, since the snapshot needs only the raw parameters.
        auto processor = std::make_unique<darv::DarvProcessor>();
        c.set(processor->rawParams);
        c.check(processor->makeEngineParams(c.bypassed));
    }
}

// ---------------------------------------------------------------------------
// Chunking

class BlockSizeInvariance : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

// Runs one input through fresh processors in host blocks of every kind and
// expects the same bits from each.
void expectSameBitsForEveryBlockSize(int quality, int stereo, const Stereo& input,
                                     const std::function<void(darv::DarvProcessor&, Stereo&, int)>& run)
{
    // Holds the output of the first run, in blocks of one sample, as the reference for the later
    // sizes.
    Stereo expected;
    bool first = true;
    // The sizes cover single samples, odd lengths that drift against the hop, the exact chunk
    // length of 1024, and 3000, which is split into 1024, 1024 and 952.
    for (const int block : {1, 7, 129, 512, 1024, 3000})
    {
        SCOPED_TRACE(block);
        auto processor = makePrepared(2, 48000.0, quality, stereo);
        Stereo out = input;
        run(*processor, out, block);
        if (first)
        {
            expected = out;
            first = false;
            continue;
        }
        // Whole vectors are compared exactly. A failure returns from this helper at once, so the
        // remaining block sizes are not run.
        ASSERT_EQ(out.left, expected.left);
        ASSERT_EQ(out.right, expected.right);
    }
}

// However the host cuts the stream, the output is the same to the last bit.
// This catches chunking faults in the processor and hop faults in the engine.
TEST_P(BlockSizeInvariance, SameBitsForEveryHostBlockSize)
{
    const auto [quality, stereo] = GetParam();
    // The length of 15621 is a multiple of none of the sizes above 1, so each of those runs also
    // ends in a shortened block.
    expectSameBitsForEveryBlockSize(quality, stereo, kesta::test::resonantNoise(3 * 4096 + 3 * 1111, 31),
                                    [](darv::DarvProcessor& processor, Stereo& out, int block)
                                    { runBlocks(processor, out, block); });
}

// The same while the mid/side rotation slews in or out and the channels
// share their gains: where that sharing ends must not depend on the blocks.
TEST_P(BlockSizeInvariance, SameBitsWhenTheStereoModeChangesMidStream)
{
    const auto [quality, stereo] = GetParam();
    // At 4796 samples the change falls inside a block for every size but 1. The first runBlocks
    // call therefore ends with a short block, for example 188 samples at size 512, and the mode
    // changes at the same sample in every run.
    const int change = 4096 + 700;
    // Mid/side goes to 0 and both other modes go to mid/side, so each instance sets the rotation
    // moving.
    const float otherMode = stereo == 2 ? 0.0f : 2.0f;
    expectSameBitsForEveryBlockSize(quality, stereo, kesta::test::resonantNoise(6 * 4096 + 3 * 1111, 43),
                                    [&](darv::DarvProcessor& processor, Stereo& out, int block)
                                    {
                                        runBlocks(processor, out, block, 0, change);
                                        setPlain(processor, "stereo", otherMode);
                                        runBlocks(processor, out, block, change);
                                    });
}

INSTANTIATE_TEST_SUITE_P(AllQualitiesAndModes, BlockSizeInvariance,
                         ::testing::Combine(::testing::ValuesIn(qualities), ::testing::ValuesIn(stereoModes)));

// Parameters are quality and starting stereo mode, in that order.
class UncutDelay : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

// With nothing cut the processor is a delay of exactly its latency, in every
// stereo mode and while the mid/side rotation slews in or out half way.
TEST_P(UncutDelay, OutputIsInputDelayedByTheLatency)
{
    const auto [quality, stereo] = GetParam();
    const int n = transformSize(quality);
    auto processor = makePrepared(2, 48000.0, quality, stereo, 0.0f);
    EXPECT_EQ(processor->getLatencySamples(), n);

    // The first n output samples are only latency, which leaves 16000 to judge: 6000 before the
    // mode change and 10000 after it.
    const Stereo input = kesta::test::stereoNoise(n + 16000, 37);
    Stereo out = input;
    runBlocks(*processor, out, 480, 0, n + 6000);
    setPlain(*processor, "stereo", stereo == 2 ? 0.0f : 2.0f);
    runBlocks(*processor, out, 480, n + 6000);

    // A small tolerance is needed because the signal goes through the transform and back, and in
    // mid/side also through the rotation, in floating point.
    EXPECT_LT(delayError(input.left, out.left, n), 3e-5f);
    EXPECT_LT(delayError(input.right, out.right, n), 3e-5f);
    // Proves that the measurement can fail: one sample off, noise no longer matches and the error
    // must be large. Without this, a delayError that returned nothing but small values would pass.
    EXPECT_GT(delayError(input.left, out.left, n + 1), 0.1f);
}

INSTANTIATE_TEST_SUITE_P(AllQualitiesAndModes, UncutDelay,
                         ::testing::Combine(::testing::ValuesIn(qualities), ::testing::ValuesIn(stereoModes)));

// ---------------------------------------------------------------------------
// Bypass, trim and channels

// Bypass leaves the dry signal delayed by the latency, times the trim; at
// 0 dB the samples come back bit for bit. A host bypass (the parameter) and a
// bypassed call behave alike.
TEST(AudioPath, BypassGivesDelayedDryTimesTrim)
{
    for (const int quality : qualities)
        for (const bool viaCall : {false, true})
            for (const float trim : {0.0f, -6.0f})
            {
                SCOPED_TRACE(testing::Message() << "quality " << quality << " call " << viaCall << " trim " << trim);
                auto processor = makePrepared(2, 48000.0, quality);
                setPlain(*processor, "trim", trim);
                if (!viaCall)
                    setPlain(*processor, "bypass", 1.0f);
                // Bypassed from the first block, so there is no glide to dry.
                processor->reset();

                const int n = transformSize(quality);
                const Stereo input = kesta::test::resonantNoise(n + 5000, 41);
                Stereo out = input;
                // The range 0 to -1 covers the whole signal; it is spelled out only so that the
                // bypassed-call flag can follow it.
                runBlocks(*processor, out, 512, 0, -1, viaCall);
                // A trim of 0 gives a factor of exactly 1, so the comparison below is then one of
                // untouched samples; -6 gives about 0.501.
                const float gain = std::pow(10.0f, trim / 20.0f);
                // Starts at the latency, as output sample n is the first to carry input sample 0.
                for (std::size_t i = static_cast<std::size_t>(n); i < out.left.size(); ++i)
                {
                    ASSERT_EQ(out.left[i], input.left[i - static_cast<std::size_t>(n)] * gain) << i;
                    ASSERT_EQ(out.right[i], input.right[i - static_cast<std::size_t>(n)] * gain) << i;
                }
            }
}

// Fills the buffer with noise from -0.5 up to 0.5. The same seed gives the same samples, so
// failures can be reproduced.
juce::AudioBuffer<float> noiseBuffer(int channels, int samples, unsigned seed)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::Random random(static_cast<juce::int64>(seed));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, random.nextFloat() - 0.5f);
    return buffer;
}

// Compares over the length of a, so b must be at least as long. The assertion ends only this
// helper, and the calling test carries on.
void expectChannelEqual(const juce::AudioBuffer<float>& a, int ca, const juce::AudioBuffer<float>& b, int cb)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ(a.getSample(ca, i), b.getSample(cb, i)) << "sample " << i;
}

void expectSilent(const juce::AudioBuffer<float>& a, int channel)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ(a.getSample(channel, i), 0.0f) << "sample " << i;
}

// Channels beyond two come out silent; the first two are processed as the
// stereo pair they would be on their own.
TEST(AudioPath, ChannelsBeyondTwoAreSilenced)
{
    auto four = makePrepared();
    auto two = makePrepared();
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        // A seed per block keeps the blocks different. The eight blocks make 8000 samples, well
        // past the 2048 of latency at the default quality, so processed sound is compared and not
        // just the silence at the start.
        juce::AudioBuffer<float> wide = noiseBuffer(4, 1000, 50u + static_cast<unsigned>(block));
        juce::AudioBuffer<float> pair(2, 1000);
        // The copy has to be taken before processBlock, which overwrites the wide buffer in place.
        pair.copyFrom(0, 0, wide, 0, 0, 1000);
        pair.copyFrom(1, 0, wide, 1, 0, 1000);
        four->processBlock(wide, midi);
        two->processBlock(pair, midi);
        expectSilent(wide, 2);
        expectSilent(wide, 3);
        expectChannelEqual(wide, 0, pair, 0);
        expectChannelEqual(wide, 1, pair, 1);
    }
}

// A processor that is constructed but never prepared has no running engine. It must still accept a
// block: the first pair is left as it came, without delay, and the extra channels are silenced as
// usual.
TEST(AudioPath, BeforePreparationTheFirstTwoChannelsPassUntouched)
{
    auto processor = std::make_unique<darv::DarvProcessor>();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer = noiseBuffer(4, 777, 3);
    const juce::AudioBuffer<float> original = buffer;
    processor->processBlock(buffer, midi);
    expectChannelEqual(buffer, 0, original, 0);
    expectChannelEqual(buffer, 1, original, 1);
    expectSilent(buffer, 2);
    expectSilent(buffer, 3);
}

TEST(AudioPath, EmptyAndSingleSampleBlocks)
{
    auto processor = makePrepared();
    juce::MidiBuffer midi;
    // Neither a block without samples nor one without channels may disturb the processor; the
    // single-sample block after them must still work.
    juce::AudioBuffer<float> empty(2, 0);
    processor->processBlock(empty, midi);
    juce::AudioBuffer<float> none(0, 64);
    processor->processBlock(none, midi);
    juce::AudioBuffer<float> one = noiseBuffer(2, 1, 4);
    processor->processBlock(one, midi);
    // Zero is the expected value because the noise sample is still inside the latency; hearing it
    // here would mean the block had bypassed the delay.
    EXPECT_EQ(one.getSample(0, 0), 0.0f);
}

// Engines prepared for one channel process the first channel alone; a second
// channel handed over anyway passes as it came.
TEST(AudioPath, MonoPreparationRunsTheFirstChannel)
{
    // Mid/side is requested although there is only one channel to rotate; the first channel must
    // still come out as a plain delay.
    auto processor = makePrepared(1, 48000.0, 1, 2, 0.0f);
    EXPECT_EQ(processor->numChannels, 1);
    const Stereo input = kesta::test::stereoNoise(2048 + 4000, 43);
    Stereo out = input;
    runBlocks(*processor, out, 500);
    // Compared with the undelayed input, since this channel does not pass through the engine's
    // latency.
    EXPECT_EQ(out.right, input.right);
    EXPECT_LT(delayError(input.left, out.left, 2048), 2e-5f);
}

// A one-channel block on engines prepared for stereo runs in mono on it.
TEST(AudioPath, MonoBlockOnStereoEngines)
{
    auto processor = makePrepared(2, 48000.0, 0, 2, 0.0f);
    const Stereo input = kesta::test::stereoNoise(1024 + 4000, 44);
    std::vector<float> out = input.left;
    juce::MidiBuffer midi;
    for (int offset = 0; offset < static_cast<int>(out.size()); offset += 600)
    {
        // The buffer refers to the vector's own memory, so the output replaces the input in place.
        // The 5024 samples make eight blocks of 600 and a last one of 224.
        float* channels[1] = {out.data() + offset};
        juce::AudioBuffer<float> buffer(channels, 1, std::min(600, static_cast<int>(out.size()) - offset));
        processor->processBlock(buffer, midi);
    }
    EXPECT_LT(delayError(input.left, out, 1024), 2e-5f);
}

// ---------------------------------------------------------------------------
// The quality switch

// stereo: the stereo mode, set after preparation (0 leaves it at L/R).
struct SwitchCase
{
    // from and to are quality indices, and block is the host block size in samples.
    int from, to, block, stereo;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of SwitchCase; otherwise a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const SwitchCase& c)
{
    return out << "quality " << c.from << " to " << c.to << " in blocks of " << c.block << ", stereo " << c.stereo;
}

class QualitySwitch : public ::testing::TestWithParam<SwitchCase>
{
};

// Black box: the switching processor's output is the old engine's until the
// target has warmed up for its latency plus 512 samples (counted in whole
// chunks), then the raised-cosine blend of the two over 2048 samples, then
// the new engine's alone. The old engine is a processor that never switches,
// the new one a processor started at the switch on the same input, prepared
// in the stereo mode of the moment: a target that still held the mode of its
// own preparation would slew its rotation in and sound different.
TEST_P(QualitySwitch, WarmUpThenRaisedCosineCrossfade)
{
    const SwitchCase c = GetParam();
    // Rounds 8192 up to whole blocks, giving 9000 for blocks of 3000 or 1000 and 8192 for 512. The
    // switch then falls on a block boundary, and the processor run in two parts is cut exactly
    // like the one run in a single pass.
    const int pre = ((8192 + c.block - 1) / c.block) * c.block;
    // Room for the warm-up and the fade, plus 9000 samples because both are rounded up to whole
    // chunks and some output of the new engine alone should follow.
    const int total = pre + transformSize(c.to) + 512 + 2048 + 3 * 3000;
    const Stereo input = kesta::test::resonantNoise(total, 47);

    auto switching = makePrepared(2, 48000.0, c.from);
    auto oldEngine = makePrepared(2, 48000.0, c.from);
    auto newEngine = makePrepared(2, 48000.0, c.to, c.stereo);
    setPlain(*switching, "stereo", static_cast<float>(c.stereo));
    setPlain(*oldEngine, "stereo", static_cast<float>(c.stereo));

    Stereo out = input;
    runBlocks(*switching, out, c.block, 0, pre);
    setPlain(*switching, "quality", static_cast<float>(c.to));

    Stereo old = input;
    runBlocks(*oldEngine, old, c.block);
    Stereo fresh;
    // The fresh processor's sample 0 is the stream's sample pre, hence the separate index f in the
    // loop below.
    fresh.left.assign(input.left.begin() + pre, input.left.end());
    fresh.right.assign(input.right.begin() + pre, input.right.end());
    runBlocks(*newEngine, fresh, c.block);

    // The expected output and the block after which the new engine is heard.
    Stereo expected = old;
    // Uses the numbering of fadeState: 1 while the target warms up, 2 during the fade, 0 once
    // settled. It starts at 1 because the quality is changed just before the first block of this
    // loop.
    int state = 1;
    int warmup = transformSize(c.to) + 512;
    int fadePos = 0;
    int lastSwitchingBlock = -1;
    int blockIndex = 0;
    for (int start = pre; start < total; start += c.block, ++blockIndex)
    {
        const int blockEnd = std::min(start + c.block, total);
        for (int chunk = start; chunk < blockEnd; chunk += 1024)
        {
            // Chunks start afresh with each host block, so blocks of 3000 give 1024, 1024 and 952.
            // The state changes only between chunks, which makes the fade's position depend on the
            // block size.
            const int chunkEnd = std::min(chunk + 1024, blockEnd);
            for (int j = chunk; j < chunkEnd; ++j)
            {
                const auto f = static_cast<std::size_t>(j - pre);
                const auto u = static_cast<std::size_t>(j);
                if (state == 0)
                {
                    expected.left[u] = fresh.left[f];
                    expected.right[u] = fresh.right[f];
                }
                else if (state == 2)
                {
                    // The fade may end in the middle of a chunk, and the rest of that chunk is
                    // still blended, at full weight.
                    const float p = static_cast<float>(std::min(fadePos, 2048));
                    // The weight runs from 0 at the start through 0.5 at 1024 samples to 1 at
                    // 2048.
                    const float w = (1.0f - std::cos(3.1415927f * p / 2048.0f)) * 0.5f;
                    // Output is compared for exact equality, so the form of this expression
                    // matters: an algebraically equal blend could round differently and fail.
                    expected.left[u] = old.left[u] + (fresh.left[f] - old.left[u]) * w;
                    expected.right[u] = old.right[u] + (fresh.right[f] - old.right[u]) * w;
                    ++fadePos;
                }
            }
            // The subtraction sits behind the state test, so the warm-up counts down only in state
            // 1. Going to quality 2 in blocks of 3000, 4608 falls to 1608 after the first block,
            // then to 584 and -440. The fade thus begins 5048 samples after the switch, not 4608.
            if (state == 1 && (warmup -= chunkEnd - chunk) <= 0)
                state = 2;
            else if (state == 2 && fadePos >= 2048)
            {
                state = 0;
                lastSwitchingBlock = blockIndex;
            }
        }
    }
    // Guards the comparison below: if the modelled switch never finished, the index would stay at
    // -1 and the new engine would be expected from the first block.
    ASSERT_GE(lastSwitchingBlock, 0);

    blockIndex = 0;
    for (int start = pre; start < total; start += c.block, ++blockIndex)
    {
        // Advances one host block at a time so that the active engine can be checked after each;
        // the part of out not yet reached still holds input.
        runBlocks(*switching, out, c.block, start, std::min(start + c.block, total));
        if (blockIndex == 0)
        {
            // The target starts at rest in the present stereo mode.
            const darv::EngineGroup& target = switching->engines[c.to];
            // In mid/side the angle is already a quarter of pi, its final value, rather than on
            // its way there from zero.
            EXPECT_EQ(target.angle, c.stereo == 2 ? 0.78539816339744831f : 0.0f);
            EXPECT_EQ(target.holdSamples, 0);
        }
        ASSERT_EQ(switching->activeEngineIndex.load(), blockIndex >= lastSwitchingBlock ? c.to : c.from)
            << "block " << blockIndex;
    }
    // Covers the stretch before the switch as well.
    for (std::size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_EQ(out.left[i], expected.left[i]) << "sample " << i;
        ASSERT_EQ(out.right[i], expected.right[i]) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QualitySwitch,
                         ::testing::Values(SwitchCase{1, 2, 512, 0}, SwitchCase{1, 2, 3000, 0}, SwitchCase{2, 0, 64, 0},
                                           SwitchCase{0, 1, 1000, 0}, SwitchCase{2, 1, 1, 0}, SwitchCase{1, 2, 512, 2},
                                           SwitchCase{2, 0, 1000, 2}));

// The timing of the worked example: "NORMAL" to "HIGH" in blocks of 512 warms
// up for nine blocks and fades over four; the new engine is heard only then.
TEST(QualitySwitchTiming, NormalToHighInBlocksOf512)
{
    auto processor = makePrepared(2, 48000.0, 1);
    Stereo s = kesta::test::stereoNoise(512 * 20, 53);
    runBlocks(*processor, s, 512, 0, 512 * 4);
    setPlain(*processor, "quality", 2.0f);
    // Checks follow each block. The ninth, index 8, completes 9 * 512 = 4608 samples of warm-up
    // and so already shows state 2; index 12 completes the fade's 2048 and shows 0. Index 13
    // confirms that the state then stays put.
    for (int block = 0; block < 14; ++block)
    {
        runBlocks(*processor, s, 512, 512 * (4 + block), 512 * (5 + block));
        SCOPED_TRACE(block);
        EXPECT_EQ(processor->fadeState, block < 8 ? 1 : block < 12 ? 2 : 0);
        EXPECT_EQ(processor->activeEngineIndex.load(), block < 12 ? 1 : 2);
        EXPECT_EQ(processor->currentEngine, block < 12 ? 1 : 2);
    }
}

// A change back during a running switch is only looked at once that switch
// has finished; then a second switch returns to the first quality.
TEST(QualitySwitchTiming, ChangeDuringASwitchCompletesItFirst)
{
    auto processor = makePrepared(2, 48000.0, 1);
    Stereo s = kesta::test::stereoNoise(512 * 30, 59);
    setPlain(*processor, "quality", 2.0f);
    for (int block = 0; block < 26; ++block)
    {
        // The request arrives during the warm-up and names the engine still being heard. It must
        // neither cancel the running switch nor be lost.
        if (block == 3)
            setPlain(*processor, "quality", 1.0f);
        runBlocks(*processor, s, 512, 512 * block, 512 * (block + 1));
        SCOPED_TRACE(block);
        // 9 + 4 blocks to "HIGH", then 5 + 4 blocks back to "NORMAL".
        EXPECT_EQ(processor->activeEngineIndex.load(), block < 12 ? 1 : block < 21 ? 2 : 1);
    }
    // After both switches are done, no third one may be pending.
    EXPECT_EQ(processor->fadeState, 0);
}

// A host that stops and starts again (reset) hears the plug-in as it was
// just after preparation: the same input gives the same output, bit for bit,
// from the first sample, whatever was played before.
TEST(AudioPath, AfterResetItSoundsAsFreshlyPrepared)
{
    for (const int quality : qualities)
    {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        auto played = makePrepared(2, 48000.0, quality);
        auto fresh = makePrepared(2, 48000.0, quality);
        // Different noise from the comparison signal, so anything left over after the reset would
        // show in the output.
        Stereo before = kesta::test::resonantNoise(transformSize(quality) * 3, 7);
        runBlocks(*played, before, 512);
        played->reset();

        const Stereo input = kesta::test::resonantNoise(transformSize(quality) * 4, 43);
        Stereo fromPlayed = input, fromFresh = input;
        runBlocks(*played, fromPlayed, 512);
        runBlocks(*fresh, fromFresh, 512);
        // The signal's length stands for no difference found. Stopping at the first mismatch gives
        // one message with its position instead of one per sample.
        std::size_t firstDifference = input.left.size();
        for (std::size_t i = 0; i < input.left.size() && firstDifference == input.left.size(); ++i)
            if (fromPlayed.left[i] != fromFresh.left[i] || fromPlayed.right[i] != fromFresh.right[i])
                firstDifference = i;
        EXPECT_EQ(firstDifference, input.left.size()) << "the outputs part at sample " << firstDifference;
    }
}

TEST(QualitySwitchTiming, ResetEndsASwitchAtOnce)
{
    auto processor = makePrepared(2, 48000.0, 1);
    Stereo s = kesta::test::stereoNoise(512 * 4, 61);
    setPlain(*processor, "quality", 0.0f);
    // Going to quality 0 takes 1024 + 512 = 1536 samples of warm-up, three blocks, so these four
    // blocks stop one block into the fade.
    runBlocks(*processor, s, 512);
    ASSERT_NE(processor->fadeState, 0);
    processor->reset();
    EXPECT_EQ(processor->fadeState, 0);
    // The reset settles on the requested quality 0 and does not fall back to the engine that was
    // heard before.
    EXPECT_EQ(processor->currentEngine, 0);
    EXPECT_EQ(processor->targetEngine, 0);
    EXPECT_EQ(processor->activeEngineIndex.load(), 0);
}

// On a steady tone no sample-to-sample step during a switch is larger than
// the tone's own: the change of quality does not click.
TEST(QualitySwitchClick, NoStepLargerThanTheSignalsOwn)
{
    const std::pair<int, int> switches[] = {{1, 2}, {2, 0}, {0, 1}, {0, 2}};
    for (const auto& [from, to] : switches)
    {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        auto processor = makePrepared(2, 48000.0, from);
        const int pre = 16384;
        // The 4608 is the longest warm-up, that of quality 2, and 2048 is the fade; the last 4096
        // samples let every listed switch finish.
        const int length = pre + 4608 + 2048 + 4096;
        Stereo s;
        s.left.resize(static_cast<std::size_t>(length));
        s.right.resize(static_cast<std::size_t>(length));
        // Measured on the input while the signal is built, because processing overwrites it. The
        // left channel is enough, as the right has the same frequency and amplitude and only
        // another phase. The largest step is about 0.029.
        float ownStep = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const double phase = 2.0 * 3.141592653589793 * 440.0 * i / 48000.0;
            s.left[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(phase));
            s.right[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(phase + 1.0));
            if (i > 0)
                ownStep = std::max(
                    ownStep, std::abs(s.left[static_cast<std::size_t>(i)] - s.left[static_cast<std::size_t>(i - 1)]));
        }
        runBlocks(*processor, s, 512, 0, pre);
        setPlain(*processor, "quality", static_cast<float>(to));
        runBlocks(*processor, s, 512, pre);
        // Without a completed switch the step check below would say nothing about the crossfade.
        ASSERT_EQ(processor->activeEngineIndex.load(), to);

        float worst = 0.0f;
        // The first step reaches back to sample pre - 1, so a jump exactly where the switch begins
        // is counted too.
        for (int i = pre; i < length; ++i)
        {
            const auto u = static_cast<std::size_t>(i);
            worst = std::max(worst, std::abs(s.left[u] - s.left[u - 1]));
            worst = std::max(worst, std::abs(s.right[u] - s.right[u - 1]));
        }
        EXPECT_LE(worst, ownStep * 1.05f);
    }
}

} // namespace
