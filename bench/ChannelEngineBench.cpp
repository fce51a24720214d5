// Cost of one hop of a channel engine (push of the hop's samples, analysis,
// gain computation, synthesis) at each quality's transform size. Gain frames
// come every second hop, so the figure is the average over both kinds.

#include "engine/ChannelEngine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
void BM_ChannelEngineHop(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    darv::EngineConfig config;
    config.fftSize = n;
    darv::ChannelEngine engine;
    engine.prepare(48000.0, config);
    engine.setParams(darv::EngineParams{});

    // A few seconds of noise, walked through hop by hop.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> in(static_cast<size_t>(48000 * 4));
    for (auto& v : in)
        v = dist(rng);
    std::vector<float> out(static_cast<size_t>(engine.hop));
    const size_t hops = in.size() / static_cast<size_t>(engine.hop);
    size_t h = 0;
    for (auto _ : state)
    {
        engine.processMono(in.data() + h * static_cast<size_t>(engine.hop), out.data(), engine.hop, nullptr);
        h = (h + 1) % hops;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["hop"] = engine.hop;
}
} // namespace

BENCHMARK(BM_ChannelEngineHop)->Arg(1024)->Arg(2048)->Arg(4096);
