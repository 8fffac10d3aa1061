/*
 * Checks the audio engine against a slower literal implementation of the same signal path, against
 * fixed numbers for levels, times and clipping, and against the soft clipper's bound under extreme
 * settings and input. Some tests drive the engine's signal path directly, once per runnable kernel
 * build and block by block with explicit settings. Others go through the whole processor: they set
 * parameters, prepare it, process a buffer and read the published analysis values afterwards. The
 * order of setting and preparing matters, because it decides which settings prepare finds. Signals
 * and automation come from seeded generators and the engines are local to their tests, so a
 * failure can be repeated.
 */
#include "engine/SignalPath.h"
#include "engine/kernels/RunnableKernels.h"
#include "tests/LiteralSignalPath.h"
#include "tests/TestSupport.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace corvalisk;
using namespace corvalisk::test;

namespace
{
// The clipper's curve is tanh (0.95 x) / 0.95 and tanh stays within 1, so the output can approach
// but not pass 1 / 0.95, about 1.0526.
constexpr float clipCeiling = 1.0f / 0.95f;

/** Noise, tones and bursts over a wide level range, deterministic per seed. */
std::vector<float> testSignal (int numSamples, double sampleRate, juce::int64 seed)
{
    // The order of the draws is part of the signal: one draw more or less in the loop below
    // changes everything after it for the same seed.
    juce::Random random (seed);
    std::vector<float> signal ((size_t) numSamples);
    double phase = 0.0;
    float burstGain = 0.1f;

    for (int i = 0; i < numSamples; ++i)
    {
        // A new level every 2400 samples (50 ms at 48 kHz), from -60 dB up to +6 dB. The sine's
        // 0.6 and the noise's 0.4 add up to at most 1, so the burst gain, at most about 2, is also
        // the peak.
        if (i % 2400 == 0)
            burstGain = juce::Decibels::decibelsToGain (random.nextFloat() * 66.0f - 60.0f);

        // The frequency is drawn anew for each sample, between 200 and 3200 Hz. Adding to a
        // running phase keeps the sine free of jumps while it wanders.
        phase += juce::MathConstants<double>::twoPi * (200.0 + 3000.0 * random.nextDouble()) / sampleRate;
        signal[(size_t) i] = burstGain * (0.6f * (float) std::sin (phase) + 0.4f * (random.nextFloat() * 2.0f - 1.0f));
    }

    return signal;
}

/** Automation as a host writes it between blocks: any of the four settings may move. */
corvalisk::ParameterTargets automate (corvalisk::ParameterTargets t, juce::Random& random)
{
    // Each setting moves by its own chance and otherwise keeps the value passed in, so a caller
    // that feeds the result back gets a random walk. The cutoff is spread evenly over octaves: a
    // draw of 0.5 gives 20 x 1000^0.5, about 632 Hz.
    if (random.nextFloat() < 0.5f)
        t.frequencyHz = 20.0f * std::pow (1000.0f, random.nextFloat());
    // The product of two draws favours low values while still covering 0.2 to 12: two draws of 0.5
    // give 0.2 + 11.8 x 0.25 = 3.15.
    if (random.nextFloat() < 0.5f)
        t.q = 0.2f + 11.8f * random.nextFloat() * random.nextFloat();
    if (random.nextFloat() < 0.3f)
        t.parallelPercent = 100.0f * random.nextFloat();
    // Half of the moves go to exactly zero, a value that a continuous draw would hardly ever hit.
    if (random.nextFloat() < 0.3f)
        t.saturationPercent = random.nextBool() ? 0.0f : 100.0f * random.nextFloat();
    return t;
}

LiteralSettings literalSettings (const corvalisk::ParameterTargets& t)
{
    // Filled by position and all floats, so a change in the order of the fields would swap
    // settings without a compile error.
    return { t.frequencyHz, t.q, t.parallelPercent, t.saturationPercent };
}

juce::AudioBuffer<float> bufferOf (const std::vector<float>& left, const std::vector<float>& right, int channels)
{
    // The left signal sets the length, so for two channels the right one must be just as long.
    // With one channel the right signal is ignored.
    juce::AudioBuffer<float> buffer (channels, (int) left.size());
    buffer.copyFrom (0, 0, left.data(), (int) left.size());
    if (channels > 1)
        buffer.copyFrom (1, 0, right.data(), (int) right.size());
    return buffer;
}

/** Processes a signal in the given block sizes, cycling through them. */
void processInBlocks (CorvaliskAudioProcessor& p, juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes)
{
    juce::MidiBuffer midi;
    for (int start = 0, k = 0; start < buffer.getNumSamples(); ++k)
    {
        // The last block is cut to what remains: 8000 samples in blocks of 512 make 15 full blocks
        // and one of 320. The list must not be empty and must hold a size above zero, or the loop
        // would not advance.
        const auto n = juce::jmin (sizes[(size_t) k % sizes.size()], buffer.getNumSamples() - start);
        // The view refers to the buffer's own memory from this start on, so processing it changes
        // the caller's buffer in place.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        p.processBlock (view, midi);
        start += n;
    }
}

juce::AudioBuffer<float> firstSampleOutput (int channels, float left, float right, AnalysisValues& published)
{
    // A fresh processor and a single sample: the output and the published values show the state
    // prepare leaves plus exactly one step, with no history mixed in.
    CorvaliskAudioProcessor p;
    prepare (p, 48000.0, channels);
    auto buffer = bufferOf ({ left }, { right }, channels);
    process (p, buffer);
    published = p.getAnalysisValues();
    return buffer;
}

} // namespace

