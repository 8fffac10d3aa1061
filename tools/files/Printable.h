#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace corvalisk::render
{

/** The text as it may go to a terminal: every control character (C0, DEL, C1) written as an
    escape, \n, \t or \x1b, so that a name can neither break a message's line nor send the
    terminal a command. */
juce::String printable (const juce::String& text);

/** Bytes that need not be text, likewise: printable ASCII as it is, every other byte as \xNN. */
juce::String printableBytes (std::string_view bytes);

} // namespace corvalisk::render
