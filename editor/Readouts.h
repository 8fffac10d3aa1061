#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace corvalisk
{

/** One timer tick of a readout: quick to rise, slow to fall. */
inline float smoothDisplayValue (float current, float published)
{
    const auto k = published > current ? 0.42f : 0.16f;
    return (published - current) * k + current;
}

/** How much of a bar a value fills, 0 to 1. */
inline float meterFraction (float value, float low, float high)
{
    if (! (low < high))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (value - low) / (high - low));
}

/** Filled width of a bar, in whole pixels (ties to even). */
inline int meterFillWidth (float barWidth, float fraction)
{
    return juce::roundToInt (barWidth * fraction);
}

/** A readout's value in whole tenths of a dB, as its text shows it (halves away from zero). */
inline long readoutTenths (float value)
{
    return std::lround ((double) value * 10.0);
}

/** A readout's text, "-12.3 dB": one decimal, so that it changes only where its tenths do. */
inline juce::String readoutText (float value, const char* unit)
{
    return juce::String ((double) readoutTenths (value) / 10.0, 1) + " " + unit;
}

/** A readout row's caption that screen readers announce with the row's value, as "GR, 3.2 dB". */
class ReadoutCaption : public juce::Label
{
public:
    /** Where the row's value comes from when a screen reader asks, and its unit. */
    std::function<float()> value;
    const char* unit = "";

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        struct ValueText : juce::AccessibilityTextValueInterface
        {
            explicit ValueText (ReadoutCaption& c)
                : caption (c)
            {
            }
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override
            {
                return caption.value ? readoutText (caption.value(), caption.unit) : juce::String();
            }
            void setValueAsString (const juce::String&) override {}

            ReadoutCaption& caption;
        };

        return std::make_unique<juce::AccessibilityHandler> (
            *this, juce::AccessibilityRole::staticText, juce::AccessibilityActions {},
            juce::AccessibilityHandler::Interfaces { std::make_unique<ValueText> (*this) });
    }
};

} // namespace corvalisk
