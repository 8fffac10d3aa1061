// Runs the real corvalisk-render executable on small generated files.

#include "engine/kernels/Kernels.h"
#include "presets/FactoryPresets.h"
#include "tests/HostedBundle.h"
#include "tests/TestSupport.h"
#include "tools/files/UserPath.h"
#include "tools/rendering/Compare.h"
#include "writer/OutputFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sndfile.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pty.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvalisk::test;

namespace
{
// What one finished run gave. Tests check both parts: the status says which way the run ended, and
// the text says why, so it is also printed beside a status that does not match. runRender fills
// the fields by position, so their order matters.
struct RunResult
{
    // The renderer's own status, or -1 when the process could not be started; no test expects -1,
    // so a failed start cannot pass for a result.
    int exitCode;
    juce::String output; // standard output and standard error together
};

/** The renderer, run as `runAs` says ("setpriv --reuid=..."), or as the tests run. */
RunResult runRender (const juce::StringArray& arguments, bool quiet = true, const juce::StringArray& runAs = {})
{
    juce::ChildProcess process;
    // The words of runAs go first, so the tool they name is what is started and the renderer is
    // its argument: "setpriv --reuid=65534 ... corvalisk-render --quiet ...". With the empty
    // default the renderer is itself the first word.
    auto command = runAs;
    command.add (CORVALISK_RENDER_EXE);
    // Put before the caller's words because a caller may pass "--", after which words are by
    // convention no longer read as options.
    if (quiet)
        command.add ("--quiet");
    command.addArray (arguments);
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    // The output is read to its end before the wait. A child that fills the pipe blocks until
    // someone reads it, so with the wait first a talkative run would sit there for the whole 60
    // seconds. The exit code is asked for last, once the process has ended.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), output };
}

/** The renderer run from a working directory, where paths can be given as a user types them. */
RunResult runRenderIn (const juce::File& directory, const juce::StringArray& arguments,
                       const juce::StringArray& runAs = {})
{
    // The working directory belongs to the whole test process, and a child inherits the one in
    // force when it starts. That is why it is changed around the call and put back afterwards, and
    // why this works for runRender, which returns only after the child's output has ended.
    // Background runs change folder in the child instead.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    directory.setAsCurrentWorkingDirectory();
    auto result = runRender (arguments, true, runAs);
    previous.setAsCurrentWorkingDirectory();
    return result;
}

/** A command started in the background, its output going to a log file: for what is done to a
    render while it runs. */
struct Background
{
    // The number fork gave the parent. It stays valid for kill until wait() has reaped the child,
    // so signals have to be sent before wait().
    pid_t pid = -1;
    juce::File log;

    /** The raw status waitpid gives once it has ended. */
    int wait() const
    {
        // Blocks until the child ends, and reaps it, so it is called once for a child. The status
        // is left undecoded so that callers can tell a normal exit (WIFEXITED, WEXITSTATUS) from
        // an end by a signal (WIFSIGNALED, WTERMSIG), which several tests depend on.
        int status = 0;
        waitpid (pid, &status, 0);
        return status;
    }
};

/** Starts the command (its first word found on the PATH) with no core files; in the child,
    `prepare` runs first. */
Background startInBackground (const juce::StringArray& command, const juce::File& log,
                              const std::function<void()>& prepare = {})
{
    // These strings own the text that argv points into. The vector has to be complete before the
    // first pointer is taken, since a vector that grows moves its strings and a short string keeps
    // its characters inside itself. Everything is built before fork, which leaves the child little
    // more than system calls.
    std::vector<std::string> words;
    for (const auto& word : command)
        words.push_back (word.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back (nullptr);
    const auto logPath = log.getFullPathName().toStdString();

    const auto pid = fork();
    if (pid == 0)
    {
        // Some tests end the renderer with SIGQUIT or SIGABRT, whose default action writes a core
        // file; a limit of zero prevents that. Limits survive exec, so the renderer keeps this
        // one.
        const rlimit noCore { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCore);
        // Truncating matters because one test starts several runs with the same log: words left by
        // an earlier run would satisfy a later check of what was said. Both streams are then
        // duplicates of one descriptor and share its position, so neither writes over the other.
        const auto out = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (out, STDOUT_FILENO);
        dup2 (out, STDERR_FILENO);
        // Run after the output is redirected and just before exec. A working directory or a limit
        // set here passes on to the command while the test process keeps its own.
        if (prepare)
            prepare();
        execvp (argv[0], argv.data());
        // Reached only when exec failed. _exit leaves without running the exit handlers and buffer
        // flushes that the child copied from the test program. 127 is the status a shell gives for
        // a command it cannot find.
        _exit (127);
    }
    return { pid, log };
}

// Polls every 5 ms, so the default allows 2000 looks, and takes one more look after the last sleep
// so that an event during that sleep still counts. Only the sleeps are counted: a slow condition
// makes the real wait longer.
bool waitUntil (const std::function<bool()>& condition, int milliseconds = 10000)
{
    for (int waited = 0; waited < milliseconds; waited += 5)
    {
        if (condition())
            return true;
        juce::Thread::sleep (5);
    }
    return condition();
}

/** The unfinished files below the folder, by their paths from it. */
juce::StringArray unfinishedBelow (const juce::File& folder)
{
    // Hidden names are included by the iterator's flags, which is needed here because an
    // unfinished file's name begins with a dot. Links are not followed: in a folder holding "out"
    // and a link to it, a file in "out" is met once rather than twice.
    juce::StringArray names;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
        if (entry.getFile().getFileName().contains (".corvalisk-unfinished-"))
            names.add (entry.getFile().getRelativePathFrom (folder));
    return names;
}

/** Every file below the folder with its bytes, links as links: what must stay as it was. */
std::map<juce::String, juce::String> contentsBelow (const juce::File& folder)
{
    // A snapshot keyed by relative path, taken before and after a run and compared whole, so that
    // an added, removed, changed or retyped entry makes the maps differ. A file stands as a hash
    // of its text and its size ("keep me" has size 7). Permissions and times are not recorded;
    // tests that care about those read them separately.
    std::map<juce::String, juce::String> contents;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& f = entry.getFile();
        const auto name = f.getRelativePathFrom (folder);
        struct stat info
        {
        };
        // lstat describes a link itself, even one that leads nowhere, and tells the kind of an
        // entry without opening it. The kind has to be known before the branch that loads the
        // file's bytes.
        lstat (f.getFullPathName().toRawUTF8(), &info);
        if (f.isSymbolicLink())
            contents[name] = "-> " + f.getNativeLinkedTarget();
        else if (! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
            contents[name] = "FIFO, socket or device"; // never opened: a FIFO would wait for a writer
        else if (f.existsAsFile())
            contents[name] =
                juce::String::toHexString (f.loadFileAsString().hashCode64()) + " " + juce::String (f.getSize());
        else
            contents[name] = "folder";
    }
    return contents;
}

/** The audio file's sample format as libsndfile reads it, and its length. */
SF_INFO soundFileInfo (const juce::File& file)
{
    // A file that cannot be opened raises no failure here. It shows in the caller, whose expected
    // format or frame count is then not met.
    SF_INFO info {};
    if (auto* opened = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info))
        sf_close (opened);
    return info;
}

// The fixture of the renderer's tests. The framework builds a new object for each test, so each
// has a temporary folder of its own, made as the members are initialised and removed in the
// destructor; names that repeat from one test to the next do not meet.
class RenderTool : public testing::Test
{
protected:
    // A name may hold folders ("real/sub/keep.wav") and need not exist yet. path() gives the same
    // as absolute text, for command lines that are not run from inside the folder.
    juce::File file (const juce::String& name) const { return directory.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // A repeatable test signal: a sine per channel plus a little noise. The second channel has
    // twice the first one's frequency, so exchanged channels would be noticed. The noise reaches a
    // twelfth of the level either way: 0.6 peaks at no more than 0.65, while the 0.95 of the
    // clipping test can pass full scale. Half a second at 48 kHz is 24000 frames.
    juce::File writeInput (const juce::String& name, double sampleRate, int channels, int bits = 32,
                           double seconds = 0.5, float level = 0.6f) const
    {
        juce::AudioBuffer<float> buffer (channels, (int) (sampleRate * seconds));
        // A fixed seed: the same arguments give the same samples in another call or another run.
        juce::Random random (11);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i,
                                  level * std::sin ((float) i * 0.05f * (float) (ch + 1)) +
                                      level / 6.0f * (random.nextFloat() - 0.5f));
        return writeWav (name, buffer, sampleRate, bits);
    }

    // Writes a buffer as a WAV file of the given depth. An output stream on an existing file
    // continues at its end, so a test that writes the same name again deletes the file first.
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& buffer, double sampleRate,
                         int bits) const
    {
        const auto target = file (name);
        juce::WavAudioFormat wav;
        auto stream = target.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
        // The writer, once created, owns the stream and deletes it; without this the unique
        // pointer would delete it a second time. The writer goes out of scope as the method
        // returns, which completes the header before the caller uses the file.
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return target;
    }

    /** A FLAC file whose header is whole and whose audio frames are not: only reading it shows
        that it is damaged. */
    juce::File damagedFlac (const juce::String& name) const
    {
        // Starts from a proper file, written by libsndfile, and overwrites only what follows the
        // metadata. A check that opens the file and looks at its header therefore accepts it, and
        // the failure comes when the frames are decoded.
        const auto target = file (name);
        SF_INFO info { 0, 48000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, 0 };
        auto* flac = sf_open (target.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        std::vector<float> samples (4800);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * std::sin ((float) i * 0.05f);
        sf_writef_float (flac, samples.data(), (sf_count_t) samples.size());
        // Closed before it is read back, because closing writes out the last frames and completes
        // the header.
        sf_close (flac);

        // Past the metadata blocks (a last-block flag, a type and a 24-bit length each), garbled.
        juce::MemoryBlock bytes;
        target.loadFileAsData (bytes);
        auto* b = static_cast<uint8_t*> (bytes.getData());
        // Four bytes for the "fLaC" mark. Each step then passes a block's 4-byte header and its
        // body, whose length is stored with the high byte first: a stream-info block of 34 bytes
        // at 4 leads to 4 + 4 + 34 = 42. The flag is read before the step, so the last block is
        // passed over as well and "at" ends on the first audio frame.
        size_t at = 4;
        for (auto last = false; ! last; at += 4 + (size_t) (b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]))
            last = (b[at] & 0x80) != 0;
        // Neighbouring bytes differ by 7 modulo 256, so 0xff is followed by 0x06 and the pair 0xff
        // 0xf8 cannot arise.
        for (auto i = at; i < bytes.getSize(); ++i)
            b[i] = (uint8_t) (i * 7); // never a frame's sync code, 0xfff8
        target.replaceWithData (bytes.getData(), bytes.getSize());
        return target;
    }

    // Loads a whole file as floats, integer formats included, so that outputs of different depths
    // can be handled alike.
    static juce::AudioBuffer<float> readAudio (const juce::File& f)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
        if (reader == nullptr)
        {
            // A non-void function cannot use the framework's ASSERT macros, so the failure is
            // recorded here and an empty buffer goes back. The test then continues, and a
            // comparison with real audio fails as well.
            ADD_FAILURE() << "cannot read " << f.getFullPathName();
            return {};
        }
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    // Exact equality, with no tolerance. The shapes are compared first because the loops index
    // both buffers by the counts of the first. Two empty buffers count as the same, so a test that
    // must rule that out checks the number of frames too.
    static bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (! sameBits (a.getSample (ch, i), b.getSample (ch, i)))
                    return false;
        return true;
    }

    /** Every file in the folder, to show that a failure left nothing behind. */
    juce::StringArray listing (const juce::File& folder) const
    {
        // One level only, hidden names included and links listed as themselves. Sorted because a
        // directory gives its entries in no set order; an expected list therefore has to be
        // written in alphabetical order.
        juce::StringArray names;
        for (const auto& f :
             folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
    juce::StringArray listing() const { return listing (directory); }

    /** Where a render started in the background writes what it says, beside the folder. */
    juce::File logFile() const { return directory.getSiblingFile (directory.getFileName() + ".log"); }

    // Chooses an unused name in the system's temporary folder. It must stay declared before
    // "directory", whose initialiser uses it: members are initialised in the order of their
    // declaration.
    juce::TemporaryFile temporary;
    juce::File directory = [this]
    {
        // The chosen name becomes a folder instead of a file.
        temporary.getFile().createDirectory();
        return temporary.getFile();
    }();

    ~RenderTool() override
    {
        // The overload that takes an error code does not throw for a file-system error, as a
        // destructor must not. A link is removed as a link, so folders that tests link to are not
        // emptied through it.
        std::error_code ignored; // the framework's walk passes over sockets, which some rows make
        std::filesystem::remove_all (directory.getFullPathName().toStdString(), ignored);
        // The log lies beside the folder, where it does not show up in the snapshots of the
        // folder's contents, and so has to be removed separately.
        logFile().deleteFile();
    }
};
} // namespace

// Renders one input twice with the same options, once by the processor linked into the tool and
// once through the VST3 bundle. The samples are compared both by the tool's --compare and by the
// test itself, so neither comparison is relied on alone.
TEST_F (RenderTool, BuiltInAndHostedBundleGiveTheSameSamples)
{
    for (const auto& [sampleRate, channels] : { std::pair { 44100.0, 2 }, { 48000.0, 1 }, { 96000.0, 2 } })
    {
        const auto name = juce::String (sampleRate) + "-" + juce::String (channels);
        const auto input = writeInput (name + ".wav", sampleRate, channels, 24);
        const auto builtIn = file (name + "-builtin.wav"), hosted = file (name + "-hosted.wav");
        // 32 bits gives a floating-point output, where rounding to integers cannot hide a small
        // difference between the two ways of rendering.
        const juce::StringArray options { "--saturation", "30", "--parallel", "70", "--bits", "32" };

        auto args = options;
        args.addArray ({ input.getFullPathName(), builtIn.getFullPathName() });
        ASSERT_EQ (runRender (args).exitCode, 0) << name;

        args = options;
        args.addArray ({ "--plugin", CORVALISK_VST3_BUNDLE, input.getFullPathName(), hosted.getFullPathName(),
                         "--compare", builtIn.getFullPathName() });
        // Status 0 already covers the tool's own comparison: a difference found by --compare ends
        // with status 3.
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 0) << name << ": " << result.output;

        const auto a = readAudio (builtIn), b = readAudio (hosted);
        ASSERT_EQ (a.getNumChannels(), channels);
        // Two empty or shortened outputs would also be identical, so the shape is pinned first:
        // 0.5 s at 44100 Hz must give 22050 frames.
        ASSERT_EQ (a.getNumSamples(), (int) (sampleRate * 0.5));
        EXPECT_TRUE (sameSamples (a, b)) << name;
    }
}

/** The report's columns, which users' scripts read by name and by place: a new one may only
    come after them. */
constexpr const char* reportColumns = "block,time_s,input_peak_db,input_rms_db,output_peak_db,output_rms_db,gr_db,"
                                      "detector_db,envelope_db,average_db,threshold_db,target_gr_db,makeup_db,"
                                      "wet_gain_db,sat_drive_db";

// Repeats the render inside the test, in blocks of the same 300 samples, and expects the tool's
// output to match bit for bit. The block size has to agree as well for the report, which holds one
// row per block.
TEST_F (RenderTool, OutputMatchesTheProcessorAndTheReportKeepsEveryDigit)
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
    // 24000 samples in blocks of 300 make 80 full blocks; the jmin covers a shorter last block
    // should the length change.
    for (int start = 0; start < expected.getNumSamples(); start += 300)
    {
        // The view borrows the memory of "expected", so processBlock works in place: the buffer
        // enters the loop as the input and leaves it as the output to expect.
        juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, start,
                                       juce::jmin (300, expected.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    EXPECT_TRUE (sameSamples (readAudio (output), expected));

    juce::StringArray rows;
    rows.addLines (report.loadFileAsString().trim());
    // A heading and one row per block, with the division rounded up: (24000 + 299) / 300 = 80, so
    // 81 rows.
    EXPECT_EQ (rows.size(), 1 + (24000 + 299) / 300);
    EXPECT_TRUE (rows[0].startsWith (reportColumns)) << rows[0];
    // Only the last row can be checked against the processor, since its values are read after the
    // loop and belong to the last block. Six columns (block, time and four levels) come before
    // them, hence the index 6 + i.
    const auto last = juce::StringArray::fromTokens (rows[rows.size() - 1], ",", "");
    ASSERT_EQ (last.size(), 6 + (int) analysisTable.size());
    const auto published = processor.getAnalysisValues();
    // The text must carry enough digits for strtof to return the same bits, not just a close
    // value; nine significant digits are enough for any float.
    for (size_t i = 0; i < analysisTable.size(); ++i) // read back as the very same floats
        EXPECT_TRUE (sameBits (std::strtof (last[6 + (int) i].toRawUTF8(), nullptr), published[i]))
            << rows[0] << "\n"
            << rows[rows.size() - 1];
}

// Through the VST3 bundle the processor publishes nothing: the report keeps its columns, and
// the published values' cells stay empty.
TEST_F (RenderTool, HostedReportKeepsTheColumnsWithThePublishedValuesEmpty)
{
    const auto input = writeInput ("in.wav", 48000.0, 2);
    const auto report = file ("report.csv");
    ASSERT_EQ (runRender ({ "--plugin", CORVALISK_VST3_BUNDLE, "--block", "4096", "--report", report.getFullPathName(),
                            input.getFullPathName(), file ("out.wav").getFullPathName() })
                   .exitCode,
               0);

    juce::StringArray rows;
    rows.addLines (report.loadFileAsString().trim());
    // (24000 + 4095) / 4096 = 6 blocks, the last holding the 3520 samples that remain after five
    // full ones, plus the heading.
    ASSERT_EQ (rows.size(), 1 + (24000 + 4095) / 4096);
    const auto columns = juce::StringArray::fromTokens (rows[0], ",", "");
    EXPECT_TRUE (rows[0].startsWith (reportColumns)) << rows[0];
    for (int r = 1; r < rows.size(); ++r)
    {
        const auto cells = juce::StringArray::fromTokens (rows[r], ",", "");
        // The empty cells must still be there between their commas. If they were left out, scripts
        // that read by place would find the wrong column.
        ASSERT_EQ (cells.size(), columns.size()) << rows[r];
        EXPECT_TRUE (cells[5].isNotEmpty()) << rows[r]; // the output's level
        // The published values begin at gr_db; the columns before it, such as the output level
        // checked above, are filled for a hosted render too.
        for (auto column = columns.indexOf ("gr_db"); column < cells.size(); ++column)
            EXPECT_TRUE (cells[column].isEmpty()) << columns[column] << ": " << rows[r];
    }
}

// Two checks per option. The saved state shows that the value reached the right parameter
// (--parallel sets "parallelAmount"), and the audio, compared with a render without options, shows
// that the parameter was used in the render.
TEST_F (RenderTool, EachParameterOptionTakesEffect)
{
    const auto input = writeInput ("in.wav", 48000.0, 2);
    const std::tuple<const char*, const char*, float> options[] = {
        { "--frequency", "frequency", 3456.0f },
        { "--q", "q", 7.5f },
        { "--parallel", "parallelAmount", 12.5f },
        { "--saturation", "saturation", 64.0f },
    };
    ASSERT_EQ (runRender ({ input.getFullPathName(), path ("default.wav") }).exitCode, 0);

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
        // The tolerance is relative to the value: for 3456 Hz it is about 0.035 Hz, for a
        // saturation of 64 about 0.0006. That leaves room for the trip through text and the
        // parameter's normalised range.
        EXPECT_NEAR (parameterValue (restored, id), value, value * 1e-5f) << flag;
        EXPECT_FALSE (sameSamples (readAudio (output), readAudio (file ("default.wav")))) << flag << " changed nothing";
    }
}

