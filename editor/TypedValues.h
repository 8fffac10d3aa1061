#pragma once

#include "engine/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace corvalisk
{

/** The value a user typed for the parameter, in its units and limited to its range, as people type
    them: "2k", "2 kHz" or "2000 Hz" for a frequency, "35%" or "35" for a percentage, a comma for
    the decimal point; nothing where the text means no value of the parameter ("-3 dB", "loud"). */
std::optional<float> readTypedValue (const juce::String& text, const ParameterSpec& parameter);

/** How the knob of the parameter with this ID reads its box: the value typed, or where the text
    means none, the value it has (so that the box shows it again). */
std::function<double (const juce::String&)> typedValueReader (const juce::String& parameterId,
                                                              const juce::Slider& knob);

} // namespace corvalisk
