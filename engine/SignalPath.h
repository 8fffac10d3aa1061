#pragma once

#include "engine/AnalysisValues.h"
#include "engine/Parameters.h"
#include "engine/SettingRamps.h"
#include "engine/kernels/Kernels.h"

#include <memory>

namespace corvalisk
{

/** The whole signal path: band-pass, linked auto-threshold dynamics, saturation, parallel mix
    and output clipper, for one mono or stereo stream. Plain C++: no framework, no allocation
    and no lock after construction. */
class SignalPath
{
public:
    /** Runs the build of the kernels chosen for this processor. */
    SignalPath();
    explicit SignalPath (const kernels::Kernels& build);
    ~SignalPath();
    SignalPath (const SignalPath&) = delete;
    SignalPath& operator= (const SignalPath&) = delete;

    /** Sets the path up for a sample rate and resets it, the settings standing at these values.
        A rate outside design::lowestSampleRate ... highestSampleRate is taken at the nearer
        limit; one that is not a number leaves the rate as it was. */
    void prepare (double sampleRate, const ParameterTargets& settings);

    /** Processes n samples in place (right is null for mono) towards the given settings, and
        gives what the editor shows for the block. Every output sample is finite: in the place of
        a NaN or an infinity the path hears its channel's last finite sample (0 where there was
        none since preparing), so that the output makes no step there. Each setting is taken
        within its parameter's range, and at its default where it is not a number. */
    AnalysisValues process (float* left, float* right, int n, const ParameterTargets& targets);

private:
    void reset (const ParameterTargets& settings);
    kernels::Settings stepSettings (int n);
    void runChunks (kernels::Results& results, float* left, float* right, int n);
    AnalysisValues publishedValues (const kernels::Results& results) const;

    const kernels::Kernels& build;
    kernels::Constants constants;
    kernels::State state;
    SettingRamps ramps;
    float mix = parallelAmountParameter.defaultValue / 100.0f;
    float heldLeft = 0.0f, heldRight = 0.0f; // each channel's last finite input sample

    struct Workspace; // the chunk's arrays: kept off the stack, and out of this header
    std::unique_ptr<Workspace> workspace;
};

} // namespace corvalisk
