/*
 * Copies the current and target values of three smoothers out of the processor as plain floats, so
 * a ramp can be examined without advancing it.
 */
#pragma once

#include "processor/PluginProcessor.h"

/** Reads the processor's private smoother state, which has no public view. */
struct CorvaliskProcessorProbe
{
    struct Smoothers
    {
        float frequency, frequencyTarget, q, qTarget, saturation, saturationTarget;
    };

    static Smoothers smoothers (const CorvaliskAudioProcessor& p)
    {
        /* Filled by position, so the order must match the fields of Smoothers. */
        return { p.frequencySmoothed.getCurrentValue(),  p.frequencySmoothed.getTargetValue(),
                 p.qSmoothed.getCurrentValue(),          p.qSmoothed.getTargetValue(),
                 p.saturationSmoothed.getCurrentValue(), p.saturationSmoothed.getTargetValue() };
    }
};
