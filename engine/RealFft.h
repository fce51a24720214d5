#pragma once

#include <cstdint>
#include <vector>

namespace darv
{

// Real-input FFT of a power-of-two size N, computed as an N/2-point complex
// radix-2 transform of the samples packed as complex pairs, untangled by a
// real post-processing step. The forward transform is unscaled, the inverse
// carries the whole 1/N, so inverse(forward(x)) returns x.
//
// Owned by a channel engine (and the low-band analyser); init runs in their
// prepare, the transforms on the audio thread and allocate nothing. The
// butterflies run four at a time on SSE2 (eight with AVX where the CPU has
// it), with exactly the arithmetic of the one-at-a-time loop, so every path
// gives the same bits.
class RealFft
{
  public:
    // Sizes and fills every table. Refuses (returns false, leaves the object
    // as it was) a size that is not a power of two of at least 2.
    bool init(int n);

    // input: N real samples. outRe/outIm: N/2 + 1 bins, DC to Nyquist.
    void forward(const float* input, float* outRe, float* outIm);
    // inRe/inIm: N/2 + 1 bins (the imaginary parts of DC and Nyquist enter
    // unchanged). output: N real samples.
    void inverse(const float* inRe, const float* inIm, float* output);

    int size() const { return n; }

    // The eight-wide path is used where the CPU has it (on by default); it
    // gives the same bits as the baseline. Off keeps the baseline path, so
    // tests and benchmarks can compare the two.
    void allowWideSimd(bool allowed);

  private:
    // The complex transform, unscaled: moves the interleaved complex points of
    // src into bit-reversed order in the work buffers and runs every stage.
    void transform(const float* src, bool inverse);
    // The stages from length L on, on data already in bit-reversed order.
    void stagesFrom(int L, bool inverse);
    void leafPass(const float* src, bool inverse);
    void firstTwoStages(bool inverse);
    void stage(int L, bool inverse);
    void stagePair(int L, bool inverse);

    std::int32_t n = 0;
    std::int32_t half = 0;
    bool wideAllowed = true;
    bool wide = false;
    std::vector<std::int32_t> bitReverse;
    // Per stage of length L, entry L - 1 + j holds the twiddle of butterfly j.
    std::vector<float> twiddleCos, twiddleSin;
    std::vector<float> postCos, postSin;
    // The complex work buffer: real parts at 0, imaginary parts at imOffset.
    static constexpr int workPad = 48;
    std::vector<float> work;
    std::int32_t imOffset = 0;
    // The inverse's packed spectrum, interleaved, before it is permuted.
    std::vector<float> scratch;
};

} // namespace darv
