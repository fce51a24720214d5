// The engine's sound pinned down bin by bin: the gains a channel engine
// applied on every gain frame of a fixed resonant programme, at each quality,
// were recorded once into tests/engine/fixtures, and the engine must keep
// applying them within 0.01 dB in every bin and frame. Faster evaluation
// orders may move the last bits of a gain; anything more is a change of sound.
//
// To record anew (only when the sound is meant to change):
//   KESTA_RECORD_GAINS=1 kesta_engine_tests --gtest_filter='RecordedGains*'

#include "engine/ChannelEngine.h"
#include "engine/CpuFeatures.h"
#include "engine/EngineParams.h"
#include "support/ResonantProgramme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace kesta::test;

constexpr double kToleranceDb = 0.01;
// Gains are stored as multiples of 0.002 dB, so a stored value is within
// 0.001 dB of what was applied.
constexpr double kStepDb = 0.002;

// Noise with three narrow resonances and a harmonic tone (the shared
// programme), plus two narrow low resonances for the low-band analyser.
// Three seconds: the low band reports from about 2.2 s on.
std::vector<float> programme()
{
    const int n = static_cast<int>(kRate * 3.0);
    std::vector<float> x = resonantSignal(n, true, true);
    std::mt19937 rng(77);
    std::normal_distribution<double> noise(0.0, 0.05);
    const double lowHz[] = {97.0, 430.0};
    double s1[2] = {}, s2[2] = {};
    for (int i = 0; i < n; ++i)
    {
        const double e = noise(rng);
        for (int r = 0; r < 2; ++r)
        {
            const double w = kTwoPi * lowHz[r] / kRate;
            const double rad = 0.9995;
            const double y = e + 2.0 * rad * std::cos(w) * s1[r] - rad * rad * s2[r];
            s2[r] = s1[r];
            s1[r] = y;
            x[static_cast<size_t>(i)] += static_cast<float>(0.004 * y);
        }
    }
    return x;
}

// The gains of one run: binLo..binHi of every gain frame, frame after frame.
struct Recording
{
    std::int32_t fftSize = 0, binLo = 0, binHi = -1, frames = 0;
    std::vector<float> gainsDb;
    std::vector<float> output;
    int width() const { return binHi - binLo + 1; }
};

struct Tap
{
    Recording* recording;
    std::int32_t gainFrameHops;
};

void collect(const darv::AnalysisFrame& frame, void* context)
{
    const Tap& tap = *static_cast<const Tap*>(context);
    Recording& r = *tap.recording;
    if (frame.frameIndex % tap.gainFrameHops != 0)
        return;
    r.gainsDb.insert(r.gainsDb.end(), frame.gainDb + r.binLo, frame.gainDb + r.binHi + 1);
    ++r.frames;
}

// Default settings at the plug-in's start depth for the first half, then a
// sharper, faster, harder setting with a band raised: the envelope's windows,
// its lower envelopes, the coefficients and the band curve all change once.
Recording runProgramme(int fftSize, bool wideSimd = true)
{
    darv::EngineConfig config;
    config.fftSize = fftSize;
    auto engine = std::make_unique<darv::ChannelEngine>();
    engine->allowWideSimd(wideSimd);
    engine->prepare(kRate, config);

    Recording r;
    r.fftSize = fftSize;
    r.binLo = engine->peakDetector.binLo;
    r.binHi = engine->peakDetector.binHi;
    Tap tap{&r, engine->gainFrameHops};
    engine->tapCallback = collect;
    engine->tapContext = &tap;

    darv::EngineParams params;
    params.depth = 0.31f;
    engine->setParams(params);
    const std::vector<float> input = programme();
    std::vector<float> output(512);
    for (size_t off = 0; off < input.size(); off += 512)
    {
        if (off == input.size() / 2 / 512 * 512)
        {
            params.depth = 0.8f;
            params.sharpness = 0.7f;
            params.attackScale = 0.5f;
            params.hardMode = true;
            params.bands[2].gainDb = 4.0f;
            engine->setParams(params);
        }
        const int n = static_cast<int>(std::min<size_t>(512, input.size() - off));
        engine->processMono(input.data() + off, output.data(), n, nullptr);
        r.output.insert(r.output.end(), output.begin(), output.begin() + n);
    }
    return r;
}

std::string fixturePath(int fftSize)
{
    return std::string(KESTA_ENGINE_FIXTURES) + "/recorded-gains-" + std::to_string(fftSize) + ".bin";
}

// Header (four int32, little-endian: transform size, first and last bin,
// frame count), then per frame and bin the change since the bin's value in the
// previous frame, in multiples of kStepDb, zigzag-coded as unsigned LEB128
// varints; a 0 is followed by the number of unchanged values in its run.
// Gains move slowly from frame to frame, so the file stays small.
std::vector<long> quantised(const Recording& r)
{
    std::vector<long> q(r.gainsDb.size());
    for (size_t i = 0; i < q.size(); ++i)
        q[i] = std::lround(r.gainsDb[i] / kStepDb);
    return q;
}