// One format, whichever way the render ran, and every form a saved state reaches users in.
TEST_F (RenderTool, StatesMoveBetweenBuiltInHostedAndVst3Hosts)
{
    // Saves one set of settings in four forms: by the tool with the built-in processor, by the
    // tool with the bundle, as a plug-in instance's own state and as a .vstpreset file. Each form
    // is then loaded both ways, and must give the reference audio and save again as the same
    // state.
    const auto input = writeInput ("in.wav", 44100.0, 1);
    const juce::StringArray settings { "--frequency", "900", "--q", "3", "--saturation", "20" };
    // Takes the list by value, so a call site can pass a temporary and get it back with the
    // settings added.
    auto withSettings = [&settings] (juce::StringArray arguments)
    {
        arguments.addArray (settings);
        return arguments;
    };
    ASSERT_EQ (runRender (withSettings ({ "--save-state", path ("builtin.state"), input.getFullPathName(),
                                          path ("reference.wav") }))
                   .exitCode,
               0);
    ASSERT_EQ (runRender (withSettings ({ "--plugin", CORVALISK_VST3_BUNDLE, "--save-state", path ("hosted.state"),
                                          input.getFullPathName(), path ("hosted.wav") }))
                   .exitCode,
               0);
    EXPECT_EQ (file ("builtin.state").loadFileAsString(), file ("hosted.state").loadFileAsString());

    // What a VST3 host keeps: the instance's own state, and a .vstpreset file.
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock chunk;
    // The instance gets its values by way of a processor: the saved state is restored into
    // "reference", whose normalised values are then copied across one by one. This makes the
    // host's state from the parameters themselves, independently of the tool's file format.
    file ("builtin.state").loadFileAsData (chunk);
    CorvaliskAudioProcessor reference;
    reference.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The four sound parameters. The bundle also lists a Bypass after them, which is left as it
    // is.
    for (int i = 0; i < 4; ++i)
        instance->getParameters()[i]->setValueNotifyingHost (reference.getParameters()[i]->getValue());
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    file ("host.state").replaceWithData (hostState.getData(), hostState.getSize());
    const auto preset = saveVst3Preset (*instance);
    file ("host.vstpreset").replaceWithData (preset.getData(), preset.getSize());

    for (const auto* state : { "builtin.state", "hosted.state", "host.state", "host.vstpreset" })
        for (const auto hosted : { false, true })
        {
            // Eight runs reuse the same two output names, which is why --overwrite is among the
            // words. --compare makes the exit status carry the check of the audio, and
            // --save-state gives the file for the check of the settings.
            juce::StringArray arguments {
                "--state",        path (state), "--save-state",         path ("again.state"), input.getFullPathName(),
                path ("out.wav"), "--compare",  path ("reference.wav"), "--overwrite"
            };
            if (hosted)
                arguments.addArray ({ "--plugin", CORVALISK_VST3_BUNDLE });
            const auto result = runRender (arguments);
            EXPECT_EQ (result.exitCode, 0) << state << (hosted ? " hosted" : "") << ": " << result.output;
            EXPECT_EQ (file ("again.state").loadFileAsString(), file ("builtin.state").loadFileAsString()) << state;
        }
}

// Makes one mistake per row and checks that the tool ends with the right status, gives one line
// that begins with its name, and leaves the folder as it was. The output named in most rows is an
// existing text file, so a target opened too early would show as lost text.
TEST_F (RenderTool, ErrorsAreOneLineAndLeaveFilesAlone)
{
    const auto input = writeInput ("in.wav", 48000.0, 2);
    const auto existing = file ("existing.wav");
    existing.replaceWithText ("keep me");
    file ("not-audio.wav").replaceWithText ("this is not audio");
    file ("bad.state").replaceWithText ("not a state");
    file ("empty.vst3").createDirectory();
    writeInput ("three.wav", 48000.0, 3);
    writeWav ("silent-nothing.wav", juce::AudioBuffer<float> (2, 0), 48000.0, 16);
    damagedFlac ("frames-damaged.flac");
    const auto foreign = foreignCopyOfBundle (directory);
    const auto in = input.getFullPathName(), out = existing.getFullPathName();
    file ("folder").createDirectory();
    file ("folder.wav").createDirectory();
    // Opening a FIFO for reading or writing waits for the other end. Were the tool to open this
    // one, the run would hang instead of being refused.
    mkfifo (path ("pipe.wav").toRawUTF8(), 0644);

    // States that parse but are not Corvalisk's, or would not take.
    auto chunk = [] (const juce::String& xml)
    {
        // Wraps the XML in JUCE's binary form, so that these files are well-formed states and are
        // judged by their contents.
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        return block;
    };
    // A known parameter id under a different root name, so the root is the reason for the refusal.
    // The next state is the other way round: the expected root with a parameter id that does not
    // exist.
    const auto otherRoot = chunk ("<Settings><PARAM id=\"q\" value=\"2\"/></Settings>");
    file ("other-root.state").replaceWithData (otherRoot.getData(), otherRoot.getSize());
    const auto noParameters = chunk ("<Parameters><PARAM id=\"volume\" value=\"2\"/></Parameters>");
    file ("no-parameters.state").replaceWithData (noParameters.getData(), noParameters.getSize());

    // A mistake and what must come of it. The message is a fragment to be found in the output. The
    // status is 2 for what the checks find before rendering; the FLAC file with garbled frames is
    // the one row with 1, as it is found out only while being read.
    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
        int exitCode;
    };
    const Case cases[] = {
        { { path ("missing.wav"), out }, "does not exist", 2 },
        { { path ("not-audio.wav"), out }, "cannot read", 2 },
        { { path ("three.wav"), out }, "only mono and stereo", 2 },
        { { path ("silent-nothing.wav"), out }, "holds no audio", 2 },
        { { path ("frames-damaged.flac"), out }, "cannot read " + path ("frames-damaged.flac") + ": ", 1 },
        { { path ("folder"), out }, "is a folder, not an audio file", 2 },
        { { in, "/nonexistent-folder/out.wav" }, "cannot write /nonexistent-folder/out.wav: no such folder", 2 },
        { { in, path ("folder.wav") }, "it is a folder", 2 },
        { { in, path ("pipe.wav") }, "it is a FIFO, not a plain file, and is not replaced", 2 },
        { { in, in }, "are the same file; nothing was written", 2 },
        { { in, path ("out.mp4") }, "cannot tell the format", 2 },
        { { "--bits", "32", in, path ("out.flac") }, "FLAC holds 16 or 24 bits", 2 },
        { { "--bits=32", in, path ("out.flac") }, "use --bits 24", 2 },
        { { "--plugin", path ("empty.vst3"), in, out }, "no VST3 plug-in could be loaded", 2 },
        { { "--plugin", path ("absent.vst3"), in, out }, "does not exist", 2 },
        { { "--plugin", foreign.getFullPathName(), in, out }, "not Corvalisk", 2 },
        { { "--describe", "--plugin", foreign.getFullPathName() }, "not Corvalisk", 2 },
        { { "--state", path ("bad.state"), in, out }, "is not a saved state of Corvalisk", 2 },
        { { "--state", path ("other-root.state"), in, out }, "is not a saved state of Corvalisk", 2 },
        { { "--state", path ("no-parameters.state"), in, out }, "sets none of Corvalisk's parameters", 2 },
        { { "--state", juce::File (CORVALISK_FUZZ_REGRESSIONS).getChildFile ("state-invalid-utf8").getFullPathName(),
            in, out },
          "damaged",
          2 },
        { { "--q", "15", in, out }, "outside the range 0.2 to 12", 2 },
        { { "--q=0.1999", in, out }, "outside the range 0.2 to 12", 2 },
        { { "--frequency", in, out }, "not a number", 2 },
        { { in, out, "--frequency" }, "--frequency needs a value", 2 },
        { { "--preset=", in, out }, "--preset needs a factory preset's name or a .vstpreset file", 2 },
        { { "--report=", in, out }, "--report needs a value", 2 },
        { { "--frequency=", in, out }, "--frequency needs a value", 2 },
        { { in, "--out-dir=" }, "--out-dir needs a value", 2 },
        { { "--preset", "Mystery Preset", in, out }, "no factory preset is named \"Mystery Preset\"", 2 },
        { { "--describe", "--preset", "Mystery Preset" }, "no factory preset is named", 2 },
        { { "--describe", "--report", path ("r.csv") }, "--describe cannot be used with --report", 2 },
        { { "--describe", in }, "--describe cannot be used with files", 2 },
        { { "--list-presets", "--plugin", in }, "--list-presets cannot be used with --plugin", 2 },
        { { "--demo", "--describe" }, "give one of them", 2 },
        { { "--snapshot", path ("s.png"), "--plugin", CORVALISK_VST3_BUNDLE, in, path ("o.wav") },
          "cannot be used with --plugin",
          2 },
        { { in, path ("a.wav"), path ("folder/a.wav"), "--out-dir", path ("batch") }, "would both be rendered to", 2 },
        { { in, path ("Take.wav"), path ("folder/take.wav"), "--out-dir", path ("batch") },
          "one file where names ignore case",
          2 },
        { { "--frequency", "abc", in, out }, "not a number (expected 20 to 20000 Hz)", 2 },
        { { "--frequency", "1.5.5", in, out }, "not a number", 2 },
        { { "--parallel", "-", in, out }, "not a number", 2 },
        { { "--parallel", "e", in, out }, "not a number", 2 },
        { { "--saturation", "+-5", in, out }, "not a number", 2 },
        { { "--block", "12-3", in, out }, "not a number", 2 },
        { { "--saturation", "-1", in, out }, "outside the range 0 to 100 %", 2 },
        { { "--bits", "12", in, out }, "expected 16, 24 or 32", 2 },
        { { "--block", "0", in, out }, "expected a whole number from 1 to 65536", 2 },
        { { "--jobs", "2", in, out }, "--jobs goes with --out-dir", 2 },
        { { "--bist", "16", in, out }, "unknown option --bist; did you mean --bits?", 2 },
        { { "-x", in, out }, "unknown option -x", 2 },
        { { "-q", "2", in, out }, "unknown option -q; did you mean --q?", 2 },
        { { "--frequency", "500" }, "nothing to render", 2 },
        { { in }, "OUTPUT file is needed", 2 },
        { { in, out, path ("third.wav") }, "too many arguments", 2 },
        { { "--report", path ("r.csv"), in, "--out-dir", path ("dir") }, "cannot be used with --out-dir", 2 },
    };

    // Taken once, after all the fixtures exist. As no row may change the folder, the same list
    // holds for all of them.
    const auto before = listing();
    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        // It has to go in front: one row ends with "--frequency", and a word added at the end
        // would be taken as that option's value.
        arguments.insert (0, "--overwrite"); // an existing target survives a failed render, even where it may go
        const auto result = runRender (arguments);
        const auto text = result.output.trim();
        EXPECT_EQ (result.exitCode, c.exitCode) << c.message << ": " << text;
        EXPECT_TRUE (text.contains (c.message)) << c.message << ": " << text;
        EXPECT_TRUE (text.startsWith ("corvalisk-render: ")) << text;
        EXPECT_FALSE (text.containsChar ('\n')) << text;
        EXPECT_EQ (existing.loadFileAsString(), "keep me") << c.message;
        EXPECT_EQ (listing(), before) << c.message; // nothing partly written is left behind
    }
}

