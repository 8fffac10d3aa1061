#pragma once

// Saved states in the forms users meet them, for the plug-in (its standalone's files) and the
// tools alike: reading the plug-in's own chunk out of any of them, and writing the forms VST3
// hosts keep.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace corvalisk
{

/** Saved states here are a few hundred bytes; anything beyond this is not one. */
inline constexpr size_t largestSavedState = 1 << 24;

/** The plug-in's own state chunk ("VC2!" and its parameter XML) inside a saved state, or why
    there is none, in a few words ("it is a preset for another plug-in"). */
struct FoundStateChunk
{
    juce::MemoryBlock chunk;
    juce::String problem; // empty where the chunk was found
};

/** Looks in the chunk itself, a VST3 component state (the bank header the plug-in writes in
    front of it), JUCE's VST3 host state around that, and a .vstpreset file. Every XML in them
    is read with expat. */
FoundStateChunk findStateChunk (const void* data, size_t size);

/** The component state the plug-in's VST3 side writes around a chunk: the "VstW" header and
    the VST 2 bank header that let its sessions replace a VST 2 plug-in's. */
juce::MemoryBlock componentStateAround (const juce::MemoryBlock& chunk, uint32_t versionCode);

/** A .vstpreset file as the VST3 SDK lays one out: a component state, and the preset's name and
    description as the meta-information Steinberg's MediaBay reads. */
juce::MemoryBlock vstPresetAround (const juce::MemoryBlock& componentState, const juce::String& name,
                                   const juce::String& description);

/** The class ID as .vstpreset files and the VST3 SDK write it: 32 upper-case hex digits. */
juce::String classIdText (const std::array<uint32_t, 4>& classId);

} // namespace corvalisk
