// The smoothed settings, as the signal path steps them.

#include "engine/SettingRamps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvalisk;

namespace
{
struct Position
{
    float frequencyHz, q, saturationPercent;
};

/** One step at a time, as single-sample blocks take them: where the settings stand after each. */
std::vector<Position> stepOneByOne (SettingRamps& ramps, int count)
{
    std::vector<Position> trace;
    float cutoff[kernels::Scratch::size], resonance[kernels::Scratch::size], amount[kernels::Scratch::size];
    for (int i = 0; i < count; ++i)
    {
        ramps.next (1, cutoff, resonance, amount);
        trace.push_back ({ cutoff[0], resonance[0], amount[0] * 100.0f });
    }
    return trace;
}
} // namespace

// Frequency rises geometrically and lands on its target after 25 ms; Q ramps linearly over the
// same steps, Saturation over 30 ms.
TEST (SettingRamps, FollowTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        size_t frequencySteps, saturationSteps;
    };
    for (const auto c : { Case { 44100.0, 1102, 1323 }, Case { 48000.0, 1200, 1440 } })
    {
        SCOPED_TRACE (c.sampleRate);
        SettingRamps ramps (kernels::chosenKernels());
        ramps.setSampleRate (c.sampleRate);
        ramps.jumpTo ({});
        const auto frequencyTarget = 2400.0f, qTarget = 2.4f;
        ramps.headFor ({ frequencyTarget, qTarget, 35.0f, 50.0f });
        const auto trace = stepOneByOne (ramps, 1500);
        const auto steps = (float) c.frequencySteps;
        const auto ratio = std::pow (frequencyTarget / 1200.0f, 1.0f / steps);

        for (size_t i = 1; i + 1 < c.frequencySteps; ++i) // the last step lands on the target exactly
        {
            ASSERT_NEAR (trace[i].frequencyHz / trace[i - 1].frequencyHz, ratio, 1e-5f) << i;
            ASSERT_NEAR (trace[i].q, 1.2f + (qTarget - 1.2f) * float (i + 1) / steps, 1e-4f) << i;
        }
        for (size_t i = 1; i + 1 < c.saturationSteps; ++i)
            ASSERT_NEAR (trace[i].saturationPercent, 50.0f * float (i + 1) / (float) c.saturationSteps, 1e-3f) << i;

        EXPECT_LT (trace[c.frequencySteps - 2].frequencyHz, frequencyTarget);
        EXPECT_LT (trace[c.saturationSteps - 2].saturationPercent, 50.0f);
        for (auto i = c.frequencySteps - 1; i < trace.size(); ++i)
        {
            ASSERT_EQ (trace[i].frequencyHz, frequencyTarget) << i;
            ASSERT_EQ (trace[i].q, qTarget) << i;
        }
        EXPECT_EQ (trace[c.saturationSteps - 1].saturationPercent, 50.0f);
    }
}

// A new target mid-ramp starts from where the setting stands; after a jump there is no ramp; a
// block steps only what ramps and fills the arrays to their ends for the kernels' vectors.
TEST (SettingRamps, StartFromWhereTheyStandAndFillWholeVectors)
{
    SettingRamps ramps (kernels::chosenKernels());
    ramps.setSampleRate (48000.0);
    ramps.jumpTo ({ 1000.0f, 1.0f, 35.0f, 0.0f });
    ramps.headFor ({ 4000.0f, 1.0f, 35.0f, 0.0f });
    const auto halfway = stepOneByOne (ramps, 600).back().frequencyHz;
    EXPECT_GT (halfway, 1000.0f);
    EXPECT_LT (halfway, 4000.0f);

    ramps.headFor ({ 500.0f, 1.0f, 35.0f, 0.0f });
    const auto next = stepOneByOne (ramps, 1).front().frequencyHz;
    EXPECT_NEAR (next / halfway, std::pow (500.0f / halfway, 1.0f / 1200.0f), 1e-6f);

    ramps.jumpToTargets();
    float cutoff[kernels::Scratch::size], resonance[kernels::Scratch::size], amount[kernels::Scratch::size];
    const auto steps = ramps.next (100, cutoff, resonance, amount);
    EXPECT_FALSE (steps.filterRamping);
    EXPECT_FALSE (steps.saturationRamping);
    for (int i = 0; i < kernels::Scratch::size; ++i)
    {
        ASSERT_EQ (cutoff[i], 500.0f) << i;
        ASSERT_EQ (resonance[i], 1.0f) << i;
        ASSERT_EQ (amount[i], 0.0f) << i;
    }

    ramps.headFor ({ 500.0f, 1.0f, 35.0f, 80.0f });
    const auto saturating = ramps.next (100, cutoff, resonance, amount);
    EXPECT_FALSE (saturating.filterRamping);
    EXPECT_TRUE (saturating.saturationRamping);
    EXPECT_LT (amount[0], amount[99]);
    EXPECT_EQ (amount[kernels::Scratch::size - 1], amount[99]);
}