// A batch output is named as its input, whatever the name: "~.wav" is no home folder.
TEST_F (RenderTool, BatchOutputsKeepTheirInputsNames)
{
    namespace fs = std::filesystem;
    // The paths are built with std::filesystem, which gives "~" no special meaning, while
    // juce::File reads a leading one as the home folder.
    const auto folder = fs::path (directory.getFullPathName().toStdString());
    fs::copy_file (writeInput ("in.wav", 48000.0, 2).getFullPathName().toStdString(), folder / "~.wav");
    fs::create_directory (folder / "out");
    const auto result = runRender ({ "--quiet", (folder / "~.wav").string(), "--out-dir", (folder / "out").string() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (fs::is_regular_file (folder / "out" / "~.wav")) << result.output;
    // With the input's own folder as --out-dir, the kept name makes the output the input itself,
    // which has to be refused.
    const auto intoItsOwnFolder = runRender ({ (folder / "~.wav").string(), "--out-dir", folder.string() });
    EXPECT_EQ (intoItsOwnFolder.exitCode, 2) << intoItsOwnFolder.output;
    EXPECT_TRUE (intoItsOwnFolder.output.contains ("are the same file")) << intoItsOwnFolder.output;
}

// Linux names may be any bytes: whatever is not well-formed UTF-8 is refused before JUCE holds
// it (it sizes its copy by the characters it decodes, which an overlong form overruns).
TEST_F (RenderTool, NamesThatAreNotWellFormedUtf8AreRefused)
{
    // Pairs of a name and whether it is well formed. The accepted ones cover sequences of one to
    // four bytes; the refused ones go through the ways a sequence can break. They are string views
    // so that the last row can state its length: built from a plain literal, it would stop at the
    // NUL and read as "a".
    const std::pair<std::string_view, bool> bytes[] = {
        { "plain.wav", true },
        { "caf\xc3\xa9", true },
        { "\xe2\x82\xac", true },
        { "\xf0\x9f\x8e\xb5", true },
        { "\xf4\x8f\xbf\xbf", true }, // U+10FFFF, the last
        { "\xc0\xae", false },        // overlong forms
        { "\xe0\x90\x8d", false },
        { "\xf0\x8f\xbf\xbf", false },
        { "\xed\xa0\x80", false },     // a surrogate
        { "\xf4\x90\x80\x80", false }, // past U+10FFFF
        { "\xf8\x88\x80\x80\x80", false },
        { "\xe2\x82", false }, // cut short
        { "\x80", false },     // a continuation alone
        { "\xff", false },
        { std::string_view ("a\0b", 3), false }, // no NUL in a name
    };
    // A failure prints the bytes in hexadecimal, as many of these names could not be shown as
    // text.
    for (const auto& [text, wellFormed] : bytes)
        EXPECT_EQ (corvalisk::render::isWellFormedUtf8 (text), wellFormed)
            << juce::String::toHexString (text.data(), (int) text.size());

    // The words typed are text; the folder a link leads to is not.
    namespace fs = std::filesystem;
    // Made outside the fixture's folder, so that the folder the other helpers walk never holds a
    // name of such bytes; a link leads to it. The process number in the name keeps two test
    // programs running at once apart.
    const auto outside = fs::temp_directory_path() / ("corvalisk-odd-names-" + std::to_string (getpid()));
    const auto odd = outside / "\xe0\x90\x8d";
    fs::create_directories (odd);
    fs::create_directory_symlink (odd, path ("odd").toStdString());
    const auto input = writeInput ("in.wav", 48000.0, 2);
    const auto result = runRender ({ input.getFullPathName(), path ("odd") + "/o.wav" });
    // Looked up now, because the folder is removed before the checks; the results of both runs are
    // kept in variables for the same reason.
    const auto written = fs::exists (odd / "o.wav");
    // A bundle holding such a name: its module files are read, the name is passed over.
    const auto platform = outside / "odd.vst3" / "Contents" / "x86_64-linux";
    // A bundle with the right folders whose one file bears the odd name, so there is no module to
    // load. The run has to end with the ordinary message for that case.
    fs::create_directories (platform);
    std::ofstream (platform / "\xe0\x90\x8d.so") << "not a module";
    const auto hosted =
        runRender ({ "--plugin", (outside / "odd.vst3").string(), input.getFullPathName(), path ("o.wav") });
    fs::remove_all (outside);
    EXPECT_EQ (result.exitCode, 2) << result.output;
    EXPECT_TRUE (result.output.contains ("odd/o.wav leads through a name that is not UTF-8 text")) << result.output;
    EXPECT_FALSE (written);
    EXPECT_EQ (hosted.exitCode, 2) << hosted.output;
    EXPECT_TRUE (hosted.output.contains ("no VST3 plug-in could be loaded")) << hosted.output;
}

// A preset by name or file gives what its four values give as options; options override it;
// damaged, foreign or unknown presets are refused in one line.
TEST_F (RenderTool, PresetsByNameOrFile)
{
    // Renders the preset's four values given as options, and again with q changed to 3, and uses
    // these two files as the references for the preset runs.
    const auto input = writeInput ("in.wav", 48000.0, 2, 24);
    const auto presetFile = juce::File (CORVALISK_VST3_PRESETS).getChildFile ("Bass Growl.vstpreset");
    ASSERT_EQ (runRender ({ "--frequency", "700", "--q", "1.8", "--parallel", "50", "--saturation", "60",
                            input.getFullPathName(), path ("options.wav") })
                   .exitCode,
               0);
    ASSERT_EQ (runRender ({ "--frequency", "700", "--q", "3", "--parallel", "50", "--saturation", "60",
                            input.getFullPathName(), path ("options-q3.wav") })
                   .exitCode,
               0);

    struct Case
    {
        juce::StringArray preset;
        const char* sameAs;
    };
    // The reference with q at 3 belongs to the row that gives a preset and --q together: it
    // matches only if the option wins over the preset's 1.8 and the other three values stay.
    const Case cases[] = {
        { { "--preset", "Bass Growl" }, "options.wav" },
        { { "--preset", "bass growl" }, "options.wav" },
        { { "--preset", presetFile.getFullPathName() }, "options.wav" },
        { { "--preset", "Bass Growl", "--q", "3" }, "options-q3.wav" },
        { { "--preset", presetFile.getFullPathName(), "--plugin", CORVALISK_VST3_BUNDLE }, "options.wav" },
    };
    for (const auto& c : cases)
    {
        auto arguments = c.preset;
        // --compare turns equality with the reference into exit status 0. The output name is used
        // again in each round, hence -y.
        arguments.addArray ({ input.getFullPathName(), path ("preset.wav"), "--compare", path (c.sameAs), "-y" });
        const auto result = runRender (arguments);
        EXPECT_EQ (result.exitCode, 0) << c.preset.joinIntoString (" ") << ": " << result.output;
    }

    juce::MemoryBlock preset;
    presetFile.loadFileAsData (preset);
    // The first half keeps the beginning of the file intact, so it is recognised as a preset and
    // reported as damaged.
    file ("cut.vstpreset").replaceWithData (preset.getData(), preset.getSize() / 2);
    auto foreign = preset;
    // A .vstpreset file starts with a 4-byte mark and a 4-byte version, so the class ID begins at
    // byte 8. Nothing else changes, which makes the ID the reason for the refusal.
    static_cast<char*> (foreign.getData())[8] = '0'; // another plug-in's class ID
    file ("foreign.vstpreset").replaceWithData (foreign.getData(), foreign.getSize());

    const std::tuple<juce::String, const char*, int> refused[] = {
        { path ("cut.vstpreset"), "it is a damaged .vstpreset file", 2 },
        { path ("foreign.vstpreset"), "it is a preset for another plug-in", 2 },
        { "Mystery Preset", "no factory preset is named \"Mystery Preset\"", 2 },
    };
    for (const auto& [name, message, exitCode] : refused)
    {
        const auto result = runRender ({ "--preset", name, input.getFullPathName(), path ("refused.wav") });
        EXPECT_EQ (result.exitCode, exitCode) << name;
        EXPECT_TRUE (result.output.contains (message)) << result.output;
        EXPECT_FALSE (result.output.trim().containsChar ('\n')) << result.output;
    }
    // The refused runs all named this output; none may have created it.
    EXPECT_FALSE (file ("refused.wav").exists());

    const auto listed = runRender ({ "--list-presets" });
    EXPECT_EQ (listed.exitCode, 0);
    // Goes through the table of factory presets compiled into the test, so a preset added there is
    // expected in the list without a change here.
    for (const auto& factory : corvalisk::factoryPresets)
        EXPECT_TRUE (listed.output.contains (juce::String (factory.name) + ": " + factory.description)) << factory.name;
}

// Numbers whole, in either option form, taken in the parameter's own float domain; a value the
// parameter's steps move is said.
TEST_F (RenderTool, NumbersAreReadWhole)
{
    const auto input = writeInput ("in.wav", 48000.0, 2);
    // An option as typed, the value that must end up in the saved state, and the notice that goes
    // with it, or null where the tool must not mention any adjustment.
    struct Case
    {
        juce::StringArray option;
        const char* id;
        float value;
        const char* says;
    };
    const Case cases[] = {
        { { "--parallel", "+35" }, "parallelAmount", 35.0f, nullptr },
        { { "--parallel", "35" }, "parallelAmount", 35.0f, nullptr },
        { { "--parallel", "3.5e1" }, "parallelAmount", 35.0f, nullptr },
        { { "--parallel=35.000" }, "parallelAmount", 35.0f, nullptr },
        { { "--q", "0.2" }, "q", 0.2f, nullptr }, // the documented minimum, though 0.2 is below 0.2f
        { { "--q", "0.7005" }, "q", 0.701f, "--q 0.7005 is taken as 0.701: the parameter moves in steps of 0.001" },
        { { "--saturation=12.345" }, "saturation", 12.35f, "--saturation 12.345 is taken as 12.35" },
    };
    for (const auto& c : cases)
    {
        auto arguments = c.option;
        // "--" closes the options so that the file names after it cannot be read as one; this run
        // covers that form as well. --overwrite is needed because the rows share their output
        // names.
        arguments.addArray (
            { "--overwrite", "--save-state", path ("s.state"), "--", input.getFullPathName(), path ("out.wav") });
        const auto result = runRender (arguments);
        const auto typed = c.option.joinIntoString (" ");
        ASSERT_EQ (result.exitCode, 0) << typed << ": " << result.output;
        // Checks the notice in both directions: present where the value moved, absent where it was
        // taken as typed.
        EXPECT_EQ (result.output.contains ("is taken as"), c.says != nullptr) << typed << ": " << result.output;
        if (c.says != nullptr)
        {
            EXPECT_TRUE (result.output.contains (c.says)) << result.output;
        }
        CorvaliskAudioProcessor restored;
        juce::MemoryBlock data;
        file ("s.state").loadFileAsData (data);
        restored.setStateInformation (data.getData(), (int) data.getSize());
        // A relative tolerance of one millionth, far finer than the parameter's steps: 0.701 may
        // be off by 0.0000007, while the typed 0.7005 lies 0.0005 away and would fail.
        EXPECT_NEAR (parameterValue (restored, c.id), c.value, c.value * 1e-6f) << typed;
    }
}

// The target is replaced in one step, keeps its permissions and group, and no hidden file stays.
TEST_F (RenderTool, ReplacesAnExistingOutputOnlyOnSuccess)
{
    const auto input = writeInput ("in.wav", 48000.0, 2);
    const auto output = file ("out.wav");
    output.replaceWithText ("old");
    // The permissions are set explicitly, so they do not depend on the tests' umask, and to a
    // value a newly created file would not usually have.
    chmod (output.getFullPathName().toRawUTF8(), 0640);
    // As root a group other than the process's own is chosen, so that keeping the group is told
    // apart from creating a file with the default one.
    const gid_t group = geteuid() == 0 ? 65534 : getegid(); // root may give any group
    // An owner of -1 leaves the owner as it is and changes just the group.
    ASSERT_EQ (chown (output.getFullPathName().toRawUTF8(), (uid_t) -1, group), 0);
    ASSERT_EQ (runRender ({ "--overwrite", input.getFullPathName(), output.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (readAudio (output).getNumSamples(), 24000);
    // The listing includes hidden names, so an unfinished or saved file left beside the output
    // would show here.
    EXPECT_EQ (listing(), juce::StringArray ({ "in.wav", "out.wav" }));
    struct stat info
    {
    };
    stat (output.getFullPathName().toRawUTF8(), &info);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ (info.st_mode & 07777, 0640u);
    EXPECT_EQ (info.st_gid, group);
}

// Whatever the spelling, an output that is a file the command reads, or another output, is
// refused before anything is written: every file stays as it was.
TEST_F (RenderTool, OutputsThatAreInputsUnderAnotherNameAreRefused)
{
    // Builds a folder in which one file can be reached under many names: through linked folders,
    // chains of links, "..", /proc and a second hard link. Each row makes an output coincide with
    // another file of the command in one of these ways.
    const auto input = writeInput ("a.wav", 48000.0, 2, 16, 0.1);
    // Copies, so that these are separate files with equal bytes; a refusal must come from two
    // names being one file, not from equal contents.
    for (const auto* name : { "real/in.wav", "real/sub/keep.wav", "A/take.wav", "A/other.wav", "ref.wav" })
    {
        file (name).getParentDirectory().createDirectory();
        input.copyFileTo (file (name));
    }
    // "deep" leads to real/sub, so the system resolves deep/../in.wav to real/in.wav. Shortening
    // the text of the path first would give in.wav in this folder, which is a different place.
    for (const auto& [link, target] : { std::pair { "link", "real" },
                                        { "deep", "real/sub" }, // deep/.. is real, not this folder
                                        { "Alink", "A" },
                                        { "l1", "a.wav" },
                                        { "l2", "l1" } })
        ASSERT_TRUE (file (target).createSymbolicLink (file (link), false)) << link;
    // A hard link has no target to follow: both names are equally the file, so only its identity
    // on the disk, not any resolved path, can show that they are one.
    ASSERT_EQ (link (path ("a.wav").toRawUTF8(), path ("hard.wav").toRawUTF8()), 0);
    // Makes a valid state for the row that reads and saves the same state file. Its o.wav is part
    // of the snapshot taken below, so it does not count as a change.
    ASSERT_EQ (runRender ({ "--save-state", path ("saved.state"), path ("a.wav"), path ("o.wav") }).exitCode, 0);

    struct Case
    {
        juce::StringArray arguments;
        const char* says;
    };
    // The expected words quote both paths as they were typed, with what each was given as, so that
    // the user recognises them. The last row concerns a file that --demo would create by itself.
    const Case cases[] = {
        { { "link/in.wav", "real/in.wav" }, "OUTPUT real/in.wav and INPUT link/in.wav are the same file" },
        { { "real/in.wav", "deep/../in.wav" }, "OUTPUT deep/../in.wav and INPUT real/in.wav" },
        { { "a.wav", "real/../a.wav" }, "OUTPUT real/../a.wav and INPUT a.wav" },
        { { "l2", "a.wav" }, "OUTPUT a.wav and INPUT l2" },
        { { "a.wav", "/proc/self/cwd/a.wav" }, "OUTPUT /proc/self/cwd/a.wav and INPUT a.wav" },
        { { "hard.wav", "a.wav" }, "OUTPUT a.wav and INPUT hard.wav" },
        { { "a.wav", "new.wav", "--report", "a.wav" }, "--report a.wav and INPUT a.wav" },
        { { "a.wav", "new.wav", "--plot", "l1" }, "--plot l1 and INPUT a.wav" },
        { { "a.wav", "new.wav", "--snapshot", "hard.wav" }, "--snapshot hard.wav and INPUT a.wav" },
        { { "a.wav", "new.wav", "--save-state", "./a.wav" }, "--save-state ./a.wav and INPUT a.wav" },
        { { "a.wav", "new.wav", "--report", "new.wav" }, "--report new.wav and OUTPUT new.wav" },
        { { "a.wav", "new.wav", "--report", "link/r.csv", "--plot", "real/r.csv" },
          "--plot real/r.csv and --report link/r.csv" },
        { { "a.wav", "ref.wav", "--compare", "ref.wav" }, "OUTPUT ref.wav and --compare ref.wav" },
        { { "a.wav", "new.wav", "--compare", "new.wav" }, "OUTPUT new.wav and --compare new.wav" },
        { { "a.wav", "new.wav", "--state", "saved.state", "--save-state", "link/../saved.state" },
          "--save-state link/../saved.state and --state saved.state" },
        { { "a.wav", "new.wav", "--preset", "ref.wav", "--report", "Alink/../ref.wav" }, "and --preset ref.wav" },
        { { "A/take.wav", "A/other.wav", "--out-dir", "Alink" }, "--out-dir Alink/take.wav and INPUT A/take.wav" },
        { { "--demo", "A", "--state", "A/demo-input.wav" }, "--demo A/demo-input.wav and --state A/demo-input.wav" },
    };

    const auto before = contentsBelow (directory);
    for (const auto& c : cases)
    {
        const auto result = runRenderIn (directory, c.arguments);
        const auto typed = c.arguments.joinIntoString (" ");
        EXPECT_EQ (result.exitCode, 2) << typed << ": " << result.output;
        // Requires the program's name to stand at the very start: the output is rebuilt from that
        // prefix and what follows the first ": ", and must come out the same.
        EXPECT_EQ (result.output.trim(),
                   "corvalisk-render: " + result.output.trim().fromFirstOccurrenceOf (": ", false, false))
            << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << typed << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("are the same file; nothing was written")) << result.output;
        EXPECT_FALSE (result.output.trim().containsChar ('\n')) << result.output;
        EXPECT_EQ (contentsBelow (directory), before) << typed;
    }

    // A path typed as relative must appear as typed in the message, not turned into an absolute
    // one.
    const auto named = runRenderIn (directory, { "a.wav", "nodir/sub/o.wav" });
    EXPECT_EQ (named.output.trim(), "corvalisk-render: cannot write nodir/sub/o.wav: no such folder");
}

TEST_F (RenderTool, FormatsAndBitDepths)
{
    // A 24-bit input, so that the rows without --bits show the output taking the input's depth; a
    // fixed 16-bit default would not pass them.
    const auto input = writeInput ("in.wav", 48000.0, 2, 24);
    struct Case
    {
        const char* name;
        std::optional<int> bits;
        int format;
    };
    const Case cases[] = {
        { "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 }, { "out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
        { "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_24 },   { "16.flac", 16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "32.wav", 32, SF_FORMAT_WAV | SF_FORMAT_FLOAT },     { "32.aif", 32, SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
    };
    for (const auto& c : cases)
    {
        juce::StringArray arguments { input.getFullPathName(), path (c.name) };
        if (c.bits.has_value())
            arguments.addArray ({ "--bits", juce::String (*c.bits) });
        ASSERT_EQ (runRender (arguments).exitCode, 0) << c.name;
        const auto info = soundFileInfo (file (c.name));
        // libsndfile's format also holds a byte-order field. The masks keep the container and the
        // sample type, which are what the table states.
        EXPECT_EQ (info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format) << c.name;
        EXPECT_EQ (info.frames, 24000) << c.name;
    }
}

// A loud 16-bit file through a full parallel band: the output clips, and says so.
TEST_F (RenderTool, ClippingInAnIntegerOutputIsCountedAndShown)
{
    // Renders the same settings twice. The floating-point output keeps what lies beyond full scale
    // and so gives the number of samples to expect; the 16-bit run must report the same number.
    const auto input = writeInput ("loud.wav", 48000.0, 2, 16, 0.5, 0.95f);
    ASSERT_EQ (
        runRender ({ "--parallel", "100", "--q", "12", "--bits", "32", input.getFullPathName(), path ("float.wav") })
            .exitCode,
        0);
    const auto unclipped = readAudio (file ("float.wav"));
    int above = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < unclipped.getNumSamples(); ++i)
            above += std::abs (unclipped.getSample (ch, i)) > 1.0f ? 1 : 0;
    // Without any sample above 1.0 the rest of the test would pass without proving anything.
    ASSERT_GT (above, 0) << "the fixture should clip";

    // Not quiet, because the level line is among the things checked. No --bits either: the depth
    // follows the 16-bit input.
    const auto result =
        runRender ({ "--parallel", "100", "--q", "12", input.getFullPathName(), path ("16.wav") }, false);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains (juce::String (above) + " samples clipped at full scale in 16-bit output"))
        << result.output;
    EXPECT_TRUE (result.output.contains ("--bits 32 writes floating point")) << result.output;
    EXPECT_TRUE (result.output.contains ("out 0.0 dBFS (" + juce::String (above) + " samples clipped, +"))
        << result.output;
    // Exactly 1.0 comes from a negative peak: 16 bits reach down to -32768, which reads back as
    // -1.0, while the largest positive value, 32767, reads back slightly below 1.
    EXPECT_EQ (readAudio (file ("16.wav")).getMagnitude (0, 24000), 1.0f);
}

TEST_F (RenderTool, CompareTellsEveryDifference)
{
    // Makes one reference output, then files that differ from it in length, channels or sample
    // rate, one property at a time, so that each message has a single cause.
    const auto input = writeInput ("in.wav", 48000.0, 2);
    ASSERT_EQ (runRender ({ input.getFullPathName(), path ("out.wav") }).exitCode, 0);
    writeInput ("shorter.wav", 48000.0, 2, 32, 0.25);
    writeInput ("mono.wav", 48000.0, 1);
    writeInput ("other-rate.wav", 44100.0, 2);

    struct Case
    {
        const char* other;
        const char* says;
        int exitCode;
    };
    // Status 3 means the render worked and the comparison found a difference. The last row
    // compares with the input itself, which has the same shape but unprocessed samples; a file may
    // be both INPUT and --compare since both are only read.
    const Case cases[] = {
        { "out.wav", "out.wav: yes", 0 },
        { "shorter.wav", "no (different lengths", 3 },
        { "mono.wav", "no (different channel counts, 2 and 1)", 3 },
        { "other-rate.wav", "no (different sample rates, 48000 and 44100 Hz)", 3 },
        { "in.wav", " samples differ, largest difference ", 3 },
    };
    for (const auto& c : cases)
    {
        const auto result =
            runRender ({ "-y", input.getFullPathName(), path ("again.wav"), "--compare", path (c.other) });
        EXPECT_EQ (result.exitCode, c.exitCode) << c.other << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << result.output;
    }
}

TEST_F (RenderTool, DemonstrationOnlyWhenAsked)
{
    // The folder is not there beforehand, so this also shows that --demo creates it. The picture
    // is loaded to check its size, since a file of that name could be empty.
    const auto results = file ("demo");
    const auto result = runRender ({ "--demo", results.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    for (const auto* name : { "demo-input.wav", "demo-output.wav", "report.csv", "plot.png", "editor.png" })
        EXPECT_TRUE (results.getChildFile (name).existsAsFile()) << name;
    const auto editor = juce::ImageFileFormat::loadFrom (results.getChildFile ("editor.png"));
    EXPECT_EQ (editor.getWidth(), 760);
    EXPECT_EQ (editor.getHeight(), 600);
}

// The bundle, or the module file in it, as the VST3 host reads it; with a preset, its values.
TEST_F (RenderTool, DescribesTheBundleAsAHostReadsIt)
{
    // A user may point at the bundle's folder or at the shared object inside it; both must lead to
    // the same description.
    const auto module = juce::File (CORVALISK_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/CORVALISK.so");
    for (const auto& plugin : { juce::String (CORVALISK_VST3_BUNDLE), module.getFullPathName() })
    {
        const auto result = runRender ({ "--describe", "--plugin", plugin, "--preset", "Bass Growl" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        for (const auto* line :
             { "name: CORVALISK", "vendor: mondevolti", "version: " CORVALISK_VERSION, "category: Fx", "format: VST3",
               "parameters: Frequency, Q, Parallel Amount, Saturation, Bypass", "Q: 1.800",
               "Parallel Amount: 50.00 %" })
            EXPECT_TRUE (result.output.contains (line)) << line << "\n" << result.output;
        // The kernels are chosen for the processor the program runs on. The test and the tool run
        // on the same machine, so the test's own choice is what the tool must report.
        EXPECT_TRUE (result.output.contains ("kernels: " + juce::String (corvalisk::kernels::chosenKernels().name)))
            << result.output;
    }

    // The module's path must also work for rendering, not only for describing: its output is
    // compared with the built-in processor's.
    const auto input = writeInput ("in.wav", 48000.0, 2, 16, 0.1);
    ASSERT_EQ (runRender ({ input.getFullPathName(), path ("builtin.wav") }).exitCode, 0);
    const auto hosted = runRender ({ "--plugin", module.getFullPathName(), input.getFullPathName(), path ("hosted.wav"),
                                     "--compare", path ("builtin.wav") });
    EXPECT_EQ (hosted.exitCode, 0) << hosted.output;
}

// Headers that promise more audio than the file holds, as unfinished recordings and damaged
// files do: the render takes what is there and says so.
TEST_F (RenderTool, RendersWhatAFileHoldsWhateverItsHeaderClaims)
{
    // Starts from proper files and changes only the stated lengths, or cuts off the end of the
    // audio, so that the number of frames really present is known: 2400, from 0.05 s at 48 kHz, or
    // 1200 after the cut.
    const auto wav = writeInput ("short.wav", 48000.0, 2, 16, 0.05); // 2400 frames
    juce::MemoryBlock data;
    wav.loadFileAsData (data);
    const std::string bytes (static_cast<const char*> (data.getData()), data.getSize());
    // The four bytes after a WAV file's "data" mark hold the size of its audio. The first match is
    // taken, as the mark stands before the samples.
    const auto dataSizeAt = bytes.find ("data") + 4;

    auto withDataSize = [&] (const char* name, uint32_t size)
    {
        // Works on a copy, so that each damaged file starts from the same whole one. The low byte
        // goes first: 0xfffffff0 is written as f0 ff ff ff.
        auto copy = bytes;
        for (size_t i = 0; i < 4; ++i) // little-endian
            copy[dataSizeAt + i] = (char) (size >> (8 * i));
        file (name).replaceWithData (copy.data(), copy.size());
    };
    withDataSize ("claims-4gb.wav", 0xfffffff0u);
    withDataSize ("unfinalised-ffff.wav", 0xffffffffu);
    withDataSize ("unfinalised-zero.wav", 0u);

    ASSERT_EQ (runRender ({ wav.getFullPathName(), path ("short.flac") }).exitCode, 0);
    juce::MemoryBlock flac;
    file ("short.flac").loadFileAsData (flac);
    auto* streamInfo = static_cast<uint8_t*> (flac.getData()) + 8; // after "fLaC" and the block header
    // The 36-bit total is the low half of byte 13 and bytes 14 to 17. OR-ing 0x0f leaves the upper
    // half of byte 13, which belongs to the sample size, as it was. The header then claims
    // 68,719,476,735 frames.
    streamInfo[13] |= 0x0f;                                        // total samples: all 36 bits set
    std::memset (streamInfo + 14, 0xff, 4);
    file ("claims-billions.flac").replaceWithData (flac.getData(), flac.getSize());

    ASSERT_EQ (runRender ({ wav.getFullPathName(), path ("short.aiff") }).exitCode, 0);
    juce::MemoryBlock aiff;
    file ("short.aiff").loadFileAsData (aiff);
    // A stereo frame of 16-bit samples takes 4 bytes, so 4800 bytes go and 1200 of the 2400 frames
    // are left, while the header keeps the old count.
    file ("cut.aiff").replaceWithData (aiff.getData(), aiff.getSize() - 1200 * 4); // 1200 stereo 16-bit frames gone

    for (const auto& [name, frames] : { std::pair { "claims-4gb.wav", 2400 },
                                        { "unfinalised-ffff.wav", 2400 },
                                        { "unfinalised-zero.wav", 2400 },
                                        { "claims-billions.flac", 2400 },
                                        { "cut.aiff", 1200 } })
    {
        const auto output = file (juce::String ("out-") + name);
        const auto result = runRender ({ path (name), output.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << name << ": " << result.output;
        // The frames are counted in the written file by libsndfile, apart from the number the tool
        // mentions in its message.
        EXPECT_EQ (soundFileInfo (output).frames, frames) << name;
        EXPECT_TRUE (result.output.contains ("its header does not match its length (an unfinished recording?); "
                                             "rendered the " +
                                             juce::String (frames) + " frames it holds"))
            << name << ": " << result.output;
    }
}

// Signals that end a process by default and that a process may handle. SIGKILL cannot be handled,
// so what it leaves behind is tested separately. The tests of interrupted renders and of outputs
// put in place go through the whole list.
constexpr int stoppingSignals[] = { SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGABRT,
                                    SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF };

// Ctrl-C, a kill, a hang-up, a quit, a closed pipe, an abort, a timer or a CPU limit in the
// middle of a render, one file or a batch: every unfinished file goes, a target that was there
// stays as it was, and the exit status is the signal's own.
TEST_F (RenderTool, InterruptedRendersLeaveNothingBehind)
{
    // 30 s at 48 kHz is 1,440,000 samples, as many calls of the processor at one sample per block,
    // so the signal comes long before the end.
    const auto input = writeInput ("long.wav", 48000.0, 1, 16, 30.0);
    for (const auto* copy : { "long2.wav", "long3.wav" })
        input.copyFileTo (file (copy));
    file ("out").createDirectory();
    const auto target = file ("out/long.wav");

    for (const auto batch : { false, true })
        for (const auto signalNumber : stoppingSignals)
        {
            // Written afresh for each round, and the snapshot after it, so that one failed round
            // does not make the following ones fail too.
            target.replaceWithText ("keep me");
            const auto before = contentsBelow (directory);
            // Blocks of one sample make the render slow enough to catch.
            juce::StringArray command { CORVALISK_RENDER_EXE, "--quiet", "-y", "--block", "1" };
            // Three files for two jobs: when the signal comes, files can be in progress at the
            // same time while another still waits its turn.
            if (batch)
                command.addArray ({ "--jobs", "2", input.getFullPathName(), path ("long2.wav"), path ("long3.wav"),
                                    "--out-dir", path ("out") });
            else
                command.addArray ({ input.getFullPathName(), target.getFullPathName() });
            const auto render = startInBackground (command, logFile());

            const auto what =
                juce::String (batch ? "batch, signal " : "one file, signal ") + juce::String (signalNumber);
            // The signal is sent only once an unfinished file exists; sent earlier, it would show
            // nothing about cleaning up.
            EXPECT_TRUE (waitUntil ([&] { return ! unfinishedBelow (file ("out")).isEmpty(); }))
                << what << ": the render never started writing";
            kill (render.pid, signalNumber);
            const auto status = render.wait();
            // The process must end by the signal itself. Exiting with a number such as 130 would
            // look alike in a shell, but a parent that reads the raw status could not tell that a
            // signal was the cause.
            EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << what;
            EXPECT_EQ (contentsBelow (directory), before) << what;
        }
}

namespace
{
/** The largest change of one channel between samples `span` apart. */
float largestChange (const juce::AudioBuffer<float>& buffer, int channel, int span)
{
    // With a span of 1 this is the largest step between neighbours; with 2 it is the largest
    // change over two samples, the size a step can reach where one sample is held.
    float largest = 0.0f;
    for (int i = span; i < buffer.getNumSamples(); ++i)
        largest = std::max (largest, std::abs (buffer.getSample (channel, i) - buffer.getSample (channel, i - span)));
    return largest;
}

/** A 0.5 sine at 100 Hz, 48 kHz stereo, 0.2 s. */
juce::AudioBuffer<float> sineInput()
{
    // The steepest step of this sine is about 0.5 * 2 * pi * 100 / 48000 = 0.0065, small enough
    // for a dropped or zeroed sample to stand out clearly.
    juce::AudioBuffer<float> buffer (2, 9600);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i,
                              0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * i / 48000.0));
    return buffer;
}

/** strace, where it may trace here. */
bool canTrace()
{
    // Traces a trivial command: the status is not 0 where strace is not installed or tracing is
    // not permitted, and the tests that need it are then skipped.
    return std::system ("strace -f -qq -o /dev/null true > /dev/null 2>&1") == 0;
}

/** For a child about to run the renderer under strace: a sanitizer's leak check cannot run under
    ptrace. */
void leaveOutTheLeakCheck()
{
    // Adds to options already set instead of replacing them; entries are separated by colons and a
    // later one wins. It changes the environment of the process that calls it, so it is called in
    // the child, before exec.
    const auto* options = getenv ("ASAN_OPTIONS");
    setenv ("ASAN_OPTIONS", (std::string (options != nullptr ? options : "") + ":detect_leaks=0").c_str(), 1);
}
} // namespace

// A NaN or an infinity in the input: the render says how many there were and where the first
// stood, and each is heard as its channel's last finite sample, so the output makes no step
// there larger than the signal's own (which a held sample spreads over two samples).
TEST_F (RenderTool, NonFiniteInputIsCountedAndNeverWrittenAsAClick)
{
    // Renders a sine with three bad samples and the same sine without them, and compares the
    // steepness of the two outputs. The count and the place are checked in the message: frame 1000
    // of 48000 per second is 0.0208 s, shown as 0.021.
    auto buffer = sineInput();
    const auto clean = writeWav ("clean.wav", buffer, 48000.0, 32);
    buffer.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (0, 3000, std::numeric_limits<float>::infinity());
    // The same frame in the other channel, so it adds to the count: samples are counted, not
    // frames.
    buffer.setSample (1, 3000, -std::numeric_limits<float>::infinity());
    const auto input = writeWav ("bad.wav", buffer, 48000.0, 32);

    for (const auto bits : { 16, 32 })
    {
        // Not quiet, and gives back both what the run said and its audio. The bit depth is part of
        // the output's name, so the two rounds do not collide.
        auto render = [&] (const juce::File& from, const juce::String& name)
        {
            const auto output = file (name + juce::String (bits) + ".wav");
            const auto result = runRender ({ "--bits", juce::String (bits), "--parallel", "100", from.getFullPathName(),
                                             output.getFullPathName() },
                                           false);
            EXPECT_EQ (result.exitCode, 0) << result.output;
            return std::pair { result.output, readAudio (output) };
        };
        const auto [message, written] = render (input, "out-");
        const auto cleanWritten = render (clean, "clean-").second;
        EXPECT_TRUE (message.contains ("3 samples are not a number or infinite, the first at 0.021 s (frame 1000); "
                                       "each is heard as its channel's last finite sample before it"))
            << message;
        // A 16-bit step is 1/32768. Each of the two compared files may be off by rounding, so two
        // steps are allowed; floating-point output gets no allowance.
        const auto quantum = bits == 16 ? 2.0f / 32768.0f : 0.0f; // each side's rounding
        // Where sample n is replaced by n - 1, the next change runs from n - 1 to n + 1, two
        // samples of the sine at once. Neighbours in the repaired output are therefore measured
        // against changes over two samples in the clean one.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE (largestChange (written, ch, 1), largestChange (cleanWritten, ch, 2) + quantum)
                << bits << " bits, channel " << ch << ": a click";
    }
}

// An input far over full scale is told, with its peak and where it stands; one that is loud but
// within +24 dBFS is not.
TEST_F (RenderTool, AnInputOver24DbfsIsTold)
{
    struct Case
    {
        int channel, frame;
        float sample;
        const char* told; // empty where nothing is
    };
    // The expected levels are 20 * log10 of the sample: 1e30 gives 600.0, 16 gives 24.08, just
    // over the limit, and 15.5 gives 23.8, just under it. The odd sample stands in a different
    // channel in two of the rows, so both channels have to be searched.
    const Case cases[] = {
        { 0, 1000, 1.0e30f, "bad.wav: the input peaks at +600.0 dBFS at 0.021 s (frame 1000), over +24 dBFS" },
        { 1, 2000, 16.0f, "bad.wav: the input peaks at +24.1 dBFS at 0.042 s (frame 2000), over +24 dBFS" },
        { 1, 2000, 15.5f, "" },
    };
    for (const auto& c : cases)
    {
        auto buffer = sineInput();
        buffer.setSample (c.channel, c.frame, c.sample);
        file ("bad.wav").deleteFile(); // a file stream appends
        const auto input = writeWav ("bad.wav", buffer, 48000.0, 32);
        const auto result =
            runRender ({ "--overwrite", "--bits", "32", input.getFullPathName(), path ("out.wav") }, false);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        // The third row checks silence: a loud input within the limit must not bring the message.
        if (*c.told != 0)
            EXPECT_TRUE (result.output.contains (c.told)) << result.output;
        else
            EXPECT_FALSE (result.output.contains ("the input peaks")) << result.output;
    }
}

// Mono and stereo outputs of up to 24 bits are plain PCM WAV files, as most tools write and read
// them (format tag 1, no JUNK chunk); floating point has its own plain tag. No chunk carries the
// time of writing.
TEST_F (RenderTool, WavOutputsAreThePlainKind)
{
    // Tag 1 stands for integer PCM and 3 for floating point. Each row reads the header's bytes
    // directly, since a library would hide which variant of the format was written.
    for (const auto& [channels, bits, tag] : { std::tuple { 1, 16, 1 }, { 2, 24, 1 }, { 2, 32, 3 } })
    {
        const auto name = juce::String (channels) + "-" + juce::String (bits);
        const auto input = writeInput (name + "-in.wav", 44100.0, channels, 24, 0.2);
        const auto output = file (name + ".wav");
        ASSERT_EQ (
            runRender ({ "--bits", juce::String (bits), input.getFullPathName(), output.getFullPathName() }).exitCode,
            0);

        juce::MemoryBlock bytes;
        output.loadFileAsData (bytes);
        const auto* header = static_cast<const uint8_t*> (bytes.getData());
        // "RIFF", a size and "WAVE" take 12 bytes, the mark "fmt " and its size 8 more, so the tag
        // is at byte 20, low byte first. These places hold only if no chunk comes before "fmt ",
        // which the next check makes sure of.
        EXPECT_EQ (header[20] | header[21] << 8, tag) << name;
        EXPECT_EQ (juce::String::fromUTF8 ((const char*) header + 12, 4), "fmt ") << name << ": a chunk before fmt";
        // Nothing that changes from run to run (a PEAK chunk's time of writing): one render, one set of bytes.
        EXPECT_EQ (std::string_view ((const char*) header, std::min<size_t> (bytes.getSize(), 256)).find ("PEAK"),
                   std::string_view::npos)
            << name;

        if (bits == 32)
            continue; // Python's wave module reads PCM only
        // A second, independent reader. It must report the channels, the bytes per sample (16 bits
        // give 2) and 8820 frames, which is 0.2 s at 44100 Hz.
        juce::ChildProcess python;
        ASSERT_TRUE (python.start (juce::StringArray { "python3", "-c",
                                                       "import sys, wave; w = wave.open(sys.argv[1]); "
                                                       "print(w.getnchannels(), w.getsampwidth(), w.getnframes())",
                                                       output.getFullPathName() }));
        EXPECT_EQ (python.readAllProcessOutput().trim(),
                   juce::String (channels) + " " + juce::String (bits / 8) + " " + juce::String (8820))
            << name;
    }
}

// On a terminal a batch shows one line of progress for all its files: the share of all their
// frames rendered, so that it moves within a long file, and a time to go that does not climb
// when a file finishes. In a pipe it shows none (ManyFilesAtOnce counts the lines there).
TEST_F (RenderTool, BatchProgressOnATerminal)
{
    if (! canTrace())
        GTEST_SKIP() << "strace cannot trace processes here";
    // Two equal files of 8 s with one job: they are rendered one after the other, and each makes
    // up half of the frames to do.
    const auto input = writeInput ("a.wav", 48000.0, 1, 16, 8.0);
    input.copyFileTo (file ("b.wav"));
    int terminal = -1;
    // The child gets a new terminal as its standard streams and the parent holds the other end, so
    // the renderer behaves as it does on a user's screen, and what it draws can be read here.
    const auto pid = forkpty (&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        // In the child only, before strace takes its place.
        leaveOutTheLeakCheck();
        // Each write held back 5 ms (a file takes about a hundred), so that each file takes half a
        // second or more, however fast the machine: the progress has time to move within it.
        execlp ("strace", "strace", "-f", "-qq", "-o", "/dev/null", "--seccomp-bpf", "-e", "trace=write", "-e",
                "inject=write:delay_enter=5000", CORVALISK_RENDER_EXE, "--jobs", "1", path ("a.wav").toRawUTF8(),
                path ("b.wav").toRawUTF8(), "--out-dir", path ("out").toRawUTF8(), (char*) nullptr);
        _exit (127);
    }
    std::string shown;
    char bytes[4096];
    // Reads until the terminal has no writer left; Linux then reports an error, not an end of
    // file, and the condition ends the loop on either. Reading comes before waitpid, as a terminal
    // that nobody reads fills up and would stop the child.
    for (ssize_t n; (n = read (terminal, bytes, sizeof (bytes))) > 0;)
        shown.append (bytes, (size_t) n);
    int status = 0;
    waitpid (pid, &status, 0);
    close (terminal);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << shown;
    EXPECT_NE (shown.find ("Rendered 2 of 2 files"), std::string::npos) << shown;

    // One drawing of the progress line, taken apart.
    struct Reading
    {
        int percent, filesDone, secondsToGo; // -1 while estimating
    };
    std::vector<Reading> readings;
    // Each drawing starts with a carriage return. From "42%, 0 of 2 files, 0:01 elapsed, about
    // 0:02 to go" the groups give 42 percent, 0 files done and 0 * 60 + 2 = 2 seconds; with
    // "estimating" groups 4 and 5 do not match and -1 is stored.
    const std::regex line (R"(\r *(\d+)%, (\d) of 2 files, \d+:\d\d elapsed, (about (\d+):(\d\d) to go|estimating))");
    for (std::sregex_iterator it (shown.begin(), shown.end(), line), end; it != end; ++it)
        readings.push_back ({ std::stoi ((*it)[1]), std::stoi ((*it)[2]),
                              (*it)[4].matched ? std::stoi ((*it)[4]) * 60 + std::stoi ((*it)[5]) : -1 });
    // Stops here when too few lines were recognised, as the comparisons below need neighbouring
    // readings to mean anything.
    ASSERT_GT (readings.size(), 4u) << shown;

    // Different percentages seen before the first file was done. A set, because the line may be
    // drawn several times with the same number.
    std::set<int> withinTheFirstFile;
    for (size_t i = 1; i < readings.size(); ++i)
    {
        const auto &before = readings[i - 1], &after = readings[i];
        EXPECT_GE (after.percent, before.percent) << shown;
        if (after.filesDone == 0 && after.percent > 0)
            withinTheFirstFile.insert (after.percent);
        // Looks only at the moment a file finishes, and only if there was an estimate before it.
        // One second of slack allows for rounding to whole seconds.
        if (after.filesDone > before.filesDone && before.secondsToGo >= 0)
        {
            EXPECT_LE (after.secondsToGo, before.secondsToGo + 1) << "the time to go climbed as a file finished\n"
                                                                  << shown;
        }
    }
    EXPECT_GE (withinTheFirstFile.size(), 3u) << "no progress within the first file\n" << shown;
}

// Two files of the same bytes are the same, NaN payloads and all.
TEST (RenderCompare, ComparesBitForBit)
{
    // Two files written from one buffer and a third that differs in the sign of a zero. As numbers
    // a NaN differs even from itself and -0.0 equals 0.0, so comparing values would get both
    // answers the wrong way round; comparing bits gets them right.
    juce::TemporaryFile a (".wav"), b (".wav"), c (".wav");
    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    for (const auto* f : { &a, &b })
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (f->getFile().createOutputStream().release(), 48000.0, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, 64);
    }
    // The buffer was cleared, so this sample was +0.0 in the first two files. The NaN is still in
    // the third file, leaving the sign as the one difference.
    buffer.setSample (0, 20, -0.0f);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (c.getFile().createOutputStream().release(), 48000.0, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, 64);
    }
    using namespace corvalisk::render;
    auto compare = [] (const juce::TemporaryFile& x, const juce::TemporaryFile& y)
    { return compareAudioFiles (userPath (x.getFile().getFullPathName()), userPath (y.getFile().getFullPathName())); };
    EXPECT_TRUE (compare (a, b).identical);
    EXPECT_FALSE (compare (a, c).identical);
}

namespace
{
namespace fs = std::filesystem;

/** Every entry below the folder, links as links and each plain file by its bytes (a FIFO or a
    socket is never opened): what must stay as it was. */
std::map<std::string, std::string> entriesBelow (const fs::path& folder)
{
    // A stricter snapshot than contentsBelow: it also records a plain file's permissions and the
    // type of other entries. It reads names and bytes through the standard library, without
    // passing them through juce::File.
    std::map<std::string, std::string> entries;
    std::error_code error;
    // With an error code the walk ends instead of throwing when it meets a folder it may not read.
    // The increment sets the code anew, so what the condition tests comes from the walk and not
    // from the calls in the loop's body.
    for (fs::recursive_directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
    {
        const auto& path = it->path();
        // The status of the entry itself, without following a link, so a link that leads nowhere
        // is recorded like any other.
        const auto status = fs::symlink_status (path, error);
        auto& entry = entries[fs::relative (path, folder, error).string()];
        if (fs::is_symlink (status))
            entry = "-> " + fs::read_symlink (path, error).string();
        else if (fs::is_regular_file (status))
        {
            std::ifstream in (path, std::ios::binary);
            const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            entry =
                std::to_string (std::hash<std::string>() (bytes)) + " " + std::to_string ((int) status.permissions());
        }
        else
            entry = "kind " + std::to_string ((int) status.type());
    }
    return entries;
}

std::string textOf (const fs::path& file)
{
    // Binary, so the bytes come back as they are. A file that cannot be opened gives an empty
    // string.
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

bool runningAsRoot()
{
    // Several rows give files to another user or run the renderer as one, which only root can do.
    return getuid() == 0;
}

/** The user the renderer runs as where a row needs one without a superuser's rights: nobody,
    when the tests run as root; the tests' own user otherwise. */
void giveToOrdinaryUser (const fs::path& path)
{
    // lchown changes a link itself and not what it leads to. When the tests do not run as root
    // there is nothing to do: the renderer then runs as the user who made the files.
    if (runningAsRoot())
    {
        EXPECT_EQ (lchown (path.c_str(), 65534, 65534), 0) << path;
    }
}

// The same polling as waitUntil, with a longer default: some rows hold the renderer back for
// seconds on purpose.
bool waitFor (const std::function<bool()>& condition, int milliseconds = 20000)
{
    for (int waited = 0; waited < milliseconds; waited += 5)
    {
        if (condition())
            return true;
        juce::Thread::sleep (5);
    }
    return condition();
}

/** The names in the folder, and in those below it. */
std::set<std::string> namesBelow (const fs::path& folder)
{
    // Full paths. It is called over and over while a render makes and removes files, so an entry
    // that vanishes during the walk must end it quietly; the next poll looks again.
    std::set<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
        names.insert (it->path().string());
    return names;
}

/** Whether a file is one the renderer is writing: the unfinished file of a name beside it. */
bool isUnfinished (const fs::path& file)
{
    // For ".out.wav.corvalisk-unfinished-..." the mark is at 8, and the 7 characters after the dot
    // give "out.wav", the output it belongs to. The renderer's own function then judges the whole
    // name, so tests and tool agree on what counts as unfinished.
    const auto name = file.filename().string();
    const auto mark = name.find (".corvalisk-unfinished-");
    return name.size() > 1 && name[0] == '.' && mark != std::string::npos &&
           corvalisk::render::isUnfinishedNameOf (file.filename(), name.substr (1, mark - 1));
}

/** Until a file below the folder is being written: the render has begun writing (whenever this
    began to look, before the render made its file or after). */
bool untilWriting (const fs::path& folder)
{
    return waitFor (
        [&]
        {
            const auto names = namesBelow (folder);
            return std::any_of (names.begin(), names.end(), [] (const fs::path& name) { return isUnfinished (name); });
        },
        10000);
}

/** The renderer strace runs, once it runs: strace starts a short-lived child of its own first. */
pid_t traceeOf (pid_t tracer)
{
    // /proc shows the path of a running program with links resolved, so the expected path has to
    // be in the same form.
    const auto renderer = fs::canonical (CORVALISK_RENDER_EXE);
    pid_t tracee = 0;
    waitFor (
        [&]
        {
            // The kernel lists the children of a thread in this file as numbers separated by
            // spaces.
            std::ifstream children ("/proc/" + std::to_string (tracer) + "/task/" + std::to_string (tracer) +
                                    "/children");
            for (pid_t child = 0; children >> child;)
            {
                // A child may end between the listing and this look. The error code keeps that
                // from throwing, and the empty path it gives does not match the renderer.
                std::error_code error;
                if (fs::read_symlink ("/proc/" + std::to_string (child) + "/exe", error) == renderer)
                    tracee = child;
            }
            return tracee > 0;
        });
    // 0 when the renderer did not appear within the time waitFor allows.
    return tracee;
}

/** A local socket's file, bound and left there. */
void makeSocket (const fs::path& path)
{
    // Zeroed first, so that the path copied below, one byte shorter than the field at most, stays
    // terminated. The path must fit into that field.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
    const auto descriptor = socket (AF_UNIX, SOCK_STREAM, 0);
    // Binding is what creates the file, and closing the descriptor does not remove it: a socket's
    // file with no one behind it stays in the folder.
    EXPECT_EQ (bind (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0) << path;
    close (descriptor);
}

std::string firstBlockDevice()
{
    // Links in /dev are not counted, as the status is the entry's own. The result is empty where
    // there is no block device, as in many containers, and the rows that need one are then passed
    // over.
    std::error_code error;
    for (fs::directory_iterator it ("/dev", error), end; ! error && it != end; it.increment (error))
        if (fs::is_block_file (it->symlink_status (error)))
            return it->path().string();
    return {};
}

/** The audio copied into another container and depth, sample for sample. */
void copyAudio (const fs::path& from, const fs::path& to, int format)
{
    // The function is void so that its ASSERT lines may return early.
    SF_INFO info {};
    auto* in = sf_open (from.c_str(), SFM_READ, &info);
    ASSERT_NE (in, nullptr) << from;
    std::vector<int> ints ((size_t) (info.frames * info.channels));
    std::vector<float> floats (ints.size());
    // Integer targets go through ints, which hold 24-bit samples whole, and a floating-point
    // target through floats, whose 24 bits of precision hold them exactly as well. Either way the
    // copy has the same samples as its source.
    const auto asFloat = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    const auto frames = info.frames; // opening for writing clears it
    asFloat ? sf_readf_float (in, floats.data(), frames) : sf_readf_int (in, ints.data(), frames);
    sf_close (in);
    info.format = format;
    auto* out = sf_open (to.c_str(), SFM_WRITE, &info);
    ASSERT_NE (out, nullptr) << to;
    asFloat ? sf_writef_float (out, floats.data(), frames) : sf_writef_int (out, ints.data(), frames);
    sf_close (out);
}

/** The largest step between neighbouring samples of the first channel, within [from, to). */
float largestStep (const juce::AudioBuffer<float>& audio, int from, int to)
{
    float largest = 0.0f;
    // The range is cut to what exists: the first index is at least 1, because each sample is
    // compared with the one before it.
    for (int i = juce::jmax (1, from); i < juce::jmin (to, audio.getNumSamples()); ++i)
        largest = juce::jmax (largest, std::abs (audio.getSample (0, i) - audio.getSample (0, i - 1)));
    return largest;
}
/** One way a run can end: the files it meets, its words, and what must come of it. */
struct Row
{
    using Words = std::vector<std::string>;

    // Takes what all the rows need; the methods below add the rest. Each of those returns the row
    // itself, so they can be chained inside the table.
    Row (const char* what, std::function<void (const fs::path&)> files, Words words, int expectedStatus,
         juce::StringArray saying = {})
        : shows (what)
        , setUp (std::move (files))
        , command (std::move (words))
        , status (expectedStatus)
        , says (std::move (saying))
    {
    }

    // Lines that must not appear in the output, the counterpart of "says".
    Row& saysNever (juce::StringArray lines)
    {
        neverSays = std::move (lines);
        return *this;
    }
    // Runs in the test process as soon as the command has been forked, with the child's number.
    // For a row with a wrapper that number is strace's, not the renderer's; traceeOf finds the
    // latter.
    Row& during (std::function<void (pid_t, const fs::path&)> action)
    {
        meanwhile = std::move (action);
        return *this;
    }
    // Takes the place of the default check that nothing changed, so a row that uses it has to
    // check everything that matters itself.
    Row& then (std::function<void (const fs::path&, const juce::String&)> check)
    {
        afterwards = std::move (check);
        return *this;
    }
    // The words go in front of the renderer's, as runRender does with runAs.
    Row& through (Words tool)
    {
        wrapper = std::move (tool);
        return *this;
    }
    // When the tests run as root the command gives up root's rights, since root is not held back
    // by file permissions. A row that needs files of a second user passes true, and is left out
    // when the tests are not run by root.
    Row& asOrdinaryUser (bool besideAnotherUser = false)
    {
        ordinaryUser = true;
        needsAnotherUser = besideAnotherUser;
        return *this;
    }
    // Limits the size of the files the command may write. The flag chooses how the run meets the
    // limit's signal: ignored from the start, or with its usual action still in place when the
    // renderer begins.
    Row& withFileSizeLimit (rlim_t bytes, bool signalIgnored)
    {
        fileSizeLimit = bytes;
        fileSizeSignalIgnored = signalIgnored;
        return *this;
    }

    const char* shows;
    std::function<void (const fs::path&)> setUp;
    Words command; // the renderer's words, paths relative to the row's folder
    int status;    // as a shell reports it: 128 + N for signal N
    juce::StringArray says, neverSays;
    std::function<void (pid_t, const fs::path&)> meanwhile;                // done while the command runs
    std::function<void (const fs::path&, const juce::String&)> afterwards; // else: nothing below the folder changed
    Words wrapper;                                                         // what runs the renderer, if anything
    bool ordinaryUser = false, needsAnotherUser = false;
    std::optional<rlim_t> fileSizeLimit;
    bool fileSizeSignalIgnored = false; // as "trap '' XFSZ" leaves it
};

/** The row's command run in its folder: how it ended, as a shell reports it, and what it said. */
std::pair<int, juce::String> runRow (const Row& row, const fs::path& folder, const fs::path& log)
{
    // Like startInBackground, the arguments are complete before fork; the words own the text and
    // argv only points at it.
    auto words = row.wrapper;
    words.push_back (CORVALISK_RENDER_EXE);
    words.insert (words.end(), row.command.begin(), row.command.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    const auto pid = fork();
    if (pid == 0)
    {
        // Opened first, with the tests' own rights: after the change of user below, the child
        // might not be allowed to create a file here.
        const auto out = open (log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (out, 1);
        dup2 (out, 2);
        const rlimit noCore { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCore);
        if (row.fileSizeLimit.has_value())
        {
            const rlimit limit { *row.fileSizeLimit, *row.fileSizeLimit };
            setrlimit (RLIMIT_FSIZE, &limit);
        }
        // An ignored signal stays ignored through exec, unlike a handler, so the renderer starts
        // with it ignored.
        if (row.fileSizeSignalIgnored)
            signal (SIGXFSZ, SIG_IGN);
        // The order matters: the groups can be given up only while the process is still root, so
        // the user comes last. 126, like 125 and 127 below, is no status a row expects, so a child
        // that could not be prepared is not taken for a renderer's result.
        if (row.ordinaryUser && runningAsRoot() &&
            (setgroups (0, nullptr) != 0 || setgid (65534) != 0 || setuid (65534) != 0))
            _exit (126);
        // After the change of user, so the folder must be one the ordinary user may enter.
        if (chdir (folder.c_str()) != 0)
            _exit (125);
        if (! row.wrapper.empty())
            leaveOutTheLeakCheck();
        execvp (argv[0], argv.data());
        _exit (127);
    }
    // Comes before the first look at whether the child has ended, so the action finds a process
    // number that has not been reaped.
    if (row.meanwhile)
        row.meanwhile (pid, folder);
    int status = 0;
    // WNOHANG returns at once while the child runs. The poll stops at the first success and must
    // not ask again, because that call has already reaped the child.
    if (! waitFor ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, 120000))
    {
        // A run that hangs, for instance on opening a FIFO, is ended after the two minutes and
        // reported, and the remaining rows still run.
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        ADD_FAILURE() << "still running after two minutes";
    }
    const auto bytes = textOf (log);
    // A signal N gives 128 + N, so SIGINT (2) gives 130, and one number in the row covers both
    // kinds of end.
    return { WIFSIGNALED (status) ? 128 + WTERMSIG (status) : WEXITSTATUS (status),
             juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).trim() };
}
} // namespace

// Every way a run can end, as a careless or a hostile user meets it: the exit status, what the
// run says, and what it leaves. Unless a row says otherwise, every file below the row's folder
// stays as it was.
TEST_F (RenderTool, EveryWayARunEndsHasItsStatusMessageAndLeftovers)
{
    // Each row is a small scenario: setUp fills a new folder, the renderer runs there, and its
    // status, words and leftovers are checked. The audio is made once here and copied, which is
    // much quicker than generating it for each row.
    const fs::path fixtures = directory.getChildFile ("fixtures").getFullPathName().toStdString();
    juce::AudioBuffer<float> sine (1, 48000), withNan, withHuge;
    for (int i = 0; i < 48000; ++i)
        sine.setSample (0, i, 0.5f * std::sin ((float) i * 0.03f));
    withNan.makeCopyOf (sine);
    withHuge.makeCopyOf (sine);
    // 19949 * 0.03 is 598.47, which is 95 turns and a quarter, so the sine is near its peak of
    // 0.5. A NaN written as zero would make a step of about 0.5, the easiest place to see it.
    withNan.setSample (0, 19949, std::numeric_limits<float>::quiet_NaN()); // at a crest of the sine
    withHuge.setSample (0, 20000, 1.0e30f);
    fs::create_directories (fixtures);
    writeWav ("fixtures/nan.wav", withNan, 48000.0, 32);
    writeWav ("fixtures/huge.wav", withHuge, 48000.0, 32);
    writeInput ("fixtures/short.wav", 48000.0, 2, 24, 0.5);
    writeInput ("fixtures/5s.wav", 48000.0, 1, 16, 5.0);
    writeInput ("fixtures/30s.wav", 48000.0, 1, 16, 30.0);
    const auto blockDevice = firstBlockDevice();

    // Makes the folders it needs and replaces a file that is already there, so that a row can lay
    // out its files in any order.
    auto copy = [&fixtures] (const char* fixture, const fs::path& to)
    {
        fs::create_directories (to.parent_path());
        fs::copy_file (fixtures / fixture, to, fs::copy_options::overwrite_existing);
    };
    auto text = [] (const fs::path& file, const char* contents)
    {
        fs::create_directories (file.parent_path());
        std::ofstream (file) << contents;
    };
    auto keep = [&text] (const fs::path& file) { text (file, "keep me"); };
    // Gives a setUp for the common case of one input named in.wav. The fixture's name is captured
    // by value, as the parameter is gone by the time the row runs.
    auto withInput = [&copy] (const char* fixture)
    { return [&copy, fixture] (const fs::path& f) { copy (fixture, f / "in.wav"); }; };
    // Compares inside EXPECT_TRUE, so that a failure names the file and does not print the audio
    // bytes of both sides.
    auto unchanged = [] (const fs::path& file, const std::string& before)
    { EXPECT_TRUE (textOf (file) == before) << file << " was replaced"; };
    auto frames = [] (const fs::path& file) { return soundFileInfo (juce::File (file.string())).frames; };

    using Words = Row::Words;
    auto underStrace = [] (const std::string& calls, const std::string& injection) -> Words
    {
        // strace can change the system calls it watches: the second expression delays a call or
        // makes it fail. "-f" follows threads and children, and the seccomp filter stops the
        // renderer only at the calls named, so the others run at nearly full speed. What strace
        // itself writes is thrown away.
        return { "strace",    "-f",
                 "-qq",       "-o",
                 "/dev/null", "--seccomp-bpf",
                 "-e",        "trace=" + calls,
                 "-e",        "inject=" + calls + ":" + injection };
    };
    auto signalOnceWriting = [] (int signalNumber)
    {
        // Captured by value, since the action outlives the call that made it.
        return [signalNumber] (pid_t pid, const fs::path& folder)
        {
            EXPECT_TRUE (untilWriting (folder)) << "the render never began writing";
            kill (pid, signalNumber);
        };
    };
    auto stoppedBy = [&] (int signalNumber, const char* what)
    {
        // One row per signal: blocks of one sample keep the render going until the signal comes.
        // There is no check of its own, so the default applies: the old out.wav must be there
        // unchanged, and nothing besides.
        return Row (
                   what,
                   [&] (const fs::path& f)
                   {
                       copy ("30s.wav", f / "in.wav");
                       keep (f / "out.wav");
                   },
                   { "--quiet", "--overwrite", "--block", "1", "in.wav", "out.wav" }, 128 + signalNumber)
            .during (signalOnceWriting (signalNumber));
    };
    // The folder a render writes into, moved away and replaced by a link while it runs.
    auto swappedOnceWriting = [] (const char* folder, const char* linkTo)
    {
        return [=] (pid_t, const fs::path& f)
        {
            // The render must already hold its folder open, so the swap waits for the unfinished
            // file. The link's target is relative to the row's folder, like the folder it
            // replaces.
            EXPECT_TRUE (untilWriting (f / folder)) << "the render never began writing";
            fs::rename (f / folder, f / (std::string (folder) + ".old"));
            fs::create_directory_symlink (linkTo, f / folder);
        };
    };
    auto comparedWithCopy = [&] (const char* name, int format)
    {
        // Its setUp first renders a reference with the tool, then copies that audio into another
        // container or sample type, so the files differ in their bytes but not in their samples.
        // --compare must call them identical.
        return Row ("--compare against the same audio in another container or depth",
                    [&, name, format] (const fs::path& f)
                    {
                        copy ("short.wav", f / "in.wav");
                        const auto reference = (f / "reference.wav").string();
                        ASSERT_EQ (runRender ({ "--bits", "24", (f / "in.wav").string(), reference }).exitCode, 0);
                        copyAudio (reference, f / name, format);
                    },
                    { "--bits", "24", "in.wav", "out.wav", "--compare", name }, 0,
                    { juce::String ("Sample-identical to ") + name + ": yes" })
            .then ([&] (const fs::path& f, const juce::String&) { EXPECT_EQ (frames (f / "out.wav"), 24000); });
    };
    auto refusedSync = [&] (const char* error, const char* says)
    {
        // strace makes the flush fail with the given error, as a failing or full disk would. The
        // message must name that error and not guess at a cause.
        return Row ("a refused flush to the disk, with the system's reason", withInput ("short.wav"),
                    { "--quiet", "in.wav", "out.wav" }, 1, { says })
            .saysNever ({ "disk full?" })
            .through (underStrace ("fsync,fdatasync", std::string ("error=") + error));
    };
    // One output of each kind a single render can make, used by the row that interrupts the
    // renames.
    const std::vector<std::string> products { "out.wav", "r.csv", "p.png", "s.png", "st.state" };
    // Shared by the setUp of one row, which finds the name, and the check of the same row, which
    // looks for it afterwards.
    std::string leftover; // the temporary a killed run left

    Row rows[] = {
        Row ("a glob that gave exactly INPUT OUTPUT: the second take is not replaced",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "takes" / "take1.wav");
                 copy ("5s.wav", f / "takes" / "take2.wav");
             },
             { "--quiet", "--preset", "Drum Bus Crunch", "takes/take1.wav", "takes/take2.wav" }, 2,
             { "takes/take2.wav exists: add --overwrite to replace it (to render several files, give --out-dir)" }),
        Row ("--demo into a folder that holds the user's own files",
             [&] (const fs::path& f)
             {
                 keep (f / "report.csv");
                 keep (f / "plot.png");
             },
             { "--quiet", "--demo", "." }, 2, { "exists: add --overwrite to replace it" }),
        Row (
            "a batch's output folder replaced by a link to an input's folder while it renders",
            [&] (const fs::path& f)
            {
                // With one job the long file is being written when the swap comes and take.wav has
                // not begun. Following the path "out" again would then bring its output into in2,
                // on top of the input of the same name.
                copy ("5s.wav", f / "in1" / "long.wav");
                copy ("short.wav", f / "in2" / "take.wav");
                fs::create_directory (f / "out");
            },
            { "--quiet", "--block", "1", "--jobs", "1", "in1/long.wav", "in2/take.wav", "--out-dir", "out" }, 1)
            .during (swappedOnceWriting ("out", "in2"))
            .then (
                [&] (const fs::path& f, const juce::String&)
                {
                    unchanged (f / "in2" / "take.wav", textOf (fixtures / "short.wav"));
                    // The unfinished file of the long render was made in this folder, which now
                    // has another name; it has to be gone from there too.
                    EXPECT_TRUE (entriesBelow (f / "out.old").empty()) << "the moved folder received a file";
                }),
        Row (
            "one render's output folder replaced by a link while it renders",
            [&] (const fs::path& f)
            {
                copy ("5s.wav", f / "in.wav");
                fs::create_directory (f / "out");
                fs::create_directory (f / "elsewhere");
            },
            { "--quiet", "--block", "1", "in.wav", "out/o.wav" }, 1)
            .during (swappedOnceWriting ("out", "elsewhere"))
            .then (
                [&] (const fs::path& f, const juce::String&)
                {
                    EXPECT_TRUE (entriesBelow (f / "elsewhere").empty()) << "the link redirected the output";
                    EXPECT_TRUE (entriesBelow (f / "out.old").empty()) << "the moved folder received a file";
                }),
        Row (
            "batch inputs that are links: each output is named as the link, not its target",
            [&] (const fs::path& f)
            {
                copy ("short.wav", f / "pool" / "8f3a9c.wav");
                copy ("short.wav", f / "bin" / "blob.dat");
                fs::create_symlink ("../pool/8f3a9c.wav", f / "bin" / "kick.wav");
                fs::create_symlink ("blob.dat", f / "bin" / "snare.wav");
                // If an output were named after the link's target, kick.wav would be written to
                // this name, so a file is placed there to be kept.
                keep (f / "bout" / "8f3a9c.wav");
            },
            { "--quiet", "bin/kick.wav", "bin/snare.wav", "--out-dir", "bout" }, 0)
            .then (
                [&] (const fs::path& f, const juce::String&)
                {
                    EXPECT_EQ (frames (f / "bout" / "kick.wav"), 24000);
                    EXPECT_EQ (frames (f / "bout" / "snare.wav"), 24000);
                    unchanged (f / "bout" / "8f3a9c.wav", "keep me");
                    EXPECT_FALSE (fs::exists (f / "bout" / "blob.dat"));
                }),
        Row (
            "a read-only target, even with --overwrite",
            [&] (const fs::path& f)
            {
                copy ("short.wav", f / "in.wav");
                keep (f / "out.wav");
                fs::permissions (f / "out.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                // The empty name stands for the folder itself. The ordinary user owns it and could
                // create files in it, so the read-only target is the one thing in the way.
                for (const auto* name : { "", "in.wav", "out.wav" })
                    giveToOrdinaryUser (f / name);
            },
            { "--quiet", "--overwrite", "in.wav", "out.wav" }, 2)
            .saysNever ({ "unknown option" })
            .asOrdinaryUser(),
        Row ("SIGINT right after the first output is renamed: every product of the render is new",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "in.wav");
                 for (const auto& name : products)
                     text (f / name, "old");
             },
             { "--quiet", "--overwrite", "in.wav", "out.wav", "--report", "r.csv", "--plot", "p.png", "--snapshot",
               "s.png", "--save-state", "st.state" },
             128 + SIGINT,
             { "signal 2 came as the outputs were put in place: every output was written, then the run stopped" })
            .through (underStrace ("rename,renameat,renameat2", "delay_exit=2000000:when=1"))
            .during (
                [&] (pid_t tracer, const fs::path& f)
                {
                    // The signal has to go to the renderer; the number passed in is that of
                    // strace, which started it.
                    const auto pid = traceeOf (tracer);
                    // strace holds the first rename for two seconds after it is done, so there is
                    // a time when one product is new and the others are still old. The signal is
                    // sent in that time.
                    EXPECT_TRUE (waitFor (
                        [&]
                        {
                            return std::any_of (products.begin(), products.end(),
                                                [&] (const std::string& name) { return textOf (f / name) != "old"; });
                        }))
                        << "nothing was renamed";
                    kill (pid, SIGINT);
                })
            .then (
                [&] (const fs::path& f, const juce::String&)
                {
                    for (const auto& name : products)
                        EXPECT_NE (textOf (f / name), "old") << name << " is the old one";
                    // Five products and the input make six entries; another one would be a
                    // temporary.
                    EXPECT_EQ (entriesBelow (f).size(), products.size() + 1) << "a temporary was left";
                }),
        Row (
            "files named as unfinished ones that are read, or are not of an output, are never removed",
            [&] (const fs::path& f)
            {
                // This file bears the name of an unfinished o.wav, the very output of the run, but
                // it is also the input. The other one belongs to notes.txt, which this run does
                // not write. Neither may be tidied away.
                copy ("short.wav", f / ".o.wav.corvalisk-unfinished-0123456789abcdef");
                keep (f / ".notes.txt.corvalisk-unfinished-0123456789abcdef");
            },
            { "--quiet", ".o.wav.corvalisk-unfinished-0123456789abcdef", "o.wav" }, 0)
            .saysNever ({ "removed" })
            .then (
                [&] (const fs::path& f, const juce::String&)
                {
                    EXPECT_EQ (frames (f / ".o.wav.corvalisk-unfinished-0123456789abcdef"), frames (f / "o.wav"));
                    unchanged (f / ".notes.txt.corvalisk-unfinished-0123456789abcdef", "keep me");
                }),
        Row ("a target made read-only while the render runs: not replaced",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "in.wav");
                 keep (f / "out.wav");
             },
             { "--quiet", "--overwrite", "in.wav", "out.wav" }, 1,
             { "cannot write out.wav: it became read-only or another's while the render ran, and is not replaced" })
            .through (underStrace ("fsync", "delay_enter=1500000:when=1"))
            .during (
                [&] (pid_t, const fs::path& f)
                {
                    // The first flush is held back for 1.5 s, after the unfinished file appears
                    // and before it takes the target's place. The permissions change in that time,
                    // past the checks made at the start, so the status is 1 rather than 2.
                    EXPECT_TRUE (waitFor ([&] { return ! unfinishedBelow (juce::File (f.string())).isEmpty(); }))
                        << "never writing";
                    fs::permissions (f / "out.wav", fs::perms::owner_read);
                })
            .then ([&] (const fs::path& f, const juce::String&) { unchanged (f / "out.wav", "keep me"); }),
        Row (
            "a target's permissions narrowed while the render runs: the new file keeps them",
            [&] (const fs::path& f)
            {
                copy ("short.wav", f / "in.wav");
                keep (f / "out.wav");
            },
            { "--quiet", "--overwrite", "in.wav", "out.wav" }, 0)
            .through (underStrace ("fsync", "delay_enter=1500000:when=1"))
            .during (
                [&] (pid_t, const fs::path& f)
                {
                    EXPECT_TRUE (waitFor ([&] { return ! unfinishedBelow (juce::File (f.string())).isEmpty(); }))
                        << "never writing";
                    // The target had its default permissions when the run began. The new file must
                    // have those of the moment of replacement, or a file its owner has just closed
                    // to others would be open again.
                    fs::permissions (f / "out.wav", fs::perms::owner_read | fs::perms::owner_write);
                })
            .then (
                [&] (const fs::path& f, const juce::String&)
                {
                    EXPECT_EQ (frames (f / "out.wav"), 24000);
                    EXPECT_EQ (fs::status (f / "out.wav").permissions(),
                               fs::perms::owner_read | fs::perms::owner_write);
                }),
        Row ("a rename that fails, and fails again as it is undone: the file it replaced is kept, and named",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "in.wav");
                 // Both targets exist. "when=2+" lets the first rename through and fails all later
                 // ones: out.wav is replaced, r.csv is not, and putting the old out.wav back fails
                 // as well. The old file is then worth keeping under its temporary name.
                 keep (f / "out.wav");
                 keep (f / "r.csv");
             },
             { "--quiet", "--overwrite", "in.wav", "out.wav", "--report", "r.csv" }, 1,
             { "could not be put back and is new, the file it replaced kept as .out.wav.corvalisk-unfinished-" })
            .through (underStrace ("rename,renameat,renameat2", "error=EIO:when=2+"))
            .then (
                [&] (const fs::path& f, const juce::String&)
                {
                    unchanged (f / "r.csv", "keep me");
                    const auto kept = unfinishedBelow (juce::File (f.string()));
                    ASSERT_EQ (kept.size(), 1);
                    // The kept file must hold the old text, which shows that the user's data can
                    // still be recovered.
                    unchanged (f / kept[0].toStdString(), "keep me");
                }),
        Row ("an input behind a folder that may not be entered, with the system's reason",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "locked" / "in.wav");
                 giveToOrdinaryUser (f / "locked");
                 // Without the execute permission a folder can be listed but nothing in it can be
                 // reached. Root is not bound by this, hence the ordinary user.
                 fs::permissions (f / "locked", fs::perms::owner_read | fs::perms::owner_write);
             },
             { "locked/in.wav", "o.wav" }, 2, { "cannot open input locked/in.wav: Permission denied" })
            .asOrdinaryUser(),
        Row ("--demo stopped before its files go in place: none of them appears", {}, { "--quiet", "--demo", "dd" },
             128 + SIGINT)
            .through (underStrace ("fsync", "delay_enter=2000000:when=1"))
            .during (
                [&] (pid_t tracer, const fs::path& f)
                {
                    const auto pid = traceeOf (tracer);
                    // At least two unfinished files at once show that the demonstration's first
                    // file waits for the others instead of being put in place alone.
                    EXPECT_TRUE (
                        waitFor ([&] { return unfinishedBelow (juce::File ((f / "dd").string())).size() >= 2; }))
                        << "the demonstration's input went in place alone";
                    kill (pid, SIGINT);
                })
            .then ([&] (const fs::path& f, const juce::String&) { EXPECT_TRUE (fs::is_empty (f / "dd")); }),
        Row ("--demo given an empty folder name, as an unset variable gives it", {}, { "--demo", "" }, 2,
             { "--demo is given an empty folder name: name one, or give --demo alone for ./corvalisk-demo" }),
        Row (
            "a picture of the editor, drawn without opening a display",
            [&] (const fs::path& f) { copy ("short.wav", f / "in.wav"); },
            { "--quiet", "in.wav", "out.wav", "--snapshot", "s.png" }, 0)
            .through ({ "strace", "-f", "-qq", "-o", "connects.txt", "-e", "trace=connect" })
            .then (
                [&] (const fs::path& f, const juce::String&) {
                    // strace wrote down the connections the renderer made. A local X display is
                    // reached through a socket whose path contains "X11", so the word must not be
                    // there.
                    EXPECT_FALSE (juce::String (textOf (f / "connects.txt")).contains ("X11"))
                        << textOf (f / "connects.txt");
                }),
        Row ("a file-size limit (SIGXFSZ): the write fails with its reason, and nothing is left",
             [&] (const fs::path& f)
             {
                 // 30 s of 16-bit mono is 2,880,000 bytes and the limit is 1,024,000, so the
                 // writing stops part of the way through.
                 copy ("30s.wav", f / "in.wav");
                 keep (f / "out.wav");
             },
             { "--quiet", "--overwrite", "in.wav", "out.wav" }, 1, { "cannot write out.wav: File too large" })
            .withFileSizeLimit (1000 * 1024, false),
        stoppedBy (SIGXCPU, "SIGXCPU during a render"),
        stoppedBy (SIGUSR1, "SIGUSR1 during a render"),
        stoppedBy (SIGUSR2, "SIGUSR2 during a render"),
        stoppedBy (SIGALRM, "SIGALRM during a render"),
        stoppedBy (SIGVTALRM, "SIGVTALRM during a render"),
        stoppedBy (SIGPROF, "SIGPROF during a render"),
        stoppedBy (SIGABRT, "SIGABRT during a render"),
        Row (
            "a temporary left by a killed run: the next run writing the same output says so once and removes it",
            [&] (const fs::path& f)
            {
                copy ("30s.wav", f / "in.wav");
                // Lets a run begin and kills it with SIGKILL, which gives it no chance to clean
                // up. Whatever name the folder has gained compared with this snapshot is the
                // leftover.
                const auto before = entriesBelow (f);
                const auto pid = fork();
                if (pid == 0)
                {
                    if (chdir (f.c_str()) == 0)
                        execl (CORVALISK_RENDER_EXE, CORVALISK_RENDER_EXE, "--quiet", "--block", "1", "in.wav",
                               "out.wav", (char*) nullptr);
                    _exit (127);
                }
                EXPECT_TRUE (untilWriting (f));
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
                for (const auto& [name, entry] : entriesBelow (f))
                    if (before.count (name) == 0)
                        leftover = name;
                EXPECT_FALSE (leftover.empty()) << "the killed run left nothing to find";
            },
            { "--quiet", "in.wav", "out.wav" }, 0)
            .then (
                [&] (const fs::path& f, const juce::String& output)
                {
                    EXPECT_FALSE (fs::exists (f / leftover)) << leftover << " is still there";
                    const juce::String name (leftover);
                    // The first and the last place of the name in the output being the same means
                    // that it occurs exactly once.
                    EXPECT_TRUE (output.contains (name) && output.indexOf (name) == output.lastIndexOf (name))
                        << "not said once: " << leftover << "\n"
                        << output;
                    EXPECT_EQ (frames (f / "out.wav"), 48000 * 30);
                }),
        Row ("a NaN in a sine: no step in the output larger than the sine's own", withInput ("nan.wav"),
             { "--quiet", "--bits", "32", "--parallel", "100", "in.wav", "out.wav" }, 0,
             { "1 sample is not a number or infinite" })
            .then (
                [&] (const fs::path& f, const juce::String&)
                {
                    // The sine's own largest step is measured in the output itself, away from the
                    // bad sample at 19949 and without the first 1000 samples, where the processor
                    // may still be settling. Around the bad sample half as much again is allowed.
                    const auto written = readAudio (juce::File ((f / "out.wav").string()));
                    const auto own =
                        juce::jmax (largestStep (written, 1000, 19000), largestStep (written, 21000, 47000));
                    EXPECT_LE (largestStep (written, 19940, 20050), own * 1.5f) << "a step where the NaN stood";
                }),
        Row ("one huge finite sample: the input's peak is warned about", withInput ("huge.wav"),
             { "--quiet", "in.wav", "out.wav" }, 0, { "warning: ", "+600.0 dBFS" })
            .then ([&] (const fs::path& f, const juce::String&) { EXPECT_EQ (frames (f / "out.wav"), 48000); }),
        comparedWithCopy ("reference.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24),
        comparedWithCopy ("reference.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24),
        comparedWithCopy ("reference-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT),
        Row ("--help says what --compare compares", {}, { "--help" }, 0, { "whatever the containers" })
            .saysNever ({ "bit for bit" }),
        Row ("a --compare file that is not there: refused before anything is written",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "in.wav");
                 keep (f / "keep.wav");
             },
             { "--compare", "typo.wav", "in.wav", "keep.wav" }, 2, { "the --compare file typo.wav does not exist" }),
        Row ("a batch with a missing input: no output folder is made", withInput ("short.wav"),
             { "in.wav", "missing.wav", "--out-dir", "typo/deep/renders" }, 2, { "input missing.wav does not exist" }),
        Row (
            "another user's file in a sticky folder, even with --overwrite",
            [&] (const fs::path& f)
            {
                copy ("short.wav", f / "in.wav");
                fs::create_directory (f / "shared");
                fs::permissions (f / "shared", fs::perms::all | fs::perms::sticky_bit);
                // Anyone may write this file, but in a sticky folder only the owner of a file or
                // of the folder, or root, may rename or remove it. As outputs are replaced by a
                // rename, the write permission is of no use here. The file is not given to the
                // ordinary user, so it stays the other user's.
                keep (f / "shared" / "out.wav");
                fs::permissions (f / "shared" / "out.wav", fs::perms::owner_read | fs::perms::owner_write |
                                                               fs::perms::group_read | fs::perms::group_write |
                                                               fs::perms::others_read | fs::perms::others_write);
            },
            { "--quiet", "--overwrite", "in.wav", "shared/out.wav" }, 2)
            .saysNever ({ "unknown option" })
            .asOrdinaryUser (true),
        Row ("a socket as INPUT", [] (const fs::path& f) { makeSocket (f / "socket.wav"); }, { "socket.wav", "o.wav" },
             2, { "input socket.wav is a socket, not an audio file" }),
        Row ("a socket as --state",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "in.wav");
                 makeSocket (f / "socket.state");
             },
             { "--state", "socket.state", "in.wav", "o.wav" }, 2,
             { "state file socket.state is a socket, not a saved state" }),
        Row ("a FIFO as INPUT, never opened", [] (const fs::path& f) { mkfifo ((f / "pipe.wav").c_str(), 0644); },
             { "pipe.wav", "o.wav" }, 2, { "input pipe.wav is a FIFO, not an audio file" }),
        Row ("a block device as INPUT", {}, { blockDevice, "o.wav" }, 2,
             { "input " + blockDevice + " is a block device, not an audio file" }),
        Row ("a block device as --state", withInput ("short.wav"), { "--state", blockDevice, "in.wav", "o.wav" }, 2,
             { "state file " + blockDevice + " is a block device, not a saved state" }),
        Row ("an output folder that is not there", withInput ("short.wav"), { "in.wav", "nodir/o.wav" }, 2,
             { "cannot write nodir/o.wav: no such folder" }),
        Row ("an output folder that may not be written",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "in.wav");
                 fs::create_directory (f / "ro");
                 giveToOrdinaryUser (f / "ro");
                 // The owner may list and enter the folder but not create anything in it.
                 fs::permissions (f / "ro", fs::perms::owner_read | fs::perms::owner_exec);
             },
             { "in.wav", "ro/o.wav" }, 2, { "cannot write ro/o.wav: its folder is not writable" })
            .asOrdinaryUser(),
        Row ("a --state file that is not there", withInput ("short.wav"),
             { "--state", "gone.state", "in.wav", "o.wav" }, 2, { "state file gone.state does not exist" }),
        Row ("--out-dir naming a file",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "in.wav");
                 keep (f / "notes.txt");
             },
             { "in.wav", "--out-dir", "notes.txt" }, 2, { "notes.txt is a file, not a folder" }),
        Row ("a write refused by the file-size limit, with the system's reason", withInput ("30s.wav"),
             { "--quiet", "in.wav", "out.wav" }, 1, { "cannot write out.wav: File too large" })
            .saysNever ({ "disk full?" })
            .withFileSizeLimit (100 * 1024, true),
        refusedSync ("EIO", "cannot write out.wav: Input/output error"),
        refusedSync ("EDQUOT", "cannot write out.wav: Disk quota exceeded"),
        Row ("an input that may not be read, with the system's reason",
             [&] (const fs::path& f)
             {
                 copy ("short.wav", f / "secret.wav");
                 giveToOrdinaryUser (f / "secret.wav");
                 // The folder can be entered and the file seen, but not opened for reading.
                 fs::permissions (f / "secret.wav", fs::perms::none);
             },
             { "secret.wav", "o.wav" }, 2, { "cannot open input secret.wav: Permission denied" })
            .asOrdinaryUser(),
        Row ("a newline and a terminal's escape in a name, escaped", {}, { "--quiet", "a\nb\x1b[2J.wav", "o.wav" }, 2,
             { "input a\\nb\\x1b[2J.wav does not exist" }),
        Row ("a value given to a flag", {}, { "--quiet=maybe", "in.wav", "o.wav" }, 2, { "--quiet takes no value" }),
        Row ("an unknown option far from every known one: no guess", {}, { "--nonsense=val", "in.wav", "o.wav" }, 2,
             { "unknown option --nonsense" })
            .saysNever ({ "did you mean" }),
        Row ("an empty OUTPUT", {}, { "in.wav", "" }, 2, { "OUTPUT is empty: give a file name" }),
        Row ("an argument that is not UTF-8", {}, { "caf\xe9.wav", "o.wav" }, 2,
             { "argument 1, caf\\xe9.wav, is not UTF-8 text" }),
    };

    // The logs lie outside the rows' folders, so that they do not count as files a run has left.
    const auto logs = fixtures.parent_path() / "logs";
    fs::create_directories (logs);
    for (size_t r = 0; r < std::size (rows); ++r)
    {
        const auto& row = rows[r];
        SCOPED_TRACE (row.shows);
        // Said on the output, so that a reader of the test's log can see which rows were not
        // covered on this machine.
        if ((row.needsAnotherUser && ! runningAsRoot()) ||
            (blockDevice.empty() && juce::String (row.shows).contains ("block device")))
        {
            std::cout << "passed over here (it needs a superuser, or a block device): " << row.shows << std::endl;
            continue;
        }
        const auto folder = fixtures.parent_path() / ("row-" + std::to_string (r));
        fs::create_directories (folder);
        // Rows given {} have no files to prepare. The snapshot comes after this step, so it holds
        // the row's own files.
        if (row.setUp)
            row.setUp (folder);
        const auto before = entriesBelow (folder);

        // The expectations below record a failure and go on, so one failing row does not hide the
        // result of the others.
        const auto [status, output] = runRow (row, folder, logs / ("row-" + std::to_string (r)));
        EXPECT_EQ (status, row.status) << output;
        for (const auto& line : row.says)
            EXPECT_TRUE (output.contains (line)) << "does not say: " << line << "\n" << output;
        for (const auto& line : row.neverSays)
            EXPECT_FALSE (output.contains (line)) << "says: " << line << "\n" << output;
        // Status 2 stands for a command refused by the checks, and that is one line with the
        // program's name. Runs that got further may say more, so the rule is not applied to them.
        if (row.status == 2) // found before anything is rendered: one line
        {
            EXPECT_TRUE (output.startsWith ("corvalisk-render: ")) << output;
            EXPECT_FALSE (output.containsChar ('\n')) << output;
        }
        if (row.afterwards)
            row.afterwards (folder, output);
        else
            EXPECT_EQ (entriesBelow (folder), before) << "files changed\n" << output;
    }
}

