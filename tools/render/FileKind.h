#pragma once

#include <juce_core/juce_core.h>

namespace corvalisk::render
{

/** What a path names, as the system sees it through its links. */
enum class FileKind
{
    missing,
    plainFile,
    folder,
    fifo,
    socket,
    blockDevice,
    characterDevice,
};

FileKind kindOf (const juce::File& file);

/** The kind in a few words for a message: "a folder", "a FIFO", "a block device". */
juce::String describeKind (FileKind kind);

/** Throws a Failure where the file is missing or not a plain file, starting with its name as
    given: "input x.wav does not exist", "state file s is a socket, not a saved state". */
void requirePlainFile (const juce::File& file, const juce::String& named, const juce::String& expected);

} // namespace corvalisk::render
