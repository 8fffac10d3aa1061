#pragma once

#include <cmath>

namespace corvalisk
{

/** Coefficients of the topology-preserving state-variable filter, computed with the same
    expressions (and so the same bits) as juce::dsp::StateVariableTPTFilter<float>. Kept apart
    from the filter state so that both channels share one set and a ramp's coefficients can be
    computed ahead of the recursion. */
struct BandPassCoefficients
{
    float g = 0.0f;
    float r2 = 0.0f;
    float h = 0.0f;

    static BandPassCoefficients make (float cutoffHz, float resonance, double sampleRate) noexcept
    {
        constexpr double pi = 3.141592653589793238;
        BandPassCoefficients c;
        c.g = static_cast<float> (std::tan (pi * cutoffHz / sampleRate));
        c.r2 = static_cast<float> (1.0 / resonance);
        c.h = static_cast<float> (1.0 / (1.0 + c.r2 * c.g + c.g * c.g));
        return c;
    }
};

/** One channel of a TPT state-variable filter, band-pass output. */
struct BandPassFilter
{
    float s1 = 0.0f;
    float s2 = 0.0f;

    void reset() noexcept { s1 = s2 = 0.0f; }

    bool isFinite() const noexcept { return std::isfinite (s1) && std::isfinite (s2); }

    float process (const BandPassCoefficients& c, float input) noexcept
    {
        const auto highPass = c.h * (input - s1 * (c.g + c.r2) - s2);
        const auto bandPass = highPass * c.g + s1;
        s1 = highPass * c.g + bandPass;
        const auto lowPass = bandPass * c.g + s2;
        s2 = bandPass * c.g + lowPass;
        return bandPass;
    }
};

} // namespace corvalisk
