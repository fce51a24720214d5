// The detection stage of a channel engine: everything the engine asks of its
// detectors, and computeGains, which on every gain frame turns the frame's
// magnitude spectrum into a new per-bin gain curve. The order is fixed: the
// peak detector, the band-weighting curve, peak picking, the low-band
// analyser's peaks, the spectral envelope, the gain shaper with the soft
// ceiling.
//
// The low-band analyser and the spectral envelope are optional stages: each
// runs only while it is active (lowBandOn, envelopeOn follow their `active`
// flags; both are on by default at NORMAL and HIGH, the envelope at every
// quality). Without the envelope the gain shaper cuts the detected peaks by
// the depth alone.

#include "engine/ChannelEngine.h"

#include <algorithm>
#include <cmath>

namespace darv
{

namespace
{
constexpr int numBands = 5;

bool sameBand(const EqBand& a, const EqBand& b)
{
    return a.type == b.type && a.freqHz == b.freqHz && a.gainDb == b.gainDb && a.q == b.q;
}

// The bin of [from, to] with the largest value, starting from `start`; a
// later bin must be strictly larger to take over.
int largestNear(const float* values, int start, int from, int to)
{
    int best = start;
    for (int j = from; j <= to; ++j)
        if (values[j] > values[best])
            best = j;
    return best;
}
} // namespace

// ---- What the rest of the engine asks of the detection stage ----

void ChannelEngine::prepareDetection(int framePeriodSamples)
{
    peakDetector.prepare(fftSize, sampleRate, config, framePeriodSamples);
    lowBand.prepare(sampleRate, config);
    lowBandOn = lowBand.active;
    gainShaper.prepare(fftSize, sampleRate, config, framePeriodSamples);
    envelope.prepare(fftSize, sampleRate, config, framePeriodSamples);
    envelopeOn = envelope.active;

    peaks.assign(static_cast<size_t>(std::max(config.maxPeaks, 0)), DetectedPeak{});
    lowBandReservedPeaks = std::max(config.lowBandMaxPeaks, 0);

    // The band curve evaluates every band at the same bin frequencies; their
    // trigonometry is done once here.
    const auto bins = static_cast<size_t>(numBins);
    eqPoints.resize(bins);
    eqPointsSquared.resize(bins);
    for (size_t k = 0; k < bins; ++k)
    {
        const std::complex<double> z = eqBandEvaluationPoint(sampleRate, std::max(k * sampleRate / fftSize, 1.0));
        eqPoints[k] = z;
        eqPointsSquared[k] = z * z;
    }
    eqBandDb.assign(bins * numBands, 0.0);
    std::fill(std::begin(eqBandDbValid), std::end(eqBandDbValid), false);
}

void ChannelEngine::resetDetection()
{
    peakDetector.reset();
    lowBand.reset();
    gainShaper.reset();
    envelope.reset();
}

void ChannelEngine::resetOwnDetectors()
{
    peakDetector.reset();
    lowBand.reset();
    envelope.reset();
}

bool ChannelEngine::lowBandActive() const
{
    return lowBandOn;
}

void ChannelEngine::pushLowBand(const float* samples, int count)
{
    lowBand.push(samples, count);
}

bool ChannelEngine::envelopeActive() const
{
    return envelopeOn;
}

void ChannelEngine::setEnvelopeFrameLevel(float levelDb)
{
    envelope.frameLevelDb = levelDb;
}

const float* ChannelEngine::gainSource() const
{
    return gainShaper.gains();
}

std::int32_t ChannelEngine::binLo() const
{
    return peakDetector.binLo;
}

std::int32_t ChannelEngine::binHi() const
{
    return peakDetector.binHi;
}

void ChannelEngine::copyGainStateFrom(const ChannelEngine& from)
{
    gainShaper.copyStateFrom(from.gainShaper);
}

void ChannelEngine::describeDetection(AnalysisFrame& info) const
{
    info.prominence = peakDetector.prominence.data();
    info.trackedProminence = peakDetector.trackedProminence.data();
    info.effectiveProminence = peakDetector.effectiveProminence.data();
    info.targetGainDb = gainShaper.targetDb.data();
    info.peaks = peaks.data();
    info.harmonicConfidence = peakDetector.confidenceMode ? peakDetector.harmonicConfidence.data() : nullptr;
    info.harmonicCandidates = peakDetector.harmonicCandidates;
    info.harmonicSeries = peakDetector.harmonicSeries;
    info.harmonicMaxMatched = peakDetector.harmonicMaxMatched;
    info.harmonicPowerFraction = peakDetector.harmonicPowerFraction;
    info.envelopeGate = envelopeOn ? envelope.gate : 1.0f;
    info.envelopeDeviation = envelopeOn ? envelope.deviation.data() : nullptr;
    info.envelopeReduction = envelopeOn ? envelope.reduction.data() : nullptr;
}

// ---- The gain frame ----

void ChannelEngine::computeGains(const float* magnitudes)
{
    if (!prepared() || !isGainFrame())
        return;

    peakDetector.update(magnitudes);
    updateEqCurve();

    const float kneeDb = 12.0f - 10.0f * params.sharpness;
    const float thresholdDb = config.thresholdBaseDb + (params.selectivity - 0.5f) * config.selectivityRangeDb;
    const float* curve = eqCurveActive ? eqCurve.data() : nullptr;
    peakCount = peakDetector.findPeaks(magnitudes, thresholdDb, kneeDb, peaks.data(), mainPeakCapacity(), curve);

    if (lowBandOn)
    {
        // Main peaks on a low-band harmonic mark are left alone; then the low
        // band's resonances join the cuts in the slots kept for them.
        const float tolerance = static_cast<float>(0.6 * sampleRate / fftSize);
        for (int i = 0; i < peakCount; ++i)
        {
            DetectedPeak& p = peaks[static_cast<size_t>(i)];
            if (p.skip == 0 && lowBand.hasHarmonicNear(p.freqHz, tolerance))
                p.skip = 1;
        }
        for (const LowBandReport& r : lowBand.reports)
            if (!appendLowBandPeak(r.freqHz, r.prominenceDb, r.bandwidthHz, r.isProtected != 0))
                break;
    }

    if (envelopeOn)
    {
        envelope.process(magnitudes, params, curve);
        finishWithEnvelope(envelope.levelWeight.data(), envelope.frequencyWeight.data(), envelope.reduction.data(),
                           envelope.binLo, envelope.binHi);
        return;
    }

    gainShaper.compute(peaks.data(), peakCount, params, peakDetector.binLo, peakDetector.binHi, nullptr, nullptr);
}

int ChannelEngine::mainPeakCapacity() const
{
    return static_cast<int>(peaks.size()) - (lowBandOn ? lowBandReservedPeaks : 0);
}

void ChannelEngine::updateEqCurve()
{
    bool unchanged = eqCacheValid;
    for (int b = 0; b < numBands && unchanged; ++b)
        unchanged = sameBand(params.bands[b], eqBandsCached[b]);
    if (unchanged)
        return;

    bool anyGain = false;
    for (int b = 0; b < numBands; ++b)
    {
        eqBandsCached[b] = params.bands[b];
        anyGain = anyGain || params.bands[b].gainDb != 0.0f;
    }
    eqCacheValid = true;
    if (!anyGain)
    {
        eqCurveActive = false;
        return;
    }
    eqCurveActive = true;

    // Only the bands that moved are evaluated again; the sum runs over all
    // five in order, so the curve is the same as summing the responses anew.
    const auto bins = static_cast<size_t>(numBins);
    for (int b = 0; b < numBands; ++b)
    {
        const EqBand& band = params.bands[b];
        if (eqBandDbValid[b] && sameBand(eqBandDbFor[b], band))
            continue;
        double* row = eqBandDb.data() + static_cast<size_t>(b) * bins;
        if (static_cast<double>(band.gainDb) == 0.0)
        {
            std::fill(row, row + bins, 0.0);
        }
        else
        {
            eqBandResponsesDb(eqBandCoefficients(band, sampleRate), eqPoints.data(), eqPointsSquared.data(), numBins,
                              row);
        }
        eqBandDbFor[b] = band;
        eqBandDbValid[b] = true;
    }

    // A band at 0 dB adds exactly 0 and is left out of the sum.
    const double* used[numBands];
    int usedCount = 0;
    for (int b = 0; b < numBands; ++b)
        if (static_cast<double>(params.bands[b].gainDb) != 0.0)
            used[usedCount++] = eqBandDb.data() + static_cast<size_t>(b) * bins;
    for (size_t k = 0; k < bins; ++k)
    {
        double sum = 0.0;
        for (int u = 0; u < usedCount; ++u)
            sum += used[u][k];
        eqCurve[k] = static_cast<float>(sum);
    }
}

void ChannelEngine::shareBandCurveFrom(const ChannelEngine& other)
{
    if (&other == this || !prepared() || !other.eqCacheValid || other.numBins != numBins ||
        other.sampleRate != sampleRate || other.fftSize != fftSize || !isGainFrame())
        return;
    for (int b = 0; b < numBands; ++b)
        if (!sameBand(other.eqBandsCached[b], params.bands[b]))
            return;
    bool unchanged = eqCacheValid;
    for (int b = 0; b < numBands && unchanged; ++b)
        unchanged = sameBand(params.bands[b], eqBandsCached[b]);
    if (unchanged)
        return;

    // The same function of the same bands at the same bins: the copy is
    // exactly what this engine would compute.
    const auto bins = static_cast<size_t>(numBins);
    for (int b = 0; b < numBands; ++b)
    {
        eqBandsCached[b] = other.eqBandsCached[b];
        if (!other.eqBandDbValid[b] || (eqBandDbValid[b] && sameBand(eqBandDbFor[b], other.eqBandDbFor[b])))
            continue;
        const auto row = static_cast<std::ptrdiff_t>(static_cast<size_t>(b) * bins);
        std::copy(other.eqBandDb.begin() + row, other.eqBandDb.begin() + row + static_cast<std::ptrdiff_t>(bins),
                  eqBandDb.begin() + row);
        eqBandDbFor[b] = other.eqBandDbFor[b];
        eqBandDbValid[b] = true;
    }
    eqCacheValid = true;
    eqCurveActive = other.eqCurveActive;
    if (eqCurveActive)
        std::copy(other.eqCurve.begin(), other.eqCurve.end(), eqCurve.begin());
}

bool ChannelEngine::appendLowBandPeak(float freqHz, float prominenceDb, float bandwidthHz, bool isProtected)
{
    if (peakCount >= static_cast<int>(peaks.size()))
        return false;

    const PeakDetector& d = peakDetector;
    const double binHz = sampleRate / fftSize;
    // Too wide for one main bin, or nowhere: not a resonance the main
    // transform can cut.
    if (!std::isfinite(freqHz) || bandwidthHz > binHz * config.lowBandMaxWidthBins)
        return true;
    const double nearest = std::round(freqHz / binHz);
    if (!(nearest >= d.binLo + 1 && nearest <= d.binHi - 1))
        return true;
    const int bin = static_cast<int>(nearest);

    // A fresh onset or a decaying tail carries at most 12 dB x gate.
    const int from = std::max(bin - 1, 1);
    const int to = std::min(bin + 1, numBins - 2);
    const float* hold = d.spectrumHold.data();
    const float* smooth = d.spectrumSmooth.data();
    const float* slow = d.spectrumSlow.data();
    const int kD = largestNear(hold, bin, from, to);
    const float decayGate = std::clamp((config.decayGateHighDb - (hold[kD] - smooth[kD])) /
                                           std::max(config.decayGateHighDb - config.decayGateLowDb, 0.001f),
                                       0.0f, 1.0f);
    int kO = bin;
    for (int j = from; j <= to; ++j)
        if (smooth[j] - slow[j] > smooth[kO] - slow[kO])
            kO = j;
    const float onsetGate = std::clamp((config.onsetGateHighDb - (smooth[kO] - slow[kO])) /
                                           std::max(config.onsetGateHighDb - config.onsetGateLowDb, 0.001f),
                                       0.0f, 1.0f);
    const float gate = std::min(onsetGate, decayGate);
    float prominence = prominenceDb;
    if (gate < 1.0f)
        prominence = std::min(12.0f * gate, prominence);

    std::uint8_t skip = 0;
    if (isProtected)
    {
        skip = 1;
    }
    else if (bin >= 1 && bin + 1 < numBins)
    {
        const auto held = [&](const std::vector<std::int32_t>& h)
        {
            return h[static_cast<size_t>(bin - 1)] > 0 || h[static_cast<size_t>(bin)] > 0 ||
                   h[static_cast<size_t>(bin + 1)] > 0;
        };
        skip = (held(d.harmonicHold) || held(d.steadyHold)) ? 1 : 0;
    }

    DetectedPeak& p = peaks[static_cast<size_t>(peakCount)];
    p.bin = bin;
    p.fracBin = static_cast<float>(freqHz / binHz);
    p.freqHz = freqHz;
    p.prominenceDb = prominence;
    if (eqCurveActive)
        p.prominenceDb += eqCurve[static_cast<size_t>(std::min(bin, numBins - 1))];
    p.bandwidthBins = std::max(static_cast<float>(bandwidthHz / binHz), 1.0f);
    p.q = freqHz / std::max(bandwidthHz, 0.001f);
    p.skip = skip;
    ++peakCount;
    return true;
}

const float* ChannelEngine::applySoftCeiling(const float* curve, int lo, int hi)
{
    if (!(config.ceilingDb > 0.0f && config.harmonicProtect))
        return curve;

    float weight = 1.0f;
    if (config.ceilingFractionHigh > 0.0f)
    {
        harmonicFraction += (peakDetector.harmonicPowerFraction - harmonicFraction) * ceilingCoeff;
        weight = std::clamp((harmonicFraction - config.ceilingFractionLow) /
                                std::max(config.ceilingFractionHigh - config.ceilingFractionLow, 0.001f),
                            0.0f, 1.0f);
    }
    ceilingWeight = weight;

    // Envelope cuts next to a held harmonic partial are bent softly onto at
    // most ceilingDb, in proportion to how harmonic the frame is.
    const float c = config.ceilingDb;
    const std::int32_t* hold = peakDetector.harmonicHold.data();
    const int bins = peakDetector.numBins;
    lo = std::max(lo, 0);
    hi = std::min(hi, numBins - 1);
    for (int k = lo; k <= hi; ++k)
    {
        const float g = curve[k];
        float out = g;
        if (k > 0 && k + 1 < bins && (hold[k - 1] > 0 || hold[k] > 0 || hold[k + 1] > 0) && g < 0.0f)
        {
            const float soft = -c * (1.0f - std::exp(g / c));
            out = weight == 1.0f ? soft : g + (soft - g) * weight;
        }
        ceiledCurve[static_cast<size_t>(k)] = out;
    }
    return ceiledCurve.data();
}

void ChannelEngine::finishWithEnvelope(const float* levelWeight, const float* frequencyWeight, const float* reduction,
                                       int envelopeBinLo, int envelopeBinHi)
{
    gainShaper.compute(peaks.data(), peakCount, params, peakDetector.binLo, peakDetector.binHi, levelWeight,
                       frequencyWeight);
    const int lo = std::max(peakDetector.binLo, envelopeBinLo);
    const int hi = std::min(peakDetector.binHi, envelopeBinHi);
    gainShaper.finalize(applySoftCeiling(reduction, lo, hi), lo, hi);
}

} // namespace darv
