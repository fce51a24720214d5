// From the processor's published analysis to the horizon's 351 columns, and
// from the per-column reduction to at most eight needles that keep their slot
// while their peak stays put.

#include "horizon/AnalysisFetch.h"

#include "processor/DarvProcessor.h"

#include <algorithm>
#include <cmath>

namespace darv::ufuk
{
namespace
{
// The published values come from host audio: anything not finite reads as
// the floor of its scale, and finite extremes are held to a range in which
// the horizon's geometry stays finite in single precision.
constexpr double levelFloorDb = -200.0;
constexpr double levelCeilingDb = 1000.0;
constexpr double deepestGainDb = -1000.0;
constexpr double shownFloorDb = -120.0;

constexpr int maxCandidates = 32;
constexpr double needleMinDb = 0.5;
// In ln f: a frequency ratio of about 1.04, a little over two columns.
constexpr double matchDistance = 0.04;
constexpr double trackFollow = 0.3;
constexpr int maxMisses = 100;

struct LogColumnTable
{
    double ln[columnCount];

    LogColumnTable()
    {
        const double* hz = columnFrequencies();
        for (int c = 0; c < columnCount; ++c)
            ln[c] = std::log(hz[c]);
    }
};

const double* logColumnFrequencies()
{
    static const LogColumnTable table;
    return table.ln;
}

double levelOf(float spectrumDb, float windowGainDb)
{
    const double v = static_cast<double>(spectrumDb) - static_cast<double>(windowGainDb);
    return std::isfinite(v) ? std::clamp(v, levelFloorDb, levelCeilingDb) : levelFloorDb;
}

double gainOf(float gainDb)
{
    const double v = static_cast<double>(gainDb);
    return std::isfinite(v) ? std::clamp(v, deepestGainDb, 0.0) : 0.0;
}

// A bin position as an index, safe for any float (the cast of a value out of
// the int range would be undefined).
int binIndex(double position, int bins)
{
    if (!(position > -1.0))
        return -1;
    return position < static_cast<double>(bins) + 1.0 ? static_cast<int>(position) : bins + 1;
}

struct Candidate
{
    int column;
    double value;
};
} // namespace

AnalysisFetch::AnalysisFetch(DarvProcessor& owner)
    : processor(owner), spectrum0(maxBins, 0.0f), gain0(maxBins, 0.0f), spectrum1(maxBins, 0.0f), gain1(maxBins, 0.0f)
{
    std::fill(std::begin(levelDb), std::end(levelDb), shownFloorDb);
    std::fill(std::begin(afterDb), std::end(afterDb), shownFloorDb);
    std::fill(std::begin(reductionDb), std::end(reductionDb), 0.0);
}

void AnalysisFetch::rebuildBinMap()
{
    const int n = bins;
    const double* f = columnFrequencies();
    const float binHz = sampleRate / static_cast<float>(2 * n - 2);

    for (int c = 0; c < columnCount; ++c)
    {
        // Geometric midpoints between neighbouring columns, mirrored at the ends.
        const double lowerEdge = c == 0 ? f[0] / std::sqrt(f[1] / f[0]) : std::sqrt(f[c] * f[c - 1]);
        const double upperEdge = c == columnCount - 1 ? f[c] * std::sqrt(f[c] / f[c - 1]) : std::sqrt(f[c] * f[c + 1]);
        const float lo = static_cast<float>(lowerEdge) / binHz;
        const float hi = static_cast<float>(upperEdge) / binHz;
        ColumnBins& entry = binMap[c];

        if (hi - lo < 1.0f)
        {
            // Narrower than a bin: interpolate between the two nearest.
            const float pos = static_cast<float>(f[c]) / binHz;
            entry.first = std::clamp(binIndex(pos, n), 0, n - 2);
            entry.frac = std::clamp(pos - static_cast<float>(entry.first), 0.0f, 1.0f);
            entry.last = -1;
        }
        else
        {
            entry.first = std::max(0, binIndex(std::ceil(lo), n));
            entry.last = std::min(binIndex(std::floor(hi), n), n - 1);
            entry.frac = 0.0f;
        }
    }
}

bool AnalysisFetch::fetch()
{
    int count0 = 0, count1 = 0;
    float rate0 = 0.0f, rate1 = 0.0f, wg0 = 0.0f, wg1 = 0.0f;
    bool ok0 = processor.readAnalysis(0, spectrum0.data(), gain0.data(), count0, rate0, wg0);
    bool ok1 = processor.readAnalysis(1, spectrum1.data(), gain1.data(), count1, rate1, wg1);

    // A channel is usable with a real rate and enough bins.
    auto usable = [](bool ok, int count, float rate) { return ok && count >= 8 && std::isfinite(rate) && rate > 0.0f; };
    ok0 = usable(ok0, count0, rate0);
    ok1 = usable(ok1, count1, rate1);
    // Across a quality switch the two channels can come from engines of
    // different sizes: the second joins only when it matches the first.
    if (ok0 && ok1 && (count1 != count0 || rate1 != rate0))
        ok1 = false;
    if (!ok0 && !ok1)
        return false;

    const int n = std::min(ok0 ? count0 : count1, maxBins);
    const float rate = ok0 ? rate0 : rate1;
    if (n != bins || rate != sampleRate)
    {
        bins = n;
        sampleRate = rate;
        rebuildBinMap();
    }
    valid = 1;

    const int n0 = ok0 ? std::min(count0, maxBins) : 0;
    const int n1 = ok1 ? std::min(count1, maxBins) : 0;
    // The louder channel's level and the deeper channel's cut.
    auto level = [&](int b)
    {
        double v = levelFloorDb;
        if (b < n0)
            v = std::max(v, levelOf(spectrum0[static_cast<size_t>(b)], wg0));
        if (b < n1)
            v = std::max(v, levelOf(spectrum1[static_cast<size_t>(b)], wg1));
        return v;
    };
    auto gain = [&](int b)
    {
        double v = 0.0;
        if (b < n0)
            v = std::min(v, gainOf(gain0[static_cast<size_t>(b)]));
        if (b < n1)
            v = std::min(v, gainOf(gain1[static_cast<size_t>(b)]));
        return v;
    };

    for (int c = 0; c < columnCount; ++c)
    {
        const ColumnBins& entry = binMap[c];
        double l, g;
        if (entry.last == -1)
        {
            const double w = entry.frac;
            const double l0 = level(entry.first), g0 = gain(entry.first);
            l = l0 + w * (level(entry.first + 1) - l0);
            g = g0 + w * (gain(entry.first + 1) - g0);
        }
        else if (entry.first <= entry.last)
        {
            l = levelFloorDb;
            g = 0.0;
            for (int b = entry.first; b <= entry.last; ++b)
            {
                l = std::max(l, level(b));
                g = std::min(g, gain(b));
            }
        }
        else
        {
            const int b = std::clamp(entry.first, 0, bins - 1);
            l = level(b);
            g = gain(b);
        }
        levelDb[c] = std::max(shownFloorDb, l);
        reductionDb[c] = std::max(0.0, -g);
        afterDb[c] = levelDb[c] - reductionDb[c];
    }
    return true;
}

int AnalysisFetch::pickNeedles(const double* reduction, const double* level, Needle* out)
{
    const double* lnF = logColumnFrequencies();

    // Local maxima of at least 0.5 dB that nothing within four columns beats;
    // a plateau qualifies at its leftmost column only.
    Candidate candidates[maxCandidates];
    int count = 0;
    for (int c = 1; c < columnCount - 1 && count < maxCandidates; ++c)
    {
        const double v = reduction[c];
        if (!(v >= needleMinDb && v > reduction[c - 1] && v >= reduction[c + 1]) || !std::isfinite(v))
            continue;
        bool beaten = false;
        for (int d = 2; d <= 4 && !beaten; ++d)
            beaten = (c - d >= 0 && reduction[c - d] > v) || (c + d < columnCount && reduction[c + d] > v);
        if (!beaten)
            candidates[count++] = {c, v};
    }

    // Largest first, equal values in column order. An insertion sort: stable
    // without the buffer std::stable_sort may allocate, and at most 32 long.
    for (int i = 1; i < count; ++i)
    {
        const Candidate moving = candidates[i];
        int j = i;
        for (; j > 0 && candidates[j - 1].value < moving.value; --j)
            candidates[j] = candidates[j - 1];
        candidates[j] = moving;
    }
    const int kept = std::min(count, maxNeedles);
    bool taken[maxNeedles] = {};
    auto levelAt = [level](int c) { return std::isfinite(level[c]) ? level[c] : shownFloorDb; };

    for (NeedleTrack& track : tracks)
    {
        if (track.active == 0)
            continue;
        int best = -1;
        double bestDistance = matchDistance;
        for (int k = 0; k < kept; ++k)
        {
            const double distance = std::abs(lnF[candidates[k].column] - track.logFreq);
            if (!taken[k] && distance < bestDistance)
            {
                best = k;
                bestDistance = distance;
            }
        }
        if (best >= 0)
        {
            const Candidate& hit = candidates[best];
            taken[best] = true;
            track.valueDb = hit.value;
            track.logFreq += (lnF[hit.column] - track.logFreq) * trackFollow;
            track.levelDb = levelAt(hit.column);
            track.misses = 0;
        }
        else
        {
            track.misses += 1;
            track.valueDb = 0.0;
            if (track.misses > maxMisses)
                track.active = 0;
        }
    }

    for (int k = 0; k < kept; ++k)
    {
        if (taken[k])
            continue;
        for (NeedleTrack& track : tracks)
        {
            if (track.active != 0)
                continue;
            track.active = 1;
            track.logFreq = lnF[candidates[k].column];
            track.valueDb = candidates[k].value;
            track.levelDb = levelAt(candidates[k].column);
            track.misses = 0;
            break;
        }
    }

    for (int i = 0; i < maxNeedles; ++i)
    {
        const NeedleTrack& track = tracks[i];
        out[i] = track.active != 0 ? Needle{std::exp(track.logFreq), track.valueDb, track.levelDb} : Needle{};
    }
    return maxNeedles;
}

} // namespace darv::ufuk
