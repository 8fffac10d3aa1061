#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace corvalisk
{

/** What a Linux desktop says about the size it draws at, wherever it says it. */
struct DesktopScaleSettings
{
    std::optional<int> windowScalingFactor; // the settings daemon's Gdk/WindowScalingFactor
    std::optional<int> xftDpi;              // the settings daemon's Xft/DPI, in 1024ths of a dot per inch
    juce::String gdkScale;                  // the GDK_SCALE environment variable
    juce::String resources;                 // the X resources (the root window's RESOURCE_MANAGER)
};

/** The largest scale the editor is drawn at: a larger one asks for windows no screen holds, and
    memory to match. */
inline constexpr float largestScale = 4.0f;

/** The scale the desktop draws at, to the nearest eighth, from 1 to 4: its settings daemon's (the
    larger of Gdk/WindowScalingFactor and Xft/DPI over 96, as GNOME and Xfce set them), else
    GDK_SCALE, else Xft.dpi among the X resources over 96; 1 where none says. */
float desktopScaleFrom (const DesktopScaleSettings&);

/** The whole-number scale GTK applies to its own windows with these settings (GDK_SCALE, else
    Gdk/WindowScalingFactor, else 1): how a GTK host is likely to scale the sizes a plug-in tells it. */
int toolkitScaleFrom (const DesktopScaleSettings&);

/** The running desktop's settings: those of the display the framework opened (none on other
    systems). The X resources take a round trip to the server, and are read only where asked
    for. Message thread only. */
DesktopScaleSettings currentDesktopScaleSettings (bool withResources = true);

/** Hands the framework the X events that Xlib has already taken from the server, as it does
    with the replies to synchronous requests (the settings read here, a window's size). The
    framework looks for events only when the connection has more to read, which an idle window
    may not give it for a long time: a click or a key would wait that long. Message thread, from
    the top of the event loop (not inside a framework callback that holds the X lock). */
void readQueuedWindowEvents();

/** In the standalone application, from its start: every window at the desktop's scale,
    followed while the application runs. The framework scales the application's windows by
    Gdk/WindowScalingFactor alone; this makes up the rest (Xft/DPI, GDK_SCALE, Xft.dpi). */
void followDesktopScaleInStandalone();

} // namespace corvalisk
