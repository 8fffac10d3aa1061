#pragma once

#include "tools/files/UserPath.h"

#include <juce_core/juce_core.h>

namespace corvalisk::render
{

/** The plug-in's own state chunk ("VC2!" and its parameter XML) inside a saved state in any
    form users meet (findStateChunk's): throws a Failure saying what the bytes are instead. */
juce::MemoryBlock stateChunkIn (const void* data, size_t size);

/** The same for a file; the Failure names it. */
juce::MemoryBlock readStateFile (const UserPath& file);

} // namespace corvalisk::render
