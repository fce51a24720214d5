#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pemdak::ui
{

// Stand-in for the editor's look and feel, set on the editor so that every
// child inherits it. Message thread.
class PemdakLookAndFeel : public juce::LookAndFeel_V4
{
  public:
    PemdakLookAndFeel() = default;
};

} // namespace pemdak::ui
