/*
 * Draws a value's bar in two layers, the unchanging track and then the fill with its text, so that
 * a caller can keep the track in a picture and redraw only the value over it.
 */
#include "editor/MeterBar.h"

#include "editor/Palette.h"
#include "editor/Readouts.h"

namespace corvalisk
{

void paintMeterBar (juce::Graphics& g, juce::Rectangle<int> bar, float fraction, const juce::String& text,
                    const juce::Font& font)
{
    paintMeterTrack (g, bar);
    paintMeterValue (g, bar, fraction, text, font);
}

void paintMeterTrack (juce::Graphics& g, juce::Rectangle<int> bar)
{
    g.setColour (juce::Colour (0xff2a303a));
    g.fillRoundedRectangle (bar.toFloat(), 3.0f);
}

void paintMeterValue (juce::Graphics& g, juce::Rectangle<int> bar, float fraction, const juce::String& text,
                      const juce::Font& font)
{
    const auto area = bar.toFloat();
    const auto fillWidth = meterFillWidth (area.getWidth(), fraction);
    if (fillWidth > 0)
    {
        g.setColour (accentColour);
        g.fillRoundedRectangle (area.withWidth ((float) fillWidth), 3.0f);
    }

    const auto textBox = textArea (bar);
    g.setFont (font);
    const auto split = bar.getX() + fillWidth;
    // The same text is drawn twice in the same place, each time clipped to one side of the split.
    // A bar at 100 with a fill of 20 changes colour at 120, even in the middle of a digit.
    for (const auto& [part, colour] :
         { std::pair { bar.withRight (split), backgroundColour }, std::pair { bar.withLeft (split), mutedTextColour } })
    {
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (part))
        {
            g.setColour (colour);
            g.drawText (text, textBox.toFloat(), juce::Justification::centredRight, false);
        }
    }
}

} // namespace corvalisk
