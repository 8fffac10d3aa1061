#pragma once

// A desktop on the X server for tests of the editors in hosts' windows: what a window shows, what
// a user does to it, and the desktop's settings.

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "tests/TestSupport.h"
#include "tools/host/MessageLoop.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h> // before the X headers, whose macros (None, Bool) it would meet

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace corvalisk::test
{

/** The editor as it draws itself at this scale, drawn here by the same code: what a host's window
    should show of it. Its processor set up so first, where a setting is given. */
inline juce::Image editorDrawnAt (float scale, const std::function<void (CorvaliskAudioProcessor&)>& setUp = {})
{
    CorvaliskAudioProcessor processor;
    if (setUp)
        setUp (processor);
    CorvaliskAudioProcessorEditor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    juce::Image opaque (juce::Image::RGB, image.getWidth(), image.getHeight(), false);
    juce::Graphics (opaque).drawImageAt (image, 0, 0);
    return opaque;
}

/** The window's physical size. */
inline juce::Rectangle<int> windowSize (Display* display, Window window)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return {};
    return { (int) width, (int) height };
}

/** Until the display server shows the window: a loaded one maps it late, and the window is
    painted whole once it does. */
inline bool untilShown (juce::Component& window, int milliseconds = 10000)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XWindowAttributes attributes {};
    auto shown = false;
    for (int waited = 0; waited < milliseconds && ! shown; waited += 10)
    {
        shown = XGetWindowAttributes (display, (Window) window.getWindowHandle(), &attributes) != 0 &&
                attributes.map_state == IsViewable;
        if (! shown)
            runMessagesFor (10); // the framework sends its requests from its loop
    }
    XCloseDisplay (display);
    return shown;
}

/** A round trip to the display server, which has done what the framework asked of it before
    (placing a window after its first paint, say) by the time it answers: the events that brings
    are then on their way to the framework. */
inline void roundTripToTheServer()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XSync (display, False);
        XCloseDisplay (display);
    }
}

/** The window's pixels as the server shows them, child windows included. */
inline juce::Image captureWindow (Display* display, Window window)
{
    const auto size = windowSize (display, window);
    auto* shown =
        XGetImage (display, window, 0, 0, (unsigned) size.getWidth(), (unsigned) size.getHeight(), AllPlanes, ZPixmap);
    if (shown == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, size.getWidth(), size.getHeight(), false);
    for (int y = 0; y < size.getHeight(); ++y)
        for (int x = 0; x < size.getWidth(); ++x)
            image.setPixelAt (x, y,
                              juce::Colour ((juce::uint32) XGetPixel (shown, x, y)).withAlpha ((juce::uint8) 255));
    XDestroyImage (shown);
    return image;
}

/** The mean difference of the two images' channels, 0 to 255; 255 where their sizes differ. */
inline double meanDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.isNull())
        return 255.0;
    double total = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) +
                     std::abs (p.getBlue() - q.getBlue());
        }
    return total / (3.0 * a.getWidth() * a.getHeight());
}

/** A click, a drag or typing, as the X server's test extension makes them: as from the devices. */
class FakeUser
{
public:
    explicit FakeUser (Display* d)
        : display (d)
    {
    }

    void moveTo (Window window, juce::Point<int> position)
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), position.x, position.y, &x, &y, &child);
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
    }

    void button (bool down)
    {
        XTestFakeButtonEvent (display, 1, down, CurrentTime);
        XFlush (display);
    }

    void key (KeySym symbol)
    {
        const auto code = XKeysymToKeycode (display, symbol);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XFlush (display);
    }

    /** A drag upwards with the first button, from the point by steps of 6 pixels, with the host
        running between them (as it would while a hand moves). */
    template <typename Run> void dragUp (Window window, juce::Point<int> from, int steps, Run&& runHost)
    {
        moveTo (window, from);
        button (true);
        for (int step = 1; step <= steps; ++step)
        {
            moveTo (window, from.translated (0, -6 * step));
            runHost();
        }
        button (false);
    }

    /** Types ASCII text, with Shift where the character needs it. */
    void type (const juce::String& text)
    {
        for (auto c : text)
        {
            const auto symbol = (KeySym) c;
            const auto code = XKeysymToKeycode (display, symbol);
            const auto shifted = XkbKeycodeToKeysym (display, code, 0, 0) != symbol;
            const auto shift = XKeysymToKeycode (display, XK_Shift_L);
            if (shifted)
                XTestFakeKeyEvent (display, shift, True, CurrentTime);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            if (shifted)
                XTestFakeKeyEvent (display, shift, False, CurrentTime);
            XFlush (display);
        }
    }

private:
    Display* display;
};

/** A program that runs for as long as this lives. */
class ChildProgram
{
public:
    explicit ChildProgram (std::vector<std::string> arguments)
    {
        std::vector<char*> pointers;
        for (auto& argument : arguments)
            pointers.push_back (argument.data());
        pointers.push_back (nullptr);
        if (posix_spawnp (&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
            ADD_FAILURE() << pointers[0] << " could not be started";
    }

    ~ChildProgram()
    {
        signal (SIGTERM);
        waitpid (pid, nullptr, 0);
    }

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;
    ChildProgram (ChildProgram&&) = delete;
    ChildProgram& operator= (ChildProgram&&) = delete;

    void signal (int number) { ::kill (pid, number); }

private:
    pid_t pid = 0;
};

/** A desktop's settings daemon, as GNOME's or Xfce's, for as long as it lives. */
class SettingsDaemon
{
public:
    SettingsDaemon (int windowScalingFactor, int dpi)
    {
        write (config, windowScalingFactor, dpi);
        daemon.emplace (
            std::vector<std::string> { "xsettingsd", "-c", config.getFile().getFullPathName().toStdString() });
        juce::Thread::sleep (300);
    }

    /** The desktop's scale changes, as when a user picks another in its settings. */
    void change (int windowScalingFactor, int dpi)
    {
        write (config, windowScalingFactor, dpi);
        daemon->signal (SIGHUP); // xsettingsd reads its settings again
    }

private:
    static void write (const juce::TemporaryFile& file, int windowScalingFactor, int dpi)
    {
        file.getFile().replaceWithText ("Gdk/WindowScalingFactor " + juce::String (windowScalingFactor) + "\nXft/DPI " +
                                        juce::String (dpi * 1024) + "\n");
    }

    juce::TemporaryFile config;
    std::optional<ChildProgram> daemon;
};

/** Sets the X resources (RESOURCE_MANAGER, as xrdb does) for as long as it lives. */
class XResources
{
public:
    XResources (Display* d, const char* text)
        : display (d)
    {
        const auto atom = XInternAtom (display, "RESOURCE_MANAGER", False);
        XChangeProperty (display, DefaultRootWindow (display), atom, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (text), (int) std::strlen (text));
        XSync (display, False);
    }
    ~XResources()
    {
        XDeleteProperty (display, DefaultRootWindow (display), XInternAtom (display, "RESOURCE_MANAGER", False));
        XSync (display, False);
    }

    XResources (const XResources&) = delete;
    XResources& operator= (const XResources&) = delete;
    XResources (XResources&&) = delete;
    XResources& operator= (XResources&&) = delete;

private:
    Display* display;
};

} // namespace corvalisk::test
