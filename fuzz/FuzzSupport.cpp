/*
 * Builds JUCE and one processor lazily in function-local statics, so state carries over between
 * inputs, and aborts on out-of-range parameters.
 */
#include "fuzz/FuzzSupport.h"

#include <cmath>

namespace kesta::fuzz
{
void initialiseJuce()
{
    // Deliberately never destroyed: libFuzzer ends the process itself.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    (void)juce;
}

darv::DarvProcessor& processor()
{
    // Held by a pointer that is never deleted, so no processor destructor runs at exit.
    static auto* instance = new darv::DarvProcessor();
    return *instance;
}

void requireSaneParameters(darv::DarvProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float value = parameter->getValue();
        require(std::isfinite(value) && value >= 0.0f && value <= 1.0f);
    }
}
} // namespace kesta::fuzz
