#pragma once

#include "engine/Parameters.h"

#include <juce_core/juce_core.h>

namespace corvalisk
{

/** A parameter's value as its knob's box shows it, without the unit: the digits its steps have,
    whole hertz for the frequency (hosts keep the parameter's own text, with seven decimals). */
inline juce::String knobText (const ParameterSpec& spec, double value)
{
    // juce::String gives every digit for 0 decimals: whole numbers are rounded here.
    return spec.decimals == 0 ? juce::String (juce::roundToInt (value)) : juce::String (value, spec.decimals);
}

} // namespace corvalisk
