// Runs the real corvalisk-render executable on small generated files.

#include "tests/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace corvalisk::test;

namespace
{
struct RunResult
{
    int exitCode;
    juce::String output;
};

RunResult runRender (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { CORVALISK_RENDER_EXE, "--quiet" };
    command.addArray (arguments);
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), output };
}

class RenderTool : public testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return directory.getChildFile (name); }

    juce::File writeInput (const juce::String& name, double sampleRate, int channels, int bits = 32,
                           double seconds = 0.5) const
    {
        const auto target = file (name);
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> buffer (channels, (int) (sampleRate * seconds));
        juce::Random random (11);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (
                    ch, i, 0.6f * std::sin ((float) i * 0.05f * (float) (ch + 1)) + 0.1f * (random.nextFloat() - 0.5f));
        auto stream = target.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return target;
    }

    static juce::AudioBuffer<float> readAudio (const juce::File& f)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    /** Every file in the folder, to show that a failure left nothing behind. */
    juce::StringArray listing() const
    {
        juce::StringArray names;
        for (const auto& f : directory.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::TemporaryFile temporary;
    juce::File directory = [this]
    {
        temporary.getFile().createDirectory();
        return temporary.getFile();
    }();

    ~RenderTool() override { directory.deleteRecursively(); }
};
} // namespace

TEST_F (RenderTool, BuiltInAndHostedBundleGiveTheSameSamples)
{
    for (const auto& [sampleRate, channels] : { std::pair { 44100.0, 2 }, { 48000.0, 1 }, { 96000.0, 2 } })
    {
        const auto name = juce::String (sampleRate) + "-" + juce::String (channels);
        const auto input = writeInput (name + ".wav", sampleRate, channels, 24);
        const auto builtIn = file (name + "-builtin.wav"), hosted = file (name + "-hosted.wav");
        const juce::StringArray options { "--saturation", "30", "--parallel", "70", "--bits", "32" };

        auto args = options;
        args.addArray ({ input.getFullPathName(), builtIn.getFullPathName() });
        ASSERT_EQ (runRender (args).exitCode, 0) << name;

        args = options;
        args.addArray ({ "--plugin", CORVALISK_VST3_BUNDLE, input.getFullPathName(), hosted.getFullPathName(),
                         "--compare", builtIn.getFullPathName() });
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 0) << name << ": " << result.output;

        const auto a = readAudio (builtIn), b = readAudio (hosted);
        ASSERT_EQ (a.getNumChannels(), channels);
        ASSERT_EQ (a.getNumSamples(), (int) (sampleRate * 0.5));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_TRUE (sameBits (a.getSample (ch, i), b.getSample (ch, i))) << name << " sample " << i;
    }
}

