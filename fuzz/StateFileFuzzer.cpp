// Fuzzes the renderer's saved-state reader (chunks, VST3 component and host states, .vstpreset
// files): whatever the bytes, it gives a state chunk the plug-in reads, or a Failure.

#include "plugin/ParameterState.h"
#include "tools/files/Failure.h"
#include "tools/files/StateFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    try
    {
        const auto chunk = corvalisk::render::stateChunkIn (data, size);
        if (! corvalisk::readParameterState (chunk.getData(), chunk.getSize(), "Parameters").has_value())
        {
            std::fprintf (stderr, "state file fuzzer: a chunk the plug-in would not read was accepted\n");
            std::abort();
        }
    }
    catch (const corvalisk::render::Failure&)
    {
    }
    return 0;
}
