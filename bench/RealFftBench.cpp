// Forward plus inverse real transform, ours against FFTW's single-precision
// real transforms in the same run, at every size the engine uses. FFTW is a
// yardstick here only; nothing in the plug-in links it.

#include "engine/RealFft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

namespace
{
std::vector<float> noise(int n)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x)
        v = dist(rng);
    return x;
}

void runRealFft(benchmark::State& state, bool wide)
{
    const int n = static_cast<int>(state.range(0));
    darv::RealFft fft;
    fft.allowWideSimd(wide);
    fft.init(n);
    const auto in = noise(n);
    std::vector<float> re(static_cast<size_t>(n / 2 + 1)), im(static_cast<size_t>(n / 2 + 1));
    std::vector<float> out(static_cast<size_t>(n));
    // Warm the caches and the clock before timing, like FFTW's planning does.
    for (int i = 0; i < 2000; ++i)
    {
        fft.forward(in.data(), re.data(), im.data());
        fft.inverse(re.data(), im.data(), out.data());
    }
    for (auto _ : state)
    {
        fft.forward(in.data(), re.data(), im.data());
        fft.inverse(re.data(), im.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_RealFft(benchmark::State& state)
{
    runRealFft(state, true);
}

// The baseline four-wide path alone, for comparison on CPUs with AVX.
void BM_RealFftSse2(benchmark::State& state)
{
    runRealFft(state, false);
}

void BM_Fftw(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    float* in = fftwf_alloc_real(static_cast<size_t>(n));
    float* out = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    // Plan first: FFTW_MEASURE overwrites the arrays while it times candidates.
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, in, spectrum, FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, spectrum, out, FFTW_MEASURE);
    const auto x = noise(n);
    std::copy(x.begin(), x.end(), in);
    for (int i = 0; i < 2000; ++i)
    {
        fftwf_execute(fwd);
        fftwf_execute(inv);
    }
    for (auto _ : state)
    {
        fftwf_execute(fwd);
        fftwf_execute(inv); // c2r consumes the spectrum; the next forward rewrites it
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(in);
    fftwf_free(out);
    fftwf_free(spectrum);
}
} // namespace

// Side by side per size, so that a change in the machine's load between the
// two hits both alike.
BENCHMARK(BM_RealFft)->Arg(1024);
BENCHMARK(BM_Fftw)->Arg(1024);
BENCHMARK(BM_RealFft)->Arg(2048);
BENCHMARK(BM_Fftw)->Arg(2048);
BENCHMARK(BM_RealFft)->Arg(4096);
BENCHMARK(BM_Fftw)->Arg(4096);
BENCHMARK(BM_RealFft)->Arg(8192);
BENCHMARK(BM_Fftw)->Arg(8192);
BENCHMARK(BM_RealFftSse2)->RangeMultiplier(2)->Range(1024, 8192);
