// The signal path over one chunk, for one instruction set: each build's translation unit
// (Sse2.cpp, Avx2.cpp) defines CORVALISK_KERNEL_ARCH (an xsimd architecture),
// CORVALISK_KERNEL_NAME (the namespace of its table) and CORVALISK_KERNEL_LABEL, then includes
// this file once. Everything in it and in the stages it includes has internal linkage, so that no
// function compiled for one instruction set can be merged into the code of another
// (kernel_builds_share_no_code checks the objects).

#include "engine/kernels/BandPass.h"
#include "engine/kernels/Clipper.h"
#include "engine/kernels/Detector.h"
#include "engine/kernels/GainComputer.h"
#include "engine/kernels/Makeup.h"
#include "engine/kernels/Saturator.h"
#include "engine/kernels/ThresholdFollower.h"

namespace corvalisk::kernels
{
namespace
{
/** The stages in the order the signal meets them. The vector parts run over the whole chunk
    (v samples, whole vectors), the recursions sample by sample over its n samples. */
void processChunk (State& s, Results& r, Scratch& w, const Constants& k, const Settings& settings, float* left,
                   float* right, int n)
{
    const auto stereo = right != nullptr;
    const auto v = vectorLength (n);

    copyInput (left, w.dryLeft, w.bandLeft, n, v);
    if (stereo)
        copyInput (right, w.dryRight, w.bandRight, n, v);
    filterBand (k, settings, s, w, stereo, n, v);

    detectLevels (s, w, stereo, v);
    envelopeCoefficients (k, w, v);
    followThreshold (k, s, r, w, n);

    computeTargets (w, v);
    gainReleaseCoefficients (k, w, v);
    followGainReduction (k, s, r, w, n);
    applyWetGain (r, w, stereo, n, v);

    saturate (r, w, settings, stereo, n, v);
    mixAndClip (w.bandLeft, w.dryLeft, settings.mix, left, n, v, w.overshoot);
    if (stereo)
        mixAndClip (w.bandRight, w.dryRight, settings.mix, right, n, v, w.overshoot);
}
} // namespace

namespace CORVALISK_KERNEL_NAME
{
extern const Kernels kernels;
const Kernels kernels { CORVALISK_KERNEL_LABEL, processChunk,    expInPlace, log10InPlace, tanhInPlace, tanInPlace,
                        expDoubleInPlace,       logDoubleInPlace };
} // namespace CORVALISK_KERNEL_NAME

} // namespace corvalisk::kernels
