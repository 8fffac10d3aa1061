#pragma once

#include "tools/render/UserPath.h"

#include <juce_core/juce_core.h>

namespace corvalisk::render
{

/** The plug-in's own state chunk ("VC2!" and its parameter XML) inside a saved state in any
    form users meet: the chunk itself, a VST3 component state (the bank header the plug-in
    writes in front of it), JUCE's VST3 host state around that, or a .vstpreset file. Throws
    a Failure saying what the bytes are instead. Every XML in them is read with expat. */
juce::MemoryBlock stateChunkIn (const void* data, size_t size);

/** The same for a file; the Failure names it. */
juce::MemoryBlock readStateFile (const UserPath& file);

/** The component state the plug-in's VST3 side writes around a chunk: the "VstW" header and
    the VST 2 bank header that let its sessions replace a VST 2 plug-in's. */
juce::MemoryBlock componentStateAround (const juce::MemoryBlock& chunk, uint32_t versionCode);

/** The class ID as .vstpreset files and the VST3 SDK write it: 32 upper-case hex digits. */
juce::String classIdText (const std::array<uint32_t, 4>& classId);

} // namespace corvalisk::render
