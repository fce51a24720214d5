#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

namespace
{
using kesta::test::makePrepared;
using kesta::test::runBlocks;
using kesta::test::setPlain;
using kesta::test::Stereo;

constexpr int maxBins = darv::AnalysisTapSlot::maxBins;

// The starting values are ones no successful read here returns, so a test can tell an untouched
// field from a written one.
struct Read
{
    bool ok = false;
    int bins = -1;
    float rate = -1.0f;
    float windowGain = -1.0f;
    std::vector<float> spectrum = std::vector<float>(maxBins, -7.0f);
    std::vector<float> gain = std::vector<float>(maxBins, -7.0f);
};

Read readChannel(const darv::DarvProcessor& processor, int channel)
{
    Read r;
    r.ok = processor.readAnalysis(channel, r.spectrum.data(), r.gain.data(), r.bins, r.rate, r.windowGain);
    return r;
}

// A publication adds one to the sequence when it begins and one when it ends, so a sequence of 6
// means three finished frames; a write in progress is rounded away.
std::uint32_t publications(const darv::DarvProcessor& processor, int quality, int channel)
{
    return processor.taps[quality][channel].sequence.load() / 2;
}

// Publication needs an open editor; what was published stays readable after
// the editor closes.
TEST(AnalysisFeed, PublishesOnlyWhileAnEditorIsOpen)
{
    auto processor = makePrepared();
    Stereo s = kesta::test::resonantNoise(48000, 71);
    runBlocks(*processor, s, 480, 0, 24000);
    // Half a second of audio has gone through by now, so the zero is due to the closed editor and
    // not to a lack of hops.
    EXPECT_EQ(publications(*processor, 1, 0), 0u);
    EXPECT_FALSE(readChannel(*processor, 0).ok);

    processor->editorsOpen.store(1);
    runBlocks(*processor, s, 480, 24000, 36000);
    const Read open = readChannel(*processor, 0);
    ASSERT_TRUE(open.ok);
    // Quality 1 uses a 2048-point transform, which gives 2048 / 2 + 1 = 1025 bins.
    EXPECT_EQ(open.bins, 1025);
    EXPECT_EQ(open.rate, 48000.0f);
    EXPECT_EQ(open.windowGain, processor->engines[1].channels[0].windowGainDb);
    EXPECT_NEAR(open.windowGain, 56.28f, 0.01f);
    EXPECT_GT(publications(*processor, 1, 0), 0u);
    EXPECT_EQ(publications(*processor, 1, 0), publications(*processor, 1, 1));

    processor->editorsOpen.store(0);
    // The raw sequence is compared instead of the halved count, so even a write that was begun and
    // not finished would show.
    const std::uint32_t before = processor->taps[1][0].sequence.load();
    runBlocks(*processor, s, 480, 36000);
    EXPECT_EQ(processor->taps[1][0].sequence.load(), before);
    const Read closed = readChannel(*processor, 0);
    ASSERT_TRUE(closed.ok);
    EXPECT_EQ(closed.spectrum, open.spectrum);
}

struct RateCase
{
    double sampleRate;
    int quality;
    int divider;
};

class AnalysisFeedRate : public ::testing::TestWithParam<RateCase>
{
};

// About 60 frames a second reach the view: every n-th hop is published.
TEST_P(AnalysisFeedRate, EveryNthHopIsPublished)
{
    const RateCase c = GetParam();
    auto processor = makePrepared(2, c.sampleRate, c.quality);
    // The divider belongs to a quality at the prepared sample rate, so it has to be right before
    // any block runs.
    EXPECT_EQ(processor->tapDecimation[c.quality], c.divider);
    processor->editorsOpen.store(1);

    const int seconds = 2;
    const int length = static_cast<int>(c.sampleRate) * seconds;
    Stereo s = kesta::test::stereoNoise(length, 73);
    // Blocks of 441 samples do not line up with the hops, so hops complete at varying places
    // inside a block.
    runBlocks(*processor, s, 441);

    const int hop = darv::DarvProcessor::transformSizeForQuality(c.quality) / 8;
    // Both divisions round down, as only whole hops and whole groups of hops count. At 48000 Hz
    // and quality 1, 96000 / 256 gives 375 hops, and 375 / 3 gives 125 frames.
    const auto expected = static_cast<std::uint32_t>((length / hop) / c.divider);
    EXPECT_EQ(publications(*processor, c.quality, 0), expected);
    EXPECT_EQ(publications(*processor, c.quality, 1), expected);
    const Read r = readChannel(*processor, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bins, darv::DarvProcessor::transformSizeForQuality(c.quality) / 2 + 1);
    EXPECT_EQ(r.rate, static_cast<float>(c.sampleRate));
    // Only the heard engine publishes.
    for (int q = 0; q < 3; ++q)
    {
        if (q != c.quality)
        {
            EXPECT_EQ(processor->taps[q][0].sequence.load(), 0u) << q;
        }
    }
}

// The dividers equal the hop rate divided by 60, rounded to the nearest whole number and at least
// 1. With a hop of 512 samples, 48000 Hz gives 93.75 hops a second and 1.56, so 2; 44100 Hz gives
// 1.44, so 1; 8000 Hz gives 0.26, which is raised to 1.
INSTANTIATE_TEST_SUITE_P(Rates, AnalysisFeedRate,
                         ::testing::Values(RateCase{48000.0, 0, 6}, RateCase{48000.0, 1, 3}, RateCase{48000.0, 2, 2},
                                           RateCase{44100.0, 0, 6}, RateCase{44100.0, 1, 3}, RateCase{44100.0, 2, 1},
                                           RateCase{8000.0, 0, 1}, RateCase{8000.0, 2, 1}));

// A switch target publishes nothing until it is heard; the reader then looks
// at its slot, which is empty until its first publication.
TEST(AnalysisFeed, FollowsTheActiveEngineThroughASwitch)
{
    auto processor = makePrepared(2, 48000.0, 1);
    processor->editorsOpen.store(1);
    Stereo s = kesta::test::resonantNoise(512 * 40, 79);
    runBlocks(*processor, s, 512, 0, 512 * 8);
    ASSERT_TRUE(readChannel(*processor, 0).ok);

    setPlain(*processor, "quality", 2.0f);
    int block = 8;
    // The active index stays at 1 while the switch is under way, so this loop steps through the
    // whole switch one block at a time.
    while (processor->activeEngineIndex.load() == 1)
    {
        // The signal holds 40 blocks; a switch that never ended would otherwise run past its end.
        ASSERT_LT(block, 40);
        EXPECT_EQ(processor->taps[2][0].sequence.load(), 0u);
        runBlocks(*processor, s, 512, 512 * block, 512 * (block + 1));
        ++block;
    }
    // The switch ended with the last chunk; no hop of the new engine has been
    // published since it became active.
    EXPECT_EQ(processor->taps[2][0].sequence.load(), 0u);
    // Engine 1's slot still holds a frame, but the reader follows the active index and so finds
    // the empty slot of engine 2.
    EXPECT_FALSE(readChannel(*processor, 0).ok);

    const std::uint32_t oldSlot = processor->taps[1][0].sequence.load();
    // Two blocks are 1024 samples, or two hops of 512 at quality 2. With a divider of 2 at this
    // rate, that is enough for one publication.
    runBlocks(*processor, s, 512, 512 * block, 512 * (block + 2));
    EXPECT_EQ(processor->taps[1][0].sequence.load(), oldSlot);
    const Read r = readChannel(*processor, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bins, 2049);
}

// Channel numbers out of range read the nearest channel.
TEST(AnalysisFeed, ChannelIsClamped)
{
    auto processor = makePrepared();
    processor->editorsOpen.store(1);
    Stereo s = kesta::test::stereoNoise(20000, 83);
    // Silencing the left channel makes the two spectra differ; with equal spectra the clamping
    // checks below could not tell which channel was read.
    std::fill(s.left.begin(), s.left.end(), 0.0f);
    runBlocks(*processor, s, 500);

    const Read left = readChannel(*processor, 0);
    const Read right = readChannel(*processor, 1);
    ASSERT_TRUE(left.ok);
    ASSERT_TRUE(right.ok);
    ASSERT_NE(left.spectrum, right.spectrum);
    EXPECT_EQ(readChannel(*processor, -1).spectrum, left.spectrum);
    EXPECT_EQ(readChannel(*processor, 5).spectrum, right.spectrum);
}

// A slot the writer never leaves makes the read give up, leaving the
// out-parameters as they were; once the writer is done it reads again.
TEST(AnalysisFeed, BusySlotMakesTheReadGiveUp)
{
    auto processor = makePrepared();
    processor->editorsOpen.store(1);
    Stereo s = kesta::test::stereoNoise(20000, 89);
    runBlocks(*processor, s, 500);
    ASSERT_TRUE(readChannel(*processor, 0).ok);

    // Adding one makes the sequence odd, which is the state of a slot in the middle of a write.
    processor->taps[1][0].sequence.fetch_add(1);
    const Read busy = readChannel(*processor, 0);
    EXPECT_FALSE(busy.ok);
    // The starting values of Read must survive, so a caller can keep showing its last good frame
    // after a failed read.
    EXPECT_EQ(busy.bins, -1);
    EXPECT_EQ(busy.rate, -1.0f);
    EXPECT_EQ(busy.windowGain, -1.0f);

    // The second step makes the sequence even again, and the frame published earlier is accepted
    // unchanged.
    processor->taps[1][0].sequence.fetch_add(1);
    EXPECT_TRUE(readChannel(*processor, 0).ok);
}

// Preparation empties all six slots, also the second channel's when the new
// layout is mono, so no frozen frame of the old session stays on display.
TEST(AnalysisFeed, PreparationEmptiesEverySlot)
{
    auto processor = makePrepared();
    processor->editorsOpen.store(1);
    Stereo s = kesta::test::stereoNoise(20000, 97);
    runBlocks(*processor, s, 500);
    ASSERT_TRUE(readChannel(*processor, 1).ok);

    // The layout goes from stereo to mono, so the second channel's slots are no longer written and
    // only preparation can clear them.
    processor->setPlayConfigDetails(1, 1, 44100.0, 512);
    processor->prepareToPlay(44100.0, 512);
    ASSERT_EQ(processor->numChannels, 1);
    for (int q = 0; q < 3; ++q)
        for (int c = 0; c < 2; ++c)
        {
            // A bin count of zero marks a slot as empty, while the new sample rate is stored
            // before anything is published.
            EXPECT_EQ(processor->taps[q][c].numBins.load(), 0) << q << c;
            EXPECT_EQ(processor->taps[q][c].sampleRate.load(), 44100.0f) << q << c;
        }
    EXPECT_FALSE(readChannel(*processor, 0).ok);
    EXPECT_FALSE(readChannel(*processor, 1).ok);
    // Mono publishes the first channel only.
    runBlocks(*processor, s, 500);
    EXPECT_TRUE(readChannel(*processor, 0).ok);
    // The channel is clamped to the two slots, not to the channels in use, so in mono channel 1
    // reads its own empty slot and not channel 0.
    EXPECT_FALSE(readChannel(*processor, 1).ok);
}

// A frame longer than a slot is cut to the slot.
TEST(AnalysisFeed, OversizedFrameIsCut)
{
    auto processor = makePrepared();
    processor->editorsOpen.store(1);
    // With a divider of 1 the single call below is published and not skipped as an intermediate
    // hop.
    processor->tapDecimation[1] = 1;
    std::vector<float> magnitudes(4000, -20.0f), gains(4000, -3.0f);
    darv::AnalysisFrame frame{};
    frame.sampleRate = 48000.0;
    frame.numBins = 4000;
    frame.magnitudeDb = magnitudes.data();
    frame.gainDb = gains.data();
    // Context 2 feeds quality 1, channel 0, the slot that readChannel looks at here.
    darv::DarvProcessor::publishAnalysis(frame, &processor->tapContexts[2]);
    const Read r = readChannel(*processor, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bins, maxBins);
    EXPECT_EQ(r.spectrum[maxBins - 1], -20.0f);
    EXPECT_EQ(r.gain[maxBins - 1], -3.0f);
}

// ---------------------------------------------------------------------------
// Run under ThreadSanitizer in CI.

// A reader racing a writer never accepts a torn frame: every frame the writer
// publishes holds one value throughout, so any mixture would show.
TEST(AnalysisFeedConcurrency, ReaderNeverSeesATornFrame)
{
    auto processor = std::make_unique<darv::DarvProcessor>();
    processor->editorsOpen.store(1);
    processor->activeEngineIndex.store(1);
    processor->tapDecimation[1] = 1;

    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            static const int binCounts[] = {513, 1025, 2049};
            std::vector<float> magnitudes(maxBins), gains(maxBins);
            darv::AnalysisFrame frame{};
            frame.sampleRate = 48000.0;
            frame.magnitudeDb = magnitudes.data();
            frame.gainDb = gains.data();
            for (int k = 1; !stop.load(); ++k)
            {
                std::fill(magnitudes.begin(), magnitudes.end(), static_cast<float>(k));
                std::fill(gains.begin(), gains.end(), -static_cast<float>(k));
                frame.numBins = binCounts[k % 3];
                darv::DarvProcessor::publishAnalysis(frame, &processor->tapContexts[2]);
            }
        });

    static const int binCounts[] = {513, 1025, 2049};
    std::vector<float> spectrum(maxBins), gain(maxBins);
    int complete = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    // A reader that never gets a whole frame fails within seconds.
    const auto giveUp = until + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until || (complete < 10 && std::chrono::steady_clock::now() < giveUp))
    {
        int bins = 0;
        float rate = 0.0f, windowGain = 0.0f;
        if (!processor->readAnalysis(0, spectrum.data(), gain.data(), bins, rate, windowGain))
            continue;
        ++complete;
        const float k = spectrum[0];
        ASSERT_EQ(bins, binCounts[static_cast<int>(k) % 3]);
        for (int i = 0; i < bins; ++i)
        {
            ASSERT_EQ(spectrum[static_cast<std::size_t>(i)], k) << "bin " << i;
            ASSERT_EQ(gain[static_cast<std::size_t>(i)], -k) << "bin " << i;
        }
        ASSERT_EQ(rate, 48000.0f);
    }
    stop.store(true);
    writer.join();
    EXPECT_GE(complete, 10);
}

