#pragma once

// What every fuzz target needs: JUCE's GUI support on the fuzzing thread and,
// for the targets that work on a processor, one processor kept across inputs.

#include "processor/DarvProcessor.h"

#include <cstdint>
#include <cstdlib>

namespace kesta::fuzz
{
// Starts JUCE once; the fuzzing thread becomes the message thread.
void initialiseJuce();

// The processor shared by all inputs of a run, made on first use.
darv::DarvProcessor& processor();

// Stops the run with a crash report when an invariant does not hold.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Every parameter holds a finite normalised value within 0..1.
void requireSaneParameters(darv::DarvProcessor& p);
} // namespace kesta::fuzz
