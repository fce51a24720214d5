#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace darv
{

// Flush-to-zero and denormals-are-zero for the lifetime of the object,
// restoring whatever the host had set afterwards. The engine's smoothers decay
// towards zero for ever in silence; without this they would crawl through
// denormal numbers at many times the cost.
class ScopedFlushDenormals
{
  public:
    ScopedFlushDenormals()
    {
#if defined(__SSE__) || defined(__x86_64__)
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u);
#endif
    }
    ~ScopedFlushDenormals()
    {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(saved);
#endif
    }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

  private:
    unsigned int saved = 0;
};

} // namespace darv
