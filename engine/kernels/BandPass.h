#pragma once

// Part of a kernel build (ChunkPipeline.h): the band-pass, a topology-preserving state-variable
// filter for each channel, its coefficients following the smoothed Frequency and Q.

#include "engine/Design.h"
#include "engine/Parameters.h"
#include "engine/kernels/VectorMath.h"

namespace corvalisk::kernels
{
namespace
{
/** Copies the input for the dry path, and for the band path limited to the largest band input. */
void copyInput (const float* input, float* dry, float* band, int n, int v)
{
    std::copy (input, input + n, dry);
    std::fill (dry + n, dry + v, 0.0f);
    const Floats limit (design::largestBandInput);
    for (int i = 0; i < v; i += lanes)
        xsimd::clip (Floats::load_aligned (dry + i), -limit, limit).store_aligned (band + i);
}

/** The filter's coefficients for v cutoffs and resonances (limited to their ranges), computed as
    juce::dsp::StateVariableTPTFilter computes them, in doubles where it does: g = tan (pi fc / fs),
    R2 = 1 / q, h = 1 / (1 + R2 g + g g); and g + R2, which its step forms anew each sample. */
void computeFilterCoefficients (const float* cutoffHz, const float* resonance, int v, const Constants& k, Scratch& w)
{
    for (int i = 0; i < v; ++i)
        w.angle[i] =
            3.141592653589793238 *
            (double) std::min (std::clamp (cutoffHz[i], frequencyParameter.minimum, frequencyParameter.maximum),
                               k.cutoffCeilingHz) /
            k.sampleRate;
    for (int i = 0; i < v; i += doubleLanes)
        tangent (Doubles::load_aligned (w.angle + i)).store_aligned (w.angle + i);

    for (int i = 0; i < v; ++i)
    {
        const auto g = (float) w.angle[i];
        const auto damping = (float) (1.0 / (double) std::clamp (resonance[i], qParameter.minimum, qParameter.maximum));
        w.g[i] = g;
        w.h[i] = (float) (1.0 / (1.0 + (double) (damping * g) + (double) (g * g)));
        w.gPlusDamping[i] = g + damping;
    }
}

/** Coefficients of one sample: in arrays while a ramp runs, else the same three for all. */
struct RampedCoefficients
{
    const Scratch& w;
    float g (int i) const { return w.g[i]; }
    float h (int i) const { return w.h[i]; }
    float gPlusDamping (int i) const { return w.gPlusDamping[i]; }
};

struct SteadyCoefficients
{
    float g0, h0, gPlusDamping0;
    float g (int) const { return g0; }
    float h (int) const { return h0; }
    float gPlusDamping (int) const { return gPlusDamping0; }
};

/** One step of the filter, band-pass output: the arithmetic of juce::dsp::StateVariableTPTFilter
    operation for operation (none fused), so that the band is the one the design names to the
    last bit, even where the filter's poles sit close to the unit circle (a low cutoff at a high
    Q and a high rate) and any other rounding would grow. */
template <typename Coefficients>
inline float bandPassStep (const Coefficients& c, int i, float x, float& s1, float& s2) noexcept
{
    const auto highPass = c.h (i) * (x - s1 * c.gPlusDamping (i) - s2);
    const auto bandPass = highPass * c.g (i) + s1;
    s1 = highPass * c.g (i) + bandPass;
    const auto lowPass = bandPass * c.g (i) + s2;
    s2 = bandPass * c.g (i) + lowPass;
    return bandPass;
}

/** The recursion over n samples in place, both channels in one loop. */
template <typename Coefficients> void runBandPass (const Coefficients& c, State& s, float* left, float* right, int n)
{
    auto s1 = s.leftS1, s2 = s.leftS2;
    if (right == nullptr)
    {
        for (int i = 0; i < n; ++i)
            left[i] = bandPassStep (c, i, left[i], s1, s2);
    }
    else
    {
        auto r1 = s.rightS1, r2 = s.rightS2;
        for (int i = 0; i < n; ++i)
        {
            left[i] = bandPassStep (c, i, left[i], s1, s2);
            right[i] = bandPassStep (c, i, right[i], r1, r2);
        }
        s.rightS1 = r1, s.rightS2 = r2;
    }
    s.leftS1 = s1, s.leftS2 = s2;
}

/** The band of the chunk, filtered in place: coefficients for every sample while a ramp runs. */
void filterBand (const Constants& k, const Settings& settings, State& s, Scratch& w, bool stereo, int n, int v)
{
    auto* right = stereo ? w.bandRight : nullptr;
    if (settings.filterRamping)
    {
        computeFilterCoefficients (settings.cutoffHz, settings.resonance, v, k, w);
        runBandPass (RampedCoefficients { w }, s, w.bandLeft, right, n);
        return;
    }
    // One lane's worth, through the same arithmetic as a ramp's.
    alignas (64) float cutoff[lanes], resonance[lanes];
    std::fill_n (cutoff, lanes, settings.cutoffHz[0]);
    std::fill_n (resonance, lanes, settings.resonance[0]);
    computeFilterCoefficients (cutoff, resonance, lanes, k, w);
    runBandPass (SteadyCoefficients { w.g[0], w.h[0], w.gPlusDamping[0] }, s, w.bandLeft, right, n);
}
} // namespace
} // namespace corvalisk::kernels
