#pragma once

// Part of a kernel build (ChunkPipeline.h): the gain computer, a soft knee with a ratio that
// grows with the overshoot, and the envelope of the gain reduction it asks for.

#include "engine/Design.h"
#include "engine/kernels/Detector.h"
#include "engine/kernels/Makeup.h"

namespace corvalisk::kernels
{
namespace
{
/** The target gain reduction for each overshoot: none up to 3 dB under the threshold, a
    quadratic knee to 3 dB over it, then the full slope; the ratio grows from 2.5:1 to 6:1. */
void computeTargets (Scratch& w, int v)
{
    using namespace design;
    constexpr float halfKneeDb = kneeWidthDb / 2.0f, kneeDivisor = 2.0f * kneeWidthDb;
    for (int i = 0; i < v; i += lanes)
    {
        const auto o = Floats::load_aligned (w.overshoot + i);
        const auto t =
            xsimd::clip ((o - Floats (ratioGrowthFromDb)) / Floats (ratioGrowthOverDb), Floats (0.0f), Floats (1.0f));
        const auto slope = Floats (1.0f) - Floats (1.0f) / (Floats (gentlestRatio) + Floats (ratioGrowth) * t);
        const auto knee = slope * (o + Floats (halfKneeDb)) * (o + Floats (halfKneeDb)) / Floats (kneeDivisor);
        const auto target = xsimd::select (o <= Floats (-halfKneeDb), Floats (0.0f),
                                           xsimd::select (o < Floats (halfKneeDb), knee, slope * o));
        target.store_aligned (w.target + i);
    }
}

/** The gain reduction's release coefficients for every sample: quicker the faster the level
    falls (or rises). */
void gainReleaseCoefficients (const Constants& k, Scratch& w, int v)
{
    for (int i = 0; i < v; i += lanes)
    {
        const auto releaseMs = Floats (design::gainReductionReleaseMs) +
                               Floats (design::gainReductionReleaseMsPerDb) * xsimd::abs (levelChange (w, i));
        smoothingCoefficients (k, releaseMs).store_aligned (w.gainRelease + i);
    }
}

/** The gain reduction's envelope, sample by sample: a fixed attack towards a larger target, the
    release above otherwise; and the make-up that follows it. Leaves the wet gain in dB, make-up
    less reduction, in w.wet. */
void followGainReduction (const Constants& k, State& s, Results& r, Scratch& w, int n)
{
    auto reduction = s.gainReductionDb, makeup = s.makeupDb, peak = r.peakGainReductionDb;
    for (int i = 0; i < n; ++i)
    {
        const auto target = w.target[i];
        const auto c = target > reduction ? k.gainReductionAttackCoefficient : w.gainRelease[i];
        reduction = (1.0f - c) * target + c * reduction;
        peak = std::max (peak, reduction);
        makeup = makeupStep (k, makeup, reduction);
        w.wet[i] = makeup - reduction;
    }
    s.gainReductionDb = reduction, s.makeupDb = makeup;
    r.peakGainReductionDb = peak;
    r.targetGainReductionDb = w.target[n - 1];
}
} // namespace
} // namespace corvalisk::kernels
