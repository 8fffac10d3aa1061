#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace corvalisk
{

/** The parameter tree in a saved state chunk, read with a parser made for untrusted input:
    the root and each child element with its attributes, a child's "value" as a number.
    Nothing where the data is no state chunk, is damaged (a "value" that is not a finite
    number included) or has a root other than the state type (case aside). */
std::optional<juce::ValueTree> readParameterState (const void* data, size_t size, const juce::Identifier& stateType);

} // namespace corvalisk
