// Loads the built CORVALISK.vst3 through JUCE's VST3 hosting code, as a DAW would.

#include "tests/TestSupport.h"
#include "tools/host/MessageLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cfenv>
#include <thread>

using namespace corvalisk::test;

namespace
{
// SetUp scans the bundle anew for each test, and load() then creates instances from what it found.
// The instances are locals of the test bodies, so they are gone before the format and descriptions
// held here.
class Vst3Host : public testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so the tests and load() may use
    // types[0] without checking for it. Exactly one description is required: a bundle that lists
    // two fails as well.
    void SetUp() override
    {
        format.findAllTypesForFile (types, juce::File (CORVALISK_VST3_BUNDLE).getFullPathName());
        ASSERT_EQ (types.size(), 1) << "no plug-in found in " << CORVALISK_VST3_BUNDLE;
    }

    // Makes a new instance with each call, owned by the caller. An ASSERT can't be used in a
    // function that returns a value, so a failure is only recorded here and null is returned:
    // callers assert on the result before they use it.
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // The second channel runs at twice the first one's frequency, so swapped or merged channels
    // would show in a comparison. The phase starts from 0 with each call: blocks of 512 played in
    // a row jump from phase 25.55 back to 0 at each join.
    static juce::AudioBuffer<float> sine (int channels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, 0.7f * std::sin (0.05f * (float) i * (float) (ch + 1)));
        return buffer;
    }

    // The normalised values, 0 to 1, in the host's order and with Bypass among them. Tests compare
    // these vectors exactly, so a change in any one parameter shows.
    static std::vector<float> parameterValues (juce::AudioPluginInstance& instance)
    {
        std::vector<float> values;
        for (auto* parameter : instance.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace

TEST_F (Vst3Host, ReadsTheIdentity)
{
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "CORVALISK");
    EXPECT_EQ (d.manufacturerName, "mondevolti");
    EXPECT_EQ (d.version, CORVALISK_VERSION);
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_TRUE (d.hasSharedContainer == false);
}

TEST_F (Vst3Host, ListsTheParametersThenBypass)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    juce::StringArray names;
    for (auto* parameter : instance->getParameters())
        names.add (parameter->getName (100));
    // The order matters beyond this test: the others reach the parameters by index, 0 for
    // Frequency to 3 for Saturation, and their loops up to 4 leave out Bypass at index 4.
    EXPECT_EQ (names, juce::StringArray ({ "Frequency", "Q", "Parallel Amount", "Saturation", "Bypass" }));
    // The text is compared to its last digit. Floats near 1200 lie 1/8192 apart, so this default
    // reads two such steps above 1200.
    EXPECT_EQ (instance->getParameters()[0]->getCurrentValueAsText(), "1200.0002441");
    EXPECT_EQ (instance->getParameters()[0]->getLabel(), "Hz");
}

// The bundle computes exactly what the processor computes when linked in directly.
TEST_F (Vst3Host, ProcessesLikeTheLinkedProcessor)
{
    for (const auto channels : { 2, 1 })
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        // The layout has to be agreed before prepareToPlay, which sets the instance up for the
        // channels it then has. The linked processor goes through the same order in prepare().
        ASSERT_TRUE (instance->setBusesLayout (layout));
        instance->prepareToPlay (48000.0, 512);

        CorvaliskAudioProcessor linked;
        prepare (linked, 48000.0, channels);

        juce::MidiBuffer midi;
        // Both sides keep their state from block to block, so a difference that builds up slowly
        // shows too: 200 blocks of 512 samples are 102400 samples, about 2.1 seconds at 48 kHz.
        for (int block = 0; block < 200; ++block)
        {
            // Two separate buffers with the same content, filled again for each block, because
            // processBlock writes its output over its input.
            auto hosted = sine (channels, 512), direct = sine (channels, 512);
            instance->processBlock (hosted, midi);
            linked.processBlock (direct, midi);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (sameBits (hosted.getSample (ch, i), direct.getSample (ch, i)))
                        << channels << " channels, block " << block << ", sample " << i;
        }
        instance->releaseResources();
    }
}

