#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvalisk
{

/** Where text goes in a label or a bar: 6 pixels in from the left and right, never negative. */
inline juce::Rectangle<int> textArea (juce::Rectangle<int> box)
{
    return { box.getX() + 6, box.getY(), juce::jmax (0, box.getWidth() - 12), juce::jmax (0, box.getHeight()) };
}

/** One readout's bar: the empty bar, the part its value fills from the left, and the value's
    text at the right end, dark over the filled part and light over the empty part so that it
    reads whatever the fill. */
void paintMeterBar (juce::Graphics& g, juce::Rectangle<int> bar, float fraction, const juce::String& text,
                    const juce::Font& font);

/** The empty bar alone, which never changes. */
void paintMeterTrack (juce::Graphics& g, juce::Rectangle<int> bar);

/** What a value adds to its empty bar: the fill and the text. */
void paintMeterValue (juce::Graphics& g, juce::Rectangle<int> bar, float fraction, const juce::String& text,
                      const juce::Font& font);

} // namespace corvalisk
