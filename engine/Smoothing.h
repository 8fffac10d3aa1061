#pragma once

#include <cmath>

namespace corvalisk
{

/** A setting that moves to each new target over a fixed number of steps, by a constant step
    (linear) or a constant ratio (geometric), landing on the target exactly at the last step:
    the rules of juce::SmoothedValue. A geometric ramp's ratio per step is left to the caller,
    which computes it with the signal path's own exp and log, so that nothing here depends on
    the C library. */
template <bool geometric> class Ramp
{
public:
    /** Steps per ramp, from the sample rate and the ramp's length; any ramp under way ends. */
    void setLength (double sampleRate, double seconds) noexcept
    {
        stepsToTarget = (int) std::floor (seconds * sampleRate);
        jumpTo (target);
    }

    void jumpTo (float value) noexcept
    {
        current = target = value;
        countdown = 0;
    }

    /** Starts a ramp from where the value stands; false where the target is the same, or the
        value jumped there because ramps have no steps. */
    bool setTarget (float newTarget) noexcept
    {
        if (newTarget == target)
            return false;
        if (stepsToTarget <= 0)
        {
            jumpTo (newTarget);
            return false;
        }
        target = newTarget;
        countdown = stepsToTarget;
        step = geometric ? 1.0f : (target - current) / (float) countdown;
        return true;
    }

    /** A geometric ramp's ratio per step: (target / current) to the power 1 / steps. */
    void setRatioPerStep (float ratio) noexcept { step = ratio; }

    float next() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        if (countdown == 0)
            current = target;
        else if constexpr (geometric)
            current *= step;
        else
            current += step;
        return current;
    }

    bool isRamping() const noexcept { return countdown > 0; }
    float currentValue() const noexcept { return current; }
    float targetValue() const noexcept { return target; }
    int steps() const noexcept { return stepsToTarget; }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int stepsToTarget = 0, countdown = 0;
};

using LinearRamp = Ramp<false>;
using GeometricRamp = Ramp<true>;

} // namespace corvalisk
