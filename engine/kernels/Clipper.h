#pragma once

// Part of a kernel build (ChunkPipeline.h): the parallel mix and the fixed soft clipper on the
// way out.

#include "engine/Design.h"
#include "engine/kernels/VectorMath.h"

namespace corvalisk::kernels
{
namespace
{
/** tanh (0.95 (m b + x)) / 0.95 of the band b scaled by the Parallel Amount m and the dry input
    x, into the output. */
void mixAndClip (const float* band, const float* dry, float mix, float* output, int n, int v, float* scratch)
{
    const Floats drive (design::clipperDrive);
    for (int i = 0; i < v; i += lanes)
    {
        const auto sum = Floats (mix) * Floats::load_aligned (band + i) + Floats::load_aligned (dry + i);
        (hyperbolicTangent (sum * drive) / drive).store_aligned (scratch + i);
    }
    std::copy (scratch, scratch + n, output);
}
} // namespace
} // namespace corvalisk::kernels
