#pragma once

// The four parameters, every fact about each in one row. Hosts store the IDs in their sessions
// and the plug-in's states carry them; the ranges and defaults shape every reading of a value;
// the renderer offers each as an option. Adding a parameter is a row here and its use in the
// signal path.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace corvalisk
{

struct ParameterSpec
{
    const char* id;   // what hosts and saved states store: it never changes
    const char* name; // what hosts show
    const char* unit; // the host's label; empty where there is none
    float minimum, maximum;
    float interval;     // the grid values snap to; 0 where the value is continuous
    float skew;         // a host's normalised position p stands for minimum + (maximum - minimum) p^(1 / skew)
    float defaultValue; // where a fresh instance stands, and what a value that is not a number reads as
    int decimals;       // digits after the point where the value is shown to a user
    const char* option; // corvalisk-render's option
    const char* optionValue;
    const char* meaning; // a few words for --help

    /** The value within the range; the default where it is not a number. */
    float limit (float value) const noexcept
    {
        return std::isnan (value) ? defaultValue : std::clamp (value, minimum, maximum);
    }
};

inline constexpr std::array<ParameterSpec, 4> parameterTable { {
    { "frequency", "Frequency", "Hz", 20.0f, 20000.0f, 0.0f, 0.25f, 1200.0f, 0, "--frequency", "HZ", "band centre" },
    { "q", "Q", "", 0.2f, 12.0f, 0.001f, 0.35f, 1.2f, 3, "--q", "Q", "band width" },
    { "parallelAmount", "Parallel Amount", "%", 0.0f, 100.0f, 0.01f, 1.0f, 35.0f, 2, "--parallel", "PCT",
      "parallel amount" },
    { "saturation", "Saturation", "%", 0.0f, 100.0f, 0.01f, 1.0f, 0.0f, 2, "--saturation", "PCT", "saturation" },
} };

inline constexpr const ParameterSpec& frequencyParameter = parameterTable[0];
inline constexpr const ParameterSpec& qParameter = parameterTable[1];
inline constexpr const ParameterSpec& parallelAmountParameter = parameterTable[2];
inline constexpr const ParameterSpec& saturationParameter = parameterTable[3];

/** The four settings in their own units, as the signal path heads for them. */
struct ParameterTargets
{
    float frequencyHz = frequencyParameter.defaultValue;
    float q = qParameter.defaultValue;
    float parallelPercent = parallelAmountParameter.defaultValue;
    float saturationPercent = saturationParameter.defaultValue;
};

/** Each setting within its parameter's range, the default where it is not a number. */
inline ParameterTargets withinRanges (const ParameterTargets& t) noexcept
{
    return { frequencyParameter.limit (t.frequencyHz), qParameter.limit (t.q),
             parallelAmountParameter.limit (t.parallelPercent), saturationParameter.limit (t.saturationPercent) };
}

} // namespace corvalisk
