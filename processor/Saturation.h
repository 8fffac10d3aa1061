#pragma once

#include <algorithm>
#include <cmath>

namespace corvalisk::saturation
{

/** Amounts at or below this (0.01 % of the knob) leave the band untouched. */
constexpr float switchInAmount = 0.0001f;

inline float amountFromPercent (float percent) noexcept
{
    return std::clamp (percent / 100.0f, 0.0f, 1.0f);
}

inline float drive (float amount) noexcept
{
    return amount * 9.0f + 1.0f;
}

/** 1 / tanh(drive): keeps full-scale band samples at full scale whatever the drive. */
inline float normaliser (float drive) noexcept
{
    return 1.0f / std::tanh (drive);
}

inline float saturate (float band, float drive, float normaliser) noexcept
{
    return std::tanh (drive * band) * normaliser;
}

/** Fixed output clipper: unity slope at zero, magnitude always below 1 / 0.95. */
inline float softClip (float x) noexcept
{
    return std::tanh (x * 0.95f) / 0.95f;
}

} // namespace corvalisk::saturation
