#pragma once

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

namespace corvalisk::render
{

/** A path as the user typed it, for messages, and the file it names as the operating system
    resolves it: folders through their symbolic links and "..", then the name. */
struct UserPath
{
    juce::String text;
    juce::File file; // none where the resolved path is not UTF-8 text (Linux names may be any bytes)

    bool isGiven() const { return text.isNotEmpty(); }
};

/** Whether the bytes are UTF-8 as the standard defines it: no overlong forms, no surrogates,
    nothing past U+10FFFF, no NUL. juce::String sizes its copy of UTF-8 by the characters it
    decodes, so bytes that decode to fewer bytes than they hold would overrun it. */
bool isWellFormedUtf8 (std::string_view bytes);

/** The path, relative to the working directory where it is not absolute. */
UserPath userPath (const juce::String& typed);

/** The names in a folder (its sub-folders, or its files), leaving out any that are not text:
    JUCE's own listing would take a malformed name into a juce::String. */
std::vector<juce::String> namesIn (const juce::File& folder, bool folders);

/** A file in a folder, named as the user would write it. */
UserPath childOf (const UserPath& folder, const juce::String& name);

} // namespace corvalisk::render
