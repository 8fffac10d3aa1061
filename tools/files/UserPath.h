#pragma once

#include "writer/OutputFolder.h"

#include <juce_core/juce_core.h>

#include <filesystem>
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

/** The text as the operating system takes a path. */
std::filesystem::path nativePath (const juce::String& text);

/** The last name of the path as the user typed it: a symbolic link's own name, not its target's. */
juce::String typedName (const UserPath& path);

/** The typed name's extension in lower case, with its dot (".wav"); empty where it has none. */
juce::String typedExtension (const UserPath& path);

/** The folder the path names its file in, as typed ("." where it names none). */
std::filesystem::path typedFolder (const UserPath& path);

/** The kind in a few words for a message: "a folder", "a FIFO", "a block device". */
juce::String describeKind (EntryKind kind);

/** What the file is, as the system sees it through its links. */
EntryKind kindOf (const juce::File& file);

/** The system's reason where the path cannot be looked at ("Permission denied", "File name too
    long"); empty where it names nothing, or something. */
juce::String whyUnreachable (const std::filesystem::path& path);

/** Throws a Failure where the file is missing or not a plain file, starting with its name as
    given: "input x.wav does not exist", "state file s is a socket, not a saved state". */
void requirePlainFile (const juce::File& file, const juce::String& named, const juce::String& expected);

/** A file in a folder, named as the user would write it. */
UserPath childOf (const UserPath& folder, const juce::String& name);

} // namespace corvalisk::render
