// JUCE's VST3 host, for the renderer and the tests. They link the plug-in's own build of the
// framework, which has no host in it (the shipped plug-ins must not carry one): the host's part
// of the framework's processors module is compiled here alone, with hosting switched on for the
// tools and the tests (JUCE_PLUGINHOST_VST3), as the module's own source file would compile it.

#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_SCOPED_THREAD_DPI_AWARENESS_SETTER 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#undef KeyPress
#endif

static_assert (JUCE_PLUGINHOST_VST3, "the tools' settings switch the VST3 host on");

namespace juce
{
/** Runs the callback on the message thread and waits for it, as the module's own file defines it
    for the host. */
template <typename Callback> void callOnMessageThread (Callback&& callback)
{
    if (MessageManager::getInstance()->existsAndIsLockedByCurrentThread())
    {
        callback();
        return;
    }
    WaitableEvent done;
    MessageManager::callAsync (
        [&callback, &done]
        {
            callback();
            done.signal();
        });
    done.wait();
}
} // namespace juce

// The host's common VST3 header uses the flag cache without including it.
#include <juce_audio_processors/utilities/juce_FlagCache.h>

#include <juce_audio_processors/format_types/juce_VST3PluginFormat.cpp>