// A batch in which one file fails must still render the rest. The inputs differ in rate, channels
// and depth, so anything carried over from one file to the next would show when each output is
// compared with a render of that file alone.
TEST_F (RenderTool, ManyFilesAtOnce)
{
    writeInput ("a.wav", 44100.0, 2, 24);
    writeInput ("b.wav", 48000.0, 1, 16);
    writeInput ("c.wav", 96000.0, 2, 32);
    damagedFlac ("broken.flac"); // read as audio beforehand, refused once its frames are read
    const auto out = file ("out");

    for (const auto hosted : { false, true })
    {
        // Removed for the second round, so that the same names can be written again without
        // --overwrite.
        out.deleteRecursively();
        juce::StringArray arguments { "--saturation", "40",
                                      path ("a.wav"), path ("broken.flac"),
                                      path ("b.wav"), path ("c.wav"),
                                      "--out-dir",    out.getFullPathName(),
                                      "--jobs",       "2" };
        if (hosted)
            arguments.addArray ({ "--plugin", CORVALISK_VST3_BUNDLE });
        const auto result = runRender (arguments, false);
        // One failed file is enough for status 1, although three were rendered.
        EXPECT_EQ (result.exitCode, 1) << result.output;

        juce::StringArray lines;
        lines.addLines (result.output.trim());
        // Four files and a total. In a pipe there must be no progress lines, which would raise the
        // number.
        EXPECT_EQ (lines.size(), 5) << result.output; // one per file, then the total
        EXPECT_TRUE (result.output.contains ("corvalisk-render: [2/4] cannot read " + path ("broken.flac") + ": "))
            << result.output;
        EXPECT_TRUE (result.output.contains ("Rendered 3 of 4 files")) << result.output;
        EXPECT_EQ (listing (out), juce::StringArray ({ "a.wav", "b.wav", "c.wav" }));

        for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        {
            // Rendered by the built-in processor in both rounds, so the hosted batch is also
            // checked against the built-in one.
            ASSERT_EQ (runRender ({ "-y", "--saturation", "40", path (name), path ("single.wav") }).exitCode, 0);
            EXPECT_TRUE (sameSamples (readAudio (out.getChildFile (name)), readAudio (file ("single.wav"))))
                << name << (hosted ? " hosted" : "");
        }
    }
}

