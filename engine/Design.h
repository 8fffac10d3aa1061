#pragma once

// The design's numbers, each named once with its unit: what the signal path does, read in one
// place. The signal path and its kernels take them from here.

namespace corvalisk::design
{

// Sample rate ---------------------------------------------------------------------------------

/** The rates the path is set up for: a rate outside them is taken at the nearer one, from below
    any audio interface's to far above any, where every coefficient and ramp length stays a
    finite number. */
inline constexpr double lowestSampleRate = 1000.0, highestSampleRate = 1.0e7;

// Band-pass ----------------------------------------------------------------------------------

/** The cutoff stays below this share of the sample rate, where the filter's tangent turns over:
    from about 40.8 kHz up the ceiling lies above the 20 kHz end of the range. */
inline constexpr double cutoffCeilingShareOfSampleRate = 0.49;

/** Samples beyond 300 dB over full scale would overflow the filter's state: the band path takes
    them at this level. */
inline constexpr float largestBandInput = 1.0e15f;

// How the settings move ---------------------------------------------------------------------

inline constexpr double filterRampSeconds = 0.025;     // Frequency (geometrically) and Q (linearly)
inline constexpr double saturationRampSeconds = 0.030; // linearly

// Detector ------------------------------------------------------------------------------------

/** Added to the linear level, so that silence has a logarithm (-160 dB, below the floor). */
inline constexpr float detectorOffset = 1.0e-8f;
inline constexpr float levelFloorDb = -120.0f; // every level in dB, published ones included

// Envelope: quicker the faster the level moves (its change since the last sample, D, in dB) ----

inline constexpr float envelopeAttackMs = 18.0f, envelopeAttackMsPerDb = 0.8f; // 18 - 0.8 D
inline constexpr float shortestEnvelopeAttackMs = 1.0f, longestEnvelopeAttackMs = 30.0f;
inline constexpr float envelopeReleaseMs = 110.0f, envelopeReleaseMsPerDb = 4.0f; // 110 + 4 |D|
inline constexpr float shortestEnvelopeReleaseMs = 50.0f, longestEnvelopeReleaseMs = 400.0f;

// Threshold follower: the threshold follows the band's own long-term level ------------------

inline constexpr float averageTimeMs = 1200.0f;        // the long-term average of the envelope
inline constexpr float thresholdBelowAverageDb = 8.0f; // where the threshold sits under it
inline constexpr float thresholdTimeMs = 350.0f;       // how smoothly it follows
inline constexpr float lowestThresholdDb = -54.0f, highestThresholdDb = -8.0f;
inline constexpr float startingThresholdDb = -24.0f; // before the band has been heard

// Gain computer: a soft knee, and a ratio that grows with the overshoot -----------------------

inline constexpr float kneeWidthDb = 6.0f;                       // from 3 dB under the threshold to 3 dB over it
inline constexpr float gentlestRatio = 2.5f, ratioGrowth = 3.5f; // 2.5:1 growing to 6:1 ...
inline constexpr float ratioGrowthFromDb = -18.0f,
                       ratioGrowthOverDb = 30.0f; // ... as the overshoot goes from -18 to 12 dB

// Gain reduction envelope -----------------------------------------------------------------

inline constexpr float gainReductionAttackMs = 4.0f;
inline constexpr float gainReductionReleaseMs = 75.0f, gainReductionReleaseMsPerDb = 2.0f; // 75 + 2 |D|

// Make-up -----------------------------------------------------------------------------------

inline constexpr float makeupShare = 0.85f; // of the gain reduction, made up again
inline constexpr float makeupTimeMs = 250.0f;
inline constexpr float silentWetGainDb = -100.0f; // at or below, the band's gain is exactly 0

// Saturator and clipper -------------------------------------------------------------------

/** The Saturation amount (0 ... 1) above which the saturator switches in, at a drive just over 1. */
inline constexpr float saturationSwitchIn = 0.0001f;
inline constexpr float driveRange = 9.0f;    // drive = 1 + 9 amount: up to 10 (+20 dB)
inline constexpr float clipperDrive = 0.95f; // tanh (0.95 x) / 0.95: every output under 1 / 0.95

} // namespace corvalisk::design
