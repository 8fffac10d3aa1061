// The standalone application where a user starts it: with no display, and beside a JACK server.

#include "editor/PluginEditor.h"
#include "plugin/UserFiles.h"
#include "presets/FactoryPresets.h"
#include "tests/JackServer.h"
#include "tests/TestSupport.h"
#include "tests/XDesktop.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** The application's exit status and what it wrote to its error output, run with no display. */
std::pair<int, std::string> runWithoutDisplay()
{
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return { -1, "no pipe" };
    const auto pid = fork();
    if (pid == 0)
    {
        dup2 (pipeEnds[1], STDERR_FILENO);
        close (pipeEnds[0]);
        unsetenv ("DISPLAY");
        execl (CORVALISK_STANDALONE, CORVALISK_STANDALONE, (char*) nullptr);
        _exit (127);
    }
    close (pipeEnds[1]);
    std::string said;
    char bytes[512];
    for (ssize_t n; (n = read (pipeEnds[0], bytes, sizeof (bytes))) > 0;)
        said.append (bytes, (size_t) n);
    close (pipeEnds[0]);
    int status = 0;
    waitpid (pid, &status, 0);
    return { WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status), said };
}

struct CountingCallback : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int outputCount,
                                           int samples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < outputCount; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], samples);
        ++blocks;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> blocks { 0 };
};
} // namespace

// Where no window can be opened, the application says why in one line and ends with status 1
// (the framework alone would crash).
TEST (Standalone, SaysWhyWhenThereIsNoDisplay)
{
    const auto [status, said] = runWithoutDisplay();
    EXPECT_EQ (status, 1) << said;
    EXPECT_EQ (said.rfind ("corvalisk: cannot open a window: ", 0), 0u) << said;
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
}

// The application offers JACK beside ALSA (PipeWire's JACK too): the shipped binary names the
// library the framework loads for it, and the framework, built as the application is, lists
// JACK and runs on a JACK server.
TEST (Standalone, SpeaksJack)
{
    juce::MemoryBlock binary;
    juce::File (CORVALISK_STANDALONE).loadFileAsData (binary);
    EXPECT_NE (std::string_view (static_cast<const char*> (binary.getData()), binary.getSize()).find ("libjack.so.0"),
               std::string_view::npos);

    corvalisk::test::DummyJackServer jack;
    ASSERT_TRUE (jack.running) << "jackd could not be started";
    juce::AudioDeviceManager devices;
    juce::AudioIODeviceType* jackType = nullptr;
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jackType = type;
    ASSERT_NE (jackType, nullptr) << "no JACK device type";

    std::unique_ptr<juce::AudioIODevice> device;
    for (int attempt = 0; attempt < 50 && device == nullptr; ++attempt) // the server takes a moment to come up
    {
        jackType->scanForDevices();
        const auto names = jackType->getDeviceNames();
        if (! names.isEmpty())
            device.reset (jackType->createDevice (names[0], names[0]));
        else
            juce::Thread::sleep (100);
    }
    ASSERT_NE (device, nullptr) << "no JACK device on the server";
    ASSERT_EQ (device->open ({}, 3, 48000.0, 256), juce::String()) << "the JACK device would not open";
    CountingCallback callback;
    device->start (&callback);
    for (int wait = 0; wait < 100 && callback.blocks < 10; ++wait)
        juce::Thread::sleep (20);
    device->stop();
    device->close();
    EXPECT_GE (callback.blocks, 10);
}