TEST_F (Vst3Host, StateSurvivesTheHostRoundTrip)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    // Normalised values, one each for Frequency, Q, Parallel Amount and Saturation. All four
    // differ, so values restored to the wrong parameter would not match.
    const float settings[] = { 0.8f, 0.3f, 0.1f, 0.65f };
    for (int i = 0; i < 4; ++i)
        source->getParameters()[i]->setValueNotifyingHost (settings[i]);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    EXPECT_GT (state.getSize(), 160u); // the bank header goes in front of our chunk

    // A second instance, which was never given these settings: what it shows after the call can
    // only have come from the chunk.
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // Compared as the plug-in's own texts: the host's copy of a value is not snapped to Q's grid.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (restored->getParameters()[i]->getCurrentValueAsText(),
                   source->getParameters()[i]->getCurrentValueAsText())
            << i;
}

TEST_F (Vst3Host, GarbageStateLeavesTheParametersAlone)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    // Q is moved to a value of its own first, so that garbage which reset the parameters to their
    // defaults would be noticed, not just garbage which set them to something else.
    instance->getParameters()[1]->setValueNotifyingHost (0.42f);
    const auto before = parameterValues (*instance);

    // The fixed seed gives the same bytes in each run, so a failure can be repeated. One instance
    // takes all the sizes in turn, and each must leave it as it was before the first.
    juce::Random random (3);
    for (const auto size : { 0, 1, 7, 8, 9, 64, 159, 160, 161, 4096 })
    {
        juce::MemoryBlock garbage ((size_t) size);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = (char) random.nextInt (256);
        instance->setStateInformation (garbage.getData(), size);
        EXPECT_EQ (parameterValues (*instance), before) << size << " bytes";
    }
}

// What a host may throw at the bundle, through JUCE's VST3 host layer.
TEST_F (Vst3Host, TruncatedAndOversizedStateLeaveTheParametersAlone)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    source->getParameters()[0]->setValueNotifyingHost (0.7f);
    juce::MemoryBlock valid;
    source->getStateInformation (valid);

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    // Source and instance differ in two parameters: the chunk holds Frequency 0.7 and the default
    // Parallel Amount, the instance has the default Frequency and Parallel Amount 0.9. A state
    // applied by half therefore equals neither "before" nor "restored".
    instance->getParameters()[2]->setValueNotifyingHost (0.9f);
    const auto before = parameterValues (*instance);

    instance->setStateInformation (valid.getData(), (int) valid.getSize());
    const auto restored = parameterValues (*instance);
    // Only parameters 0 and 2 differ between the two states, so setting these back is enough to
    // return to "before".
    instance->getParameters()[0]->setValueNotifyingHost (before[0]);
    instance->getParameters()[2]->setValueNotifyingHost (before[2]);

    // Every cut through the host's chunk: nothing changes, unless the cut leaves the plug-in's
    // own part whole, which the host layer then hands over complete.
    for (size_t size = 0; size < valid.getSize(); size += 7)
    {
        instance->setStateInformation (valid.getData(), (int) size);
        const auto after = parameterValues (*instance);
        EXPECT_TRUE (after == before || after == restored) << size;
        // Whatever the cut left behind, loading the whole chunk and then setting back the two
        // parameters brings the instance to "before" again, so each cut is judged from the same
        // start.
        instance->setStateInformation (valid.getData(), (int) valid.getSize());
        instance->getParameters()[0]->setValueNotifyingHost (before[0]);
        instance->getParameters()[2]->setValueNotifyingHost (before[2]);
    }

    juce::MemoryBlock oversized (valid);
    oversized.append (juce::MemoryBlock (1 << 22, true).getData(), 1 << 22); // 4 MB of zeros behind
    instance->setStateInformation (oversized.getData(), (int) oversized.getSize());
    // Frequency was at its default just before, so 0.7 shows that the chunk was read in spite of
    // the zeros behind it.
    EXPECT_NEAR (instance->getParameters()[0]->getValue(), 0.7f, 1e-6f);

    juce::MemoryBlock hugeGarbage (1 << 24);
    juce::Random random (9);
    random.fillBitsRandomly (hugeGarbage.getData(), hugeGarbage.getSize());
    // Taken afresh, since the oversized chunk was accepted and the parameters are no longer those
    // in "before".
    const auto settled = parameterValues (*instance);
    instance->setStateInformation (hugeGarbage.getData(), (int) hugeGarbage.getSize());
    EXPECT_EQ (parameterValues (*instance), settled);
}

