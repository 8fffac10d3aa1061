#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace corvalisk
{

/** One row of the analysis panel: its caption and the values at which its bar is empty and full. */
struct ReadoutRow
{
    const char* caption;
    float low, high;
};

inline constexpr std::array<ReadoutRow, 9> readoutRows { {
    { "GR", 0.0f, 18.0f },
    { "Detector", -120.0f, 0.0f },
    { "Envelope", -120.0f, 0.0f },
    { "Average", -120.0f, 0.0f },
    { "Threshold", -54.0f, -8.0f },
    { "Target GR", 0.0f, 18.0f },
    { "Makeup", 0.0f, 18.0f },
    { "Wet Gain", -18.0f, 6.0f },
    { "Sat Drive", 0.0f, 20.0f },
} };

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

inline juce::String readoutText (float value)
{
    return juce::String ((double) value, 1) + " dB";
}

} // namespace corvalisk
