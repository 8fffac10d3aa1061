/*
 * Gets the plug-in's state chunk out of saved bytes or a file; readStateFile checks and loads the
 * file, then hands its bytes to stateChunkIn and puts the file's name before any complaint.
 */
#include "tools/files/StateFile.h"

#include "plugin/SavedStates.h"
#include "tools/files/Failure.h"
#include "tools/files/UserPath.h"

namespace corvalisk::render
{

juce::MemoryBlock stateChunkIn (const void* data, size_t size)
{
    auto found = findStateChunk (data, size);
    if (found.problem.isNotEmpty())
        throw Failure { found.problem };
    // A member of a local is not moved by itself on return; without std::move the chunk would be
    // copied.
    return std::move (found.chunk);
}

juce::MemoryBlock readStateFile (const UserPath& file)
{
    const auto named = "state file " + file.text;
    requirePlainFile (file.file, named, "a saved state");
    // Checked before loading, so that a huge file named by mistake is never read into memory.
    if (file.file.getSize() > (juce::int64) largestSavedState)
        throw Failure { named + " is not usable: it is not a saved state of Corvalisk" };
    juce::FileInputStream stream (file.file);
    if (stream.failedToOpen())
        throw Failure { "cannot open " + named + ": " + stream.getStatus().getErrorMessage() };
    juce::MemoryBlock data;
    if ((juce::int64) stream.readIntoMemoryBlock (data) != stream.getTotalLength())
        throw Failure { "cannot read " + named };
    try
    {
        return stateChunkIn (data.getData(), data.getSize());
    }
    catch (const Failure& failure)
    {
        throw Failure { named + " is not usable: " + failure.message };
    }
}

} // namespace corvalisk::render
