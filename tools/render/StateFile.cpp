#include "tools/render/StateFile.h"

#include "plugin/SavedStates.h"
#include "tools/render/Failure.h"

namespace corvalisk::render
{

juce::MemoryBlock stateChunkIn (const void* data, size_t size)
{
    auto found = findStateChunk (data, size);
    if (found.problem.isNotEmpty())
        throw Failure { found.problem };
    return std::move (found.chunk);
}

juce::MemoryBlock readStateFile (const UserPath& file)
{
    juce::MemoryBlock data;
    if (file.file.isDirectory())
        throw Failure { "state file " + file.text + " is a folder" };
    if (file.file.getSize() > (juce::int64) largestSavedState)
        throw Failure { "state file " + file.text + " is not usable: it is not a saved state of Corvalisk" };
    if (! file.file.existsAsFile() || ! file.file.loadFileAsData (data))
        throw Failure { "cannot read state file " + file.text };
    try
    {
        return stateChunkIn (data.getData(), data.getSize());
    }
    catch (const Failure& failure)
    {
        throw Failure { "state file " + file.text + " is not usable: " + failure.message };
    }
}

} // namespace corvalisk::render
