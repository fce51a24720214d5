// The plug-in's own sound, end to end through the processor at its default
// parameters (depth 31 %, "NORMAL", "L/R"): the resonances of a test
// programme come down while its harmonic tone and broadband level stay.

#include "processor/DarvProcessor.h"
#include "support/ResonantProgramme.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace kesta::test;

// Array indices are channels. The spectra cover only the later part of the run, input and output
// shifted against each other by the latency.
struct ProcessorRun
{
    std::vector<float> input[2], output[2];
    std::vector<double> inPsd[2], outPsd[2];
    int latency = 0;
};

// Computed on first use and then shared by all tests here, since eight seconds of processing and
// the spectra are costly. The result is const, so no test can disturb another.
const ProcessorRun& defaultRun()
{
    static const ProcessorRun run = []
    {
        ProcessorRun r;
        // The same programme on both channels, the right one a little quieter
        // and delayed, so the channels are not identical.
        r.input[0] = resonantSignal(static_cast<int>(kRate) * 8, true, true);
        r.input[1] = r.input[0];
        // Runs downwards so that each source sample is read before it is overwritten. The first 37
        // samples keep the left channel's values, which does not matter, as the analysis starts
        // much later.
        for (std::size_t i = r.input[1].size() - 1; i >= 37; --i)
            r.input[1][i] = 0.7f * r.input[1][i - 37];

        auto p = std::make_unique<darv::DarvProcessor>();
        p->prepareToPlay(kRate, 512);
        r.latency = p->getLatencySamples();
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int ch = 0; ch < 2; ++ch)
            r.output[ch].assign(r.input[ch].size(), 0.0f);
        for (std::size_t off = 0; off < r.input[0].size(); off += 512)
        {
            const int n = static_cast<int>(std::min<std::size_t>(512, r.input[0].size() - off));
            // Sets the length of the block, keeping the allocated memory when the last one is
            // shorter.
            buffer.setSize(2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, r.input[ch].data() + off, n);
            p->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(buffer.getReadPointer(ch), n, r.output[ch].data() + off);
        }
        // The first four seconds are left out so that the engine has settled.
        const std::size_t from = static_cast<std::size_t>(kRate) * 4;
        // Shortened by the latency, so that the output window, which starts that much later, ends
        // exactly with the signal.
        const std::size_t count = static_cast<std::size_t>(kRate) * 4 - static_cast<std::size_t>(r.latency);
        for (int ch = 0; ch < 2; ++ch)
        {
            r.inPsd[ch] = powerSpectrum(r.input[ch], from, count);
            // The shift makes both spectra cover the same stretch of the programme.
            r.outPsd[ch] = powerSpectrum(r.output[ch], from + static_cast<std::size_t>(r.latency), count);
        }
        return r;
    }();
    return run;
}

// Level change from input to output within a band, negative where the processor cuts.
double changeDb(int ch, double loHz, double hiHz)
{
    const auto& r = defaultRun();
    return ratioDb(bandPower(r.outPsd[ch], loHz, hiHz), bandPower(r.inPsd[ch], loHz, hiHz));
}

TEST(ProcessorDefaultSound, ReportsTheNormalLatency)
{
    EXPECT_EQ(defaultRun().latency, 2048);
}

TEST(ProcessorDefaultSound, ResonancesAreReduced)
{
    for (int ch = 0; ch < 2; ++ch)
        for (double hz : kResonanceHz)
        {
            SCOPED_TRACE(std::to_string(ch) + " at " + std::to_string(hz));
            const double change = changeDb(ch, hz - 20.0, hz + 20.0);
            // Resonances from 3000 Hz up need to fall by only 3 dB. The lower bound makes sure
            // they are reduced and not carved out.
            EXPECT_LT(change, hz < 3000.0 ? -6.0 : -3.0);
            EXPECT_GT(change, -15.0);
        }
}

TEST(ProcessorDefaultSound, HarmonicToneIsKept)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int h = 1; h <= kPartials; ++h)
        {
            SCOPED_TRACE(std::to_string(ch) + " partial " + std::to_string(h));
            const double hz = kToneHz * h;
            // A narrow band of 3 Hz to either side keeps the noise around the partial mostly out
            // of the measurement.
            EXPECT_NEAR(changeDb(ch, hz - 3.0, hz + 3.0), 0.0, 1.0);
        }
}

TEST(ProcessorDefaultSound, BroadbandLevelIsKeptAndEverySampleFinite)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        const auto& r = defaultRun();
        // Sums the power between the resonances, from 100 Hz to 16 kHz, leaving out 200 Hz on
        // either side of each. This needs kResonanceHz in ascending order, since each gap starts
        // where the last one ended.
        double in = 0.0, out = 0.0, lo = 100.0;
        for (double hz : kResonanceHz)
        {
            in += bandPower(r.inPsd[ch], lo, hz - 200.0);
            out += bandPower(r.outPsd[ch], lo, hz - 200.0);
            lo = hz + 200.0;
        }
        in += bandPower(r.inPsd[ch], lo, 16000.0);
        out += bandPower(r.outPsd[ch], lo, 16000.0);
        EXPECT_NEAR(ratioDb(out, in), 0.0, 0.5);
        // Goes over the whole output, including the settling time that the spectra leave out.
        for (float v : r.output[ch])
            ASSERT_TRUE(std::isfinite(v));
    }
}
} // namespace
