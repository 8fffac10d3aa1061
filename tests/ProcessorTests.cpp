/*
 * Drives the processor as a host would: asks for its identity, layouts and parameters, then
 * prepares it and hands it blocks. The processing tests run it beside a reference given the same
 * input, either a second processor or the bare SignalPath, and mostly compare bit by bit, so that
 * no tolerance hides a difference. Values set before prepare are where processing starts; a value
 * set afterwards is approached by a ramp, which several tests leave unfinished on purpose.
 */
#include "engine/SignalPath.h"
#include "tests/TestSupport.h"

#include <xmmintrin.h>

#include <cmath>
#include <map>

using namespace corvalisk::test;

TEST (HostAnswers, AreTheFixedIdentity)
{
    CorvaliskAudioProcessor p;
    EXPECT_EQ (p.getName(), "CORVALISK");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (HostAnswers, OneNamedProgramThatCannotBeSwitched)
{
    CorvaliskAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");
    // An index past the only program gives an empty name, not the name of program 0.
    EXPECT_EQ (p.getProgramName (5), "");
    // Both calls must be ignored: one names a program that does not exist, the other renames the
    // one that does. The checks after them would show either taking effect.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
}

TEST (BusLayouts, OnlyMatchingMonoOrStereoPass)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // The last three accepted or refused pairs have equal input and output, so a layout check that
    // only compared the two sides would fail here.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    CorvaliskAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        // JUCE compares the number of buses with the processor's own before it asks the processor,
        // so each layout carries exactly one input and one output bus.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

// Hosts see the table's parameters in its order, each with its range, default and label, and
// the default's text they show.
TEST (Parameters, ListedInOrderWithRangesDefaultsAndLabels)
{
    // The text is made from the normalised 0 to 1 value, and converting back through the skew
    // rounds: 1200.0002441 is 1200 plus 2^-12, two float steps at that size. These are exact
    // strings, so a change of skew or number format shows up here.
    const std::map<juce::String, juce::String> defaultTexts {
        { "frequency", "1200.0002441" }, { "q", "1.200" }, { "parallelAmount", "35.00" }, { "saturation", "0.00" }
    };

    CorvaliskAudioProcessor p;
    const auto& parameters = p.getParameters();
    // Must stop the test on a mismatch, since the loop indexes both lists by the table's size.
    ASSERT_EQ ((size_t) parameters.size(), corvalisk::parameterTable.size());

    for (size_t i = 0; i < corvalisk::parameterTable.size(); ++i)
    {
        const auto& row = corvalisk::parameterTable[i];
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (row.id);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), row.unit);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (parameter->range.start, row.minimum);
        EXPECT_FLOAT_EQ (parameter->range.end, row.maximum);
        EXPECT_FLOAT_EQ (parameter->range.interval, row.interval);
        EXPECT_FLOAT_EQ (parameter->range.skew, row.skew);
        EXPECT_FALSE (parameter->range.symmetricSkew);
        EXPECT_FLOAT_EQ (parameter->get(), row.defaultValue);
        // The default is held as a normalised value, hence the conversion. The cast to the base
        // class is needed because AudioParameterFloat overrides getDefaultValue privately.
        // EXPECT_FLOAT_EQ allows four float steps, enough for the rounding of the round trip.
        EXPECT_FLOAT_EQ (
            parameter->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue()),
            row.defaultValue);
        EXPECT_EQ (parameter->getCurrentValueAsText(), defaultTexts.at (row.id));
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
    }
}

TEST (Parameters, SkewPutsTheMidpointsWhereExpected)
{
    CorvaliskAudioProcessor p;
    // The skew raises the position to a power before scaling it. For frequency 0.5 becomes 0.5^4,
    // a sixteenth of the span from 20 to 20000: 20 + 19980 / 16 = 1268.75. The parallel amount is
    // linear, so its midpoint is 50.
    EXPECT_NEAR (p.apvts.getParameterRange ("frequency").convertFrom0to1 (0.5f), 1268.75f, 0.01f);
    EXPECT_NEAR (p.apvts.getParameterRange ("q").convertFrom0to1 (0.5f), 1.83f, 0.005f);
    EXPECT_NEAR (p.apvts.getParameterRange ("parallelAmount").convertFrom0to1 (0.5f), 50.0f, 1e-4f);
}

TEST (Parameters, SnapToTheirGrids)
{
    CorvaliskAudioProcessor p;
    // Frequency comes back as given, while the others go to the nearest step, not the one below:
    // 12.3456 becomes 12.35, and 99.999 reaches the full 100.
    EXPECT_FLOAT_EQ (p.apvts.getParameterRange ("frequency").snapToLegalValue (1234.5678f), 1234.5678f);
    EXPECT_NEAR (p.apvts.getParameterRange ("q").snapToLegalValue (1.23456f), 1.235f, 1e-6f);
    EXPECT_NEAR (p.apvts.getParameterRange ("saturation").snapToLegalValue (12.3456f), 12.35f, 1e-5f);
    EXPECT_NEAR (p.apvts.getParameterRange ("parallelAmount").snapToLegalValue (99.999f), 100.0f, 1e-5f);
}