// The accuracy contract: whatever the rate, settings, automation and block sizes, the engine's
// audio stays within 1e-5 (-100 dBFS) of the literal step and each published value within
// 0.001 dB, over a minute (the slow averages take seconds to settle), also at the filter's
// corners, the lowest and highest cutoff at the highest Q.
class AccuracyContract : public testing::TestWithParam<double>
{
};

TEST_P (AccuracyContract, HoldsAgainstTheLiteralStep)
{
    const auto sampleRate = GetParam();
    struct Run
    {
        const char* name;
        int channels;
        std::optional<corvalisk::ParameterTargets> held; // otherwise automated
    };
    // The automated run starts from the default settings and moves on from there. The held runs
    // are mono, so they also cover the path without a right channel.
    const Run runs[] = {
        { "automation", 2, std::nullopt },
        { "lowest cutoff, highest Q", 1, corvalisk::ParameterTargets { 20.0f, 12.0f, 100.0f, 0.0f } },
        { "highest cutoff, highest Q", 1, corvalisk::ParameterTargets { 20000.0f, 12.0f, 100.0f, 0.0f } },
    };
    // One pass through the list covers 7016 samples. It mixes the empty block, single samples, and
    // sizes just below, at and above 256 and 512, where an engine working in chunks would have its
    // seams.
    const int blockSizes[] = { 512, 1, 7, 64, 0, 255, 256, 257, 513, 1024, 4096, 31 };
    constexpr float audioTolerance = 1.0e-5f, publishedToleranceDb = 0.001f;
    constexpr double seconds = 60.0;
    // Among the rates tested this holds for 8000, 22050 and 32000 Hz.
    const auto cutoffLimited = sampleRate < 40800.0; // the literal step keeps the cutoff below Nyquist only where asked

    for (const auto* build : corvalisk::kernels::runnableKernels())
        for (const auto& run : runs)
        {
            SCOPED_TRACE (juce::String (build->name) + ", " + juce::String (sampleRate) + " Hz, " + run.name);
            auto targets = run.held.value_or (corvalisk::ParameterTargets {});
            corvalisk::SignalPath engine (*build);
            engine.prepare (sampleRate, targets);
            // Both sides start from the same settings and get copies of the same input, then move
            // in lockstep, so a difference at a sample comes from the computation alone.
            LiteralSignalPath literal (sampleRate, run.channels, literalSettings (targets), cutoffLimited);

            const auto length = (int) (sampleRate * seconds);
            const auto left = testSignal (length, sampleRate, 1), right = testSignal (length, sampleRate, 2);
            auto expected = bufferOf (left, right, run.channels);
            auto actual = bufferOf (left, right, run.channels);
            // Seeded again for each run, so every build meets the same automation and their
            // printed errors can be compared.
            juce::Random random (42);
            float worstAudio = 0.0f;
            std::array<float, analysisTable.size()> worstPublished {};

            for (int start = 0, k = 0; start < length; ++k)
            {
                const auto n = juce::jmin (blockSizes[(size_t) k % std::size (blockSizes)], length - start);
                // Settings move before every third block. As the list has twelve sizes, the moves
                // fall ahead of the blocks of 512, 64, 256 and 1024, and the other blocks run on
                // unchanged settings.
                if (k % 3 == 0 && ! run.held.has_value())
                    targets = automate (targets, random);

                auto* l = actual.getWritePointer (0, start);
                auto* r = run.channels > 1 ? actual.getWritePointer (1, start) : nullptr;
                // The engine is not called for an empty block. The blank values that stand in for
                // its result are left out of the comparison below by the same n > 0 test.
                const auto published = n > 0 ? engine.process (l, r, n, targets) : AnalysisValues {};
                // Declared after the engine's call, so the test does not set this mode for the
                // engine. It ends with each pass of the loop.
                juce::ScopedNoDenormals noDenormals; // as the engine runs
                literal.processBlock (expected.getWritePointer (0, start),
                                      run.channels > 1 ? expected.getWritePointer (1, start) : nullptr, n,
                                      literalSettings (targets));

                for (int ch = 0; ch < run.channels; ++ch)
                    for (int i = start; i < start + n; ++i)
                        worstAudio =
                            juce::jmax (worstAudio, std::abs (actual.getSample (ch, i) - expected.getSample (ch, i)));
                // Published values are compared after every block rather than only at the end, so
                // a deviation that later settles still counts.
                for (size_t f = 0; n > 0 && f < analysisTable.size(); ++f)
                    worstPublished[f] = juce::jmax (worstPublished[f], std::abs (published[f] - literal.published[f]));
                start += n;
            }
            EXPECT_LE (worstAudio, audioTolerance);
            for (size_t f = 0; f < analysisTable.size(); ++f)
                EXPECT_LE (worstPublished[f], publishedToleranceDb) << analysisTable[f].name;
            std::printf ("%-9s %6.0f Hz %-26s audio %.3g, published %.3g dB\n", build->name, sampleRate, run.name,
                         (double) worstAudio,
                         (double) *std::max_element (worstPublished.begin(), worstPublished.end()));
        }
}

