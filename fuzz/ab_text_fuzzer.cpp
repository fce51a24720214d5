// The "ab" text of a saved project. An accepted text leaves consistent slots
// of finite values in 0..1 and empty stacks; the text written afterwards is
// accepted again, and nothing may crash.

#include "fuzz/FuzzSupport.h"
#include "processor/SafeXml.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kesta::fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    auto& history = kesta::fuzz::processor().editState;
    // Outside text reaches the readers only as well-formed UTF-8 (the file
    // reader and the state chunk reader refuse anything else).
    juce::String text;
    if (!darv::textFromUtf8(data, size, text))
        return 0;
    if (!history.fromString(text))
        return 0;

    const size_t count = history.getTrackedParameters().size();
    kesta::fuzz::require(history.undoStack.empty() && history.redoStack.empty());
    kesta::fuzz::require(history.slotAValues.size() == count);
    kesta::fuzz::require(history.slotBValid == (history.slotBValues.size() == count));
    kesta::fuzz::require(!history.slotBActive || history.slotBValid);
    for (const auto* slot : {&history.slotAValues, &history.slotBValues})
        for (float v : *slot)
            kesta::fuzz::require(std::isfinite(v) && v >= 0.0f && v <= 1.0f);

    const auto written = history.toString();
    kesta::fuzz::require(history.fromString(written));
    kesta::fuzz::require(history.toString() == written);
    return 0;
}
