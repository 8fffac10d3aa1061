// The standalone application where a user starts it: with no display, and beside a JACK server.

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

/** A JACK server with a dummy sound card, for as long as it lives, under a name of its own. */
class DummyJackServer
{
public:
    DummyJackServer()
    {
        setenv ("JACK_DEFAULT_SERVER", name, 1); // what every JACK client of this process connects to
        running = server.start (juce::StringArray { "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r",
                                                    "48000", "-p", "256" });
    }
    ~DummyJackServer()
    {
        server.kill();
        unsetenv ("JACK_DEFAULT_SERVER");
    }

    bool running = false;

private:
    static constexpr const char* name = "corvalisk-test";
    juce::ChildProcess server;
};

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

    DummyJackServer jack;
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
