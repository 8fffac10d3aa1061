#pragma once

// Part of a kernel build (ChunkPipeline.h): the envelope of the detector level, its long-term
// average, and the threshold that follows the average 8 dB below it.

#include "engine/Design.h"
#include "engine/kernels/Detector.h"

namespace corvalisk::kernels
{
namespace
{
/** The envelope's attack and release coefficients for every sample: quicker the faster the
    level moves. */
void envelopeCoefficients (const Constants& k, Scratch& w, int v)
{
    using namespace design;
    for (int i = 0; i < v; i += lanes)
    {
        const auto change = levelChange (w, i);
        const auto attackMs = xsimd::clip (Floats (envelopeAttackMs) - Floats (envelopeAttackMsPerDb) * change,
                                           Floats (shortestEnvelopeAttackMs), Floats (longestEnvelopeAttackMs));
        const auto releaseMs =
            xsimd::clip (Floats (envelopeReleaseMs) + Floats (envelopeReleaseMsPerDb) * xsimd::abs (change),
                         Floats (shortestEnvelopeReleaseMs), Floats (longestEnvelopeReleaseMs));
        smoothingCoefficients (k, attackMs).store_aligned (w.attack + i);
        smoothingCoefficients (k, releaseMs).store_aligned (w.release + i);
    }
}

/** Envelope, long-term average and threshold, sample by sample; leaves the envelope's overshoot
    over the threshold for the gain computer. */
void followThreshold (const Constants& k, State& s, Results& r, Scratch& w, int n)
{
    auto envelope = s.envelopeDb, average = s.averageDb, threshold = s.thresholdDb, peak = r.peakDetectorDb;
    for (int i = 0; i < n; ++i)
    {
        const auto level = w.level[i + 1];
        peak = std::max (peak, level);
        // Each step exactly as designed, (1 - a) in + a old: in floats the slow averages settle
        // short of their input, and only the same arithmetic settles at the same place.
        const auto a = level > envelope ? w.attack[i] : w.release[i];
        envelope = (1.0f - a) * level + a * envelope;
        average = (1.0f - k.averageCoefficient) * envelope + k.averageCoefficient * average;
        threshold = std::clamp ((average - design::thresholdBelowAverageDb) * (1.0f - k.thresholdCoefficient) +
                                    k.thresholdCoefficient * threshold,
                                design::lowestThresholdDb, design::highestThresholdDb);
        w.overshoot[i] = envelope - threshold;
    }
    s.previousLevelDb = w.level[n];
    s.envelopeDb = envelope, s.averageDb = average, s.thresholdDb = threshold;
    r.peakDetectorDb = peak;
}
} // namespace
} // namespace corvalisk::kernels
