// Cost of one gain frame of detection: the peak detector, the gain shaper and
// the whole pipeline of a channel engine, at each transform size, with the
// bands still and with a band's gain automated on every frame.

#include "engine/ChannelEngine.h"
#include "engine/GainShaper.h"
#include "engine/PeakDetector.h"
#include "engine/RealFft.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int frameCount = 96;

// Tilted noise with a resonance 3 kHz and a few drifting tones: enough local
// maxima to keep the harmonic search and the peak picking busy.
std::vector<float> makeSignal(int samples)
{
    std::vector<float> x(static_cast<size_t>(samples));
    std::mt19937 rng(12345);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    float lp = 0.0f;
    for (int i = 0; i < samples; ++i)
    {
        lp += (noise(rng) - lp) * 0.3f;
        const double t = i / sampleRate;
        const double tones = 0.05 * std::sin(2.0 * M_PI * 3000.0 * t) + 0.02 * std::sin(2.0 * M_PI * 440.0 * t) +
                             0.01 * std::sin(2.0 * M_PI * 880.0 * t) + 0.01 * std::sin(2.0 * M_PI * 1320.0 * t) +
                             0.02 * std::sin(2.0 * M_PI * (7000.0 + 300.0 * std::sin(t)) * t);
        x[static_cast<size_t>(i)] = lp + static_cast<float>(tones);
    }
    return x;
}

// Magnitude frames in dB as the channel engine measures them (sqrt-Hann
// window, one frame per gain period).
std::vector<std::vector<float>> makeFrames(int fftSize)
{
    const int period = fftSize / 4;
    const std::vector<float> signal = makeSignal(fftSize + period * frameCount);
    darv::RealFft fft;
    fft.init(fftSize);
    const int bins = fftSize / 2 + 1;
    std::vector<float> frame(static_cast<size_t>(fftSize)), re(static_cast<size_t>(bins)), im(re);
    std::vector<std::vector<float>> frames;
    for (int f = 0; f < frameCount; ++f)
    {
        for (int i = 0; i < fftSize; ++i)
        {
            const double w = std::sqrt((1.0 - std::cos(2.0 * M_PI * i / fftSize)) / 2.0);
            frame[static_cast<size_t>(i)] = signal[static_cast<size_t>(f * period + i)] * static_cast<float>(w);
        }
        fft.forward(frame.data(), re.data(), im.data());
        std::vector<float> db(static_cast<size_t>(bins));
        for (int k = 0; k < bins; ++k)
            db[static_cast<size_t>(k)] =
                10.0f * std::log10(re[static_cast<size_t>(k)] * re[static_cast<size_t>(k)] +
                                   im[static_cast<size_t>(k)] * im[static_cast<size_t>(k)] + 1e-10f);
        frames.push_back(std::move(db));
    }
    return frames;
}

void BM_DetectorFrame(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto frames = makeFrames(n);
    darv::EngineConfig config;
    config.fftSize = n;
    darv::PeakDetector detector;
    detector.prepare(n, sampleRate, config, n / 4);
    std::vector<darv::DetectedPeak> peaks(48);
    for (const auto& f : frames) // settle the tracked prominence
        detector.update(f.data());
    size_t i = 0;
    int found = 0;
    for (auto _ : state)
    {
        const float* m = frames[i++ % frames.size()].data();
        detector.update(m);
        found = detector.findPeaks(m, 6.5f, 7.0f, peaks.data(), 32, nullptr);
        benchmark::DoNotOptimize(found);
    }
    state.counters["peaks"] = found;
    state.counters["candidates"] = detector.harmonicCandidates;
}
BENCHMARK(BM_DetectorFrame)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_ShaperFrame(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto frames = makeFrames(n);
    darv::EngineConfig config;
    config.fftSize = n;
    darv::PeakDetector detector;
    detector.prepare(n, sampleRate, config, n / 4);
    for (const auto& f : frames)
        detector.update(f.data());
    std::vector<darv::DetectedPeak> peaks(48);
    // Low threshold: many notches, a heavy frame for the shaper.
    const int count = detector.findPeaks(nullptr, 0.0f, 2.0f, peaks.data(), 48, nullptr);
    darv::GainShaper shaper;
    shaper.prepare(n, sampleRate, config, n / 4);
    darv::EngineParams params;
    for (auto _ : state)
    {
        shaper.compute(peaks.data(), count, params, detector.binLo, detector.binHi, nullptr, nullptr);
        benchmark::DoNotOptimize(shaper.smoothedDb.data());
    }
    state.counters["peaks"] = count;
}
BENCHMARK(BM_ShaperFrame)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Per-frame timings: the mean is Google Benchmark's; the slowest frame of
// every 100 (p99) and the slowest of the run go into counters.
struct FrameTimes
{
    std::vector<double> us;
    FrameTimes() { us.reserve(1 << 16); }
    void add(std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1)
    {
        if (us.size() < us.capacity())
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    void report(benchmark::State& state)
    {
        std::sort(us.begin(), us.end());
        if (us.empty())
            return;
        state.counters["p99_us"] = us[us.size() * 99 / 100];
        state.counters["worst_us"] = us.back();
    }
};

// Two bands in use (+3 dB at 250 Hz and at 1 kHz), so that the curve is active
// in both runs. With `moving`, the 1 kHz band's gain is automated, sweeping
// 2..4 dB in small steps, so that the curve is rebuilt on every gain frame
// while the detection itself stays about the same.
struct BandAutomation
{
    darv::EngineParams params;
    float gain = 3.0f, step = 0.01f;
    BandAutomation()
    {
        params.bands[1].gainDb = 3.0f;
        params.bands[2].gainDb = 3.0f;
    }
    void next(darv::ChannelEngine& engine)
    {
        if (gain + step > 4.0f || gain + step < 2.0f)
            step = -step;
        gain += step;
        params.bands[2].gainDb = gain;
        engine.setParams(params);
    }
};

// computeGains alone: detector, band curve, peak picking, gain shaper (and
// with the second argument 1 the low band's peaks and the spectral envelope).
void gainFrame(benchmark::State& state, bool moving)
{
    const int n = static_cast<int>(state.range(0));
    const auto frames = makeFrames(n);
    darv::EngineConfig config;
    config.fftSize = n;
    // Second argument 0: the depth-only path, without the low band and the envelope.
    config.lowBandEnabled = config.envelopeEnabled = state.range(1) != 0;
    darv::ChannelEngine engine;
    engine.prepare(sampleRate, config);
    BandAutomation automation;
    engine.setParams(automation.params);
    for (const auto& f : frames)
        engine.computeGains(f.data());

    FrameTimes times;
    size_t i = 0;
    for (auto _ : state)
    {
        if (moving)
            automation.next(engine);
        const float* m = frames[i++ % frames.size()].data();
        const auto t0 = std::chrono::steady_clock::now();
        engine.computeGains(m);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine.gainShaper.smoothedDb.data());
        times.add(t0, t1);
    }
    times.report(state);
    state.counters["peaks"] = engine.peakCount;
}

