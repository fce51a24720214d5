/*
 * Gathers the tuning values as plain members with in-class defaults, so a default-constructed
 * table is complete and a copy takes every value along, arrays included. EngineGroup::prepare
 * passes the table to its channel engines and reads two fields itself: fftSize for the length of
 * its angle rings and paramSmoothingMs for the trim ramp. Both are turned into derived values
 * there, so a later change to a table has no effect on the group until prepare runs again. The
 * struct checks no ranges and no relations between fields.
 */
#pragma once

#include <cstdint>

namespace darv
{

// The engine's fixed tuning table. No user control reaches these values; the
// processor builds one default configuration per engine group, sets fftSize to
// the transform size of that group's quality and hands it to prepare. Every
// engine object keeps its own copy and reads only that afterwards.
//
// The field order and the defaults are part of the engine's contract: the
// trailing number on each line is the field's index (an array takes one index
// per element).
struct EngineConfig
{
    // Has to be a power of two, because EngineGroup uses fftSize - 1 as a bit mask for its rings:
    // 2047 wraps position 2048 to slot 0, while 2999 would leave some slots of a 3000-entry ring
    // unreachable. At 48 kHz, 2048 samples last 42.7 ms and the bins lie 23.4 Hz apart.
    std::int32_t fftSize                          = 2048;          // 0
    std::int32_t gainFrameHops                    = 2;             // 1
    // EngineGroup does not work out a hop from this value; it reads the hop from its first channel
    // engine.
    std::int32_t overlap                          = 8;             // 2
    // The float nearest to one third. A third of an octave is a frequency ratio of about 1.26, so
    // it reaches from 1000 Hz to 1260 Hz.
    float        wideOctaves                      = 0.33333334f;   // 3
    // One twenty-fourth of an octave, an eighth of wideOctaves: a ratio of about 1.029, or 29 Hz
    // upwards from 1000 Hz.
    float        narrowOctaves                    = 0.041666668f;  // 4
    // Counted in bins, so its size in hertz follows the sample rate and fftSize: six bins are
    // about 141 Hz at 48 kHz and 2048, but only 70 Hz at 4096.
    std::int32_t wideMinBins                      = 6;             // 5
    float        lowExtraWidthHz                  = 500.0f;        // 6
    float        lowExtraEndHz                    = 300.0f;        // 7
    std::int32_t narrowMinBins                    = 2;             // 8
    float        flankCapDb                       = 4.0f;          // 9
    float        flankCapFromHz                   = 2000.0f;       // 10
    float        analysisLowHz                    = 40.0f;         // 11
    // Lies above half the sample rate for any rate under 36 kHz; the table itself does not limit
    // it.
    float        analysisHighHz                   = 18000.0f;      // 12
    float        spectrumSmoothingMs              = 120.0f;        // 13
    // A rate per second has to be scaled by the time between updates: 20 dB per second is about
    // 0.11 dB over 256 samples at 48 kHz.
    float        trackRiseDbPerSec                = 20.0f;         // 14
    float        trackFallDbPerSec                = 24.0f;         // 15
    bool         harmonicProtect                  = true;          // 16
    float        harmonicMinProminenceDb          = 6.0f;          // 17
    std::int32_t harmonicMinMatched               = 4;             // 18
    float        harmonicMinDensity               = 0.7f;          // 19
    std::int32_t harmonicDenseMatched             = 6;             // 20
    std::int32_t harmonicMaxOrder                 = 16;            // 21
    float        harmonicMinF0Hz                  = 50.0f;         // 22
    // Given in bins, while harmonicToleranceRel is a fraction of the frequency. Half a bin is 11.7
    // Hz at 48 kHz and 2048, and 0.003 of the frequency reaches that same width near 3.9 kHz.
    float        harmonicToleranceBins            = 0.5f;          // 23
    float        harmonicToleranceRel             = 0.003f;        // 24
    float        harmonicStretch                  = 0.0002f;       // 25
    float        harmonicHoldMs                   = 250.0f;        // 26
    float        harmonicConfidenceThreshold      = 0.78f;         // 27
    float        harmonicConfidenceTrackMs        = 2500.0f;       // 28
    float        harmonicConfidenceRelaxMs        = 600.0f;        // 29
    bool         steadyProtect                    = true;          // 30
    float        steadyMaxHz                      = 250.0f;        // 31
    float        steadyLagMs                      = 40.0f;         // 32
    float        steadyWindowMs                   = 160.0f;        // 33
    float        steadyLimitDb                    = 0.8f;          // 34
    float        steadyFraction                   = 0.85f;         // 35
    float        steadyHoldMs                     = 250.0f;        // 36
    float        strongBinDb                      = 24.0f;         // 37
    float        selectivityRangeDb               = 6.0f;          // 38
    // EngineGroup::prepare raises this to at least 0.1 ms and makes it the time constant of the
    // trim gain. At 48 kHz, 8 ms gives 1 - exp(-1000 / (8 * 48000)), about 0.0026 per sample, so
    // roughly 63 percent of a step is covered after 384 samples.
    float        paramSmoothingMs                 = 8.0f;          // 39
    float        focusEdgeOctaves                 = 0.33333334f;   // 40
    float        hardDepthFactor                  = 1.5f;          // 41
    float        hardKneeShiftDb                  = 1.5f;          // 42
    float        thresholdBaseDb                  = 6.5f;          // 43
    float        kneeFullDb                       = 6.0f;          // 44
    float        maxDepthDb                       = 12.0f;         // 45
    // Lower end of a span whose upper end is kneeFullDb, 4 to 6 dB, although maxDepthDb stands
    // between the two. The order of the ends is not enforced here.
    float        kneeStartDb                      = 4.0f;          // 46
    // Above one, a power lowers the middle of a 0 to 1 range and keeps both ends: 0.5 becomes
    // about 0.44.
    float        depthExponent                    = 1.2f;          // 47
    bool         lowBandEnabled                   = true;          // 48
    // Equal to the default fftSize, so the default table sits exactly on this limit.
    std::int32_t lowBandMinFftSize                = 2048;          // 49
    float        lowBandLowHz                     = 40.0f;         // 50
    float        lowBandHighHz                    = 1200.0f;       // 51
    // Much longer than the main transform: 1400 ms is 67200 samples at 48 kHz, about 33 times
    // 2048.
    float        lowBandWindowMs                  = 1400.0f;       // 52
    std::int32_t lowBandOverlap                   = 8;             // 53
    float        lowBandSlowMs                    = 2500.0f;       // 54
    float        lowBandFastMs                    = 100.0f;        // 55
    float        lowBandLowOffsetDb               = 4.0f;          // 56
    float        lowBandFastCapDb                 = 8.0f;          // 57
    float        lowBandOffsetEndHz               = 600.0f;        // 58
    // Set in hertz beside a width in octaves: a third of an octave upwards spans 25 Hz from about
    // 96 Hz, and less below that.
    float        lowBandWideMinHz                 = 25.0f;         // 59
    float        lowBandWideOctaves               = 0.33333334f;   // 60
    // A tenth of an octave upwards spans 5 Hz from about 70 Hz, so the two narrow widths cross
    // there.
    float        lowBandNarrowMinHz               = 5.0f;          // 61
    float        lowBandNarrowOctaves             = 0.1f;          // 62
    float        lowBandRiseDbPerSec              = 60.0f;         // 63
    std::int32_t lowBandWarmupFrames              = 6;             // 64
    float        lowBandMaxWidthBins              = 1.0f;          // 65
    std::int32_t lowBandMaxPeaks                  = 16;            // 66
    float        holdDecayDbPerSec                = 8.0f;          // 67
    // With decayGateHighDb this bounds a 6 dB span, 8 to 14; the onset pair below bounds a 4 dB
    // one, 6 to 10.
    float        decayGateLowDb                   = 8.0f;          // 68
    float        decayGateHighDb                  = 14.0f;         // 69
    float        slowAverageMs                    = 800.0f;        // 70
    float        onsetGateLowDb                   = 6.0f;          // 71
    float        onsetGateHighDb                  = 10.0f;         // 72
    bool         lowBandHarmonicMarks             = true;          // 73
    float        lowBandHarmonicMinF0Hz           = 30.0f;         // 74
    float        lowBandHarmonicMinProminenceDb   = 6.0f;          // 75
    std::int32_t lowBandHarmonicMinMatched        = 4;             // 76
    float        lowBandHarmonicToleranceBins     = 0.6f;          // 77
    float        lowBandHarmonicToleranceRel      = 0.003f;        // 78
    float        lowBandHarmonicHoldMs            = 400.0f;        // 79
    float        lowBandHarmonicRadiusHz          = 6.0f;          // 80
    bool         envelopeEnabled                  = true;          // 81
    // Ascending frequencies, as many as envelopeWeight has entries. A different length here moves
    // the index of every field after it.
    float        envelopeWeightHz[8]              = { 400.0f, 700.0f, 1000.0f, 2000.0f, 3500.0f, 6000.0f, 10000.0f, 18000.0f };  // 82..89
    // Rises from 0 to 1.0 at the fifth and sixth entries, then falls back to 0.7.
    float        envelopeWeight[8]                = { 0.0f, 0.08f, 0.2f, 0.55f, 1.0f, 1.0f, 0.88f, 0.7f };  // 90..97
    float        envelopePowerSmoothingMs         = 160.0f;        // 98
    float        envelopeWideSmoothingMs          = 0.0f;          // 99
    float        envelopeExcessThresholdDb        = 2.8222f;       // 100
    float        envelopeDeficitThresholdDb       = 2.5f;          // 101
    float        envelopeExcessRampDb             = 1.0f;          // 102
    float        envelopeWideFactor               = 1.4876f;       // 103
    std::int32_t envelopeExcessSmoothBands        = 3;             // 104
    float        envelopeUpdateMs                 = 10.0f;         // 105
    float        envelopeBandStepErb              = 0.25f;         // 106
    // In steps of envelopeBandStepErb, 0.25, these are 48, about 2.5 and 0.6 steps, so the last is
    // narrower than a single step.
    float        envelopeWindowErb[3]             = { 12.0f, 0.6189f, 0.15f };  // 107..109
    float        envelopeBandSmoothing[3]         = { 24.0f, 20.0f, 4.0f };  // 110..112
    std::int32_t envelopeLowerPasses              = 3;             // 113
    float        envelopeLowerBlendStart          = 0.3704f;       // 114
    float        envelopeLowerBlendFull           = 1.0f;          // 115
    // A power of one returns its input unchanged, as with the other exponents set to 1.0; moving
    // one off 1.0 bends its curve.
    float        envelopeLowerBlendExponent       = 1.0f;          // 116
    float        envelopeLowerThresholdDb         = 2.8622f;       // 117
    bool         envelopeAverageDb                = false;         // 118
    float        envelopeDeviationScale           = 0.9345f;       // 119
    float        envelopeAmount                   = 0.8233f;       // 120
    float        envelopeHardFactor               = 1.45f;         // 121
    float        envelopeThresholdOffsetDb        = 0.733f;        // 122
    float        envelopeRatioWidthDb             = 1.0f;          // 123
    float        envelopeKneeDb                   = 1.0f;          // 124
    float        envelopeCurveExponent            = 1.0f;          // 125
    float        envelopeCurveRefDb               = 12.0f;         // 126
    float        envelopeNarrowBoostDb            = 2.0f;          // 127
    float        envelopeNarrowBoostRef           = 19.5f;         // 128
    float        envelopeSelectivityAboveDb       = 9.0f;          // 129
    float        envelopeSelectivityBelowDb       = 1.5f;          // 130
    float        envelopeLevelThresholdDb         = -24.72f;       // 131
    float        envelopeLevelDepthDb             = 87.7f;         // 132
    float        envelopeLevelWidthDb             = 18.6f;         // 133
    std::int32_t envelopeReferenceMode            = 3;             // 134
    float        envelopeReferenceBlend           = 0.451f;        // 135
    float        envelopeDepthRampEnd             = 0.4f;          // 136
    // Below one, a power lifts the middle of a 0 to 1 range: 0.5 becomes about 0.62.
    float        envelopeDepthRampExponent        = 0.7f;          // 137
    float        envelopeLevelSoftnessDb          = 5.5111f;       // 138
    float        envelopeMaxReductionDb           = 30.0f;         // 139
    float        envelopeAttackMs                 = 1.0f;          // 140
    float        envelopeAttackExponent           = 2.4f;          // 141
    float        envelopeThresholdAttackExponent  = 1.0f;          // 142
    float        envelopeSmoothingExponent        = 1.0f;          // 143
    float        ceilingDb                        = 8.0f;          // 144
    float        envelopeReleaseMs                = 80.0f;         // 145
    float        ceilingFractionLow               = 0.5f;          // 146
    float        ceilingFractionHigh              = 0.7f;          // 147
    float        ceilingSmoothingMs               = 300.0f;        // 148
    float        envelopeLevelGateDb              = -22.31f;       // 149
    float        envelopeLevelGateWidthDb         = 10.0f;         // 150
    float        envelopeHoldMs                   = 120.0f;        // 151
    // Q is centre frequency over bandwidth: at 1000 Hz, 12 means about 83 Hz and shaperQHigh's 24
    // about 42 Hz.
    float        shaperQLow                       = 12.0f;         // 152
    float        shaperQHigh                      = 24.0f;         // 153
    float        shaperProminenceLowDb            = 17.0f;         // 154
    float        shaperProminenceHighDb           = 21.0f;         // 155
    float        shaperSharpnessFactor            = 6.0f;          // 156
    float        shaperEnvelopeScaleDb            = 4.0f;          // 157
    // Three bins are 70 Hz to each side at 48 kHz and 2048. Half the bandwidth of a Q of 12 is
    // smaller than that below about 1.7 kHz, and of a Q of 24 below about 3.4 kHz.
    float        shaperMinHalfWidthBins           = 3.0f;          // 158
    float        shaperFlatTop                    = 0.5f;          // 159
    std::int32_t maxPeaks                         = 48;            // 160
    bool         shaperSmoothing                  = true;          // 161
    // The reference for EngineParams::attackScale, as the 220 ms below is for releaseScale; a new
    // value here changes what a scale of 1 means.
    float        shaperAttackMs                   = 40.0f;         // 162
    float        shaperReleaseMs                  = 220.0f;        // 163
    bool         shaperSlewLimit                  = true;          // 164
    // At 0.3 dB per millisecond, a move of 12 dB needs at least 40 ms.
    float        shaperSlewDbPerMs                = 0.3f;          // 165
    bool         shaperCrossBinSmoothing          = true;          // 166
};

} // namespace darv
