#pragma once

namespace darv::ufuk
{

// The horizon's frequency axis. Every per-frequency array of the scene is
// sampled on the same 351 columns, two canvas units apart from x 12 to 712,
// on a logarithmic axis that puts 63 Hz at x 36 and 16 kHz at x 688.
constexpr int columnCount = 351;

// Canvas x of column i.
constexpr double columnX(int i)
{
    return 12.0 + 2.0 * i;
}

// x of a frequency in Hz and its exact inverse. Neither clamps: callers clamp
// where they need to.
double frequencyToX(double hz);
double xToFrequency(double x);

// The 351 column centre frequencies, computed once on first use (thread-safe)
// and never changed afterwards.
const double* columnFrequencies();

// The built-in sensitivity curve in dB, shown until the view's first frame
// evaluates the real bands.
double defaultSensitivityDb(double hz);

} // namespace darv::ufuk
