#include "editor/TypedValues.h"

namespace corvalisk
{
namespace
{
/** The number the text begins with, and what follows it. */
std::optional<std::pair<double, juce::String>> leadingNumber (const juce::String& text)
{
    auto rest = text.trim();
    juce::String number;
    if (rest.startsWithChar ('-') || rest.startsWithChar ('+'))
    {
        number += juce::String::charToString (rest[0]);
        rest = rest.substring (1).trimStart();
    }
    auto digits = 0, points = 0;
    for (; rest.isNotEmpty(); rest = rest.substring (1))
    {
        const auto c = rest[0];
        if (juce::CharacterFunctions::isDigit (c))
            ++digits;
        else if ((c == '.' || c == ',') && points == 0)
            ++points;
        else
            break;
        number += juce::String::charToString (c == ',' ? '.' : c);
    }
    if (digits == 0)
        return std::nullopt;
    return std::pair { number.getDoubleValue(), rest.removeCharacters (" \t").toLowerCase() };
}

/** What a suffix multiplies the number by, for the parameter's unit; nothing where it is no unit of it. */
std::optional<double> suffixFactor (const juce::String& suffix, const juce::String& unit)
{
    if (suffix.isEmpty())
        return 1.0;
    if (unit == "Hz")
    {
        if (suffix == "hz")
            return 1.0;
        if (suffix == "k" || suffix == "khz")
            return 1000.0;
    }
    if (unit == "%" && suffix == "%")
        return 1.0;
    return std::nullopt;
}
} // namespace

std::optional<float> readTypedValue (const juce::String& text, const ParameterSpec& parameter)
{
    const auto number = leadingNumber (text);
    if (! number.has_value())
        return std::nullopt;
    const auto factor = suffixFactor (number->second, parameter.unit);
    if (! factor.has_value())
        return std::nullopt;
    return juce::jlimit (parameter.minimum, parameter.maximum, (float) (number->first * *factor));
}

std::function<double (const juce::String&)> typedValueReader (const juce::String& parameterId, const juce::Slider& knob)
{
    for (const auto& parameter : parameterTable)
        if (parameterId == parameter.id)
            return [&parameter, &knob] (const juce::String& text)
            { return (double) readTypedValue (text, parameter).value_or ((float) knob.getValue()); };
    jassertfalse;
    return {};
}

} // namespace corvalisk