namespace
{
/** The standalone application run as a user runs it, on the display, with a home of its own
    (where it keeps its settings). */
class StandaloneRun
{
public:
    explicit StandaloneRun (const juce::File& home)
    {
        process.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(), CORVALISK_STANDALONE });
        window = xdotool ("search --sync --onlyvisible --name ^CORVALISK$").trim().getLargeIntValue();
        juce::Thread::sleep (1000); // the editor draws and settles
    }

    ~StandaloneRun() { process.kill(); }

    /** What xdotool said, its arguments separated by spaces. */
    static juce::String xdotool (const juce::String& arguments)
    {
        juce::ChildProcess tool;
        tool.start ("timeout 20 xdotool " + arguments);
        const auto said = tool.readAllProcessOutput();
        tool.waitForProcessToFinish (20000);
        return said;
    }

    /** A window's size and position, as the X server has it; the application's by default. */
    juce::Rectangle<int> geometry (juce::int64 of = 0) const
    {
        juce::StringPairArray values;
        for (const auto& line : juce::StringArray::fromLines (
                 xdotool ("getwindowgeometry --shell " + juce::String (of != 0 ? of : window))))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(),
                 values["HEIGHT"].getIntValue() };
    }

    /** Options, "Load a saved state...", and the file the dialog offers (the last one used). */
    void loadTheLastStateFile()
    {
        const auto area = geometry();
        xdotool ("mousemove " + juce::String (area.getX() + 30) + " " + juce::String (area.getY() + 12) + " click 1");
        const auto items = geometry (placedWindow ("^menu$")); // settings, save, load (three fifths down), reset
        xdotool ("mousemove " + juce::String (items.getX() + 40) + " " +
                 juce::String (items.getY() + items.getHeight() * 3 / 5) + " click 1");
        xdotool ("windowfocus --sync " + juce::String (placedWindow ("^Load.a.saved.state$")) + " key Return");
        juce::Thread::sleep (1000);
    }

    /** The window of that title once it shows, where it is to stay. */
    juce::int64 placedWindow (const juce::String& title) const
    {
        const auto found = xdotool ("search --sync --onlyvisible --name " + title).trim().getLargeIntValue();
        if (found != 0)
            settledGeometry (found);
        return found;
    }

    /** A window's geometry once it no longer changes (within five seconds); the application's by default. */
    juce::Rectangle<int> settledGeometry (juce::int64 of = 0) const
    {
        auto placed = geometry (of);
        for (int wait = 0; wait < 25; ++wait)
        {
            juce::Thread::sleep (200);
            const auto now = geometry (of);
            if (now == placed)
                break;
            placed = now;
        }
        return placed;
    }

    /** The windows of that title now showing. */
    static juce::StringArray windowsNamed (const juce::String& title)
    {
        auto found = juce::StringArray::fromLines (xdotool ("search --onlyvisible --name " + title).trim());
        found.removeEmptyStrings();
        return found;
    }

    /** Closes the window with its close button, as a user does, and waits for the application to end. */
    bool close()
    {
        const auto area = geometry();
        xdotool ("mousemove " + juce::String (area.getRight() - 12) + " " + juce::String (area.getY() + 12) +
                 " click 1");
        return process.waitForProcessToFinish (10000);
    }

    juce::int64 window = 0;

private:
    juce::ChildProcess process;
};
} // namespace

// The standalone application opens at the size its window had when it was closed (and where it
// was, as the framework already does). Needs a display: the "editor_window" test gives it one.
TEST (EditorWindow, StandaloneRemembersItsSize)
{
    if (! corvalisk::test::hasDisplay())
        GTEST_SKIP() << "no display";
    const corvalisk::test::TemporaryFolder home;

    juce::Rectangle<int> resized;
    {
        StandaloneRun first (home.folder);
        ASSERT_NE (first.window, 0) << "no window";
        const auto opened = first.geometry();
        StandaloneRun::xdotool ("windowsize " + juce::String (first.window) + " " +
                                juce::String (opened.getWidth() - 90) + " " + juce::String (opened.getHeight() - 60));
        juce::Thread::sleep (1000);
        resized = first.geometry();
        EXPECT_EQ (resized.getWidth(), opened.getWidth() - 90);
        EXPECT_EQ (resized.getHeight(), opened.getHeight() - 60);
        ASSERT_TRUE (first.close());
    }
    const auto settings = home.folder.getChildFile (".config/CORVALISK.settings").loadFileAsString();
    EXPECT_TRUE (settings.contains ("editorWidth")) << settings;

    StandaloneRun second (home.folder);
    ASSERT_NE (second.window, 0) << "no window";
    EXPECT_EQ (second.geometry().getWidth(), resized.getWidth());
    EXPECT_EQ (second.geometry().getHeight(), resized.getHeight());
    EXPECT_TRUE (second.close());
}

namespace
{
/** The application's settings, as it keeps them, with the last state file it loaded. */
void offerStateFile (const juce::File& home, const juce::File& stateFile)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "CORVALISK";
    options.filenameSuffix = ".settings";
    options.folderName = home.getChildFile (".config").getFullPathName();
    juce::PropertiesFile settings (options);
    settings.setValue ("lastStateFile", stateFile.getFullPathName());
    settings.saveIfNeeded();
}

/** The plug-in's state the application kept when it closed. */
juce::MemoryBlock keptState (const juce::File& home)
{
    juce::MemoryBlock state;
    const auto settings = juce::parseXML (home.getChildFile (".config/CORVALISK.settings"));
    if (settings != nullptr)
        for (const auto* value : settings->getChildIterator())
            if (value->getStringAttribute ("name") == "filterState")
                state.fromBase64Encoding (value->getStringAttribute ("val"));
    return state;
}
} // namespace

