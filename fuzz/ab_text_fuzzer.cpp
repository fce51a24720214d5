// The "ab" text of a saved project, read two ways: as the slots read it, and
// as it stands in the host's state chunk, where it is the value of the state
// document's "ab" attribute and reaches the XML screening and parser first
// (the input is the rest of the document after `<DARV ab="`, so quotes,
// references and the end of the text all fall where the input puts them).
// An accepted text leaves consistent slots of finite values in 0..1 and empty
// stacks; the text written afterwards is accepted again, and nothing may
// crash.

#include "fuzz/FuzzSupport.h"
#include "processor/SafeXml.h"

#include <cmath>
#include <cstring>

namespace
{
void requireConsistentSlots(const darv::EditState& history)
{
    const size_t count = history.getTrackedParameters().size();
    kesta::fuzz::require(history.undoStack.empty() && history.redoStack.empty());
    kesta::fuzz::require(history.slotAValues.size() == count);
    kesta::fuzz::require(history.slotBValid == (history.slotBValues.size() == count));
    kesta::fuzz::require(!history.slotBActive || history.slotBValid);
    for (const auto* slot : {&history.slotAValues, &history.slotBValues})
        for (float v : *slot)
            kesta::fuzz::require(std::isfinite(v) && v >= 0.0f && v <= 1.0f);
}

// The chunk JUCE's binary wrapper makes of `<DARV ab="` and the input.
juce::MemoryBlock stateChunkWithAbText(const std::uint8_t* data, size_t size)
{
    static const char prefix[] = "<DARV ab=\"";
    const size_t textBytes = std::strlen(prefix) + size;
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(textBytes));
    out.write(prefix, std::strlen(prefix));
    out.write(data, size);
    out.writeByte(0);
    return out.getMemoryBlock();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kesta::fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    auto& p = kesta::fuzz::processor();
    auto& history = p.editState;

    const auto chunk = stateChunkWithAbText(data, size);
    p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    requireConsistentSlots(history);
    kesta::fuzz::requireSaneParameters(p);

    // Outside text reaches the slots only as well-formed UTF-8 (the file
    // reader and the state chunk reader refuse anything else).
    juce::String text;
    if (!darv::textFromUtf8(data, size, text))
        return 0;
    if (!history.fromString(text))
        return 0;

    requireConsistentSlots(history);
    const auto written = history.toString();
    kesta::fuzz::require(history.fromString(written));
    kesta::fuzz::require(history.toString() == written);
    return 0;
}
