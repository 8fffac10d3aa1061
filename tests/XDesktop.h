#pragma once

// A desktop on the X server for tests of the editors in hosts' windows: what a window shows, what
// a user does to it, and the desktop's settings.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h> // before the X headers, whose macros (None, Bool) it would meet

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace corvalisk::test
{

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

/** A desktop's settings daemon, as GNOME's or Xfce's, for as long as it lives. */
class SettingsDaemon
{
public:
    SettingsDaemon (int windowScalingFactor, int dpi)
    {
        write (windowScalingFactor, dpi);
        const auto path = config.getFile().getFullPathName().toStdString();
        const char* const arguments[] = { "xsettingsd", "-c", path.c_str(), nullptr };
        if (posix_spawnp (&pid, "xsettingsd", nullptr, nullptr, const_cast<char* const*> (arguments), environ) != 0)
            ADD_FAILURE() << "xsettingsd could not be started";
        juce::Thread::sleep (300);
    }

    ~SettingsDaemon()
    {
        ::kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }

    SettingsDaemon (const SettingsDaemon&) = delete;
    SettingsDaemon& operator= (const SettingsDaemon&) = delete;
    SettingsDaemon (SettingsDaemon&&) = delete;
    SettingsDaemon& operator= (SettingsDaemon&&) = delete;

    /** The desktop's scale changes, as when a user picks another in its settings. */
    void change (int windowScalingFactor, int dpi)
    {
        write (windowScalingFactor, dpi);
        ::kill (pid, SIGHUP); // xsettingsd reads its settings again
    }

private:
    void write (int windowScalingFactor, int dpi)
    {
        config.getFile().replaceWithText ("Gdk/WindowScalingFactor " + juce::String (windowScalingFactor) +
                                          "\nXft/DPI " + juce::String (dpi * 1024) + "\n");
    }

    juce::TemporaryFile config;
    pid_t pid = 0;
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
