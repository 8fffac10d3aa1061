/*
 * Synthesises a stereo piece: drum and bass voices are generated as mono vectors, mixed onto a
 * sixteenth-note grid, overlaid with a sweep and scaled to a fixed peak. Snare and hat draw their
 * noise from one generator with a fixed seed, so the order of calls in the step loop is part of
 * the result: changing it changes the noise of the voices that follow.
 */
#include "tools/rendering/DemoSignal.h"

#include <cmath>

namespace corvalisk::render
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double tempoBpm = 112.0;

double midiToHz (int note)
{
    // Equal temperament, twelve steps to the octave from note 69 at 440 Hz: note 33 is 36 steps
    // lower, so 440 / 8 = 55 Hz.
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** Adds one voice into both channels, panned (-1 left .. 1 right). */
void addVoice (juce::AudioBuffer<float>& out, int start, const std::vector<float>& voice, float pan)
{
    // Constant power: the squares of the two gains add up to 1. Centre gives about 0.707 each; pan
    // 0.4 gives about 0.548 left and 0.837 right.
    const float leftGain = std::sqrt (0.5f * (1.0f - pan)), rightGain = std::sqrt (0.5f * (1.0f + pan));
    // The second condition cuts off a voice whose tail would run past the end of the buffer.
    for (size_t i = 0; i < voice.size() && start + (int) i < out.getNumSamples(); ++i)
    {
        out.addSample (0, start + (int) i, voice[i] * leftGain);
        out.addSample (1, start + (int) i, voice[i] * rightGain);
    }
}

std::vector<float> kick (double fs)
{
    std::vector<float> v ((size_t) (0.35 * fs));
    double phase = 0.0;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const auto t = (double) i / fs;
        // The pitch falls from 120 Hz towards 45 Hz, so the phase is summed sample by sample;
        // multiplying the current frequency by t would not give that glide.
        phase += twoPi * (45.0 + 75.0 * std::exp (-t * 30.0)) / fs;
        v[i] = (float) (0.9 * std::sin (phase) * std::exp (-t * 9.0));
    }
    return v;
}

std::vector<float> snare (double fs, juce::Random& random)
{
    std::vector<float> v ((size_t) (0.22 * fs));
    for (size_t i = 0; i < v.size(); ++i)
    {
        const auto t = (double) i / fs;
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        v[i] = (float) ((0.45 * noise + 0.35 * std::sin (twoPi * 185.0 * t)) * std::exp (-t * 18.0));
    }
    return v;
}

std::vector<float> hat (double fs, juce::Random& random)
{
    std::vector<float> v ((size_t) (0.05 * fs));
    float previous = 0.0f;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        v[i] = (float) (0.25 * (noise - previous) * std::exp (-(double) i / fs * 70.0)); // first difference: bright
        previous = noise;
    }
    return v;
}

std::vector<float> bassNote (double fs, int note, double seconds)
{
    std::vector<float> v ((size_t) (seconds * fs));
    const auto hz = midiToHz (note);
    double phase = 0.0;
    float lowPassed = 0.0f;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const auto t = (double) i / fs;
        // Phase is in cycles here, wrapped to 0..1, which the next line stretches to a saw from -1
        // to 1.
        phase = std::fmod (phase + hz / fs, 1.0);
        const auto saw = (float) (2.0 * phase - 1.0);
        // One-pole low-pass: each sample moves 8% of the way to the saw. The step is per sample,
        // so the tone depends on the sample rate.
        lowPassed += 0.08f * (saw - lowPassed);
        // The attack climbs to full in 1/200 s, or 5 ms, so that the note does not start with a
        // click.
        const auto envelope = std::min (1.0, t * 200.0) * std::exp (-t * 2.5);
        v[i] = (float) (0.5 * lowPassed * envelope);
    }
    return v;
}
} // namespace

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    const auto length = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> out (2, length);
    out.clear();
    juce::Random random (2024);

    // Cut to whole samples: at 48000 Hz, 6428.57 becomes 6428, and each step starts at a multiple
    // of that.
    const auto sixteenth = (int) (sampleRate * 60.0 / tempoBpm / 4.0);
    const auto kickVoice = kick (sampleRate);
    const int bassLine[] = { 33, 33, 45, 33, 36, 36, 48, 38 };

    for (int step = 0; step * sixteenth < length; ++step)
    {
        const auto start = step * sixteenth;
        if (step % 4 == 0)
            addVoice (out, start, kickVoice, 0.0f);
        if (step % 8 == 4)
            addVoice (out, start, snare (sampleRate, random), 0.1f);
        if (step % 2 == 0)
            addVoice (out, start, hat (sampleRate, random), step % 4 == 0 ? -0.4f : 0.4f);
        // Each note lasts two steps, until the next begins. The line repeats every 16 steps: step
        // 18 gives 9 % 8 = 1, the second note.
        if (step % 2 == 0)
            addVoice (out, start, bassNote (sampleRate, bassLine[(step / 2) % 8], 2.0 * sixteenth / sampleRate), -0.1f);
    }

    // A quiet sine sweep from 60 Hz to 8 kHz across the whole signal.
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto progress = (double) i / length;
        // The frequency grows by a constant ratio, giving each octave equal time: halfway through
        // it is about 693 Hz, not 4030.
        phase += twoPi * 60.0 * std::pow (8000.0 / 60.0, progress) / sampleRate;
        const auto s = (float) (0.12 * std::sin (phase));
        out.addSample (0, i, s);
        out.addSample (1, i, s);
    }

    const auto peak = out.getMagnitude (0, length);
    // A silent or empty buffer has peak 0 and is left as it is, which avoids dividing by zero.
    if (peak > 0.0f)
        out.applyGain (juce::Decibels::decibelsToGain (-3.0f) / peak);
    return out;
}

} // namespace corvalisk::render
