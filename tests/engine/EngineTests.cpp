// The signal path as a plain C++ engine, with no framework around it.

#include "engine/SignalPath.h"

#include <gtest/gtest.h>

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
} // namespace

// A NaN or an infinity from upstream, wherever it sits: every output sample stays finite, and
// from that sample on the path is a freshly prepared one hearing silence in its place, its
// published values included.
TEST (Engine, NonFiniteInputRestartsThePathAtThatSample)
{
    constexpr int blockSize = 2048;
    enum Where
    {
        leftOnly,
        bothChannels,
        mono
    };
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
        for (const auto position : { 0, 1000, blockSize - 1 })
            for (const auto where : { leftOnly, bothChannels, mono })
                for (const auto run : { 1, 16 })
                {
                    SCOPED_TRACE (std::to_string (bad) + " at " + std::to_string (position) + ", run " +
                                  std::to_string (run) + ", case " + std::to_string ((int) where));
                    const auto stereo = where != mono;
                    auto left = noiseBursts (blockSize, 9), right = noiseBursts (blockSize, 10);
                    for (int i = position; i < std::min (blockSize, position + run); ++i)
                    {
                        left[(size_t) i] = bad;
                        if (where == bothChannels)
                            right[(size_t) i] = bad;
                    }

                    // What a fresh path gives for the rest of the block, the bad samples silent.
                    std::vector<float> restLeft (left.begin() + position, left.end()),
                        restRight (right.begin() + position, right.end());
                    for (auto* rest : { &restLeft, &restRight })
                        for (auto& x : *rest)
                            x = std::isfinite (x) ? x : 0.0f;

                    SignalPath path, fresh;
                    path.prepare (48000.0, {});
                    fresh.prepare (48000.0, {});
                    const auto published = path.process (left.data(), stereo ? right.data() : nullptr, blockSize, {});
                    const auto freshPublished =
                        fresh.process (restLeft.data(), stereo ? restRight.data() : nullptr, blockSize - position, {});

                    for (int i = 0; i < blockSize; ++i)
                    {
                        ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i])) << i;
                        if (i < position)
                            continue;
                        ASSERT_EQ (left[(size_t) i], restLeft[(size_t) (i - position)]) << i;
                        if (stereo)
                            ASSERT_EQ (right[(size_t) i], restRight[(size_t) (i - position)]) << i;
                    }
                    EXPECT_TRUE (sameBits (published, freshPublished));
                }
}
