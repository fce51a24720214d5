#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace pemdak::ui
{

// The editor's typefaces, each made once per process from the font files
// embedded in the module, so every text looks the same whatever the system
// has installed. A singleton deleted with JUCE's GUI support; message thread
// only (the lazy creation takes no lock).
class PemdakFontCache : public juce::DeletedAtShutdown
{
  public:
    PemdakFontCache() = default;
    ~PemdakFontCache() override;

    JUCE_DECLARE_SINGLETON(PemdakFontCache, false)

    // Style 3 Bold, 4 ExtraBold, anything else Regular, from the process's
    // cache. Null only when the embedded data cannot be made into a typeface.
    static juce::Typeface::Ptr getTypeface(int style);

    // True when the bytes start like a TrueType or OpenType file with a table
    // directory that fits. JUCE's Linux typeface loader does not survive
    // other data, so nothing else is handed to it.
    static bool looksLikeSfnt(const void* data, std::size_t size);

    // A typeface from font file bytes, or null when they are not a font.
    static juce::Typeface::Ptr makeTypeface(const void* data, std::size_t size);

  private:
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;
    juce::Typeface::Ptr extraBold;

    JUCE_DECLARE_NON_COPYABLE(PemdakFontCache)
};

} // namespace pemdak::ui