// The audio thread processes and switches qualities while the message thread
// moves "quality" and reads the feed: nothing is shared but atomics and the
// sequence-counted slots.
TEST(QualitySwitchConcurrency, AudioAndReaderRunTogether)
{
    auto processor = makePrepared(2, 48000.0, 1);
    processor->editorsOpen.store(1);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            Stereo s = kesta::test::resonantNoise(256, 101);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                // The buffer refers to the vectors of s without copying, so each block is
                // processed in place and its output is the next block's input.
                float* channels[2] = {s.left.data(), s.right.data()};
                juce::AudioBuffer<float> buffer(channels, 2, 256);
                processor->processBlock(buffer, midi);
                blocks.fetch_add(1);
            }
        });

    std::vector<float> spectrum(maxBins), gain(maxBins);
    int reads = 0;
    int quality = 1;
    int lastFlip = 0;
    while (blocks.load() < 1200)
    {
        const int done = blocks.load();
        // At least 150 blocks of 256 samples, 0.8 s of audio, pass between changes, which leaves a
        // switch time to finish. The qualities follow as 2, 0, 1.
        if (done - lastFlip >= 150)
        {
            lastFlip = done;
            quality = (quality + 1) % 3;
            setPlain(*processor, "quality", static_cast<float>(quality));
        }
        int bins = 0;
        float rate = 0.0f, windowGain = 0.0f;
        if (processor->readAnalysis(1, spectrum.data(), gain.data(), bins, rate, windowGain))
        {
            ++reads;
            // The audio thread may change the active engine at any moment, so the bin count of
            // each quality is acceptable here.
            ASSERT_TRUE(bins == 513 || bins == 1025 || bins == 2049) << bins;
            ASSERT_EQ(rate, 48000.0f);
        }
        const int active = processor->activeEngineIndex.load();
        ASSERT_TRUE(active >= 0 && active <= 2);
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    // Without this the test could pass with every read given up and no frame looked at.
    EXPECT_GT(reads, 0);
}

} // namespace

