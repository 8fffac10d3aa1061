#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvalisk
{

// The editor's palette; every other colour is written where it is used.
inline const juce::Colour backgroundColour { 0xff0a0c0f };
inline const juce::Colour panelColour { 0xff15181e };
inline const juce::Colour panelOutlineColour { 0xff2c313c };
inline const juce::Colour mutedTextColour { 0xff97a0ae };
inline const juce::Colour accentColour { 0xff8eb6ff };

} // namespace corvalisk
