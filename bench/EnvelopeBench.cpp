// Cost of the spectral envelope and the low-band analyser, and what they do to
// the worst block and the real-time factor of a channel engine.
//
// Budget figures: a 64-sample block at 48 kHz lasts 1333 us; the low-band
// analysis that lands in one of them should cost no more than a quarter of
// that (333 us).

#include "engine/ChannelEngine.h"
#include "engine/EngineParams.h"
#include "engine/LowBandAnalyser.h"
#include "engine/SpectralEnvelope.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

// Noise with a few narrow resonances and a harmonic tone: what the engine
// meets in use, so that the detector and the envelope have work to do.
std::vector<float> testSignal(int samples, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> out((size_t)samples);
    const double res[] = {2900.0, 4700.0, 7300.0};
    double s1[3] = {}, s2[3] = {};
    for (int i = 0; i < samples; ++i)
    {
        const float n = noise(rng);
        double x = n;
        for (int r = 0; r < 3; ++r)
        {
            const double w = kTwoPi * res[r] / kRate;
            const double rad = 0.995;
            const double y = n + 2.0 * rad * std::cos(w) * s1[r] - rad * rad * s2[r];
            s2[r] = s1[r];
            s1[r] = y;
            x += 0.02 * y;
        }
        for (int h = 1; h <= 10; ++h)
            x += 0.1 / h * std::sin(kTwoPi * 196.0 * h * i / kRate);
        out[(size_t)i] = (float)x;
    }
    return out;
}

std::vector<float> magnitudesFor(int fftSize)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jitter(-3.0f, 3.0f);
    std::vector<float> mag((size_t)fftSize / 2 + 1);
    for (size_t k = 0; k < mag.size(); ++k)
        mag[k] = 30.0f - 10.0f * std::log10(1.0f + (float)k) + jitter(rng) + ((k % 97) == 0 ? 15.0f : 0.0f);
    return mag;
}

// One update of the envelope (state 0: transform size).
void BM_EnvelopeUpdate(benchmark::State& state)
{
    const int n = (int)state.range(0);
    darv::EngineConfig cfg;
    cfg.fftSize = n;
    darv::SpectralEnvelope env;
    env.prepare(n, kRate, cfg, 2 * n / 8);
    const std::vector<float> a = magnitudesFor(n);
    std::vector<float> b = a;
    for (float& v : b)
        v += 0.5f;
    const darv::EngineParams params;
    bool flip = false;
    for (auto _ : state)
    {
        // Every divider-th call updates; run exactly one update per iteration.
        for (int i = 0; i < env.updateDivider(); ++i)
            env.process(flip ? a.data() : b.data(), params, nullptr);
        flip = !flip;
        benchmark::DoNotOptimize(env.reduction.data());
    }
}
BENCHMARK(BM_EnvelopeUpdate)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

// One low-band analysis: the single push that completes a hop, timed alone.
void BM_LowBandAnalysis(benchmark::State& state)
{
    darv::EngineConfig cfg;
    darv::LowBandAnalyser lb;
    lb.prepare(kRate, cfg);
    const std::vector<float> sig = testSignal(1 << 17);
    size_t pos = 0;
    auto next = [&]
    {
        const float x = sig[pos];
        pos = (pos + 1) & (sig.size() - 1);
        return x;
    };
    // Past the warm-up, so that reports and marks are produced.
    int analyses = 0;
    while (analyses < 8)
        analyses += lb.push(next()) ? 1 : 0;
    const int between = lb.hopSize() * lb.decimationFactor();
    for (auto _ : state)
    {
        for (int i = 0; i < between - 1; ++i)
            lb.push(next());
        const auto t0 = std::chrono::steady_clock::now();
        const bool done = lb.push(next());
        const auto t1 = std::chrono::steady_clock::now();
        if (!done)
            state.SkipWithError("analysis not on schedule");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["budget_us"] = 1333.3 / 4.0;
}
BENCHMARK(BM_LowBandAnalysis)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The decimation alone, per input sample.
void BM_LowBandDecimationPerSample(benchmark::State& state)
{
    darv::EngineConfig cfg;
    darv::LowBandAnalyser lb;
    lb.prepare(kRate, cfg);
    const std::vector<float> sig = testSignal(4096);
    for (auto _ : state)
    {
        for (float x : sig)
            benchmark::DoNotOptimize(lb.push(x));
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)sig.size());
}
BENCHMARK(BM_LowBandDecimationPerSample)->Unit(benchmark::kMicrosecond);

