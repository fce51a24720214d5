// The host's state chunk: whatever bytes a project file holds are handed to
// setStateInformation. Nothing may crash or hang, no parameter may become
// non-finite, and the size fields stay within their clamps.

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kesta::fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size > 2 * 1024 * 1024)
        return 0;
    auto& p = kesta::fuzz::processor();
    p.setStateInformation(data, static_cast<int>(size));

    kesta::fuzz::requireSaneParameters(p);
    const int width = p.editorWidth.load(), height = p.editorHeight.load();
    kesta::fuzz::require(width >= 750 && width <= 2000 && height >= 420 && height <= 1120);

    // Whatever state resulted saves as a chunk that reads as XML, twice to
    // the same bytes.
    juce::MemoryBlock saved, again;
    p.getStateInformation(saved);
    p.getStateInformation(again);
    kesta::fuzz::require(saved.getSize() > 0 && again == saved);
    kesta::fuzz::require(juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize())) !=
                         nullptr);
    return 0;
}
