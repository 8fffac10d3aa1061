#pragma once

// The signal path's work on one chunk of samples, built once for each instruction set it can
// run on (SSE2 everywhere on x86-64, AVX2 with FMA where the processor has them) and chosen
// once, on first use. Everything outside the per-sample recursions runs in SIMD
// lanes (xsimd); the recursions run scalar on values computed ahead of them.

#include "engine/Design.h"
#include "engine/Parameters.h"

namespace corvalisk::kernels
{

/** Samples per chunk; scratch arrays hold this many, plus room for a last partial vector. */
constexpr int chunkSize = 256;
constexpr int padding = 16;

/** What carries over from chunk to chunk. */
struct State
{
    float leftS1 = 0.0f, leftS2 = 0.0f, rightS1 = 0.0f, rightS2 = 0.0f; // band-pass integrators
    float previousLevelDb = design::levelFloorDb;
    float envelopeDb = design::levelFloorDb, averageDb = -60.0f, thresholdDb = design::startingThresholdDb;
    float gainReductionDb = 0.0f, makeupDb = 0.0f;
};

/** Per-sample-rate constants, computed once per preparation. */
struct Constants
{
    double sampleRate = 44100.0;
    float cutoffCeilingHz = frequencyParameter.maximum; // until a rate is known
    float samplesPerMs = 44.1f;                         // coefficient (T ms) = exp (-1 / (samplesPerMs T))
    float averageCoefficient = 0.0f, thresholdCoefficient = 0.0f, gainReductionAttackCoefficient = 0.0f,
          makeupCoefficient = 0.0f;
};

/** The smoothed settings of a chunk: one value per sample while a ramp runs, else in [0]. */
struct Settings
{
    const float* cutoffHz;
    const float* resonance;
    bool filterRamping;
    const float* saturationAmount; // 0 ... 1
    bool saturationRamping;
    float mix; // Parallel Amount, 0 ... 1
};

/** What a chunk leaves for publishing; peaks accumulate over the chunks of a block. */
struct Results
{
    float peakGainReductionDb = 0.0f, peakDetectorDb = design::levelFloorDb;
    float targetGainReductionDb = 0.0f, wetGain = 1.0f, drive = 0.0f; // at the last sample
};

/** Working arrays, aligned for the widest vectors. */
struct Scratch
{
    static constexpr int size = chunkSize + padding;
    alignas (64) float dryLeft[size], dryRight[size], bandLeft[size], bandRight[size];
    alignas (64) float level[size], attack[size], release[size], gainRelease[size];
    alignas (64) float g[size], h[size], gPlusDamping[size]; // band-pass coefficients
    alignas (64) float overshoot[size], target[size], wet[size], drive[size], normaliser[size];
    alignas (64) double angle[size];
};

struct Kernels
{
    const char* name;

    /** Runs the signal path over n samples in place; right is null for mono. */
    void (*processChunk) (State&, Results&, Scratch&, const Constants&, const Settings&, float* left, float* right,
                          int n);

    /** The elementary functions the path uses, in place over n values, in this build. */
    void (*exp) (float* values, int n);
    void (*log10) (float* values, int n);
    void (*tanh) (float* values, int n);
    void (*tan) (double* values, int n);
    void (*expDouble) (double* values, int n);
    void (*logDouble) (double* values, int n);
};

/** The build the signal path runs, chosen by processor feature on first use. */
const Kernels& chosenKernels();

/** One value through a build's elementary function. */
float apply (void (*function) (float*, int), float value);
double applyDouble (void (*function) (double*, int), double value);

} // namespace corvalisk::kernels