// Preparing takes the parameters as they stand, with no ramp from anywhere else.
TEST (Smoothing, PrepareJumpsToThePresentValues)
{
    CorvaliskAudioProcessor p;
    setParameter (p, "frequency", 5000.0f);
    setParameter (p, "q", 3.0f);
    setParameter (p, "saturation", 40.0f);
    prepare (p, 48000.0, 2);

    corvalisk::SignalPath engine;
    // Read back from the processor so that the engine gets the floats it holds; a rounding
    // difference in the skewed ranges would break the bitwise comparison.
    const corvalisk::ParameterTargets present { parameterValue (p, "frequency"), parameterValue (p, "q"),
                                                parameterValue (p, "parallelAmount"), 40.0f };
    // The engine starts at these targets and is given the same ones to process, so it has nothing
    // to ramp. A processor still moving from its defaults would differ from it.
    engine.prepare (48000.0, present);

    juce::AudioBuffer<float> buffer (2, 64);
    std::vector<float> left (64), right (64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, left[(size_t) i] = 0.3f * std::sin (0.2f * (float) i)),
            buffer.setSample (1, i, right[(size_t) i] = 0.2f);
    process (p, buffer);
    engine.process (left.data(), right.data(), 64, present);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (sameBits (buffer.getSample (0, i), left[(size_t) i])) << i;
}

TEST (BlockFrame, EmptyBlockChangesNothing)
{
    // 0.157 radians a sample is about 1199 Hz at 48 kHz, next to the default frequency of 1200 Hz,
    // so the signal lies in the band being worked on.
    auto sine = []
    {
        juce::AudioBuffer<float> b (2, 480);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                b.setSample (ch, i, 0.5f * std::sin (0.157f * float (i)));
        return b;
    };

    // Two processors in the same state; only one of them is given the empty block.
    CorvaliskAudioProcessor p, twin;
    for (auto* processor : { &p, &twin })
    {
        prepare (*processor, 48000.0, 2);
        auto loud = sine();
        process (*processor, loud);
        // Set after the loud block, so a ramp is pending when the empty block arrives. If that
        // block advanced or finished the ramp, p would part from its twin.
        setParameter (*processor, "frequency", 3000.0f);
    }

    const auto valuesBefore = p.getAnalysisValues();
    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);
    EXPECT_TRUE (sameBits (p.getAnalysisValues(), valuesBefore));

    // Smoothers, filter and dynamics state are untouched too: the next block matches the twin's.
    auto next = sine(), nextTwin = sine();
    process (p, next);
    process (twin, nextTwin);
    for (int i = 0; i < next.getNumSamples(); ++i)
        EXPECT_TRUE (sameBits (next.getSample (0, i), nextTwin.getSample (0, i))) << i;
    EXPECT_TRUE (sameBits (p.getAnalysisValues(), twin.getAnalysisValues()));
}

// Instances share nothing: what one was set to and went through does not reach the next.
TEST (BlockFrame, InstancesShareNothing)
{
    // The factory returns a raw pointer that the caller owns. The local name below hides the
    // namespace of the same name for the rest of this test.
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    auto* corvalisk = dynamic_cast<CorvaliskAudioProcessor*> (first.get());
    ASSERT_NE (corvalisk, nullptr);
    setParameter (*corvalisk, "frequency", 5000.0f);
    setParameter (*corvalisk, "saturation", 80.0f);
    // Destroyed before the second is built, so settings left behind in static storage would show
    // in it. The pointer corvalisk dangles from here on.
    first.reset();

    CorvaliskAudioProcessor second;
    EXPECT_FLOAT_EQ (parameterValue (second, "frequency"), 1200.0f);
    EXPECT_EQ (parameterValue (second, "saturation"), 0.0f);
}

