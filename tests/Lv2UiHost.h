#pragma once

// The LV2 UI in a host of our own, as a host runs it: the plug-in through lilv, the UI from its
// library with instance-access, ui:parent (a window of the host's), ui:resize, ui:touch and
// options, and the host's idle calls. Needs a display: tests of it skip without one.

#include "plugin/lv2/Lv2Ports.h"
#include "tests/HostedLv2.h"
#include "tests/XDesktop.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace corvalisk::test
{
using Rect = juce::Rectangle<int>;

/** A window of the host's that the UI goes in, and what the UI asks of the host. */
class UiHost
{
public:
    UiHost (const LilvPlugin* lilvPlugin, Lv2Instance& pluginInstance, std::optional<float> scaleFactor)
        : display (XOpenDisplay (nullptr))
        , plugin (lilvPlugin)
        , lv2 (pluginInstance)
    {
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 300, 200, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        auto* uis = lilv_plugin_get_uis (plugin);
        const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
        auto* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        library = dlopen (binaryPath, RTLD_NOW | RTLD_LOCAL);
        lilv_free (binaryPath);
        lilv_uis_free (uis);
        const auto descriptorOf = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (
            library != nullptr ? dlsym (library, "lv2ui_descriptor") : nullptr);
        descriptor = descriptorOf != nullptr ? descriptorOf (0) : nullptr;
        if (descriptor == nullptr)
            return;

        if (scaleFactor.has_value())
        {
            scale = *scaleFactor;
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, lv2.map (LV2_UI__scaleFactor), sizeof (float),
                                 lv2.map (LV2_ATOM__Float), &scale });
        }
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        optionsFeature.data = options.data();
        instanceFeature.data = lilv_instance_get_handle (lv2.instance);
        parentFeature.data = (void*) parent;

        handle = descriptor->instantiate (descriptor, CORVALISK_LV2_URI, CORVALISK_LV2_BUNDLE, write, this, &widget,
                                          features);
        if (handle != nullptr)
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    }

    ~UiHost()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        XDestroyWindow (display, parent);
        XCloseDisplay (display);
        if (library != nullptr)
            dlclose (library);
    }

    UiHost (const UiHost&) = delete;
    UiHost& operator= (const UiHost&) = delete;
    UiHost (UiHost&&) = delete;
    UiHost& operator= (UiHost&&) = delete;

    bool isOpen() const { return handle != nullptr && idle != nullptr; }

    /** Runs the host's side for a while: the UI's idle calls, at about 60 a second. */
    void runFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            idle->idle (handle);
            XSync (display, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (16));
        }
    }

    /** Runs the host's side until the condition holds, for five seconds at most (a loaded
        machine is slow); true where it came to hold. */
    bool runUntil (const std::function<bool()>& condition)
    {
        for (int wait = 0; wait < 100 && ! condition(); ++wait)
            runFor (50);
        return condition();
    }

    /** The host tells the UI what a port holds, as hosts do when it changes. */
    void portEvent (uint32_t port, float value) { descriptor->port_event (handle, port, sizeof (float), 0, &value); }

    Window uiWindow() const { return (Window) widget; }
    Rect uiSize() const { return windowSize (display, uiWindow()); }

    const LV2UI_Descriptor* descriptor = nullptr;
    Display* display;
    Window parent = 0;
    std::vector<Rect> asked;                               // the sizes the UI asked for, in turn
    std::vector<std::pair<uint32_t, float>> written;       // the values the UI wrote to ports
    std::vector<std::pair<uint32_t, bool>> touched;        // its gestures' ends, per port
    std::vector<std::pair<uint32_t, juce::String>> events; // both, in turn: "touch", "value" or "release"

private:
    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& host = *static_cast<UiHost*> (controller);
        const auto row = parameterRow (lilv_node_as_string (
            lilv_port_get_symbol (host.plugin, lilv_plugin_get_port_by_index (host.plugin, port))));
        if (protocol == 0 && size == sizeof (float) && row >= 0)
        {
            const auto value = *static_cast<const float*> (buffer);
            host.written.emplace_back (port, value);
            host.events.emplace_back (port, "value");
            host.lv2.controls[(size_t) row] = value; // the host's port takes the value
        }
    }

    static int resize (LV2UI_Feature_Handle handle, int width, int height)
    {
        auto& host = *static_cast<UiHost*> (handle);
        host.asked.push_back ({ width, height });
        // A host frames what it is told in pixels, and sizes the UI's window with its frame.
        XResizeWindow (host.display, host.parent, (unsigned) width, (unsigned) height);
        if (host.widget != nullptr)
            XResizeWindow (host.display, host.uiWindow(), (unsigned) width, (unsigned) height);
        return 0;
    }

    static void touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        auto& host = *static_cast<UiHost*> (handle);
        host.touched.emplace_back (port, grabbed);
        host.events.emplace_back (port, grabbed ? "touch" : "release");
    }

    const LilvPlugin* plugin;
    Lv2Instance& lv2;
    void* library = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    float scale = 1.0f;
    std::vector<LV2_Options_Option> options;

    LV2UI_Resize resizeData { this, resize };
    LV2UI_Touch touchData { this, touch };
    LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, nullptr };
    LV2_Feature parentFeature { LV2_UI__parent, nullptr };
    LV2_Feature resizeFeature { LV2_UI__resize, &resizeData };
    LV2_Feature touchFeature { LV2_UI__touch, &touchData };
    LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    const LV2_Feature* features[8] = { &lv2.mapFeature, &instanceFeature, &parentFeature,  &resizeFeature,
                                       &touchFeature,   &idleFeature,     &optionsFeature, nullptr };
};

/** The control port of a row of the parameter table. */
inline uint32_t portOf (const corvalisk::ParameterSpec& parameter)
{
    return corvalisk::lv2::firstParameterPort + (uint32_t) (&parameter - corvalisk::parameterTable.data());
}

/** A test of the LV2 UI on the display, where there is one. */
class Lv2UiWindow : public BuiltLv2
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "no display";
        BuiltLv2::SetUp();
    }
};
} // namespace corvalisk::test