TEST_F (Vst3Host, EveryProposedLayoutIsAnsweredAndOnlyMatchingMonoOrStereoAccepted)
{
    using Set = juce::AudioChannelSet;
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const Set sets[] = { Set::disabled(),          Set::mono(),          Set::stereo(),
                         Set::createLCR(),         Set::quadraphonic(),  Set::create5point0(),
                         Set::create5point1(),     Set::create7point1(), Set::ambisonic (1),
                         Set::discreteChannels (3) };
    for (const auto& input : sets)
        for (const auto& output : sets)
        {
            // JUCE's VST3 host turns a disabled bus into deactivating it, without asking the
            // plug-in; the processor's own answer for those is tested directly.
            if (input.isDisabled() || output.isDisabled())
                continue;
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (input);
            layout.outputBuses.add (output);
            // Of the 81 pairs left without the disabled set, only mono to mono and stereo to
            // stereo are expected to pass. Mono to stereo is refused, as is a matching pair of any
            // other set, such as 5.1 to 5.1.
            const auto expected = input == output && (output == Set::mono() || output == Set::stereo());
            EXPECT_EQ (instance->checkBusesLayoutSupported (layout), expected)
                << input.getDescription() << " -> " << output.getDescription();
        }
}

TEST_F (Vst3Host, ExtremeBlockSizesAndChannelCountsStayFinite)
{
    for (const auto blockSize : { 1, 8192 })
    {
        auto instance = load (44100.0, blockSize);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (44100.0, blockSize);
        juce::MidiBuffer midi;

        // As prepared, then with fewer and with more channels than prepared.
        for (const auto channels : { 2, 1, 4 })
            for (int block = 0; block < 64; ++block)
            {
                auto buffer = sine (channels, blockSize);
                instance->processBlock (buffer, midi);
                // With four channels only the first two are checked, and with one only that one.
                // The comparison below is false for a NaN, so it catches those as well as samples
                // beyond about 1.053.
                for (int ch = 0; ch < juce::jmin (channels, 2); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::abs (buffer.getSample (ch, i)) <= 1.0f / 0.95f)
                            << blockSize << " samples, " << channels << " channels";
            }
        instance->releaseResources();
    }
}

// A NaN or an infinity from upstream never comes out of the bundle, wherever it sits.
TEST_F (Vst3Host, NonFiniteInputNeverComesOut)
{
    auto instance = load (48000.0, 2048);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 2048);
    juce::MidiBuffer midi;
    // All 36 combinations go through the same instance without preparing it again, so a bad value
    // that lodged in its state would also show in the good samples of later blocks.
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
        for (const auto position : { 0, 1000, 2047 })
            for (const auto channels : { 1, 2 }) // the left alone, or both
                for (const auto run : { 1, 64 })
                {
                    auto buffer = sine (2, 2048);
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = position; i < juce::jmin (2048, position + run); ++i)
                            buffer.setSample (ch, i, bad);
                    instance->processBlock (buffer, midi);
                    // Both channels are checked even where only the left was given bad samples, so
                    // that one passing over to the right is caught.
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 2048; ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)))
                                << bad << " at " << position << ", run " << run << ", channel " << ch << ":" << i;
                }
    instance->releaseResources();
}