// The suffix is the rate as a whole number, such as 44100, because test names may not contain a
// decimal point.
INSTANTIATE_TEST_SUITE_P (EveryRate, AccuracyContract,
                          testing::Values (8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 176400.0, 192000.0),
                          [] (const testing::TestParamInfo<double>& rate)
                          { return std::to_string ((int) rate.param); });

TEST (SignalPath, FirstSampleAfterPrepareAt48k)
{
    // Equal channels must stay equal. The envelope has barely begun to rise and lies far below the
    // threshold, so the gain values are exactly 0 and are compared without a tolerance.
    AnalysisValues v;
    const auto out = firstSampleOutput (2, 0.5f, 0.5f, v);
    EXPECT_NEAR (out.getSample (0, 0), 0.475787f, 1e-6f);
    EXPECT_NEAR (out.getSample (1, 0), 0.475787f, 1e-6f);
    EXPECT_EQ (v[grDb], 0.0f);
    EXPECT_NEAR (v[detectorDb], -28.703f, 1e-3f); // a band output of about 0.036715
    EXPECT_NEAR (v[envelopeDb], -118.118f, 1e-3f);
    EXPECT_NEAR (v[averageDb], -60.001f, 1e-3f);
    EXPECT_NEAR (v[thresholdDb], -24.003f, 1e-3f);
    EXPECT_EQ (v[targetGrDb], 0.0f);
    EXPECT_EQ (v[makeupDb], 0.0f);
    EXPECT_EQ (v[wetGainDb], 0.0f);
    EXPECT_EQ (v[satDrive], 0.0f);
}

