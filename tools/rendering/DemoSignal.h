#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvalisk::render
{

/** A few seconds of synthetic drums, a bass line and a slow sine sweep, in stereo. */
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);

} // namespace corvalisk::render
