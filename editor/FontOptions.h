#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvalisk
{

#if JUCE_MAJOR_VERSION >= 8
using FontOptions = juce::FontOptions;
#else
/** The part of JUCE 8's juce::FontOptions that the editor uses, built on JUCE 7's Font
    constructors; on JUCE 8 the name refers to the framework's own class. */
class FontOptions
{
public:
    FontOptions() = default;
    FontOptions (float heightToUse, int styleFlagsToUse)
        : height (heightToUse)
        , styleFlags (styleFlagsToUse)
    {
    }
    explicit FontOptions (juce::Typeface::Ptr typefaceToUse)
        : typeface (std::move (typefaceToUse))
    {
    }

    FontOptions withHeight (float newHeight) const
    {
        auto copy = *this;
        copy.height = newHeight;
        return copy;
    }

    operator juce::Font() const // NOLINT: implicit, as JUCE 8's Font converts from FontOptions
    {
        return typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height, styleFlags);
    }

private:
    float height = 14.0f;
    int styleFlags = juce::Font::plain;
    juce::Typeface::Ptr typeface;
};
#endif

} // namespace corvalisk