TEST (SignalPath, LoudSineAfterFiftyBlocks)
{
    CorvaliskAudioProcessor p;
    prepare (p, 48000.0, 2, 480);
    juce::AudioBuffer<float> block (2, 480);
    // The sample counter n runs on across blocks, which keeps the sine continuous. Fifty blocks of
    // 480 are half a second, so the slow average is still far from the level of the sine.
    for (int b = 0, n = 0; b < 50; ++b)
    {
        for (int i = 0; i < 480; ++i, ++n)
        {
            const auto x = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 1200.0 * n / 48000.0));
            block.setSample (0, i, x);
            block.setSample (1, i, x);
        }
        process (p, block);
    }

    const auto v = p.getAnalysisValues();
    EXPECT_NEAR (v[grDb], 35.6f, 0.05f);
    EXPECT_NEAR (v[detectorDb], -4.4f, 0.05f);
    EXPECT_NEAR (v[envelopeDb], -6.6f, 0.05f);
    EXPECT_NEAR (v[averageDb], -42.7f, 0.05f);
    EXPECT_NEAR (v[thresholdDb], -49.3f, 0.05f);
    EXPECT_NEAR (v[targetGrDb], 35.6f, 0.05f);
    EXPECT_NEAR (v[makeupDb], 23.1f, 0.05f);
    // The wet gain is the make-up less the reduction: 23.1 - 35.6 = -12.5 dB.
    EXPECT_NEAR (v[wetGainDb], -12.5f, 0.05f);
}

// The rules as designed, in the literal step the engine is held to.
TEST (Dynamics, TargetGainReductionCurve)
{
    // The knee spans -3 to +3 dB of overshoot, with no reduction up to its lower end. At 12 and 20
    // dB the reduction is five sixths of the overshoot (10 and 16.6667), while at 8 dB it is still
    // a little less, 6.5542 instead of 6.6667.
    const std::pair<float, float> reference[] = { { -10.0f, 0.0f },  { -3.0f, 0.0f },   { -1.0f, 0.2590f },
                                                  { 0.0f, 0.5870f }, { 1.0f, 1.0506f }, { 3.0f, 2.3939f },
                                                  { 8.0f, 6.5542f }, { 12.0f, 10.0f },  { 20.0f, 16.6667f } };
    for (const auto& [overshoot, target] : reference)
        EXPECT_NEAR (literal::targetGainReductionDb (overshoot), target, 1e-4f) << overshoot;

    // Continuous at both ends of the knee.
    EXPECT_NEAR (literal::targetGainReductionDb (-2.9999f), 0.0f, 1e-6f);
    // A change of 0.0001 dB in the overshoot moves the curve by less than that, so a jump where
    // the knee ends would exceed the tolerance.
    EXPECT_NEAR (literal::targetGainReductionDb (2.9999f), literal::targetGainReductionDb (3.0f), 1e-3f);
}

