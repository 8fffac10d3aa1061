#include "engine/SettingRamps.h"

#include "engine/Design.h"

#include <algorithm>
#include <cmath>

namespace corvalisk
{
namespace
{
/** n steps of the ramp into the array (one where it does not ramp), the rest filled with the last. */
template <typename Ramp, typename Value> void step (Ramp& ramp, int n, float* values, Value&& value)
{
    for (int i = 0; i < n; ++i)
        values[i] = value (ramp.next());
    std::fill (values + n, values + kernels::Scratch::size, values[n - 1]);
}
} // namespace

SettingRamps::SettingRamps (const kernels::Kernels& kernelBuild)
    : build (kernelBuild)
{
}

void SettingRamps::setSampleRate (double sampleRate)
{
    frequency.setLength (sampleRate, design::filterRampSeconds);
    q.setLength (sampleRate, design::filterRampSeconds);
    saturation.setLength (sampleRate, design::saturationRampSeconds);
}

void SettingRamps::jumpTo (const ParameterTargets& settings)
{
    frequency.jumpTo (settings.frequencyHz);
    q.jumpTo (settings.q);
    saturation.jumpTo (settings.saturationPercent);
}

void SettingRamps::jumpToTargets()
{
    frequency.jumpTo (frequency.targetValue());
    q.jumpTo (q.targetValue());
    saturation.jumpTo (saturation.targetValue());
}

void SettingRamps::headFor (const ParameterTargets& targets)
{
    const auto from = frequency.currentValue();
    if (frequency.setTarget (targets.frequencyHz))
    {
        // (target / current) ^ (1 / steps) as juce::SmoothedValue takes it, exp ((ln target -
        // ln current) / steps) in floats, each function rounded once from doubles: a ratio an ulp
        // off would carry the cutoff up to 1e-4 away by the end of the ramp.
        auto ln = [this] (float value)
        { return (float) kernels::applyDouble (build.logDouble, (double) std::abs (value)); };
        const auto exponent = (ln (targets.frequencyHz) - ln (from)) / (float) frequency.steps();
        frequency.setRatioPerStep ((float) kernels::applyDouble (build.expDouble, (double) exponent));
    }
    q.setTarget (targets.q);
    saturation.setTarget (targets.saturationPercent);
}

SettingRamps::Steps SettingRamps::next (int n, float* cutoffHz, float* resonance, float* saturationAmount)
{
    const Steps steps { frequency.isRamping() || q.isRamping(), saturation.isRamping() };
    const auto filterSteps = steps.filterRamping ? n : 1;
    step (frequency, filterSteps, cutoffHz, [] (float hz) { return hz; });
    step (q, filterSteps, resonance, [] (float value) { return value; });
    step (saturation, steps.saturationRamping ? n : 1, saturationAmount,
          [] (float percent) { return percent / 100.0f; });
    return steps;
}

} // namespace corvalisk
