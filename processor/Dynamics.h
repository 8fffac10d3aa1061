#pragma once

#include <algorithm>
#include <cmath>

namespace corvalisk::dynamics
{

constexpr float levelFloorDb = -120.0f;
constexpr float detectorOffset = 1.0e-8f;
constexpr float averageTimeMs = 1200.0f;
constexpr float thresholdTimeMs = 350.0f;
constexpr float thresholdOffsetDb = 8.0f;
constexpr float thresholdMinDb = -54.0f;
constexpr float thresholdMaxDb = -8.0f;
constexpr float gainReductionAttackMs = 4.0f;
constexpr float makeupTimeMs = 250.0f;
constexpr float makeupShare = 0.85f;

/** One-pole coefficient for a time constant; every smoothing step is (1 - a) * in + a * old. */
inline float smoothingCoefficient (float timeMs, double sampleRate) noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    return std::exp (-1.0f / (fs * 0.001f * std::max (timeMs, 0.1f)));
}

/** Envelope attack: faster the more the level jumped since the previous sample. */
inline float envelopeAttackMs (float deltaDb) noexcept
{
    return std::clamp (18.0f - 0.8f * deltaDb, 1.0f, 30.0f);
}

/** Envelope release: slower the more the level moved since the previous sample. */
inline float envelopeReleaseMs (float deltaDb) noexcept
{
    return std::clamp (110.0f + 4.0f * std::abs (deltaDb), 50.0f, 400.0f);
}

inline float gainReductionReleaseMs (float deltaDb) noexcept
{
    return 75.0f + 2.0f * std::abs (deltaDb);
}

/** Soft-knee gain computer (6 dB knee) whose ratio grows from 2.5:1 to 6:1 with the overshoot. */
inline float targetGainReductionDb (float overshootDb) noexcept
{
    const auto t = std::clamp ((overshootDb + 18.0f) / 30.0f, 0.0f, 1.0f);
    const auto ratio = 2.5f + 3.5f * t;
    const auto slope = 1.0f - 1.0f / ratio;

    if (overshootDb <= -3.0f)
        return 0.0f;

    if (overshootDb < 3.0f)
        return slope * (overshootDb + 3.0f) * (overshootDb + 3.0f) / 12.0f;

    return slope * overshootDb;
}

} // namespace corvalisk::dynamics
