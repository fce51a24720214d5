// processBlock as a host calls it: stereo at 48000 Hz in blocks of 512 and 64
// samples, at each quality and stereo mode, and while the quality switches.
//
// Counters:
//   rtf            seconds of audio processed per second of processing (the
//                  real-time factor; 100 means a hundred times faster than
//                  real time)
//   worst_share    the slowest single block's processing time as a share of
//                  that block's duration (1 would be a dropout)
//   p999_share     the 99.9th percentile block's share: the figure to judge,
//                  since single worst blocks are at the mercy of the
//                  scheduler (take the median over --benchmark_repetitions)
//   lowband_share  the median share of the blocks in which a low-band
//                  analysis ran (0 where the low band is off), and
//                  lowband_blocks how many there were
//
// The argument "band" = 1 automates a band: its gain sweeps 2 to 4 dB in
// steps on every block, so that the band curve is rebuilt on every gain frame.

#include "processor/DarvProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;

struct Signal
{
    std::vector<float> left, right;
};

// A second of noise with a tone standing out in each channel: the engines
// find something to cut, as they would in a mix.
const Signal& testSignal()
{
    static const Signal signal = []
    {
        Signal s;
        const int n = static_cast<int>(benchRate);
        s.left.resize(static_cast<std::size_t>(n));
        s.right.resize(static_cast<std::size_t>(n));
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(-0.2f, 0.2f);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / benchRate;
            s.left[static_cast<std::size_t>(i)] =
                uniform(random) + 0.3f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1250.0 * t));
            s.right[static_cast<std::size_t>(i)] =
                uniform(random) + 0.3f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 3100.0 * t));
        }
        return s;
    }();
    return signal;
}

void setPlain(darv::DarvProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

// Feeds host blocks from the test signal, looping over it.
class HostFeed
{
  public:
    HostFeed(darv::DarvProcessor& p, int blockSize) : processor(p), block(blockSize), buffer(2, blockSize) {}

    // Processes one block; returns its processing time in seconds.
    double next()
    {
        const Signal& s = testSignal();
        const int available = static_cast<int>(s.left.size()) - position;
        const int n = std::min(block, available);
        buffer.setSize(2, n, false, false, true);
        buffer.copyFrom(0, 0, s.left.data() + position, n);
        buffer.copyFrom(1, 0, s.right.data() + position, n);
        position = (position + n) % static_cast<int>(s.left.size());

        const auto start = std::chrono::steady_clock::now();
        processor.processBlock(buffer, midi);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        processed += n;
        return std::chrono::duration<double>(end - start).count();
    }

    double secondsProcessed() const { return static_cast<double>(processed) / benchRate; }

  private:
    darv::DarvProcessor& processor;
    int block;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int position = 0;
    long long processed = 0;
};

std::unique_ptr<darv::DarvProcessor> preparedProcessor(int quality, int stereo, int blockSize)
{
    auto processor = std::make_unique<darv::DarvProcessor>();
    setPlain(*processor, "quality", static_cast<float>(quality));
    setPlain(*processor, "stereo", static_cast<float>(stereo));
    processor->setPlayConfigDetails(2, 2, benchRate, blockSize);
    processor->prepareToPlay(benchRate, blockSize);
    return processor;
}

// Every block's time, kept in storage reserved up front, and which blocks
// carried a low-band analysis.
class BlockTimes
{
  public:
    BlockTimes()
    {
        all.reserve(capacity);
        lowBand.reserve(capacity);
    }

    void add(double seconds, bool lowBandRan)
    {
        busy += seconds;
        worst = std::max(worst, seconds);
        if (all.size() < capacity)
            all.push_back(seconds);
        if (lowBandRan && lowBand.size() < capacity)
            lowBand.push_back(seconds);
    }

    void report(benchmark::State& state, const HostFeed& feed, int blockSize)
    {
        const double duration = blockSize / benchRate;
        state.counters["rtf"] = busy > 0.0 ? feed.secondsProcessed() / busy : 0.0;
        state.counters["worst_share"] = worst / duration;
        state.counters["p999_share"] = quantile(all, 0.999) / duration;
        state.counters["lowband_share"] = quantile(lowBand, 0.5) / duration;
        state.counters["lowband_blocks"] = static_cast<double>(lowBand.size());
    }

  private:
    static double quantile(std::vector<double>& v, double q)
    {
        if (v.empty())
            return 0.0;
        const auto at = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), at, v.end());
        return *at;
    }

    static constexpr std::size_t capacity = 1 << 22;
    std::vector<double> all, lowBand;
    double busy = 0.0, worst = 0.0;
};