// Every kind of output: one that exists is refused before any work, with nothing written or
// created, unless --overwrite says it may be replaced. The first row is the manual's batch example
// with --out-dir forgotten: the shell makes it two takes, the second taken as OUTPUT.
TEST_F (RenderTool, AnExistingOutputIsReplacedOnlyWithOverwrite)
{
    file ("takes").createDirectory();
    const auto take = writeInput ("takes/take1.wav", 48000.0, 2, 16, 0.1);
    take.copyFileTo (file ("takes/take2.wav"));
    file ("rendered").createDirectory();
    file ("demo").createDirectory();

    // One command per kind of output. "existing" is the file in its way, which is the one the
    // message has to name: for a batch that is a single output in the folder, for --demo one of
    // the files it makes.
    struct Case
    {
        juce::StringArray arguments;
        const char* existing; // made where it is not there yet
        const char* says;
    };
    const Case cases[] = {
        { { "--preset", "Drum Bus Crunch", "takes/take1.wav", "takes/take2.wav" },
          "takes/take2.wav",
          "takes/take2.wav exists: add --overwrite to replace it (to render several files, give --out-dir)" },
        { { "takes/take1.wav", "report.wav", "--report", "r.csv" },
          "r.csv",
          "r.csv exists: add --overwrite to replace it" },
        { { "takes/take1.wav", "plot.wav", "--plot", "p.png" },
          "p.png",
          "p.png exists: add --overwrite to replace it" },
        { { "takes/take1.wav", "state.wav", "--save-state", "s.state" },
          "s.state",
          "s.state exists: add --overwrite to replace it" },
        { { "takes/take1.wav", "snapshot.wav", "--snapshot", "e.png" },
          "e.png",
          "e.png exists: add --overwrite to replace it" },
        { { "takes/take1.wav", "takes/take2.wav", "--out-dir", "rendered" },
          "rendered/take2.wav",
          "rendered/take2.wav exists: add --overwrite to replace it" },
        { { "--demo", "demo" }, "demo/plot.png", "demo/plot.png exists: add --overwrite to replace it" },
    };
    for (const auto& c : cases)
    {
        // take2.wav exists already and has to stay audio; the others become a short text that is
        // easy to tell from a product.
        if (! file (c.existing).exists())
            file (c.existing).replaceWithText ("keep me");
        const auto before = contentsBelow (directory);
        const auto refused = runRenderIn (directory, c.arguments);
        EXPECT_EQ (refused.exitCode, 2) << c.existing << ": " << refused.output;
        EXPECT_EQ (refused.output.trim(), "corvalisk-render: " + juce::String (c.says));
        EXPECT_EQ (contentsBelow (directory), before) << c.existing;

        auto arguments = c.arguments;
        // The same command with permission to replace. It works only if the refused run left
        // nothing that is in the way now, so the two runs also check each other.
        arguments.add ("--overwrite");
        const auto replaced = runRenderIn (directory, arguments);
        EXPECT_EQ (replaced.exitCode, 0) << c.existing << ": " << replaced.output;
        // A changed entry in the snapshot shows that the file was really written anew, which the
        // status alone does not.
        EXPECT_NE (contentsBelow (directory)[c.existing], before.at (c.existing)) << c.existing << " not replaced";
    }
}

