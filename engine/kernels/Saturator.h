#pragma once

// Part of a kernel build (ChunkPipeline.h): the saturator, a normalised hyperbolic tangent whose
// drive follows the Saturation setting.

#include "engine/Design.h"
#include "engine/kernels/VectorMath.h"

namespace corvalisk::kernels
{
namespace
{
/** Drive k = 1 + 9 amount, or 0 where the amount is at or below the switch-in. */
Floats driveFor (Floats amount)
{
    return xsimd::select (amount > Floats (design::saturationSwitchIn),
                          amount * Floats (design::driveRange) + Floats (1.0f), Floats (0.0f));
}

/** tanh (k b) / tanh (k): full-scale band samples stay at full scale whatever the drive. */
void saturate (Results& r, Scratch& w, const Settings& settings, bool stereo, int n, int v)
{
    if (! settings.saturationRamping)
    {
        const auto drive = driveFor (Floats (std::clamp (settings.saturationAmount[0], 0.0f, 1.0f)));
        r.drive = drive.get (0);
        if (r.drive == 0.0f)
            return;
        const auto normaliser = Floats (1.0f) / hyperbolicTangent (drive);
        for (auto* band : { w.bandLeft, stereo ? w.bandRight : nullptr })
            for (int i = 0; band != nullptr && i < v; i += lanes)
                (hyperbolicTangent (drive * Floats::load_aligned (band + i)) * normaliser).store_aligned (band + i);
        return;
    }

    for (int i = 0; i < v; i += lanes)
    {
        const auto drive = driveFor (
            xsimd::clip (Floats::load_unaligned (settings.saturationAmount + i), Floats (0.0f), Floats (1.0f)));
        drive.store_aligned (w.drive + i);
        (Floats (1.0f) / hyperbolicTangent (drive)).store_aligned (w.normaliser + i);
    }
    for (auto* band : { w.bandLeft, stereo ? w.bandRight : nullptr })
        for (int i = 0; band != nullptr && i < v; i += lanes)
        {
            const auto drive = Floats::load_aligned (w.drive + i), b = Floats::load_aligned (band + i);
            const auto shaped = hyperbolicTangent (drive * b) * Floats::load_aligned (w.normaliser + i);
            xsimd::select (drive > Floats (0.0f), shaped, b).store_aligned (band + i);
        }
    r.drive = w.drive[n - 1];
}
} // namespace
} // namespace corvalisk::kernels
