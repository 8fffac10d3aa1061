// The standalone application's entry point: the framework's application, once a display is
// there to show it on. Without one the framework would end in a crash; this says why instead.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>

#include <cstdio>
#include <dlfcn.h>

extern juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
/** Why no window can be opened, or nothing where one can: the X library is loaded at run time,
    as the framework loads it. */
const char* whyNoDisplay()
{
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return "the X11 client library (libX11.so.6) is not installed";
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    auto* display = open != nullptr ? open (nullptr) : nullptr;
    if (display != nullptr && close != nullptr)
        close (display);
    dlclose (x11);
    return display != nullptr ? nullptr : "no display can be opened (is DISPLAY set, and the X server running?)";
}
} // namespace

int main (int argc, char* argv[])
{
    if (const auto* why = whyNoDisplay())
    {
        std::fprintf (stderr, "corvalisk: cannot open a window: %s\n", why);
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