// What --overwrite never replaces, refused before any work: a read-only file, another user's (in
// a sticky folder too), and a symbolic link, whether it leads anywhere or not. The rows run as
// another user take a second user id, which only root can give.
TEST_F (RenderTool, ReadOnlyForeignAndLinkedOutputsAreNeverReplaced)
{
    const auto input = writeInput ("in.wav", 48000.0, 2, 16, 0.1);
    constexpr uid_t nobody = 65534;
    // Makes a file with the given permissions and owner. The answer tells whether the owner could
    // be set, which for another user's number needs root. The permissions come first, while the
    // file is still the tests' own.
    auto keep = [this] (const char* name, mode_t mode, uid_t owner)
    {
        file (name).replaceWithText ("keep me");
        chmod (path (name).toRawUTF8(), mode);
        return chown (path (name).toRawUTF8(), owner, owner) == 0;
    };
    const auto root = geteuid() == 0;
    file ("sticky").createDirectory();
    // Set after the folder is made, since the umask would take bits away from permissions given at
    // creation.
    chmod (path ("sticky").toRawUTF8(), 01777);
    file ("nobodys").createDirectory();
    // The steps are joined so that the first one refused ends them: without root none of these
    // files is made, and the rows that need them are left out below.
    const auto haveSecondUser = root && chown (path ("nobodys").toRawUTF8(), nobody, nobody) == 0 &&
                                keep ("nobodys/read-only.wav", 0444, nobody) && keep ("sticky/roots.wav", 0666, 0) &&
                                keep ("others.wav", 0644, nobody);
    const juce::StringArray secondUser { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    keep ("read-only.wav", 0444, geteuid());
    keep ("kept.wav", 0644, geteuid());
    file ("kept.wav").createSymbolicLink (file ("link.wav"), false);
    file ("nowhere.wav").createSymbolicLink (file ("dangling.wav"), false);

    struct Case
    {
        const char* output;
        bool asSecondUser, needsRoot;
        const char* says;
    };
    // Two rows run as the second user: one meets a file anyone may write but that belongs to root,
    // the other a file of its own that is read-only. So both reasons are tested apart from each
    // other.
    const Case cases[] = {
        { "read-only.wav", false, false, "read-only.wav is read-only: it is not replaced, even with --overwrite" },
        { "link.wav", false, false, "link.wav is a symbolic link: an output is never written through a link" },
        { "dangling.wav", false, false, "dangling.wav is a symbolic link: an output is never written through a link" },
        { "others.wav", false, true, "others.wav belongs to another user: it is not replaced, even with --overwrite" },
        { "sticky/roots.wav", true, true, "sticky/roots.wav belongs to another user: it is not replaced" },
        { "nobodys/read-only.wav", true, true, "nobodys/read-only.wav is read-only: it is not replaced" },
    };
    const auto before = contentsBelow (directory);
    juce::StringArray skipped;
    for (const auto& c : cases)
    {
        if (c.needsRoot && ! haveSecondUser)
        {
            skipped.add (c.output);
            continue;
        }
        const juce::StringArray arguments { "--overwrite", "in.wav", c.output };
        const auto result =
            c.asSecondUser ? runRenderIn (directory, arguments, secondUser) : runRenderIn (directory, arguments);
        EXPECT_EQ (result.exitCode, 2) << c.output << ": " << result.output;
        EXPECT_TRUE (result.output.startsWith ("corvalisk-render: " + juce::String (c.says))) << result.output;
        EXPECT_EQ (contentsBelow (directory), before) << c.output;
    }
    // At the end, so that the rows that need no second user have been checked before the test is
    // marked as skipped.
    if (! skipped.isEmpty())
        GTEST_SKIP() << "not run without a second user id (run the tests as root): " << skipped.joinIntoString (", ");
}

// A mistake found by any check leaves nothing behind: no folder (not even the one --out-dir
// names), no file; a FIFO, a socket or a device is named as what it is.
TEST_F (RenderTool, NothingIsCreatedBeforeEveryCheckPasses)
{
    writeInput ("in.wav", 48000.0, 2, 16, 0.1);
    mkfifo (path ("pipe.wav").toRawUTF8(), 0644);
    const auto socketFd = socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto socketPath = path ("sock.wav").toStdString();
    // The field for a socket's path is short, about a hundred characters on Linux, so a long
    // temporary folder must stop the test here instead of overrunning it.
    ASSERT_LT (socketPath.size(), sizeof (address.sun_path));
    std::copy (socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ (bind (socketFd, (const sockaddr*) &address, sizeof (address)), 0);

    struct Case
    {
        juce::StringArray arguments;
        const char* says;
    };
    // Several rows join a mistake in one place with a folder that would have to be made in
    // another, and the folder must not appear. Only the last folder of an --out-dir path may be
    // created: for typo/deep/renders its parent has to exist.
    const Case cases[] = {
        { { "missing.wav", "--out-dir", "typo/deep/renders" }, "input missing.wav does not exist" },
        { { "in.wav", "--out-dir", "typo/deep/renders" },
          "cannot create the folder typo/deep/renders: no such folder typo/deep" },
        { { "in.wav", "missing.wav", "--out-dir", "renders" }, "input missing.wav does not exist" },
        { { "in.wav", "--state", "missing.state", "--out-dir", "renders" }, "state file missing.state" },
        { { "--demo", "renders", "--state", "missing.state" }, "state file missing.state" },
        { { "in.wav", "--plugin", "absent.vst3", "--out-dir", "renders" }, "absent.vst3 does not exist" },
        { { "pipe.wav", "o.wav" }, "input pipe.wav is a FIFO, not an audio file" },
        { { "sock.wav", "o.wav" }, "input sock.wav is a socket, not an audio file" },
        { { "/dev/null", "o.wav" }, "input /dev/null is a character device, not an audio file" },
        { { "--state", "pipe.wav", "in.wav", "o.wav" }, "state file pipe.wav is a FIFO, not a saved state" },
        { { "--state", "/dev/null", "in.wav", "o.wav" },
          "state file /dev/null is a character device, not a saved state" },
        { { "in.wav", "pipe.wav", "-y" }, "cannot write pipe.wav: it is a FIFO, not a plain file" },
        { { "in.wav", "sock.wav", "-y" }, "cannot write sock.wav: it is a socket, not a plain file" },
    };
    const auto before = contentsBelow (directory);
    for (const auto& c : cases)
    {
        const auto result = runRenderIn (directory, c.arguments);
        const auto typed = c.arguments.joinIntoString (" ");
        EXPECT_NE (result.exitCode, 0) << typed;
        EXPECT_TRUE (result.output.startsWith ("corvalisk-render: ")) << typed << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << typed << ": " << result.output;
        EXPECT_FALSE (result.output.trim().containsChar ('\n')) << result.output;
        EXPECT_EQ (contentsBelow (directory), before) << typed;
    }
    // Closing leaves the socket's file in the folder; the fixture removes it with the rest.
    close (socketFd);
}

// The folder an output goes into, moved away and replaced (by a link to another folder, by a new
// folder) while the render runs, or a link the user named turned elsewhere: the output goes into
// neither, and the unfinished file goes with the folder it was made in.
TEST_F (RenderTool, AFolderMovedDuringTheRenderReceivesNothing)
{
    file ("in1").createDirectory();
    writeInput ("in1/long.wav", 48000.0, 1, 16, 4.0);
    namespace fs = std::filesystem;
    const fs::path root (directory.getFullPathName().toStdString());
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        std::function<void()> swap;
        const char* says;
    };
    // In each row the path the user gave leads somewhere else once the render is running. In the
    // third it is the link that changes, while the folder it first led to stays where it was.
    const Case cases[] = {
        { "a batch's folder swapped for a link to an input's",
          { "in1/long.wav", "in2/take.wav", "--out-dir", "out", "--jobs", "1" },
          [&]
          {
              fs::rename (root / "out", root / "out.old");
              fs::create_directory_symlink ("in2", root / "out");
          },
          "out was moved or replaced while the render ran" },
        { "one file's folder moved, a new one in its place",
          { "in1/long.wav", "out/rendered.wav" },
          [&]
          {
              fs::rename (root / "out", root / "out.old");
              fs::create_directory (root / "out");
          },
          "cannot write out/rendered.wav: out was moved or replaced while the render ran" },
        { "a link the user named turned to another folder",
          { "in1/long.wav", "link/rendered.wav" },
          [&]
          {
              fs::remove (root / "link");
              fs::create_directory_symlink ("in2", root / "link");
          },
          "cannot write link/rendered.wav: link was moved or replaced while the render ran" },
    };
    for (const auto& c : cases)
    {
        // A row leaves moved folders and turned links behind, so the layout is rebuilt from
        // nothing. Links are removed as links, without touching what they lead to.
        for (const auto* folder : { "out", "out.old", "in2", "link" })
            fs::remove_all (root / folder);
        fs::create_directories (root / "in2");
        fs::copy_file (root / "in1" / "long.wav", root / "in2" / "take.wav");
        fs::create_directory (root / "out");
        fs::create_directory_symlink ("out", root / "link");
        const auto before = contentsBelow (file ("in2"));

        juce::StringArray command { CORVALISK_RENDER_EXE, "--quiet", "--block", "1" };
        command.addArray (c.arguments);
        const auto folder = root.string();
        // The change of folder happens in the child, so the paths can be relative as in a user's
        // command while the test process stays where it is. The negation and cast discard a result
        // the compiler would warn about.
        const auto render = startInBackground (command, logFile(), [&] { (void) ! chdir (folder.c_str()); });
        EXPECT_TRUE (waitUntil ([&] { return ! unfinishedBelow (file ("out")).isEmpty(); })) << c.what;
        kill (render.pid, SIGSTOP); // the swap comes in the middle of the render however fast it runs
        // The process is stopped, so the swap is complete before the render takes another step.
        c.swap();
        kill (render.pid, SIGCONT);
        const auto status = render.wait();
        const auto said = logFile().loadFileAsString();
        // Status 1 and not 2: the checks at the start had passed, and the change was noticed
        // during the render.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << c.what << ": " << said;
        EXPECT_TRUE (said.contains (c.says)) << c.what << ": " << said;
        EXPECT_EQ (contentsBelow (file ("in2")), before) << c.what;
        EXPECT_TRUE (unfinishedBelow (directory).isEmpty()) << c.what << ": " << unfinishedBelow (directory)[0];
        EXPECT_TRUE (listing (file ("out.old")).isEmpty()) << c.what;
        // If "out" is a link by now, its listing would show in2, whose contents were compared
        // above.
        if (! file ("out").isSymbolicLink())
        {
            EXPECT_TRUE (listing (file ("out")).isEmpty()) << c.what;
        }
    }
}

namespace
{
/** The process of that name (as the kernel shortens it) whose parent is the one given, or -1. */
pid_t childProcessOf (pid_t parent, const std::string& name)
{
    // Looks through the processes in /proc. Entries that are not processes have no such "stat"
    // file, or one without a name in brackets, and are passed over.
    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        std::ifstream stat (entry.path() / "stat");
        std::string line;
        std::getline (stat, line);
        // A line reads "123 (corvalisk-rende) S 122 ...". The name itself may contain spaces and
        // brackets, so its end is the last closing bracket; the state and the parent follow two
        // characters further on.
        const auto beforeName = line.find ('('), afterName = line.rfind (')');
        if (afterName == std::string::npos || line.compare (beforeName + 1, afterName - beforeName - 1, name) != 0)
            continue;
        std::istringstream fields (line.substr (afterName + 2));
        char state = 0;
        pid_t parentOfThis = -1;
        fields >> state >> parentOfThis;
        if (parentOfThis == parent)
            return (pid_t) std::stoi (entry.path().filename().string());
    }
    return -1;
}

/** Whether a thread of the process is at the system call. */
bool isInSystemCall (pid_t process, long number)
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/" + std::to_string (process) + "/task", error))
    {
        // The file begins with the number of the call a thread is blocked in. For a running thread
        // it holds a word instead, the extraction fails and the thread does not count.
        std::ifstream call (task.path() / "syscall");
        long found = -1;
        if (call >> found && found == number)
            return true;
    }
    // Also the answer when the process has gone: its folder cannot be opened and the loop has
    // nothing to go through.
    return false;
}
} // namespace

