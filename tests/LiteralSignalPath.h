#pragma once

// The signal path written out literally, one sample at a time, exactly as designed:
// JUCE's own filter with its coefficients set at every sample, every coefficient and
// logarithm computed where it is used, with the C library's functions. The engine must stay
// within the accuracy contract of it.

#include "engine/AnalysisValues.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace corvalisk::test
{

/** The dynamics' rules as designed, in dB and ms. */
namespace literal
{
inline float envelopeAttackMs (float changeDb)
{
    return juce::jlimit (1.0f, 30.0f, 18.0f - 0.8f * changeDb);
}
inline float envelopeReleaseMs (float changeDb)
{
    return juce::jlimit (50.0f, 400.0f, 110.0f + 4.0f * std::abs (changeDb));
}
inline float gainReductionReleaseMs (float changeDb)
{
    return 75.0f + 2.0f * std::abs (changeDb);
}
inline float coefficient (float timeMs, double sampleRate)
{
    return std::exp (-1.0f / ((float) sampleRate * 0.001f * std::max (timeMs, 0.1f)));
}
/** Soft knee 6 dB wide; the ratio grows from 2.5:1 to 6:1 with the overshoot. */
inline float targetGainReductionDb (float overshootDb)
{
    const float t = juce::jlimit (0.0f, 1.0f, (overshootDb + 18.0f) / 30.0f);
    const float slope = 1.0f - 1.0f / (2.5f + 3.5f * t);
    if (overshootDb <= -3.0f)
        return 0.0f;
    if (overshootDb < 3.0f)
        return slope * (overshootDb + 3.0f) * (overshootDb + 3.0f) / 12.0f;
    return slope * overshootDb;
}
} // namespace literal

struct LiteralSettings
{
    float frequencyHz = 1200.0f, q = 1.2f, parallelPercent = 35.0f, saturationPercent = 0.0f;
};

class LiteralSignalPath
{
public:
    /** limitCutoffBelowNyquist: keep the cutoff under 0.49 fs (needed below ~40.8 kHz). */
    LiteralSignalPath (double sampleRate, int channels, LiteralSettings settings, bool limitCutoffBelowNyquist = true)
        : fs (sampleRate)
        , stereo (channels > 1)
        , limitCutoff (limitCutoffBelowNyquist)
    {
        for (auto& f : filters)
        {
            f.reset();
            f.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
            f.prepare ({ sampleRate, 512, (juce::uint32) juce::jmin (channels, 2) });
        }
        frequency.reset (sampleRate, 0.025);
        q.reset (sampleRate, 0.025);
        saturation.reset (sampleRate, 0.03);
        frequency.setCurrentAndTargetValue (settings.frequencyHz);
        q.setCurrentAndTargetValue (settings.q);
        saturation.setCurrentAndTargetValue (settings.saturationPercent);
    }

    void processBlock (float* left, float* right, int numSamples, LiteralSettings settings)
    {
        if (numSamples == 0)
            return;

        frequency.setTargetValue (settings.frequencyHz);
        q.setTargetValue (settings.q);
        saturation.setTargetValue (settings.saturationPercent);
        const float m = juce::jlimit (0.0f, 1.0f, settings.parallelPercent / 100.0f);

        float maxGr = 0.0f, maxDetector = -120.0f, target = 0.0f, g = 1.0f, driveDb = 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            float fc = juce::jlimit (20.0f, 20000.0f, frequency.getNextValue());
            if (limitCutoff)
                fc = juce::jmin (fc, (float) (fs * 0.49));
            const float qv = juce::jlimit (0.2f, 12.0f, q.getNextValue());

            filters[0].setCutoffFrequency (fc);
            filters[0].setResonance (qv);
            if (stereo)
            {
                filters[1].setCutoffFrequency (fc);
                filters[1].setResonance (qv);
            }
            const float xL = left[i];
            const float xR = stereo ? right[i] : 0.0f;
            float bL = filters[0].processSample (0, xL);
            float bR = stereo ? filters[1].processSample (1, xR) : 0.0f;

            float d = stereo ? std::sqrt ((bR * bR + bL * bL) * 0.5f) : std::abs (bL);
            d = d + 1e-8f;
            const float L = juce::Decibels::gainToDecibels (d, -120.0f);
            maxDetector = juce::jmax (maxDetector, L);
            const float D = L - previousDetector;
            const float envTime = L > envelope ? literal::envelopeAttackMs (D) : literal::envelopeReleaseMs (D);
            const float a = coefficient (envTime);
            previousDetector = L;
            envelope = (1.0f - a) * L + a * envelope;
            const float a1 = coefficient (1200.0f);
            average = (1.0f - a1) * envelope + a1 * average;
            const float a2 = coefficient (350.0f);
            threshold = (average - 8.0f) * (1.0f - a2) + a2 * threshold;
            threshold = juce::jlimit (-54.0f, -8.0f, threshold);

            target = literal::targetGainReductionDb (envelope - threshold);

            const float attack = coefficient (4.0f);
            const float release = coefficient (literal::gainReductionReleaseMs (D));
            const float c = target > gainReduction ? attack : release;
            gainReduction = (1.0f - c) * target + c * gainReduction;
            maxGr = juce::jmax (maxGr, gainReduction);
            const float a3 = coefficient (250.0f);
            makeup = 0.85f * gainReduction * (1.0f - a3) + a3 * makeup;
            const float w = makeup - gainReduction;
            g = juce::Decibels::decibelsToGain (w);
            bL = bL * g;
            bR = bR * g;

            const float s = saturation.getNextValue();
            const float amount = juce::jlimit (0.0f, 1.0f, s / 100.0f);
            if (amount > 0.0001f)
            {
                const float k = amount * 9.0f + 1.0f;
                const float n = 1.0f / std::tanh (k);
                bL = std::tanh (k * bL) * n;
                bR = std::tanh (k * bR) * n;
                driveDb = juce::Decibels::gainToDecibels (k, -120.0f);
            }
            else
            {
                driveDb = 0.0f;
            }

            left[i] = std::tanh ((m * bL + xL) * 0.95f) / 0.95f;
            if (stereo)
                right[i] = std::tanh ((m * bR + xR) * 0.95f) / 0.95f;
        }

        published[analysisRow ("gr_db")] = maxGr;
        published[analysisRow ("detector_db")] = maxDetector;
        published[analysisRow ("envelope_db")] = envelope;
        published[analysisRow ("average_db")] = average;
        published[analysisRow ("threshold_db")] = threshold;
        published[analysisRow ("target_gr_db")] = target;
        published[analysisRow ("makeup_db")] = makeup;
        published[analysisRow ("wet_gain_db")] = juce::Decibels::gainToDecibels (g, -120.0f);
        published[analysisRow ("sat_drive_db")] = driveDb;
    }

    AnalysisValues published;

private:
    float coefficient (float timeMs) const { return literal::coefficient (timeMs, fs); }

    double fs;
    bool stereo, limitCutoff;
    std::array<juce::dsp::StateVariableTPTFilter<float>, 2> filters;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequency;
    juce::SmoothedValue<float> q, saturation;
    float envelope = -120.0f, average = -60.0f, previousDetector = -120.0f, gainReduction = 0.0f;
    float threshold = -24.0f, makeup = 0.0f;
};

} // namespace corvalisk::test