TEST (Dynamics, TimeRules)
{
    struct Case
    {
        float (*rule) (float);
        float deltaDb, expectedMs;
    };
    // The expected times fit straight lines with limits. Envelope attack is 18 - 0.8 x delta, held
    // between 1 and 30 ms: 20 dB gives 2 ms, and -40 dB would give 50 but stops at 30. Envelope
    // release is 110 + 4 x |delta|, up to 400 ms: -40 dB gives 270. The gain reduction's release
    // is 75 + 2 x |delta|, and 500 dB still gives the full 1075 ms.
    const Case cases[] = {
        { literal::envelopeAttackMs, 20.0f, 2.0f },           { literal::envelopeAttackMs, 21.25f, 1.0f },
        { literal::envelopeAttackMs, 40.0f, 1.0f },           { literal::envelopeAttackMs, -1.0f, 18.8f },
        { literal::envelopeAttackMs, -40.0f, 30.0f },         { literal::envelopeReleaseMs, -40.0f, 270.0f },
        { literal::envelopeReleaseMs, 0.0f, 110.0f },         { literal::envelopeReleaseMs, 90.0f, 400.0f },
        { literal::gainReductionReleaseMs, -40.0f, 155.0f },  { literal::gainReductionReleaseMs, 0.0f, 75.0f },
        { literal::gainReductionReleaseMs, 500.0f, 1075.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.rule (c.deltaDb), c.expectedMs, 1e-4f) << c.deltaDb;

    // The coefficient is exp (-1 / time in samples). A time of 0 counts as 0.1 ms, 4.8 samples at
    // 48 kHz, which keeps the division finite.
    EXPECT_FLOAT_EQ (literal::coefficient (0.0f, 48000.0), std::exp (-1.0f / 4.8f)); // 0.1 ms floor
    EXPECT_FLOAT_EQ (literal::coefficient (1000.0f, 48000.0), std::exp (-1.0f / 48000.0f));
}

// A sine and a cosine at the centre frequency give a constant detector level: the input's
// times Q, since the band-pass passes its centre at a gain of Q.
TEST (Dynamics, SteadyLevelSettlesEightDecibelsOverTheThreshold)
{
    constexpr double fs = 48000.0;
    for (const auto q : { 0.2f, 1.2f, 12.0f })
    {
        CorvaliskAudioProcessor p;
        setParameter (p, "q", q);
        prepare (p, fs, 2);
        // Forty seconds, because the slow averages must have settled before the values are read.
        const auto length = (int) (fs * 40.0);
        juce::AudioBuffer<float> buffer (2, length);
        for (int n = 0; n < length; ++n)
        {
            const auto phase = juce::MathConstants<double>::twoPi * 1200.0 * n / fs;
            buffer.setSample (0, n, (float) (0.1 * std::sin (phase)));
            buffer.setSample (1, n, (float) (0.1 * std::cos (phase)));
        }
        processInBlocks (p, buffer, { 512 });

        SCOPED_TRACE (q);
        // The mean of the two channels' squares is constant, as sin² + cos² = 1, which gives the
        // division by the root of 2. Q is read back from the parameter, so the expectation uses
        // the value it holds. The levels come to about -37.0, -21.4 and -1.4 dB for the three
        // settings.
        const auto levelDb = 20.0f * std::log10 (0.1f * parameterValue (p, "q") / std::sqrt (2.0f));
        const auto v = p.getAnalysisValues();
        EXPECT_NEAR (v[detectorDb], levelDb, 0.02f);
        EXPECT_NEAR (v[envelopeDb], levelDb, 0.02f);
        if (levelDb - 8.0f < -54.0f) // the threshold's floor: quiet bands are not compressed
        {
            EXPECT_EQ (v[thresholdDb], -54.0f);
            continue;
        }
        EXPECT_NEAR (v[averageDb], levelDb, 0.1f);
        // The threshold ends 8 dB under the level, so the overshoot is 8 dB whatever the Q, and
        // the reduction is the curve's 6.554 dB at that point.
        EXPECT_NEAR (v[thresholdDb], levelDb - 8.0f, 0.1f);
        // In float the slow averages stop about one step short: about 0.07 dB above the exact 6.554.
        EXPECT_NEAR (v[targetGrDb], 6.554f, 0.1f);
        EXPECT_NEAR (v[grDb], 6.554f, 0.1f);
        EXPECT_NEAR (v[makeupDb], 5.571f, 0.1f);
        // The make-up here is 0.85 of the reduction (5.571 of 6.554), so an error of 0.07 dB in
        // the reduction leaves only about 0.01 dB in the difference. That allows a closer
        // tolerance than above.
        EXPECT_NEAR (v[wetGainDb], -0.983f, 0.02f);
    }
}

TEST (Detector, LinkedStereoAgainstMono)
{
    // The detector takes the mean of the channels' powers. Two equal channels therefore read like
    // mono, and one silent channel halves the power: 10 log10 (2) = 3.0103 dB less.
    AnalysisValues mono, both, leftOnly;
    firstSampleOutput (1, 0.5f, 0.0f, mono);
    firstSampleOutput (2, 0.5f, 0.5f, both);
    firstSampleOutput (2, 0.5f, 0.0f, leftOnly);
    EXPECT_NEAR (both[detectorDb], mono[detectorDb], 1e-4f);
    EXPECT_NEAR (leftOnly[detectorDb], mono[detectorDb] - 3.0103f, 1e-3f);
}

TEST (Saturation, PublishedDrive)
{
    struct Case
    {
        float percent, expectedDb;
    };
    // The expected drive fits a gain of 1 + 9 x percent / 100: 100 % gives a gain of 10, or 20 dB,
    // and 0.0101 % gives 1.000909, or 0.0079 dB. Up to and including 0.01 % the saturation counts
    // as off and the drive is exactly 0 dB.
    for (const auto c :
         { Case { 0.0f, 0.0f }, Case { 0.01f, 0.0f }, Case { 0.0101f, 0.0079f }, Case { 100.0f, 20.0f } })
    {
        CorvaliskAudioProcessor p;
        p.apvts.getRawParameterValue ("saturation")->store (c.percent); // off the 0.01 grid on purpose
        prepare (p, 48000.0, 2);
        juce::AudioBuffer<float> buffer (2, 64);
        // A new buffer's contents are undefined, so it has to be cleared. Silence is enough, as
        // the drive follows from the setting and not from the signal.
        buffer.clear();
        process (p, buffer);
        EXPECT_NEAR (p.getAnalysisValues()[satDrive], c.expectedDb, 1e-4f) << c.percent;
    }
}

// With no Parallel Amount the output is the soft-clipped dry input: tanh (0.95 x) / 0.95.
TEST (Mix, NoParallelAmountLeavesTheClippedDryInput)
{
    CorvaliskAudioProcessor p;
    setParameter (p, "parallelAmount", 0.0f);
    // A high saturation that must leave no trace: it belongs to the parallel path, which is not
    // mixed in here.
    setParameter (p, "saturation", 70.0f);
    prepare (p, 48000.0, 2);
    auto signal = testSignal (4096, 48000.0, 3);
    // For an input of 1, tanh (0.95) / 0.95 = 0.7398 / 0.95 = 0.7787. At 1.0e6 the tanh has
    // reached 1 and the output is the ceiling itself.
    const std::pair<float, float> clipped[] = { { 1.0f, 0.7787f },   { 0.5f, 0.4655f }, { 2.0f, 1.0066f },
                                                { -1.0f, -0.7787f }, { 0.0f, 0.0f },    { 1.0e6f, 1.0f / 0.95f } };
    // The first six samples of the signal are replaced by the table's inputs, so the loop over all
    // samples below checks them once more, against the formula.
    for (size_t i = 0; i < std::size (clipped); ++i)
        signal[i] = clipped[i].first;
    auto buffer = bufferOf (signal, signal, 2);
    process (p, buffer);
    for (size_t i = 0; i < std::size (clipped); ++i)
        EXPECT_NEAR (buffer.getSample (1, (int) i), clipped[i].second, 1e-4f) << clipped[i].first;
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR (buffer.getSample (1, i), std::tanh (signal[(size_t) i] * 0.95f) / 0.95f, 1e-6f) << i;
}

// The same settings give the same output whatever the block sizes, bit for bit, for every build:
// also while the filter and the saturation ramp from the settings prepare found.
TEST (SignalPath, OutputDoesNotDependOnBlockSizes)
{
    const auto left = testSignal (6000, 48000.0, 4), right = testSignal (6000, 48000.0, 5);
    // These differ from the default settings given to prepare, so the ramps run during the first
    // samples, where a dependence on block borders would be most likely to show.
    const corvalisk::ParameterTargets settings { 3000.0f, 4.0f, 70.0f, 40.0f };

    for (const auto* build : corvalisk::kernels::runnableKernels())
    {
        // One reference per build, taken from its first run, the whole signal in one block. Builds
        // are compared with themselves here, not with each other.
        std::vector<float> reference;
        for (const auto& sizes :
             std::vector<std::vector<int>> { { 6000 }, { 1 }, { 7 }, { 64 }, { 513 }, { 3, 700, 1 } })
        {
            corvalisk::SignalPath engine (*build);
            engine.prepare (48000.0, {});
            auto l = left, r = right;
            for (int start = 0, k = 0; start < 6000; ++k)
            {
                // With { 3, 700, 1 } eight cycles cover 5632 samples, then a block of 3 follows
                // and the 700 is cut to the remaining 365.
                const auto n = juce::jmin (sizes[(size_t) k % sizes.size()], 6000 - start);
                engine.process (l.data() + start, r.data() + start, n, settings);
                start += n;
            }
            // The right channel is put behind the left, so a failing index of 6000 or more means
            // the right channel.
            l.insert (l.end(), r.begin(), r.end());
            if (reference.empty())
                reference = l;
            for (size_t i = 0; i < l.size(); ++i)
                ASSERT_TRUE (sameBits (l[i], reference[i])) << build->name << ", blocks of " << sizes[0] << ", " << i;
        }
    }
}

TEST (SignalPath, MonoTouchesOnlyTheFirstChannel)
{
    CorvaliskAudioProcessor p;
    prepare (p, 48000.0, 1);
    const auto signal = testSignal (1000, 48000.0, 6);
    // Two channels of data for a processor prepared for one: the second must come back exactly as
    // it went in.
    auto buffer = bufferOf (signal, signal, 2);
    process (p, buffer);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (buffer.getSample (1, i), signal[(size_t) i]);
    // Shows that processing took place at all; without it a processor that does nothing would
    // pass.
    EXPECT_NE (buffer.getSample (0, 500), signal[500]);
}

// Below about 40.8 kHz the top of the frequency range would reach half the sample rate.
TEST (SignalPath, EverySettingStaysBoundedAtLowSampleRates)
{
    // The frequencies include 0.45 and 0.5 of each rate, 3600 and 4000 Hz at 8000 Hz, to land just
    // below and right at half the sample rate.
    for (const auto fs : { 8000.0, 22050.0, 32000.0, 40000.0 })
        for (const auto frequency : { 20.0f, 1000.0f, (float) fs * 0.45f, (float) fs * 0.5f, 15000.0f, 20000.0f })
            for (const auto q : { 0.2f, 12.0f })
            {
                CorvaliskAudioProcessor p;
                setParameter (p, "frequency", frequency);
                setParameter (p, "q", q);
                // Full parallel amount, so that a filter running away would reach the output
                // instead of being hidden by a small share in the mix.
                setParameter (p, "parallelAmount", 100.0f);
                prepare (p, fs, 2);
                const auto signal = testSignal ((int) fs, fs, 8);
                auto buffer = bufferOf (signal, signal, 2);
                processInBlocks (p, buffer, { 512 });
                // A NaN fails this check too, since a comparison with it is false.
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_LE (std::abs (buffer.getSample (0, i)), clipCeiling) << fs << " Hz, " << frequency;
            }
}

// The parameter cells can be written directly; nothing written there may break the output.
TEST (SignalPath, RawParameterValuesOfAnyKindKeepTheOutputBounded)
{
    const float anything[] = { std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               -1.0e30f,
                               0.0f,
                               1.0e30f };
    for (const auto* id : { "frequency", "q", "parallelAmount", "saturation" })
        for (const auto value : anything)
        {
            CorvaliskAudioProcessor p;
            prepare (p, 48000.0, 2);
            // Stored after prepare, so the value first reaches the engine while it is running.
            // Writing to the cell also goes around the range limits that setting the parameter
            // would apply.
            p.apvts.getRawParameterValue (id)->store (value);
            const auto signal = testSignal (2048, 48000.0, 12);
            auto buffer = bufferOf (signal, signal, 2);
            processInBlocks (p, buffer, { 512 });
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_LE (std::abs (buffer.getSample (0, i)), clipCeiling) << id << " = " << value << " at " << i;
        }
}

// Samples of any finite size give finite output: the band path takes the huge ones at 1e15.
TEST (SignalPath, HugeFiniteSamplesKeepTheOutputBounded)
{
    CorvaliskAudioProcessor p;
    setParameter (p, "q", 12.0f);
    setParameter (p, "parallelAmount", 100.0f);
    prepare (p, 44100.0, 2);
    auto buffer = bufferOf (testSignal (4096, 44100.0, 13), testSignal (4096, 44100.0, 14), 2);
    // Every third index gets the largest finite float in one channel: the left at 0, 6, 12 with
    // alternating sign, the right at 3, 9, 15 always negative. Squaring such a value overflows a
    // float to infinity, and a difference of infinities is NaN.
    for (int i = 0; i < 4096; i += 3)
        buffer.setSample (i % 2, i, (i % 4 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max());
    processInBlocks (p, buffer, { 256 });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_LE (std::abs (buffer.getSample (ch, i)), clipCeiling) << ch << " " << i;
    for (const auto value : p.getAnalysisValues().inOrder)
        EXPECT_FALSE (std::isnan (value));
}