// The outputs of one render are put in place in one step with every signal held: a signal that
// comes meanwhile (strace holds the first rename back while it is sent) finds every output
// written, is said to, and ends the run with its own status. One that comes before leaves every
// old file as it was (InterruptedRendersLeaveNothingBehind).
TEST_F (RenderTool, SeveralOutputsArePutInPlaceTogetherWhateverSignalComes)
{
    if (! canTrace())
        GTEST_SKIP() << "strace cannot trace processes here";
    const auto input = writeInput ("in.wav", 48000.0, 2, 16, 0.2);
    // One audio file and two others written by the same run, all made old files at the start of
    // each round.
    const char* products[] = { "out.wav", "r.csv", "s.state" };
    for (const auto signalNumber : stoppingSignals)
    {
        for (const auto* name : products)
            file (name).replaceWithText ("old");
        // strace holds the first renameat2 for 0.2 s as it is entered. In that time the renderer
        // is visibly inside the call, which is when the signal has to arrive.
        const auto render = startInBackground (
            { "strace", "-f", "--seccomp-bpf", "-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
              "inject=renameat2:delay_enter=200000:when=1", CORVALISK_RENDER_EXE, "--quiet", "--overwrite",
              input.getFullPathName(), path ("out.wav"), "--report", path ("r.csv"), "--save-state", path ("s.state") },
            logFile());
        pid_t renderer = -1;
        const auto committing = waitUntil (
            [&]
            {
                // Once found, the number is kept and not looked up again. The name is cut to 15
                // characters because the kernel keeps no more of it.
                renderer = renderer > 0 ? renderer : childProcessOf (render.pid, "corvalisk-rende");
                return renderer > 0 && isInSystemCall (renderer, SYS_renameat2);
            });
        EXPECT_TRUE (committing) << "signal " << signalNumber << ": the outputs were never put in place";
        // The number is still -1 if the renderer was never found, and kill with -1 would signal
        // every process this user may signal.
        if (renderer > 0)
            kill (renderer, signalNumber);
        const auto status = render.wait(); // strace ends as its tracee did
        const auto said = logFile().loadFileAsString();
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << signalNumber << ": " << said;
        EXPECT_TRUE (said.contains ("every output was written, then the run stopped")) << signalNumber << ": " << said;
        // All three must be new: a mix of old and new outputs is what holding the signals is meant
        // to prevent.
        for (const auto* name : products)
            EXPECT_NE (file (name).loadFileAsString(), "old") << name << ", signal " << signalNumber;
        EXPECT_TRUE (unfinishedBelow (directory).isEmpty()) << signalNumber;
    }
}

