// The chunk kernels of SignalKernels.h for one instruction set. Each build's translation unit
// defines CORVALISK_KERNEL_ARCH (an xsimd architecture), CORVALISK_KERNEL_NAME (the namespace
// of its table) and CORVALISK_KERNEL_LABEL, then includes this file once: everything here has
// internal linkage, so that no function compiled for one instruction set can be merged into
// the code of another (kernel_builds_share_no_code checks the objects).

#include "processor/SignalKernels.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace corvalisk::kernels
{
namespace
{
using Floats = xsimd::batch<float, CORVALISK_KERNEL_ARCH>;
using Doubles = xsimd::batch<double, CORVALISK_KERNEL_ARCH>;
constexpr int lanes = (int) Floats::size;
constexpr int doubleLanes = (int) Doubles::size;

static_assert (chunkSize % lanes == 0 && Scratch::size % lanes == 0);

/** a * b + c: fused where the build has FMA, rounded twice elsewhere, and so the same in every
    loop of a build, which keeps the output independent of how a signal is split into blocks. */
inline float multiplyAdd (float a, float b, float c) noexcept
{
#if defined(__FMA__)
    return __builtin_fmaf (a, b, c);
#else
    return a * b + c;
#endif
}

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

// The elementary functions, each the one place its vector form is chosen.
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

// Samples beyond 300 dB over full scale would overflow the filter's state and turn the output
// to NaN: the band path takes them at that level. (Infinities and NaNs never come this far.)
constexpr float largestBandInput = 1.0e15f;

/** Copies the input for the dry path, and limited as above for the band path. */
void copyInput (const float* input, float* dry, float* band, int n, int v)
{
    std::copy (input, input + n, dry);
    std::fill (dry + n, dry + v, 0.0f);
    const Floats limit (largestBandInput);
    for (int i = 0; i < v; i += lanes)
        xsimd::clip (Floats::load_aligned (dry + i), -limit, limit).store_aligned (band + i);
}

/** The state-variable filter's coefficients for v cutoffs and resonances (limited to their
    ranges), computed as juce::dsp::StateVariableTPTFilter computes them, in doubles where it
    does: g = tan (pi fc / fs), R2 = 1 / q, h = 1 / (1 + R2 g + g g); and g + R2, which its
    step forms anew each sample. */
void computeFilterCoefficients (const float* cutoffHz, const float* resonance, int v, const Constants& k, Scratch& w)
{
    for (int i = 0; i < v; ++i)
        w.angle[i] = 3.141592653589793238 *
                     (double) std::min (std::clamp (cutoffHz[i], 20.0f, 20000.0f), k.cutoffCeilingHz) / k.sampleRate;
    for (int i = 0; i < v; i += doubleLanes)
        tangent (Doubles::load_aligned (w.angle + i)).store_aligned (w.angle + i);

    for (int i = 0; i < v; ++i)
    {
        const auto g = (float) w.angle[i];
        const auto damping = (float) (1.0 / (double) std::clamp (resonance[i], 0.2f, 12.0f));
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

/** One step of the topology-preserving state-variable filter, band-pass output: the arithmetic
    of juce::dsp::StateVariableTPTFilter operation for operation (none fused), so that the band
    is the one the design names to the last bit, even where the filter's poles sit close to the
    unit circle (a low cutoff at a high Q and a high rate) and any other rounding would grow. */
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

/** The band-pass recursion over n samples in place, both channels in one loop. */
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

/** Detector levels in dB (level[1 + i], level[0] holding the previous sample's) and the
    candidate coefficients the recursions choose between. */
void measureLevels (const Constants& k, State& s, Scratch& w, bool stereo, int v)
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
        const auto db = Floats (20.0f) * decimalLogarithm (linear + Floats (1.0e-8f));
        xsimd::max (db, Floats (-120.0f)).store_unaligned (w.level + 1 + i);
    }

    w.level[0] = s.previousLevelDb;
    const Floats samplesPerMs (k.samplesPerMs);
    auto coefficient = [&samplesPerMs] (Floats timeMs)
    { return exponential (Floats (-1.0f) / (samplesPerMs * timeMs)); };
    for (int i = 0; i < v; i += lanes)
    {
        const auto change = Floats::load_unaligned (w.level + 1 + i) - Floats::load_unaligned (w.level + i);
        const auto attackMs = xsimd::clip (Floats (18.0f) - Floats (0.8f) * change, Floats (1.0f), Floats (30.0f));
        const auto releaseMs =
            xsimd::clip (Floats (110.0f) + Floats (4.0f) * xsimd::abs (change), Floats (50.0f), Floats (400.0f));
        const auto gainReleaseMs = Floats (75.0f) + Floats (2.0f) * xsimd::abs (change);
        coefficient (attackMs).store_aligned (w.attack + i);
        coefficient (releaseMs).store_aligned (w.release + i);
        coefficient (gainReleaseMs).store_aligned (w.gainRelease + i);
    }
}

/** Envelope, long-term average and threshold, sample by sample; leaves the overshoot. */
void followLevels (const Constants& k, State& s, Results& r, Scratch& w, int n)
{
    auto envelope = s.envelopeDb, average = s.averageDb, threshold = s.thresholdDb, peak = r.peakDetectorDb;
    for (int i = 0; i < n; ++i)
    {
        const auto level = w.level[i + 1];
        peak = std::max (peak, level);
        // Each step exactly as designed, (1 - a) in + a old: in floats the slow averages settle
        // short of their input, and only the same arithmetic settles at the same place.
        const auto a = level > envelope ? w.attack[i] : w.release[i];
        envelope = (1.0f - a) * level + a * envelope;
        average = (1.0f - k.averageCoefficient) * envelope + k.averageCoefficient * average;
        threshold = std::clamp ((average - 8.0f) * (1.0f - k.thresholdCoefficient) + k.thresholdCoefficient * threshold,
                                -54.0f, -8.0f);
        w.overshoot[i] = envelope - threshold;
    }
    s.previousLevelDb = w.level[n];
    s.envelopeDb = envelope, s.averageDb = average, s.thresholdDb = threshold;
    r.peakDetectorDb = peak;
}

/** The soft-knee gain computer: 6 dB knee, ratio from 2.5:1 growing to 6:1 with the overshoot. */
void computeTargets (Scratch& w, int v)
{
    for (int i = 0; i < v; i += lanes)
    {
        const auto o = Floats::load_aligned (w.overshoot + i);
        const auto t = xsimd::clip ((o + Floats (18.0f)) / Floats (30.0f), Floats (0.0f), Floats (1.0f));
        const auto slope = Floats (1.0f) - Floats (1.0f) / (Floats (2.5f) + Floats (3.5f) * t);
        const auto knee = slope * (o + Floats (3.0f)) * (o + Floats (3.0f)) / Floats (12.0f);
        const auto target =
            xsimd::select (o <= Floats (-3.0f), Floats (0.0f), xsimd::select (o < Floats (3.0f), knee, slope * o));
        target.store_aligned (w.target + i);
    }
}

/** Smoothed gain reduction and makeup, sample by sample; leaves the wet gain in dB. */
void followGainReduction (const Constants& k, State& s, Results& r, Scratch& w, int n)
{
    auto reduction = s.gainReductionDb, makeup = s.makeupDb, peak = r.peakGainReductionDb;
    for (int i = 0; i < n; ++i)
    {
        const auto target = w.target[i];
        const auto c = target > reduction ? k.gainReductionAttackCoefficient : w.gainRelease[i];
        reduction = (1.0f - c) * target + c * reduction;
        peak = std::max (peak, reduction);
        makeup = 0.85f * reduction * (1.0f - k.makeupCoefficient) + k.makeupCoefficient * makeup;
        w.wet[i] = makeup - reduction;
    }
    s.gainReductionDb = reduction, s.makeupDb = makeup;
    r.peakGainReductionDb = peak;
    r.targetGainReductionDb = w.target[n - 1];
}

/** Wet gain from dB (none at -100 dB or below, as juce::Decibels has it), applied to the band. */
void applyWetGain (Results& r, Scratch& w, bool stereo, int n, int v)
{
    constexpr float nepersPerDb = 0.11512925464970228f; // ln (10) / 20
    for (int i = 0; i < v; i += lanes)
    {
        const auto db = Floats::load_aligned (w.wet + i);
        const auto gain = xsimd::select (db > Floats (-100.0f), exponential (db * Floats (nepersPerDb)), Floats (0.0f));
        gain.store_aligned (w.wet + i);
        (Floats::load_aligned (w.bandLeft + i) * gain).store_aligned (w.bandLeft + i);
        if (stereo)
            (Floats::load_aligned (w.bandRight + i) * gain).store_aligned (w.bandRight + i);
    }
    r.wetGain = w.wet[n - 1];
}

/** Drive k = 1 + 9 amount, or 0 where the amount is at or below the switch-in. */
Floats driveFor (Floats amount)
{
    return xsimd::select (amount > Floats (0.0001f), amount * Floats (9.0f) + Floats (1.0f), Floats (0.0f));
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

/** The parallel mix and the output clipper: tanh (0.95 (m b + x)) / 0.95, into the output. */
void mixAndClip (const float* band, const float* dry, float mix, float* output, int n, int v, float* scratch)
{
    for (int i = 0; i < v; i += lanes)
    {
        const auto sum = Floats (mix) * Floats::load_aligned (band + i) + Floats::load_aligned (dry + i);
        (hyperbolicTangent (sum * Floats (0.95f)) / Floats (0.95f)).store_aligned (scratch + i);
    }
    std::copy (scratch, scratch + n, output);
}

void processChunk (State& s, Results& r, Scratch& w, const Constants& k, const Settings& settings, float* left,
                   float* right, int n)
{
    const auto stereo = right != nullptr;
    const auto v = vectorLength (n);

    copyInput (left, w.dryLeft, w.bandLeft, n, v);
    if (stereo)
        copyInput (right, w.dryRight, w.bandRight, n, v);

    if (settings.filterRamping)
    {
        computeFilterCoefficients (settings.cutoffHz, settings.resonance, v, k, w);
        runBandPass (RampedCoefficients { w }, s, w.bandLeft, stereo ? w.bandRight : nullptr, n);
    }
    else
    {
        // One lane's worth, through the same arithmetic as a ramp's.
        alignas (64) float cutoff[lanes], resonance[lanes];
        std::fill_n (cutoff, lanes, settings.cutoffHz[0]);
        std::fill_n (resonance, lanes, settings.resonance[0]);
        computeFilterCoefficients (cutoff, resonance, lanes, k, w);
        runBandPass (SteadyCoefficients { w.g[0], w.h[0], w.gPlusDamping[0] }, s, w.bandLeft,
                     stereo ? w.bandRight : nullptr, n);
    }

    measureLevels (k, s, w, stereo, v);
    followLevels (k, s, r, w, n);
    computeTargets (w, v);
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