// "Load a saved state..." takes a factory .vstpreset (the framework's did nothing with one), and
// says in a message why it cannot take a file that is no state, changing nothing.
TEST (EditorWindow, StandaloneLoadsAPresetAsASavedState)
{
    if (! corvalisk::test::hasDisplay())
        GTEST_SKIP() << "no display";
    const corvalisk::test::TemporaryFolder home;
    const auto& kick = corvalisk::factoryPresets[0];
    const auto preset = juce::File (CORVALISK_VST3_PRESETS).getChildFile (juce::String (kick.name) + ".vstpreset");
    offerStateFile (home.folder, preset);
    {
        StandaloneRun run (home.folder);
        ASSERT_NE (run.window, 0) << "no window";
        run.loadTheLastStateFile();
        ASSERT_TRUE (run.close());
    }
    corvalisk::test::expectStateSets (keptState (home.folder), kick.frequencyHz, kick.q, kick.parallelPercent,
                                      kick.saturationPercent);

    const auto notes = home.folder.getChildFile ("notes.txt");
    notes.replaceWithText ("not a state");
    offerStateFile (home.folder, notes);
    StandaloneRun run (home.folder);
    ASSERT_NE (run.window, 0) << "no window";
    run.loadTheLastStateFile();
    const auto alerts = StandaloneRun::windowsNamed ("^Load.a.saved.state$");
    ASSERT_EQ (alerts.size(), 1) << "no message";
    EXPECT_LT (run.geometry (alerts[0].getLargeIntValue()).getHeight(), 300); // the message, not the file dialog
    StandaloneRun::xdotool ("windowfocus --sync " + alerts[0] + " key Return");
    ASSERT_TRUE (run.close());
    corvalisk::test::expectStateSets (keptState (home.folder), kick.frequencyHz, kick.q, kick.parallelPercent,
                                      kick.saturationPercent);
}

// The preset selector's list in the standalone saves a .vstpreset where VST3 hosts look for a
// user's presets, under the current preset's name.
TEST (EditorWindow, StandaloneSavesAUserPreset)
{
    if (! corvalisk::test::hasDisplay())
        GTEST_SKIP() << "no display";
    const corvalisk::test::TemporaryFolder home;
    StandaloneRun run (home.folder);
    ASSERT_NE (run.window, 0) << "no window";

    // The editor sits at the bottom of the window, inside its border; its layout is the one here.
    CorvaliskAudioProcessor processor;
    CorvaliskAudioProcessorEditor layout (processor);
    const auto area = run.geometry();
    const auto border = (area.getWidth() - layout.getWidth()) / 2;
    const auto name = layout.getChildComponent (21)->getChildComponent (1)->getBoundsInParent() +
                      layout.getChildComponent (21)->getPosition() +
                      juce::Point<int> (area.getX() + border, area.getBottom() - border - layout.getHeight());
    StandaloneRun::xdotool ("mousemove " + juce::String (name.getCentreX()) + " " + juce::String (name.getCentreY()) +
                            " click 1");
    juce::Thread::sleep (500);
    // Down past the eight factory presets to "Save preset...".
    StandaloneRun::xdotool ("key --delay 50 " +
                            juce::String::repeatedString ("Down ", (int) corvalisk::factoryPresets.size() + 1) +
                            "Return");
    StandaloneRun::xdotool ("windowfocus --sync " + juce::String (run.placedWindow ("^Save.preset$")) + " key Return");
    juce::Thread::sleep (1000);
    EXPECT_TRUE (run.close());

    const auto saved = home.folder.getChildFile (".vst3/presets/mondevolti/CORVALISK/Default.vstpreset");
    ASSERT_TRUE (saved.existsAsFile());
    CorvaliskAudioProcessor reopened;
    ASSERT_TRUE (corvalisk::loadStateFile (reopened, saved).wasOk());
    EXPECT_EQ (reopened.currentPreset.getName(), "Default");
    EXPECT_FALSE (reopened.currentPreset.isModified());
}

namespace
{
/** The size the application's window settles at, started with a home of its own. */
juce::Rectangle<int> settledWindowSize()
{
    const corvalisk::test::TemporaryFolder home;
    StandaloneRun run (home.folder);
    return run.window != 0 ? run.settledGeometry().withZeroOrigin() : juce::Rectangle<int>();
}
} // namespace

// The application's window at the desktop's scale, wherever the desktop says it: its settings
// daemon (GNOME, Xfce) or Xft.dpi among the X resources alone. Needs a display (the
// "editor_window" test gives it one).
TEST (EditorWindow, StandaloneAtTheDesktopsScale)
{
    if (! corvalisk::test::hasDisplay())
        GTEST_SKIP() << "no display";
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto atOne = settledWindowSize();
    ASSERT_FALSE (atOne.isEmpty());
    {
        const corvalisk::test::XResources resources (display, "Xft.dpi:\t192\n");
        EXPECT_EQ (settledWindowSize(), atOne * 2);
    }
    {
        const corvalisk::test::SettingsDaemon desktop (1, 144);
        EXPECT_EQ (settledWindowSize(), juce::Rectangle<int> (juce::roundToInt (atOne.getWidth() * 1.5f),
                                                              juce::roundToInt (atOne.getHeight() * 1.5f)));
    }
    XCloseDisplay (display);
}