namespace
{
// A read copies the frame's bins and nothing more: the caller's arrays past
// the bin count keep what they held, for every quality's bin count, the
// largest slot's included.
TEST(AnalysisFeed, AReadWritesOnlyTheFramesBins)
{
    for (const int quality : {0, 1, 2})
    {
        SCOPED_TRACE(quality);
        auto processor = makePrepared(2, 48000.0, quality);
        processor->editorsOpen.store(1);
        Stereo s = kesta::test::resonantNoise(48000, 101);
        runBlocks(*processor, s, 512);

        const int bins = darv::DarvProcessor::transformSizeForQuality(quality) / 2 + 1;
        constexpr float untouched = -777.0f;
        std::vector<float> spectrum(maxBins + 1, untouched), gain(maxBins + 1, untouched);
        int count = 0;
        float rate = 0.0f, windowGain = 0.0f;
        ASSERT_TRUE(processor->readAnalysis(0, spectrum.data(), gain.data(), count, rate, windowGain));
        ASSERT_EQ(count, bins);
        EXPECT_NE(spectrum[static_cast<size_t>(bins - 1)], untouched);
        EXPECT_NE(gain[static_cast<size_t>(bins - 1)], untouched);
        for (size_t i = static_cast<size_t>(bins); i < spectrum.size(); ++i)
        {
            ASSERT_EQ(spectrum[i], untouched) << i;
            ASSERT_EQ(gain[i], untouched) << i;
        }
    }
}
} // namespace