// Yardstick: FFTW's real forward transform of the low band's size.
void BM_FftwReal8192(benchmark::State& state)
{
    float* in = fftwf_alloc_real(8192);
    fftwf_complex* out = fftwf_alloc_complex(4097);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(8192, in, out, FFTW_MEASURE);
    for (int i = 0; i < 8192; ++i)
        in[i] = std::sin(0.01f * (float)i);
    for (auto _ : state)
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwReal8192)->Unit(benchmark::kMicrosecond);

// A channel engine at default settings fed 64-sample blocks: the worst block
// and the mean (state 0: transform size; state 1: 0 switches the low band off,
// to show what its analysis adds to the worst block).
void BM_ChannelEngineBlocks64(benchmark::State& state)
{
    const int n = (int)state.range(0);
    darv::EngineConfig cfg;
    cfg.fftSize = n;
    cfg.lowBandEnabled = state.range(1) != 0;
    auto engine = std::make_unique<darv::ChannelEngine>();
    engine->prepare(kRate, cfg);
    darv::EngineParams params;
    params.depth = 0.31f;
    engine->setParams(params);
    const int seconds = 10;
    const std::vector<float> sig = testSignal((int)kRate * seconds);
    std::vector<float> out(64);
    double worst = 0.0, total = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        for (size_t off = 0; off + 64 <= sig.size(); off += 64)
        {
            const auto t0 = std::chrono::steady_clock::now();
            engine->processMono(sig.data() + off, out.data(), 64, nullptr);
            const auto t1 = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
            worst = std::max(worst, us);
            total += us;
            ++blocks;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["worst_block_us"] = worst;
    state.counters["mean_block_us"] = total / (double)std::max<std::int64_t>(blocks, 1);
    state.counters["block_budget_us"] = 64.0 / kRate * 1e6;
    // Seconds of processing per second of audio, for one channel.
    state.counters["rt_factor"] = (total * 1e-6) / ((double)blocks * 64.0 / kRate);
}
BENCHMARK(BM_ChannelEngineBlocks64)
    ->Args({2048, 1})
    ->Args({4096, 1})
    ->Args({2048, 0})
    ->Args({4096, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The same at host-sized blocks of 512, and with the envelope and low band
// switched off, to show what the two add to the real-time factor.
void BM_ChannelEngineRealTime(benchmark::State& state)
{
    const int n = (int)state.range(0);
    const bool withBoth = state.range(1) != 0;
    darv::EngineConfig cfg;
    cfg.fftSize = n;
    cfg.envelopeEnabled = withBoth;
    cfg.lowBandEnabled = withBoth;
    auto engine = std::make_unique<darv::ChannelEngine>();
    engine->prepare(kRate, cfg);
    darv::EngineParams params;
    params.depth = 0.31f;
    engine->setParams(params);
    const std::vector<float> sig = testSignal((int)kRate * 4);
    std::vector<float> out(512);
    for (auto _ : state)
    {
        for (size_t off = 0; off + 512 <= sig.size(); off += 512)
            engine->processMono(sig.data() + off, out.data(), 512, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    const double audioSeconds = (double)(sig.size() / 512 * 512) / kRate;
    state.counters["rt_factor"] = benchmark::Counter(audioSeconds * (double)state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChannelEngineRealTime)
    ->Args({1024, 1})
    ->Args({2048, 1})
    ->Args({4096, 1})
    ->Args({2048, 0})
    ->Args({4096, 0})
    ->Unit(benchmark::kMillisecond);
} // namespace