// A host (or a debug build of one) may unmask floating-point exceptions on its audio thread:
// nothing the plug-in computes may trap there, at any rate and with any signal or automation.
TEST_F (Vst3Host, NoFloatingPointTrapFiresOnAHostThatUnmasksThem)
{
    auto instance = load (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    std::atomic<int> blocks { 0 };
    std::atomic<bool> done { false };
    std::thread audio (
        [&]
        {
            // The mask belongs to the calling thread, so it is changed in here: the message thread
            // keeps its own. A trap raises SIGFPE, which ends the whole test process.
            feenableexcept (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            const auto signals = [] (int kind, int i) -> float
            {
                switch (kind)
                {
                case 0:
                    return 0.0f; // silence
                case 1:
                    // Both magnitudes lie below the smallest normal float, about 1.2e-38.
                    return (i % 2 == 0 ? 1.0e-40f : -1.0e-41f); // denormals
                case 2:
                    return i % 64 < 32 ? 1.0f : -1.0f; // full scale
                default:
                    return 0.5f * std::sin (0.01f * (float) i) * (float) (i % 3); // a tone, moving
                }
            };
            juce::MidiBuffer midi;
            for (const auto sampleRate : { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 176400.0, 192000.0 })
            {
                instance->setRateAndBufferSizeDetails (sampleRate, 512);
                instance->prepareToPlay (sampleRate, 512);
                for (int kind = 0; kind < 4; ++kind)
                    for (int block = 0; block < 40; ++block)
                    {
                        // Automation to the ends of every range, block by block.
                        for (int p = 0; p < 4; ++p)
                            instance->getParameters()[p]->setValue ((block + p) % 3 == 0   ? 0.0f
                                                                    : (block + p) % 3 == 1 ? 1.0f
                                                                                           : 0.5f);
                        // The block size changes with each block but stays within the 512 prepared
                        // for: block 0 has 1 sample, block 1 has 38, block 13 has 482, and block
                        // 14 wraps round to 7.
                        juce::AudioBuffer<float> buffer (2, 1 + block * 37 % 512);
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < buffer.getNumSamples(); ++i)
                                buffer.setSample (ch, i, signals (kind, i + ch));
                        instance->processBlock (buffer, midi);
                        ++blocks;
                    }
                instance->releaseResources();
            }
            fedisableexcept (FE_ALL_EXCEPT);
            // Set last, after the final releaseResources: until then the message thread must go on
            // running its loop, or a call that waits for it would hang.
            done = true;
        });
    // The hosting code asks the message thread for a few things while preparing: it runs here.
    while (! done)
        corvalisk::runMessagesFor (10);
    // The thread uses the instance and both atomics by reference, so it has to end before they go
    // out of scope. Destroying a thread that was not joined would also end the process.
    audio.join();
    // Eight rates, four signals and 40 blocks each make 1280.
    EXPECT_EQ (blocks, 8 * 4 * 40); // a trap would have ended the process
}

// Instance after instance, each starts from the defaults and processes as the first did.
TEST_F (Vst3Host, InstancesComeAndGo)
{
    juce::AudioBuffer<float> first;
    for (int round = 0; round < 20; ++round)
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr) << round;
        EXPECT_EQ (instance->getParameters()[0]->getCurrentValueAsText(), "1200.0002441") << round;
        instance->getParameters()[3]->setValueNotifyingHost (0.5f); // gone with the instance
        instance->prepareToPlay (48000.0, 256);
        // Put to the same value in each round before processing, so the outputs can be compared
        // bit for bit with the first round's.
        instance->getParameters()[3]->setValueNotifyingHost (0.0f);
        auto buffer = sine (2, 256);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        // The first round sets the reference and then compares with its own copy; the comparison
        // counts from the second round on.
        if (round == 0)
            first.makeCopyOf (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (sameBits (buffer.getSample (ch, i), first.getSample (ch, i))) << round << ", " << i;
    }
}

// Needs a display: the "editor_window" test runs the EditorWindow suite under Xvfb.
TEST (EditorWindow, HostedEditorsComeAndGoWhileTheBundleProcesses)
{
    if (! corvalisk::test::hasDisplay())
        GTEST_SKIP() << "no display";

    // The scan is repeated here because this suite uses plain TEST: GoogleTest does not let one
    // suite mix tests with and without a fixture class.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (CORVALISK_VST3_BUNDLE).getFullPathName());
    ASSERT_EQ (types.size(), 1);

    for (int round = 0; round < 5; ++round)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (48000.0, 256);

        for (int opening = 0; opening < 3; ++opening)
        {
            // The caller owns the editor. It is declared inside the loop, so each is deleted
            // before the next is opened and the last before its instance goes.
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int block = 0; block < 20; ++block)
            {
                // The previous block's output is still in the buffer, so it is cleared before the
                // single impulse is set on the left channel.
                buffer.clear();
                buffer.setSample (0, 0, 0.5f);
                instance->processBlock (buffer, midi);
            }
            // The window's events and painting are handled only while the message loop runs, so
            // the editor gets 100 ms of it before its size is read.
            corvalisk::runMessagesFor (100);
            EXPECT_TRUE (editor->isOnDesktop());
            EXPECT_EQ (editor->getWidth(), 760); // the plug-in's own size, through the VST3 view
            EXPECT_EQ (editor->getHeight(), 600);
        }
        instance->releaseResources();
    }
}
