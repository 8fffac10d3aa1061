#pragma once

// Part of a kernel build (ChunkPipeline.h): the linked detector, one level for both channels.

#include "engine/Design.h"
#include "engine/kernels/VectorMath.h"

namespace corvalisk::kernels
{
namespace
{
/** The band's level in dB at every sample, floored: the RMS of the two band samples (the one's
    magnitude in mono), no averaging over time. level[1 + i] is sample i's, level[0] the last of
    the chunk before. */
void detectLevels (const State& s, Scratch& w, bool stereo, int v)
{
    for (int i = 0; i < v; i += lanes)
    {
        const auto left = Floats::load_aligned (w.bandLeft + i);
        auto linear = xsimd::abs (left);
        if (stereo)
        {
            const auto right = Floats::load_aligned (w.bandRight + i);
            linear = xsimd::sqrt ((right * right + left * left) * Floats (0.5f));
        }
        const auto db = Floats (20.0f) * decimalLogarithm (linear + Floats (design::detectorOffset));
        xsimd::max (db, Floats (design::levelFloorDb)).store_unaligned (w.level + 1 + i);
    }
    w.level[0] = s.previousLevelDb;
}

/** How far the level moved into sample i since the sample before, in dB. */
Floats levelChange (const Scratch& w, int i)
{
    return Floats::load_unaligned (w.level + 1 + i) - Floats::load_unaligned (w.level + i);
}
} // namespace
} // namespace corvalisk::kernels