void BM_GainFrameStill(benchmark::State& state)
{
    gainFrame(state, false);
}
BENCHMARK(BM_GainFrameStill)->ArgsProduct({{1024, 2048, 4096}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_GainFrameBandMoving(benchmark::State& state)
{
    gainFrame(state, true);
}
BENCHMARK(BM_GainFrameBandMoving)->ArgsProduct({{1024, 2048, 4096}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The whole engine over one gain period (K hops, one of them a gain frame):
// samples in and out, transforms, detection, synthesis.
void gainPeriod(benchmark::State& state, bool moving)
{
    const int n = static_cast<int>(state.range(0));
    darv::EngineConfig config;
    config.fftSize = n;
    // Second argument 0: the depth-only path, without the low band and the envelope.
    config.lowBandEnabled = config.envelopeEnabled = state.range(1) != 0;
    darv::ChannelEngine engine;
    engine.prepare(sampleRate, config);
    BandAutomation automation;
    engine.setParams(automation.params);
    const std::vector<float> in = makeSignal(static_cast<int>(sampleRate) * 4);
    const int period = engine.hop * engine.gainFrameHops;
    std::vector<float> out(static_cast<size_t>(period));
    size_t pos = 0;
    for (int i = 0; i < 200; ++i, pos += static_cast<size_t>(period))
        engine.processMono(in.data() + pos, out.data(), period, nullptr);

    FrameTimes times;
    for (auto _ : state)
    {
        if (moving)
            automation.next(engine);
        if (pos + static_cast<size_t>(period) > in.size())
            pos = 0;
        const auto t0 = std::chrono::steady_clock::now();
        engine.processMono(in.data() + pos, out.data(), period, nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        pos += static_cast<size_t>(period);
        benchmark::DoNotOptimize(out.data());
        times.add(t0, t1);
    }
    times.report(state);
}

void BM_GainPeriodStill(benchmark::State& state)
{
    gainPeriod(state, false);
}
BENCHMARK(BM_GainPeriodStill)->ArgsProduct({{1024, 2048, 4096}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_GainPeriodBandMoving(benchmark::State& state)
{
    gainPeriod(state, true);
}
BENCHMARK(BM_GainPeriodBandMoving)->ArgsProduct({{1024, 2048, 4096}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The band curve alone, rebuilt for one band's new gain: the part of a gain
// frame that a moving band adds.
void BM_BandCurveRebuild(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    darv::EngineConfig config;
    config.fftSize = n;
    darv::ChannelEngine engine;
    engine.prepare(sampleRate, config);
    darv::EngineParams params;
    params.bands[1].gainDb = 3.0f;
    float gain = 3.0f;
    for (auto _ : state)
    {
        gain = gain >= 9.0f ? -9.0f : gain + 0.05f;
        params.bands[2].gainDb = gain;
        engine.setParams(params);
        engine.updateEqCurve();
        benchmark::DoNotOptimize(engine.eqCurve.data());
    }
}
BENCHMARK(BM_BandCurveRebuild)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The audio path with detection on: a channel engine processing blocks of 512
// samples of the test signal. audio_s_per_s is the real-time factor: seconds of
// audio processed per second of processing.
void BM_AudioPathWithDetection(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    darv::EngineConfig config;
    config.fftSize = n;
    darv::ChannelEngine engine;
    engine.prepare(sampleRate, config);
    engine.setParams(darv::EngineParams{});
    const std::vector<float> in = makeSignal(static_cast<int>(sampleRate) * 4);
    std::vector<float> out(512);
    size_t pos = 0;
    for (auto _ : state)
    {
        engine.processMono(in.data() + pos, out.data(), 512, nullptr);
        pos = pos + 1024 <= in.size() ? pos + 512 : 0;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 512);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 512 / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioPathWithDetection)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace
