#pragma once

// Part of a kernel build (ChunkPipeline.h): the make-up gain, 85 % of the reduction smoothed
// over 250 ms, and the wet gain it leaves for the band.

#include "engine/Design.h"
#include "engine/kernels/VectorMath.h"

namespace corvalisk::kernels
{
namespace
{
/** One step of the make-up from the sample's gain reduction. (The gain reduction's envelope
    runs it in the same loop: the two recursions overlap in the processor.) */
inline float makeupStep (const Constants& k, float makeupDb, float reductionDb) noexcept
{
    return design::makeupShare * reductionDb * (1.0f - k.makeupCoefficient) + k.makeupCoefficient * makeupDb;
}

/** The wet gain from dB (none at -100 dB or below, as juce::Decibels has it), applied to the band. */
void applyWetGain (Results& r, Scratch& w, bool stereo, int n, int v)
{
    constexpr float nepersPerDb = 0.11512925464970228f; // ln (10) / 20
    for (int i = 0; i < v; i += lanes)
    {
        const auto db = Floats::load_aligned (w.wet + i);
        const auto gain = xsimd::select (db > Floats (design::silentWetGainDb), exponential (db * Floats (nepersPerDb)),
                                         Floats (0.0f));
        gain.store_aligned (w.wet + i);
        (Floats::load_aligned (w.bandLeft + i) * gain).store_aligned (w.bandLeft + i);
        if (stereo)
            (Floats::load_aligned (w.bandRight + i) * gain).store_aligned (w.bandRight + i);
    }
    r.wetGain = w.wet[n - 1];
}
} // namespace
} // namespace corvalisk::kernels
