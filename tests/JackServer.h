#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace corvalisk::test
{

/** A JACK server with a dummy sound card, for as long as it lives, under a name of its own. */
class DummyJackServer
{
public:
    DummyJackServer()
    {
        setenv ("JACK_DEFAULT_SERVER", name, 1); // what every JACK client of this process connects to
        running = server.start (
            juce::StringArray { "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256" });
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

} // namespace corvalisk::test
