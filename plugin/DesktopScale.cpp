// The framework's own X11 connection and settings reader, which its window code already keeps current.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/DesktopScale.h"

#include <juce_gui_basics/juce_gui_basics.h>
#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include <cmath>
#include <memory>
#include <vector>

namespace corvalisk
{
namespace
{
float dpiScale (double dotsPerInch)
{
    return (float) (dotsPerInch / 96.0);
}

// A line whose value is zero, negative or no number is passed over and the search goes on, so the
// first positive Xft.dpi counts: "Xft.dpi: 144" gives 1.5.
std::optional<float> xftDpiResource (const juce::String& resources)
{
    for (const auto& line : juce::StringArray::fromLines (resources))
        if (line.trimStart().startsWith ("Xft.dpi:"))
            if (const auto dpi = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue(); dpi > 0.0)
                return dpiScale (dpi);
    return std::nullopt;
}

std::optional<float> settingsDaemonScale (const DesktopScaleSettings& settings)
{
    std::optional<float> scale;
    if (settings.windowScalingFactor.value_or (0) > 0)
        scale = (float) *settings.windowScalingFactor;
    if (settings.xftDpi.value_or (0) > 0)
        scale = juce::jmax (scale.value_or (0.0f), dpiScale (*settings.xftDpi / 1024.0));
    return scale;
}

#if JUCE_LINUX || JUCE_BSD
using XSettings = juce::XWindowSystemUtilities::XSettings;

/** The settings of the daemon that owns the desktop's settings now, where there is one: the
    framework's copy, which its events keep current, while it is of that daemon; else a copy read
    now, which readHere keeps. The framework reads the settings once, as it connects, so it would
    miss a daemon started after it, and keep the copy of one since gone or started again. */
const XSettings* daemonsSettings (juce::XWindowSystem& windowSystem, ::Display* display,
                                  std::unique_ptr<XSettings>& readHere)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto owner = juce::X11Symbols::getInstance()->xGetSelectionOwner (
        display, juce::XWindowSystemUtilities::Atoms::getCreating (display, "_XSETTINGS_S0"));
    if (owner == None)
        return nullptr;
    if (const auto* framework = windowSystem.getXSettings();
        framework != nullptr && framework->getSettingsWindow() == owner)
        return framework;
    readHere = XSettings::createXSettings (display);
    return readHere.get();
}
#endif

std::optional<float> gdkScale (const juce::String& text)
{
    // Digits alone are taken, so "1.5" and "-2" are refused; the second test drops "0" and an
    // unset variable, whose empty text passes the first.
    if (text.trim().containsOnly ("0123456789") && text.getIntValue() > 0)
        return (float) text.getIntValue();
    return std::nullopt;
}
} // namespace

float desktopScaleFrom (const DesktopScaleSettings& settings)
{
    auto scale = settingsDaemonScale (settings);
    if (! scale.has_value())
        scale = gdkScale (settings.gdkScale);
    if (! scale.has_value())
        scale = xftDpiResource (settings.resources);
    return juce::jlimit (1.0f, largestScale, std::round (scale.value_or (1.0f) * 8.0f) / 8.0f);
}

int toolkitScaleFrom (const DesktopScaleSettings& settings)
{
    if (const auto scale = gdkScale (settings.gdkScale))
        return (int) *scale;
    return juce::jmax (1, settings.windowScalingFactor.value_or (1));
}

DesktopScaleSettings currentDesktopScaleSettings (bool withResources)
{
    DesktopScaleSettings settings;
    settings.gdkScale = juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {});
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return settings;

    std::unique_ptr<XSettings> readHere;
    if (const auto* xSettings = daemonsSettings (*windowSystem, display, readHere))
    {
        const auto integer = [xSettings] (const char* name) -> std::optional<int>
        {
            const auto setting = xSettings->getSetting (name);
            if (setting.type == juce::XWindowSystemUtilities::XSetting::Type::integer)
                return setting.integerValue;
            return std::nullopt;
        };
        settings.windowScalingFactor = integer ("Gdk/WindowScalingFactor");
        settings.xftDpi = integer ("Xft/DPI");
    }

    if (! withResources)
        return settings;

    // Read from the server each time, not from the copy the connection was opened with, so that
    // an xrdb while the window is open counts.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const juce::XWindowSystemUtilities::GetXProperty resources (
        display, juce::X11Symbols::getInstance()->xRootWindow (display, 0), XA_RESOURCE_MANAGER, 0, 1 << 16, false,
        XA_STRING);
    if (resources.success && resources.actualFormat == 8 && resources.data != nullptr)
        settings.resources =
            juce::String::fromUTF8 (reinterpret_cast<const char*> (resources.data), (int) resources.numItems);
#endif
    return settings;
}

void readQueuedWindowEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    {
        // What Xlib holds already, without asking the server: most calls find nothing to do.
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) == 0)
            return;
    }
    // The block that holds the lock has ended by here: the callback is entered without it.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (
        juce::X11Symbols::getInstance()->xConnectionNumber (display));
#endif
}

namespace
{
class StandaloneScale final : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    StandaloneScale()
    {
        timerCallback();
        startTimer (1000);
    }

    // Clears the singleton's pointer, which would otherwise dangle once shutdown has deleted the
    // object.
    ~StandaloneScale() override { clearSingletonInstance(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (StandaloneScale)

private:
    void timerCallback() override
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto* display = desktop.getDisplays().getPrimaryDisplay();
        if (display == nullptr)
            return;
        // The display's scale includes the global factor set here earlier; dividing it out leaves
        // the framework's own part. With 1.5 wanted over a framework scale of 1, the next tick
        // finds 1.5 / 1.5 = 1 and asks for 1.5 again; undivided, it would ask for 1 and the scale
        // would flip at each tick.
        const auto frameworks = (float) display->scale / desktop.getGlobalScaleFactor();
        const auto wanted = desktopScaleFrom (currentDesktopScaleSettings()) / frameworks;
        // Reading the settings may have pulled window events into Xlib's queue. They are handed on
        // from the message loop, not inside this callback; posted before the return below, this
        // happens on ticks that change nothing too.
        juce::MessageManager::callAsync (readQueuedWindowEvents);
        if (std::abs (wanted - desktop.getGlobalScaleFactor()) <= 0.01f)
            return;
        // The framework keeps each window's pixels through a change of scale: each keeps its size.
        std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::Rectangle<int>>> windows;
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            windows.emplace_back (desktop.getComponent (i), desktop.getComponent (i)->getBounds());
        // The sizes noted above are in logical units: set again afterwards, 400 by 300 covers 600
        // by 450 pixels when the scale goes from 1 to 1.5. A window deleted on the way leaves a
        // null pointer, which is skipped.
        desktop.setGlobalScaleFactor (wanted);
        for (const auto& [window, bounds] : windows)
            if (window != nullptr)
                window->setSize (bounds.getWidth(), bounds.getHeight());
    }
};

JUCE_IMPLEMENT_SINGLETON (StandaloneScale)
} // namespace

void followDesktopScaleInStandalone()
{
    StandaloneScale::getInstance();
}

} // namespace corvalisk