// Analyses run so far by the low band of the first channel of the engines
// that run (the second channel's, in L/R and M/S, come in the same blocks).
long long lowBandAnalyses(const darv::DarvProcessor& processor)
{
    long long count = 0;
    for (const auto& group : processor.engines)
        count += group.channels[0].lowBand.analysisCount();
    return count;
}

// The band that "band" = 1 automates: the third, a bell at 1 kHz.
class BandSweep
{
  public:
    explicit BandSweep(darv::DarvProcessor& p) : gain(p.rawParams.bands[2].gain) {}

    void next()
    {
        if (value + step > 4.0f || value + step < 2.0f)
            step = -step;
        value += step;
        // Written straight to the raw value: the audio path reads only that.
        gain->store(value);
    }

  private:
    std::atomic<float>* gain;
    float value = 3.0f, step = 0.01f;
};

const char* qualityName(int q)
{
    return q == 0 ? "LOW_LAT" : q == 1 ? "NORMAL" : "HIGH";
}
const char* stereoName(int m)
{
    return m == 0 ? "LR" : m == 1 ? "LINK" : "MS";
}

// Steady state at one quality and stereo mode, with or without a band moving.
void BM_ProcessBlock(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    const int stereo = static_cast<int>(state.range(1));
    const int blockSize = static_cast<int>(state.range(2));
    const bool bandMoving = state.range(3) != 0;
    state.SetLabel(std::string(qualityName(quality)) + " " + stereoName(stereo) + (bandMoving ? " band moving" : ""));

    auto processor = preparedProcessor(quality, stereo, blockSize);
    BandSweep sweep(*processor);
    HostFeed feed(*processor, blockSize);
    // A second of audio first, so that detection and smoothing have settled.
    for (int done = 0; done < static_cast<int>(benchRate); done += blockSize)
    {
        if (bandMoving)
            sweep.next();
        feed.next();
    }
    HostFeed measured(*processor, blockSize);

    BlockTimes times;
    for (auto _ : state)
    {
        if (bandMoving)
            sweep.next();
        const long long analysesBefore = lowBandAnalyses(*processor);
        const double seconds = measured.next();
        times.add(seconds, lowBandAnalyses(*processor) != analysesBefore);
    }
    times.report(state, measured, blockSize);
}

// Every block inside a quality switch: as soon as one switch has finished the
// quality moves back, so warm-up and crossfade (two engines) run all along.
void BM_ProcessBlockDuringSwitch(benchmark::State& state)
{
    const int first = static_cast<int>(state.range(0));
    const int second = static_cast<int>(state.range(1));
    const int stereo = static_cast<int>(state.range(2));
    const int blockSize = static_cast<int>(state.range(3));
    state.SetLabel(std::string(qualityName(first)) + " <-> " + qualityName(second) + " " + stereoName(stereo));

    auto processor = preparedProcessor(first, stereo, blockSize);
    HostFeed feed(*processor, blockSize);
    for (int done = 0; done < static_cast<int>(benchRate); done += blockSize)
        feed.next();

    BlockTimes times;
    int quality = first;
    long long switches = 0;
    for (auto _ : state)
    {
        if (processor->fadeState == 0)
        {
            // Written straight to the raw value: the audio path reads only that.
            quality = quality == first ? second : first;
            processor->rawParams.quality->store(static_cast<float>(quality));
            ++switches;
        }
        const long long analysesBefore = lowBandAnalyses(*processor);
        const double seconds = feed.next();
        times.add(seconds, lowBandAnalyses(*processor) != analysesBefore);
    }
    times.report(state, feed, blockSize);
    state.counters["switches"] = static_cast<double>(switches);
}

// Every quality and stereo mode at both block sizes with the bands still; a
// moving band in L/R at every quality and both block sizes.
void blockArguments(benchmark::internal::Benchmark* bench)
{
    for (const int block : {512, 64})
        for (const int quality : {0, 1, 2})
        {
            for (const int stereo : {0, 1, 2})
                bench->Args({quality, stereo, block, 0});
            bench->Args({quality, 0, block, 1});
        }
}

BENCHMARK(BM_ProcessBlock)
    ->ArgNames({"quality", "stereo", "block", "band"})
    ->Apply(blockArguments)
    ->Unit(benchmark::kMicrosecond);

void switchArguments(benchmark::internal::Benchmark* bench)
{
    const int pairs[][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (const int block : {512, 64})
        for (const auto& pair : pairs)
            for (const int stereo : {0, 1, 2})
                bench->Args({pair[0], pair[1], stereo, block});
}

BENCHMARK(BM_ProcessBlockDuringSwitch)
    ->ArgNames({"from", "to", "stereo", "block"})
    ->Apply(switchArguments)
    ->Unit(benchmark::kMicrosecond);
} // namespace
