// A preset file from the user's folder or an import: only the 29 preset
// parameters with finite values may come out of it, and nothing may crash or
// hang. Whatever is read is written again and must read back the same.

#include "fuzz/FuzzSupport.h"
#include "processor/ParameterLayout.h"
#include "processor/PresetLibrary.h"
#include "processor/SafeXml.h"

#include <algorithm>
#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kesta::fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // Outside text reaches the readers only as well-formed UTF-8 (the file
    // reader and the state chunk reader refuse anything else).
    juce::String text;
    if (!darv::textFromUtf8(data, size, text))
        return 0;
    juce::String name;
    std::vector<darv::PresetValue> values;
    if (!darv::PresetLibrary::readPresetFile(text, name, values))
    {
        kesta::fuzz::require(values.empty());
        return 0;
    }

    const auto& ids = darv::presetParameterIds();
    kesta::fuzz::require(!values.empty());
    for (const auto& v : values)
    {
        kesta::fuzz::require(std::find(ids.begin(), ids.end(), v.id) != ids.end());
        kesta::fuzz::require(std::isfinite(v.value));
    }

    juce::String nameAgain;
    std::vector<darv::PresetValue> valuesAgain;
    kesta::fuzz::require(
        darv::PresetLibrary::readPresetFile(darv::PresetLibrary::toXmlText(name, values), nameAgain, valuesAgain));
    kesta::fuzz::require(valuesAgain.size() == values.size());
    for (size_t i = 0; i < values.size(); ++i)
        kesta::fuzz::require(valuesAgain[i].id == values[i].id && valuesAgain[i].value == values[i].value);
    return 0;
}
