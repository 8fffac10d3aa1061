#pragma once

#include "engine/Parameters.h"
#include "engine/Smoothing.h"
#include "engine/kernels/Kernels.h"

namespace corvalisk
{

/** The three settings the signal path smooths, each moving to a new target over a fixed time
    as juce::SmoothedValue moves it: Frequency geometrically and Q linearly over 25 ms,
    Saturation linearly over 30 ms. (The Parallel Amount is not smoothed.) */
class SettingRamps
{
public:
    /** The build's exponential and logarithm take each ramp's ratio per step. */
    explicit SettingRamps (const kernels::Kernels& build);

    /** The ramps' lengths in steps; any ramp under way ends where it is heading. */
    void setSampleRate (double sampleRate);

    /** Each setting stands at these values, with no ramp. */
    void jumpTo (const ParameterTargets& settings);

    /** Each setting stands where it was heading, with no ramp. */
    void jumpToTargets();

    /** A ramp starts for each setting whose target changes, from where it stands. */
    void headFor (const ParameterTargets& targets);

    struct Steps
    {
        bool filterRamping, saturationRamping;
    };

    /** The next n steps, into arrays of kernels::Scratch::size values: the cutoffs (Hz), the
        resonances and the saturation amounts (0 ... 1). Where a setting is not ramping only the
        first value is stepped. Each array is filled to its end with its last value, for the
        kernels' whole vectors. */
    Steps next (int n, float* cutoffHz, float* resonance, float* saturationAmount);

private:
    const kernels::Kernels& build;
    GeometricRamp frequency;
    LinearRamp q, saturation;
};

} // namespace corvalisk
