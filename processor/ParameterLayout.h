#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace darv
{

// The 34 host parameters, in host order. Built once by the processor's
// constructor; their order is the order every other part walks them in.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Appends one percent parameter (0..1 linear, version hint 1) to the layout.
void addPercentParameter(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                         const juce::String& name, float defaultValue);

// The 29 parameter IDs a preset stores, in file order.
const std::vector<juce::String>& presetParameterIds();

// Value texts shown by hosts and their parsers. The maximum length is ignored.
juce::String percentToText(float value, int maximumLength);
juce::String hzToText(float value, int maximumLength);
juce::String msToText(float value, int maximumLength);
juce::String dbToText(float value, int maximumLength);
juce::String qToText(float value, int maximumLength);

float textToPercent(const juce::String& text);
float textToHz(const juce::String& text);
float textToNumber(const juce::String& text);

} // namespace darv
