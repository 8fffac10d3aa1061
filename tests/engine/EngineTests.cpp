// The signal path as a plain C++ engine, with no framework around it.

#include "engine/Design.h"
#include "engine/SignalPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace corvalisk;

namespace
{
/** Noise in bursts over a wide range of levels, deterministic per seed. */
std::vector<float> noiseBursts (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> samples ((size_t) n);
    float level = 0.1f;
    for (int i = 0; i < n; ++i)
    {
        if (i % 480 == 0)
            level = std::pow (10.0f, (uniform (random) * 33.0f - 30.0f) / 20.0f);
        samples[(size_t) i] = level * uniform (random);
    }
    return samples;
}

bool sameBits (const AnalysisValues& a, const AnalysisValues& b)
{
    return std::memcmp (&a, &b, sizeof (AnalysisValues)) == 0;
}

/** The blocks through the path, in place; what it published after the last. */
AnalysisValues processInBlocks (SignalPath& path, std::vector<float>& left, std::vector<float>* right, int blockSize,
                                const ParameterTargets& targets = {})
{
    AnalysisValues published;
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const auto n = std::min (blockSize, (int) (left.size() - start));
        published = path.process (left.data() + start, right != nullptr ? right->data() + start : nullptr, n, targets);
    }
    return published;
}

std::vector<float> sine (int n, double hz, float amplitude)
{
    std::vector<float> samples ((size_t) n);
    for (int i = 0; i < n; ++i)
        samples[(size_t) i] = amplitude * (float) std::sin (2.0 * 3.141592653589793 * hz * i / 48000.0);
    return samples;
}

/** The largest change between samples `span` apart. */
float largestChange (const std::vector<float>& samples, size_t from, size_t to, size_t span)
{
    float largest = 0.0f;
    for (auto i = std::max (from, span); i < to; ++i)
        largest = std::max (largest, std::abs (samples[i] - samples[i - span]));
    return largest;
}
} // namespace

// Each published value is what its row says of the block: over a block cut in two, the larger
// of the parts' readings where it is a peak, the second part's where it is the last sample's.
// The block is loud, then quiet, so that the two differ.
TEST (Engine, PublishedValuesAccumulateAsTheirRowsSay)
{
    const ParameterTargets settings { 3000.0f, 4.0f, 70.0f, 40.0f };
    auto signal = noiseBursts (8192, 11);
    for (size_t i = 6144; i < signal.size(); ++i)
        signal[i] *= 0.01f;

    for (const auto cut : { 6144, 6000, 7000, 8191 })
    {
        SCOPED_TRACE (cut);
        SignalPath whole, parts;
        whole.prepare (48000.0, settings);
        parts.prepare (48000.0, settings);
        auto once = signal, twice = signal;
        whole.process (once.data(), nullptr, 4096, settings);
        parts.process (twice.data(), nullptr, 4096, settings);

        const auto block = whole.process (once.data() + 4096, nullptr, 4096, settings);
        const auto first = parts.process (twice.data() + 4096, nullptr, cut - 4096, settings);
        const auto second = parts.process (twice.data() + cut, nullptr, 8192 - cut, settings);
        for (size_t row = 0; row < analysisTable.size(); ++row)
            EXPECT_EQ (accumulate (analysisTable[row].accumulation, first[row], second[row]), block[row])
                << analysisTable[row].name;
    }
}

// A NaN or an infinity from upstream, wherever it sits, in blocks or across their edge: the path
// hears its channel's last finite sample in its place (0 before any), its published values
// included, exactly as if that sample had been the input.
TEST (Engine, NonFiniteInputIsHeardAsTheChannelsLastFiniteSample)
{
    constexpr int blockSize = 1024, length = 2 * blockSize;
    enum Where
    {
        leftOnly,
        bothChannels,
        mono
    };
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
        for (const auto position : { 0, 1000, blockSize - 1, blockSize })
            for (const auto where : { leftOnly, bothChannels, mono })
                for (const auto run : { 1, 16 })
                {
                    SCOPED_TRACE (std::to_string (bad) + " at " + std::to_string (position) + ", run " +
                                  std::to_string (run) + ", case " + std::to_string ((int) where));
                    const auto stereo = where != mono;
                    auto left = noiseBursts (length, 9), right = noiseBursts (length, 10);
                    auto heldLeft = left, heldRight = right;
                    for (int i = position; i < std::min (length, position + run); ++i)
                    {
                        left[(size_t) i] = bad;
                        heldLeft[(size_t) i] = i > 0 ? heldLeft[(size_t) i - 1] : 0.0f;
                        if (where == bothChannels)
                        {
                            right[(size_t) i] = bad;
                            heldRight[(size_t) i] = i > 0 ? heldRight[(size_t) i - 1] : 0.0f;
                        }
                    }

                    SignalPath path, reference;
                    path.prepare (48000.0, {});
                    reference.prepare (48000.0, {});
                    const auto published = processInBlocks (path, left, stereo ? &right : nullptr, blockSize);
                    const auto referencePublished =
                        processInBlocks (reference, heldLeft, stereo ? &heldRight : nullptr, blockSize);
                    ASSERT_EQ (left, heldLeft);
                    if (stereo)
                        ASSERT_EQ (right, heldRight);
                    EXPECT_TRUE (sameBits (published, referencePublished));
                }
}

