#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace darv
{

// Results of the atomic write. Callers treat only atomicWriteOk as success.
enum AtomicWriteResult
{
    atomicWriteOk = 0,
    atomicWriteBusy = 1,
    atomicWriteFailed = 2,
    // Only from writeNewFileAtomically: something already carries the name.
    atomicWriteTargetExists = 3
};

// Writes the text as UTF-8 (no byte-order mark, line ends as given) to a
// temporary sibling created exclusively, flushes it to the disk and renames it
// over the target, then flushes the folder. The target is either the old file
// or the complete new one; on every failure the temporary file is removed.
// Returns 0 written, 1 the target is busy, 2 failed.
int writeFileAtomically(const juce::File& target, const juce::String& text);

// The same write, finished with a move that never replaces anything: when a
// file or folder appeared under the target's name meanwhile, nothing is
// replaced and the result is atomicWriteTargetExists.
int writeNewFileAtomically(const juce::File& target, const juce::String& text);

// Whether another program holds the file with an exclusive lock (the nearest
// this system has to a file held open without sharing).
bool isFileLocked(const juce::File& file);

// Reads a whole file as UTF-8 text, but only when it is a regular file of at
// most maximumBytes holding well-formed UTF-8: a FIFO, a device or a folder is never opened for reading
// (so nothing can block), and an oversized file is refused unread.
bool readRegularTextFile(const juce::File& file, size_t maximumBytes, juce::String& text);

// How a failed replacing move maps to a result, on the platforms whose error
// codes the write must understand. Pure functions, callable on any system.
int atomicWriteResultForRenameError(int errnoValue, bool targetLocked);
int atomicWriteResultForWindowsMoveError(std::uint32_t lastError, bool targetLocked);

namespace atomicfile
{
// The steps of the atomic write where a test can inject a fault.
enum class Step
{
    createTemporary,
    write,
    sync,
    close,
    rename
};

// Test seam: when set, called before each step. A positive result is taken as
// the errno that step failed with; simulatedCrash stops the write on the spot,
// leaving behind exactly what a process killed at that point would.
constexpr int simulatedCrash = -1;
using FaultHook = int (*)(Step);
void setFaultHookForTesting(FaultHook hook);

// The temporary sibling's name for a target: "." + name + ".tmp" + 8 hex digits.
juce::File temporarySiblingFor(const juce::File& target);
} // namespace atomicfile

} // namespace darv
