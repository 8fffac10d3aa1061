#include "engine/SignalPath.h"

#include "engine/Design.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace corvalisk
{
namespace
{
/** While a block runs: flush-to-zero and denormals-are-zero, and every floating-point exception
    masked, so that a host that unmasks them never gets a trap from the unused lanes of a vector
    (a 1 / tanh (0), say). The caller's mode, flags included, comes back exactly. */
class ScopedFloatingPointMode
{
public:
#if defined(__SSE2__) || defined(_M_X64)
    ScopedFloatingPointMode() noexcept
        : saved (_mm_getcsr())
    {
        constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040, allExceptionsMasked = 0x1f80;
        _mm_setcsr (saved | flushToZero | denormalsAreZero | allExceptionsMasked);
    }
    ~ScopedFloatingPointMode()
    {
        _mm_setcsr (saved);
    }

private:
    unsigned int saved;
#endif
};

bool isFinite (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7f800000u) != 0x7f800000u; // an exponent of all ones is an infinity or a NaN
}

/** Puts in the place of each NaN or infinity the channel's last finite sample before it (held
    carries it over from the blocks before), and gives the block's last sample as it now stands. */
float holdOverNonFinite (float* samples, int n, float held) noexcept
{
    constexpr int stride = 64; // a branch-free sweep over each stretch, then the repair where it found one
    for (int start = 0; start < n; start += stride)
    {
        const auto end = std::min (n, start + stride);
        auto allFinite = true;
        for (int i = start; i < end; ++i)
            allFinite &= isFinite (samples[i]);
        if (allFinite)
            continue;
        for (int i = start; i < end; ++i)
            samples[i] = isFinite (samples[i]) ? samples[i] : (i > 0 ? samples[i - 1] : held);
    }
    return n > 0 ? samples[n - 1] : held;
}
} // namespace

struct SignalPath::Workspace
{
    kernels::Scratch scratch;
    alignas (64) float cutoffHz[kernels::Scratch::size], resonance[kernels::Scratch::size],
        saturationAmount[kernels::Scratch::size];
};

SignalPath::SignalPath()
    : SignalPath (kernels::chosenKernels())
{
}

SignalPath::SignalPath (const kernels::Kernels& kernelBuild)
    : build (kernelBuild)
    , ramps (kernelBuild)
    , workspace (std::make_unique<Workspace>())
{
    prepare (constants.sampleRate, {});
}

SignalPath::~SignalPath() = default;

void SignalPath::prepare (double requestedRate, const ParameterTargets& settings)
{
    // A rate that is not a number leaves the path at the one it has.
    const auto sampleRate = std::isnan (requestedRate)
                                ? constants.sampleRate
                                : std::clamp (requestedRate, design::lowestSampleRate, design::highestSampleRate);
    constants.sampleRate = sampleRate;
    constants.cutoffCeilingHz = (float) (sampleRate * design::cutoffCeilingShareOfSampleRate);
    // One-pole coefficients: exp (-1 / (fs * 0.001 * T)) for a time T in ms. The fixed ones set
    // the slow averages' time constants, whose 1 - a an ulp of a moves by a third of a percent:
    // these are taken in doubles and rounded once.
    constants.samplesPerMs = (float) sampleRate * 0.001f;
    auto coefficient = [this] (float timeMs)
    { return (float) kernels::applyDouble (build.expDouble, (double) (-1.0f / (constants.samplesPerMs * timeMs))); };
    constants.averageCoefficient = coefficient (design::averageTimeMs);
    constants.thresholdCoefficient = coefficient (design::thresholdTimeMs);
    constants.gainReductionAttackCoefficient = coefficient (design::gainReductionAttackMs);
    constants.makeupCoefficient = coefficient (design::makeupTimeMs);

    ramps.setSampleRate (sampleRate);
    reset (settings);
    heldLeft = heldRight = 0.0f;
}

void SignalPath::reset (const ParameterTargets& settings)
{
    state = {};
    ramps.jumpTo (withinRanges (settings));
}

kernels::Settings SignalPath::stepSettings (int n)
{
    auto& w = *workspace;
    const auto steps = ramps.next (n, w.cutoffHz, w.resonance, w.saturationAmount);
    return { w.cutoffHz, w.resonance, steps.filterRamping, w.saturationAmount, steps.saturationRamping, mix };
}

AnalysisValues SignalPath::process (float* left, float* right, int n, const ParameterTargets& requestedTargets)
{
    const ScopedFloatingPointMode floatingPointMode;
    const auto targets = withinRanges (requestedTargets);
    ramps.headFor (targets);
    mix = targets.parallelPercent / 100.0f;

    // A NaN or an infinity would stay in the recursions for good, and silence in its place would
    // be a step in the dry signal: the path hears the channel's last finite sample instead.
    heldLeft = holdOverNonFinite (left, n, heldLeft);
    if (right != nullptr)
        heldRight = holdOverNonFinite (right, n, heldRight);

    kernels::Results results;
    runChunks (results, left, right, n);
    return publishedValues (results);
}

void SignalPath::runChunks (kernels::Results& results, float* left, float* right, int n)
{
    for (int start = 0; start < n; start += kernels::chunkSize)
    {
        const auto count = std::min (kernels::chunkSize, n - start);
        build.processChunk (state, results, workspace->scratch, constants, stepSettings (count), left + start,
                            right != nullptr ? right + start : nullptr, count);
    }
}

AnalysisValues SignalPath::publishedValues (const kernels::Results& results) const
{
    const BlockEnd end { state, results, build };
    AnalysisValues values;
    for (std::size_t row = 0; row < analysisTable.size(); ++row)
        values[row] = analysisTable[row].read (end);
    return values;
}

} // namespace corvalisk
