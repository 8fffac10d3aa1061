#pragma once

// Part of a kernel build (ChunkPipeline.h): the vectors of the build's instruction set and the
// elementary functions, each the one place its vector form is chosen.

#include "engine/kernels/Kernels.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>

namespace corvalisk::kernels
{
namespace
{
using Floats = xsimd::batch<float, CORVALISK_KERNEL_ARCH>;
using Doubles = xsimd::batch<double, CORVALISK_KERNEL_ARCH>;
constexpr int lanes = (int) Floats::size;
constexpr int doubleLanes = (int) Doubles::size;

static_assert (chunkSize % lanes == 0 && Scratch::size % lanes == 0);

/** n samples rounded up to whole vectors: the vector loops run over the padding too. */
int vectorLength (int n) noexcept
{
    return (n + lanes - 1) / lanes * lanes;
}

/** Applies a vector function in place to n values anywhere in memory; a last partial vector goes
    through a padded copy, so every value gets the same bits wherever it stands. */
template <typename Batch, typename Function>
void mapInPlace (typename Batch::value_type* values, int n, Function&& function)
{
    constexpr int width = (int) Batch::size;
    int i = 0;
    for (; i + width <= n; i += width)
        function (Batch::load_unaligned (values + i)).store_unaligned (values + i);
    if (i < n)
    {
        alignas (64) typename Batch::value_type tail[width] = {};
        std::copy (values + i, values + n, tail);
        function (Batch::load_aligned (tail)).store_aligned (tail);
        std::copy (tail, tail + (n - i), values + i);
    }
}

Floats exponential (Floats x)
{
    return xsimd::exp (x);
}
Floats decimalLogarithm (Floats x)
{
    return xsimd::log10 (x);
}
Floats hyperbolicTangent (Floats x)
{
    return xsimd::tanh (x);
}
Doubles tangent (Doubles x)
{
    return xsimd::tan (x);
}
Doubles exponentialDouble (Doubles x)
{
    return xsimd::exp (x);
}
Doubles naturalLogarithmDouble (Doubles x)
{
    return xsimd::log (x);
}

/** One-pole smoothing coefficients for times in ms: exp (-1 / (samples per ms * time)). */
Floats smoothingCoefficients (const Constants& k, Floats timeMs)
{
    return exponential (Floats (-1.0f) / (Floats (k.samplesPerMs) * timeMs));
}

// The functions as the signal path uses them outside the chunk, in place over n values.
void expInPlace (float* values, int n)
{
    mapInPlace<Floats> (values, n, exponential);
}
void log10InPlace (float* values, int n)
{
    mapInPlace<Floats> (values, n, decimalLogarithm);
}
void tanhInPlace (float* values, int n)
{
    mapInPlace<Floats> (values, n, hyperbolicTangent);
}
void tanInPlace (double* values, int n)
{
    mapInPlace<Doubles> (values, n, tangent);
}
void expDoubleInPlace (double* values, int n)
{
    mapInPlace<Doubles> (values, n, exponentialDouble);
}
void logDoubleInPlace (double* values, int n)
{
    mapInPlace<Doubles> (values, n, naturalLogarithmDouble);
}
} // namespace
} // namespace corvalisk::kernels
