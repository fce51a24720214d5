#pragma once

#include <juce_core/juce_core.h>

namespace darv
{

// The start-up line: "[Boot] Pemdak KESTA <version> engine <version> vst3
// build <date> <time> at <local ISO 8601 time>".
juce::String makeBootLine(const juce::Time& now);

// Writes the start-up line to the debugger output and appends it, with CR LF,
// to "boot.log" in the given folder (created when missing). A folder that
// cannot be made or a failed append is ignored: the line was still logged.
void writeBootLog(const juce::File& folder);

// The folder of presets, settings files and the start-up log:
// the user's application-data folder, then "Pemdak", then "KESTA".
juce::File presetBaseFolder();

} // namespace darv
