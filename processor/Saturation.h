#pragma once

#include "processor/BlockTanh.h"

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

/** band[i] = tanh (drive * band[i]) * normaliser over a block. */
inline void saturateBlock (float* band, int n, float drive, float normaliser) noexcept
{
    for (int i = 0; i < n; ++i)
        band[i] *= drive;

    tanhBlock (band, n);

    for (int i = 0; i < n; ++i)
        band[i] *= normaliser;
}

/** The fixed output clipper over a block: unity slope at zero, magnitude always below 1 / 0.95. */
inline void softClipBlock (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] *= 0.95f;

    tanhBlock (x, n);

    for (int i = 0; i < n; ++i)
        x[i] /= 0.95f;
}

} // namespace corvalisk::saturation