// A host may prepare an instance again at another rate: it then runs as a fresh one would.
TEST (BlockFrame, PreparingAgainAtAnotherRateIsLikeAFreshInstance)
{
    auto noise = [] (int channels)
    {
        juce::AudioBuffer<float> buffer (channels, 4096);
        // The seed is fixed, so every call with the same channel count returns the same noise and
        // both processors hear identical input.
        juce::Random random (5);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        return buffer;
    };

    CorvaliskAudioProcessor reused;
    setParameter (reused, "saturation", 30.0f);
    prepare (reused, 44100.0, 2);
    auto first = noise (2);
    process (reused, first);
    setParameter (reused, "frequency", 3000.0f); // a ramp is under way when it is prepared again

    // The same reused instance goes through both passes, so the second also takes it from stereo
    // to mono, with the first pass's state behind it.
    for (const auto& [sampleRate, channels] : { std::pair { 96000.0, 2 }, { 22050.0, 1 } })
    {
        prepare (reused, sampleRate, channels);
        CorvaliskAudioProcessor fresh;
        setParameter (fresh, "saturation", 30.0f);
        // Set before prepare, so the fresh instance starts at 3000 Hz. The reused one matches only
        // if preparing again drops its unfinished ramp.
        setParameter (fresh, "frequency", 3000.0f);
        prepare (fresh, sampleRate, channels);

        auto a = noise (channels), b = noise (channels);
        process (reused, a);
        process (fresh, b);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_TRUE (sameBits (a.getSample (ch, i), b.getSample (ch, i))) << sampleRate << " Hz, sample " << i;
        EXPECT_TRUE (sameBits (reused.getAnalysisValues(), fresh.getAnalysisValues())) << sampleRate;
    }
}

// Output channels the input does not feed are cleared, and no sample outside the buffer moves.
TEST (BlockFrame, ClearsOutputsBeyondTheInputsAndTouchesNothingElse)
{
    // Each channel lies in 64 + 300 + 64 = 428 floats. The sentinel is far above the signal's
    // level, so a stray write into either margin stands out.
    constexpr int guard = 64, length = 300;
    constexpr float sentinel = 12345.0f;
    // Hosts never get this layout past the processor; the clearing is there should one insist.
    struct AnyLayout : CorvaliskAudioProcessor
    {
        // Without this override setBusesLayout would refuse mono in, stereo out, as the layout
        // test above expects.
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    } p;
    ASSERT_TRUE (p.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
    p.prepareToPlay (48000.0, 512);

    std::vector<std::vector<float>> memory (2, std::vector<float> (length + 2 * guard, sentinel));
    // The second channel is filled with 0.5 so that there is something to clear; left at zero, it
    // would pass even if nothing were done.
    for (int i = 0; i < length; ++i)
        memory[0][(size_t) (guard + i)] = 0.4f * std::sin (0.1f * (float) i), memory[1][(size_t) (guard + i)] = 0.5f;
    float* channels[] = { memory[0].data() + guard, memory[1].data() + guard };
    // This buffer refers to the memory above instead of owning a copy, which is what puts the
    // guards directly beside the samples being processed.
    juce::AudioBuffer<float> buffer (channels, 2, length);
    process (p, buffer);

    for (const auto& channel : memory)
        for (int i = 0; i < guard; ++i)
        {
            ASSERT_EQ (channel[(size_t) i], sentinel) << "before the buffer, " << i;
            ASSERT_EQ (channel[(size_t) (guard + length + i)], sentinel) << "after the buffer, " << i;
        }
    for (int i = 0; i < length; ++i)
        ASSERT_EQ (buffer.getSample (1, i), 0.0f) << i; // cleared, and silence stays silence
    // The input here is 0.4 * sin(10), about -0.22, so a processor that cleared both channels
    // would not pass.
    EXPECT_NE (buffer.getSample (0, 100), 0.0f);
}

// The caller's floating-point mode (rounding, masks and flags) is the same after every block as
// before it, whatever the block held and wherever it ended.
TEST (Processor, LeavesTheCallersFloatingPointModeAsItWas)
{
    // Rounding towards zero, the invalid-operation flag raised, the exceptions masked.
    constexpr unsigned int callersMode = 0x1f80 | 0x6000 | 0x0001;
    // One processor serves all the sizes, so the blocks after a NaN run on whatever state it left.
    for (const auto channels : { 1, 2 })
    {
        CorvaliskAudioProcessor p;
        prepare (p, 44100.0, channels);
        juce::MidiBuffer midi;
        for (const auto samples : { 0, 1, 333, 1024 })
            for (const auto first : { 0.5f, std::numeric_limits<float>::quiet_NaN() })
            {
                juce::AudioBuffer<float> buffer (channels, samples);
                buffer.clear();
                if (samples > 0)
                    buffer.setSample (0, 0, first);
                const auto before = _mm_getcsr();
                // Flush-to-zero and the inexact flag are both clear in this mode. Ordinary
                // arithmetic raises the inexact flag, so the flags have to be put back as well as
                // the rounding and masks.
                _mm_setcsr (callersMode);
                p.processBlock (buffer, midi);
                const auto after = _mm_getcsr();
                // The test's own mode returns before the expectation, so that its comparison and
                // message do not run under the caller's rounding.
                _mm_setcsr (before);
                EXPECT_EQ (after, callersMode) << channels << " channels, " << samples << " samples";
            }
    }
}