// Past the file-size limit the write fails with its own reason (SIGXFSZ is ignored); a hidden
// file never stays, and the target is as it was.
TEST_F (RenderTool, AWriteBeyondTheFileSizeLimitFailsWithItsReason)
{
    // One second of stereo is at least 192,000 bytes, even at 16 bits, well past the limit of
    // 65,536.
    const auto input = writeInput ("in.wav", 48000.0, 2, 32, 1.0);
    file ("out.wav").replaceWithText ("keep me");
    const auto before = contentsBelow (directory);
    const auto render = startInBackground (
        { CORVALISK_RENDER_EXE, "--quiet", "-y", input.getFullPathName(), path ("out.wav") }, logFile(),
        []
        {
            // Set in the child, so that the test process can go on writing files of any size.
            const rlimit small { 65536, 65536 };
            setrlimit (RLIMIT_FSIZE, &small);
        });
    const auto status = render.wait();
    const auto said = logFile().loadFileAsString().trim();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << said;
    // The whole output is compared, so there can be no second line and no guess at another cause.
    EXPECT_EQ (said, "corvalisk-render: cannot write " + path ("out.wav") + ": File too large");
    EXPECT_EQ (contentsBelow (directory), before);
}

// A run killed outright (SIGKILL, as a power cut would) leaves its unfinished file; the next run
// that writes that output says so once and removes it, but never one a live run holds.
TEST_F (RenderTool, TheNextRunRemovesWhatAKilledRunLeft)
{
    // One input long enough to be caught in the middle, and a short one for the runs that are only
    // there to tidy up.
    const auto input = writeInput ("long.wav", 48000.0, 1, 16, 4.0);
    const auto quick = writeInput ("quick.wav", 48000.0, 1, 16, 0.1);
    file ("out").createDirectory();
    auto startLong = [&] (const char* output, int unfinishedThen)
    {
        const auto render = startInBackground (
            { CORVALISK_RENDER_EXE, "--quiet", "--block", "1", input.getFullPathName(), path (output) }, logFile());
        // Waits for an exact number of unfinished files. With another run still holding its own,
        // the second start has to reach 2, which it would not if it removed the first one.
        EXPECT_TRUE (waitUntil ([&] { return unfinishedBelow (file ("out")).size() == unfinishedThen; })) << output;
        return render;
    };

    const auto alive = startLong ("out/alive.wav", 1);
    kill (alive.pid, SIGSTOP); // still holding its file, however fast it would render
    const auto holding = unfinishedBelow (file ("out"));
    const auto killed = startLong ("out/killed.wav", 2); // the live run's file stays
    kill (killed.pid, SIGKILL);
    // Reaped before the next run, so the killed process is certainly gone and holds nothing any
    // more.
    killed.wait();
    auto left = unfinishedBelow (file ("out"));
    // Of the two names the live run's is taken away, which leaves the name of the killed run's
    // file for the message to expect.
    left.removeString (holding[0]);
    ASSERT_EQ (left.size(), 1);

    const auto next = runRender ({ quick.getFullPathName(), path ("out/killed.wav") }); // the killed run's target
    EXPECT_EQ (next.exitCode, 0) << next.output;
    EXPECT_EQ (next.output.trim(), "corvalisk-render: removed " + path ("out/" + left[0]) +
                                       ", an unfinished file that a run which did not end left behind");
    // The file of the stopped run must still be there: it is in the same folder and looks alike,
    // but its run has not ended.
    EXPECT_EQ (unfinishedBelow (file ("out")), holding);

    // A second run finds nothing to remove and must be silent, which shows that the notice belongs
    // to the removal and is not repeated.
    const auto again = runRender ({ "-y", quick.getFullPathName(), path ("out/killed.wav") });
    EXPECT_EQ (again.exitCode, 0) << again.output;
    EXPECT_EQ (again.output.trim(), "");
    // The stopped run now goes on to its end. Status 0 shows that the two runs in between did not
    // disturb its file.
    kill (alive.pid, SIGCONT);
    const auto status = alive.wait();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << logFile().loadFileAsString();
    EXPECT_EQ (listing (file ("out")), juce::StringArray ({ "alive.wav", "killed.wav" }));
}