void putVarint(std::vector<std::uint8_t>& out, unsigned long v)
{
    while (v >= 0x80)
    {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

bool getVarint(const std::vector<std::uint8_t>& in, size_t& pos, unsigned long& v)
{
    v = 0;
    for (int shift = 0; pos < in.size() && shift < 63; shift += 7)
    {
        const std::uint8_t byte = in[pos++];
        v |= static_cast<unsigned long>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

bool write(const Recording& r, const std::string& path)
{
    const std::vector<long> q = quantised(r);
    const size_t width = static_cast<size_t>(std::max(r.width(), 0));
    std::vector<std::uint8_t> bytes;
    size_t i = 0;
    const auto delta = [&](size_t k) { return q[k] - (k >= width ? q[k - width] : 0); };
    while (i < q.size())
    {
        const long d = delta(i);
        if (d != 0)
        {
            putVarint(bytes, d > 0 ? 2ul * static_cast<unsigned long>(d) : 2ul * static_cast<unsigned long>(-d) - 1);
            ++i;
            continue;
        }
        unsigned long run = 0;
        while (i < q.size() && delta(i) == 0)
        {
            ++run;
            ++i;
        }
        putVarint(bytes, 0);
        putVarint(bytes, run);
    }
    std::ofstream out(path, std::ios::binary);
    const std::int32_t header[4] = {r.fftSize, r.binLo, r.binHi, r.frames};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool read(const std::string& path, Recording& r)
{
    std::ifstream in(path, std::ios::binary);
    std::int32_t header[4];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    r.fftSize = header[0];
    r.binLo = header[1];
    r.binHi = header[2];
    r.frames = header[3];
    const size_t width = static_cast<size_t>(std::max(r.width(), 0));
    const size_t total = static_cast<size_t>(std::max(r.frames, 0)) * width;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<long> q;
    q.reserve(total);
    const auto previous = [&] { return q.size() >= width ? q[q.size() - width] : 0; };
    size_t pos = 0;
    unsigned long v = 0;
    while (pos < bytes.size() && q.size() < total)
    {
        if (!getVarint(bytes, pos, v))
            return false;
        if (v != 0)
        {
            const long d = (v & 1) ? -static_cast<long>((v + 1) / 2) : static_cast<long>(v / 2);
            q.push_back(previous() + d);
            continue;
        }
        if (!getVarint(bytes, pos, v) || v > total - q.size())
            return false;
        for (unsigned long k = 0; k < v; ++k)
            q.push_back(previous());
    }
    if (q.size() != total || pos != bytes.size())
        return false;
    r.gainsDb.resize(total);
    for (size_t k = 0; k < total; ++k)
        r.gainsDb[k] = static_cast<float>(static_cast<double>(q[k]) * kStepDb);
    return true;
}

class RecordedGains : public ::testing::TestWithParam<int>
{
};

TEST_P(RecordedGains, EveryBinOfEveryGainFrameStaysWithinAHundredthOfADecibel)
{
    const int fftSize = GetParam();
    const Recording now = runProgramme(fftSize);
    if (std::getenv("KESTA_RECORD_GAINS") != nullptr)
    {
        ASSERT_TRUE(write(now, fixturePath(fftSize))) << fixturePath(fftSize);
        GTEST_SKIP() << "recorded " << now.frames << " frames into " << fixturePath(fftSize);
    }

    Recording then;
    ASSERT_TRUE(read(fixturePath(fftSize), then)) << "no readable fixture at " << fixturePath(fftSize);
    ASSERT_EQ(then.fftSize, fftSize);
    ASSERT_EQ(then.binLo, now.binLo);
    ASSERT_EQ(then.binHi, now.binHi);
    ASSERT_EQ(then.frames, now.frames);

    // The programme must cut something in both halves, or the comparison
    // proves little.
    const float deepest = *std::min_element(then.gainsDb.begin(), then.gainsDb.end());
    EXPECT_LT(deepest, -3.0f);

    const int width = now.width();
    int reported = 0;
    double worst = 0.0;
    for (int f = 0; f < now.frames; ++f)
    {
        for (int b = 0; b < width; ++b)
        {
            const size_t i = static_cast<size_t>(f) * static_cast<size_t>(width) + static_cast<size_t>(b);
            const double diff = std::abs(static_cast<double>(now.gainsDb[i]) - then.gainsDb[i]);
            worst = std::max(worst, diff);
            if (diff > kToleranceDb && reported++ < 10)
                ADD_FAILURE() << "gain frame " << f << ", bin " << now.binLo + b << ": " << now.gainsDb[i]
                              << " dB, recorded " << then.gainsDb[i] << " dB";
        }
    }
    RecordProperty("worstDifferenceDb", std::to_string(worst));
}

// The AVX paths, where this CPU has them, against the baseline paths: the
// same bits in every gain and every output sample.
TEST_P(RecordedGains, WideSimdGivesTheBitsOfTheBaseline)
{
    if (!darv::cpuHasAvx())
        GTEST_SKIP() << "no AVX on this CPU: only the baseline runs";
    const Recording wide = runProgramme(GetParam(), true);
    const Recording plain = runProgramme(GetParam(), false);
    ASSERT_EQ(wide.frames, plain.frames);
    ASSERT_EQ(wide.gainsDb.size(), plain.gainsDb.size());
    ASSERT_EQ(wide.output.size(), plain.output.size());
    EXPECT_EQ(std::memcmp(wide.gainsDb.data(), plain.gainsDb.data(), wide.gainsDb.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(wide.output.data(), plain.output.data(), wide.output.size() * sizeof(float)), 0);
}

// LOW LAT, NORMAL, HIGH.
INSTANTIATE_TEST_SUITE_P(Qualities, RecordedGains, ::testing::Values(1024, 2048, 4096));

} // namespace