// A NaN or an infinity in a sine makes no step in the output larger than the signal's own: the
// held sample stands still for one sample, so the next step spans the signal's change over two.
TEST (Engine, NonFiniteInputMakesNoStepLargerThanTheSignalsOwn)
{
    constexpr int length = 9600, from = 4800;
    const ParameterTargets defaults, narrowAndFullyParallel { 1200.0f, 12.0f, 100.0f, 0.0f };
    for (const auto hz : { 30.0, 440.0, 3000.0 })
        for (const auto& targets : { defaults, narrowAndFullyParallel })
        {
            SignalPath cleanPath;
            cleanPath.prepare (48000.0, targets);
            auto clean = sine (length, hz, 0.5f);
            processInBlocks (cleanPath, clean, nullptr, 512, targets);
            const auto own = largestChange (clean, from, (size_t) length, 2);

            const auto period = (int) (48000.0 / hz);
            for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
                for (int position = from; position < from + period; position += std::max (1, period / 40))
                {
                    SignalPath path;
                    path.prepare (48000.0, targets);
                    auto samples = sine (length, hz, 0.5f);
                    samples[(size_t) position] = bad;
                    processInBlocks (path, samples, nullptr, 512, targets);
                    ASSERT_LE (largestChange (samples, (size_t) position - 1, (size_t) length, 1), own)
                        << hz << " Hz, Q " << targets.q << ", " << bad << " at " << position;
                }
        }
}

// The engine's own boundary: a sample rate or a setting no adapter should pass is refused or
// taken at the nearer limit, and the path runs exactly as it does at the value it took.
TEST (Engine, OddSampleRatesAndSettingsAreTakenWithinLimits)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    constexpr auto nanF = std::numeric_limits<float>::quiet_NaN(), infF = std::numeric_limits<float>::infinity();
    const ParameterTargets defaults, lowest { 20.0f, 0.2f, 0.0f, 0.0f }, highest { 20000.0f, 12.0f, 100.0f, 100.0f };
    struct Case
    {
        const char* what;
        double rate;
        ParameterTargets targets;
        double rateTaken; // what a fresh path stands at where the rate is refused
        ParameterTargets targetsTaken;
    };
    const Case cases[] = {
        { "rate 0", 0.0, defaults, design::lowestSampleRate, defaults },
        { "negative rate", -48000.0, defaults, design::lowestSampleRate, defaults },
        { "rate -inf", -inf, defaults, design::lowestSampleRate, defaults },
        { "tiny rate", 1.0e-300, defaults, design::lowestSampleRate, defaults },
        { "rate NaN", nan, defaults, 44100.0, defaults },
        { "rate +inf", inf, defaults, design::highestSampleRate, defaults },
        { "absurd rate", 1.0e300, defaults, design::highestSampleRate, defaults },
        { "settings NaN", 48000.0, { nanF, nanF, nanF, nanF }, 48000.0, defaults },
        { "settings +inf", 48000.0, { infF, infF, infF, infF }, 48000.0, highest },
        { "settings -inf", 48000.0, { -infF, -infF, -infF, -infF }, 48000.0, lowest },
        { "settings beyond", 48000.0, { 1.0e9f, 1.0e9f, 1.0e9f, 1.0e9f }, 48000.0, highest },
        { "settings below", 48000.0, { -1.0f, -1.0f, -1.0f, -1.0f }, 48000.0, lowest },
    };
    for (const auto& c : cases)
    {
        SignalPath odd, taken;
        odd.prepare (c.rate, c.targets);
        taken.prepare (c.rateTaken, c.targetsTaken);
        // Prepared at the defaults, then heading for the settings, for their ramps too.
        SignalPath oddHeading, takenHeading;
        oddHeading.prepare (c.rate, {});
        takenHeading.prepare (c.rateTaken, {});

        auto left = noiseBursts (4096, 11), right = noiseBursts (4096, 12);
        auto oddLeft = left, oddRight = right, takenLeft = left, takenRight = right;
        EXPECT_TRUE (sameBits (processInBlocks (odd, oddLeft, &oddRight, 512, c.targets),
                               processInBlocks (taken, takenLeft, &takenRight, 512, c.targetsTaken)))
            << c.what;
        EXPECT_EQ (oddLeft, takenLeft) << c.what;
        EXPECT_EQ (oddRight, takenRight) << c.what;

        auto headingLeft = left, takenHeadingLeft = left;
        processInBlocks (oddHeading, headingLeft, nullptr, 512, c.targets);
        processInBlocks (takenHeading, takenHeadingLeft, nullptr, 512, c.targetsTaken);
        EXPECT_EQ (headingLeft, takenHeadingLeft) << c.what;

        for (const auto* samples : { &oddLeft, &oddRight, &headingLeft })
            for (const auto x : *samples)
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 1.0f / design::clipperDrive) << c.what;
    }
}
