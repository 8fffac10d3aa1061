#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace Vst2
{
#include "pluginterfaces/vst2.x/vstfxstore.h"
}

// JUCE's VST3 wrapper writes the first 160 bytes of an fxBank in front of the state and
// reads the chunk size at offset 156 and the chunk from offset 160.
TEST (BankHeader, LayoutMatchesTheFxbChunkBank)
{
    using Vst2::fxBank;
    EXPECT_EQ (offsetof (fxBank, chunkMagic), 0u);
    EXPECT_EQ (offsetof (fxBank, byteSize), 4u);
    EXPECT_EQ (offsetof (fxBank, fxMagic), 8u);
    EXPECT_EQ (offsetof (fxBank, version), 12u);
    EXPECT_EQ (offsetof (fxBank, fxID), 16u);
    EXPECT_EQ (offsetof (fxBank, fxVersion), 20u);
    EXPECT_EQ (offsetof (fxBank, numPrograms), 24u);
    EXPECT_EQ (offsetof (fxBank, currentProgram), 28u);
    EXPECT_EQ (offsetof (fxBank, future), 32u);
    EXPECT_EQ (sizeof (fxBank::future), 124u);
    EXPECT_EQ (offsetof (fxBank, content.data.size), 156u);
    EXPECT_EQ (offsetof (fxBank, content.data.chunk), 160u);
    EXPECT_GE (sizeof (fxBank), 160u);
}

TEST (BankHeader, ProgramLayoutMatchesTheFxpFile)
{
    using Vst2::fxProgram;
    EXPECT_EQ (offsetof (fxProgram, numParams), 24u);
    EXPECT_EQ (offsetof (fxProgram, prgName), 28u);
    EXPECT_EQ (offsetof (fxProgram, content.data.size), 56u);
    EXPECT_EQ (offsetof (fxProgram, content.data.chunk), 60u);
}