TEST_F (RenderTool, OutputMatchesTheProcessorAndTheReportItsLastBlock)
{
    const auto input = writeInput ("in.wav", 48000.0, 2);
    const auto output = file ("out.wav"), report = file ("report.csv");
    ASSERT_EQ (runRender ({ "--block", "300", "--report", report.getFullPathName(), "--bits", "32",
                            input.getFullPathName(), output.getFullPathName() })
                   .exitCode,
               0);

    CorvaliskAudioProcessor processor;
    prepare (processor, 48000.0, 2, 300);
    auto expected = readAudio (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < expected.getNumSamples(); start += 300)
    {
        juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, start,
                                       juce::jmin (300, expected.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    const auto rendered = readAudio (output);
    for (int i = 0; i < rendered.getNumSamples(); ++i)
        ASSERT_TRUE (sameBits (rendered.getSample (1, i), expected.getSample (1, i))) << i;

    juce::StringArray rows;
    rows.addLines (report.loadFileAsString().trim());
    EXPECT_EQ (rows.size(), 1 + (24000 + 299) / 300);
    const auto last = juce::StringArray::fromTokens (rows[rows.size() - 1], ",", "");
    ASSERT_EQ (last.size(), 15);
    const auto published = processor.getAnalysisValues();
    for (size_t i = 0; i < analysisFields.size(); ++i)
        EXPECT_EQ (last[6 + (int) i].getFloatValue(), published.*analysisFields[i]) << rows[0];
}

TEST_F (RenderTool, EachParameterOptionTakesEffect)
{
    const auto input = writeInput ("in.wav", 48000.0, 2);
    const std::tuple<const char*, const char*, float> options[] = {
        { "--frequency", "frequency", 3456.0f },
        { "--q", "q", 7.5f },
        { "--parallel", "parallelAmount", 12.5f },
        { "--saturation", "saturation", 64.0f },
    };
    ASSERT_EQ (runRender ({ input.getFullPathName(), file ("default.wav").getFullPathName() }).exitCode, 0);

    for (const auto& [flag, id, value] : options)
    {
        const auto output = file (juce::String (id) + ".wav"), state = file (juce::String (id) + ".state");
        ASSERT_EQ (runRender ({ flag, juce::String (value), "--save-state", state.getFullPathName(),
                                input.getFullPathName(), output.getFullPathName() })
                       .exitCode,
                   0);
        CorvaliskAudioProcessor restored;
        juce::MemoryBlock data;
        state.loadFileAsData (data);
        restored.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_NEAR (parameterValue (restored, id), value, value * 1e-5f) << flag;

        const auto a = readAudio (output), b = readAudio (file ("default.wav"));
        EXPECT_GT (a.getMagnitude (0, 0, a.getNumSamples()) > 0.0f ? 1 : 0, 0);
        bool differs = false;
        for (int i = 0; i < a.getNumSamples() && ! differs; ++i)
            differs = a.getSample (0, i) != b.getSample (0, i);
        EXPECT_TRUE (differs) << flag << " changed nothing";
    }
}

TEST_F (RenderTool, StateRoundTrip)
{
    const auto input = writeInput ("in.wav", 44100.0, 1);
    const auto first = file ("first.state"), second = file ("second.state");
    ASSERT_EQ (runRender ({ "--frequency", "900", "--q", "3", "--save-state", first.getFullPathName(),
                            input.getFullPathName(), file ("a.wav").getFullPathName() })
                   .exitCode,
               0);
    ASSERT_EQ (runRender ({ "--state", first.getFullPathName(), "--save-state", second.getFullPathName(),
                            input.getFullPathName(), file ("b.wav").getFullPathName(), "--compare",
                            file ("a.wav").getFullPathName() })
                   .exitCode,
               0);
    EXPECT_EQ (first.loadFileAsString(), second.loadFileAsString());
}

TEST_F (RenderTool, ErrorsAreOneLineAndLeaveFilesAlone)
{
    const auto input = writeInput ("in.wav", 48000.0, 2);
    const auto existing = file ("existing.wav");
    existing.replaceWithText ("keep me");
    file ("not-audio.wav").replaceWithText ("this is not audio");
    file ("bad.state").replaceWithText ("not a state");
    file ("empty.vst3").createDirectory();
    writeInput ("three.wav", 48000.0, 3);
    const auto in = input.getFullPathName(), out = existing.getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
        int exitCode;
    };
    const Case cases[] = {
        { { file ("missing.wav").getFullPathName(), out }, "does not exist", 1 },
        { { file ("not-audio.wav").getFullPathName(), out }, "cannot read", 1 },
        { { file ("three.wav").getFullPathName(), out }, "only mono and stereo", 1 },
        { { in, "/nonexistent-folder/out.wav" }, "cannot write", 1 },
        { { in, in }, "would overwrite the input", 1 },
        { { in, file ("out.mp4").getFullPathName() }, "cannot tell the format", 1 },
        { { "--plugin", file ("empty.vst3").getFullPathName(), in, out }, "no VST3 plug-in could be loaded", 1 },
        { { "--plugin", file ("absent.vst3").getFullPathName(), in, out }, "does not exist", 1 },
        { { "--state", file ("bad.state").getFullPathName(), in, out }, "not a valid saved state", 1 },
        { { "--state",
            juce::File (CORVALISK_FUZZ_REGRESSIONS).getChildFile ("state-instruction-in-element").getFullPathName(), in,
            out },
          "not a valid saved state",
          1 }, // would hang the framework's XML reader
        { { "--q", "15", in, out }, "outside the range 0.2 to 12", 2 },
        { { "--frequency", "abc", in, out }, "expected a number from 20 to 20000 Hz", 2 },
        { { "--saturation", "-1", in, out }, "outside the range 0 to 100 %", 2 },
        { { "--bits", "12", in, out }, "expected 16, 24 or 32", 2 },
        { { "--block", "0", in, out }, "expected a whole number", 2 },
        { { "--wobble", "1", in, out }, "unknown option --wobble", 2 },
        { { in }, "OUTPUT file is needed", 2 },
    };

    const auto before = listing();
    for (const auto& c : cases)
    {
        const auto result = runRender (c.arguments);
        const auto text = result.output.trim();
        EXPECT_EQ (result.exitCode, c.exitCode) << c.message << ": " << text;
        EXPECT_TRUE (text.contains (c.message)) << text;
        EXPECT_TRUE (text.startsWith ("corvalisk-render: ")) << text;
        EXPECT_FALSE (text.containsChar ('\n')) << text;
        EXPECT_EQ (existing.loadFileAsString(), "keep me") << c.message;
        EXPECT_EQ (listing(), before) << c.message; // nothing partly written is left behind
    }
}

TEST_F (RenderTool, ReplacesAnExistingOutputOnlyOnSuccess)
{
    const auto input = writeInput ("in.wav", 48000.0, 2);
    const auto output = file ("out.wav");
    output.replaceWithText ("old");
    ASSERT_EQ (runRender ({ input.getFullPathName(), output.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (readAudio (output).getNumSamples(), 24000);
    EXPECT_EQ (listing(), juce::StringArray ({ "in.wav", "out.wav" }));
}

TEST_F (RenderTool, FormatsAndBitDepths)
{
    const auto input = writeInput ("in.wav", 48000.0, 2, 24);
    for (const auto* name : { "out.flac", "out.aiff", "out.wav" })
    {
        ASSERT_EQ (runRender ({ input.getFullPathName(), file (name).getFullPathName() }).exitCode, 0) << name;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file (name)));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->bitsPerSample, 24u) << name; // the input's depth
        EXPECT_EQ (reader->lengthInSamples, 24000) << name;
    }
    ASSERT_EQ (runRender ({ "--bits", "16", input.getFullPathName(), file ("16.flac").getFullPathName() }).exitCode, 0);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (file ("16.flac").createInputStream().release(), true));
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (runRender ({ "--bits", "32", input.getFullPathName(), file ("32.flac").getFullPathName() }).exitCode, 1);
}

TEST_F (RenderTool, DemonstrationFillsItsResultsFolder)
{
    const auto results = file ("demo");
    const auto result = runRender ({ "--results", results.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    for (const auto* name : { "demo-input.wav", "demo-output.wav", "report.csv", "plot.png", "editor.png" })
        EXPECT_TRUE (results.getChildFile (name).existsAsFile()) << name;
    const auto editor = juce::ImageFileFormat::loadFrom (results.getChildFile ("editor.png"));
    EXPECT_EQ (editor.getWidth(), 760);
    EXPECT_EQ (editor.getHeight(), 600);
}

TEST_F (RenderTool, DescribesTheBundleAsAHostReadsIt)
{
    const auto result = runRender ({ "--describe", "--plugin", CORVALISK_VST3_BUNDLE });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    for (const auto* line : { "name: CORVALISK", "vendor: mondevolti", "version: 0.1.0", "category: Fx", "format: VST3",
                              "parameters: Frequency, Q, Parallel Amount, Saturation, Bypass" })
        EXPECT_TRUE (result.output.contains (line)) << line << "\n" << result.output;
}
