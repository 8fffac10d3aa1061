// The LV2 UI in a host of our own, as a host runs it: the plug-in through lilv, the UI from its
// library with instance-access, ui:parent (a window of the host's), ui:resize, ui:touch and
// options; the host's idle calls, and a user's clicks, drags and keys through the X server.
// Needs a display: run under Xvfb (the "lv2_ui_window" test does), skipped elsewhere.

#include "editor/PluginEditor.h"
#include "plugin/lv2/Lv2Ports.h"
#include "tests/HostedLv2.h"
#include "tests/XDesktop.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <functional>
#include <thread>

using namespace corvalisk::test;
using Rect = juce::Rectangle<int>;

namespace
{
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
uint32_t portOf (const corvalisk::ParameterSpec& parameter)
{
    return corvalisk::lv2::firstParameterPort + (uint32_t) (&parameter - corvalisk::parameterTable.data());
}

/** The smallest size a window tells hosts it can be made (its WM_NORMAL_HINTS); empty where none. */
Rect smallestSize (Display* display, Window window)
{
    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints (display, window, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0)
        return {};
    return { hints.min_width, hints.min_height };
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
} // namespace

// A host that gives ui:scaleFactor gets the editor drawn at that scale, as sharp as the editor's
// own drawing at that scale, in a window of that many pixels, which it is asked to frame and may
// make as small as the editor's smallest size at that scale. A host busy for a while as the UI
// opens (its frame still the old size when the UI next looks) gets the same.
TEST_F (Lv2UiWindow, DrawnAtTheHostsScaleFactor)
{
    for (const auto& [scale, busyMs] : { std::pair { 2.0f, 0 }, std::pair { 1.5f, 2500 } })
    {
        SCOPED_TRACE (scale);
        Lv2Instance lv2 (plugin, 48000.0, 512);
        UiHost host (plugin, lv2, scale);
        ASSERT_TRUE (host.isOpen());
        std::this_thread::sleep_for (std::chrono::milliseconds (busyMs));
        host.runFor (1500);
        const Rect expected { juce::roundToInt (760 * scale), juce::roundToInt (600 * scale) };
        ASSERT_FALSE (host.asked.empty());
        EXPECT_EQ (host.asked.back(), expected);
        EXPECT_EQ (host.uiSize(), expected);
        EXPECT_EQ (smallestSize (host.display, host.uiWindow()),
                   Rect (juce::roundToInt (620 * scale), juce::roundToInt (520 * scale)));
        EXPECT_LT (meanDifference (captureWindow (host.display, host.uiWindow()), editorDrawnAt (scale)), 2.0);
    }
}

// A host that gives no scale on a desktop at 2x: the editor is drawn at 2x; a host that frames
// what it is told in pixels is told the size in pixels. When the desktop goes back to 1x, so
// does the editor.
TEST_F (Lv2UiWindow, DrawnAtTheDesktopsScaleWhereTheHostGivesNone)
{
    SettingsDaemon desktop (2, 192);
    Lv2Instance lv2 (plugin, 48000.0, 512);
    UiHost host (plugin, lv2, std::nullopt);
    ASSERT_TRUE (host.isOpen());
    host.runFor (2500);
    ASSERT_FALSE (host.asked.empty());
    EXPECT_EQ (host.asked.back(), Rect (1520, 1200));
    EXPECT_EQ (host.uiSize(), Rect (1520, 1200));
    EXPECT_LT (meanDifference (captureWindow (host.display, host.uiWindow()), editorDrawnAt (2.0f)), 2.0);

    desktop.change (1, 96);
    host.runUntil ([&host] { return host.asked.back() == Rect (760, 600); }); // the UI looks once a second
    host.runFor (300);
    EXPECT_EQ (host.asked.back(), Rect (760, 600));
    EXPECT_EQ (host.uiSize(), Rect (760, 600));
    EXPECT_EQ (smallestSize (host.display, host.uiWindow()), Rect (620, 520));
}

// What a user does in the editor reaches the host as edits of its ports, each gesture between
// ui:touch and its release; what the host sets reaches the processor. Typed values take units,
// Escape leaves the box as it was, and an entry that means nothing changes nothing.
TEST_F (Lv2UiWindow, EditsReachTheHost)
{
    Lv2Instance lv2 (plugin, 48000.0, 512);
    UiHost host (plugin, lv2, 1.0f);
    ASSERT_TRUE (host.isOpen());
    host.runFor (800);
    FakeUser user (host.display);
    const auto window = host.uiWindow();

    // The value boxes, under the knobs (Frequency, Q, Saturation, Parallel Amount).
    const auto box = [] (int column) { return juce::Point<int> { 115 + 176 * column, 306 }; };
    const auto keyboardIsWithTheEditor = [&host, window]
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus (host.display, &focused, &revert);
        return focused == window;
    };
    // The box takes the keyboard when it opens, and gives it back to the host when typing ends.
    const auto typeInto = [&] (int column, const juce::String& text, KeySym end)
    {
        host.events.clear();
        user.moveTo (window, box (column));
        user.button (true);
        user.button (false);
        EXPECT_TRUE (host.runUntil (keyboardIsWithTheEditor)) << "the box did not take the keyboard";
        user.key (XK_End);
        for (int i = 0; i < 12; ++i)
            user.key (XK_BackSpace);
        user.type (text);
        user.key (end);
        EXPECT_TRUE (host.runUntil ([&] { return ! keyboardIsWithTheEditor(); }))
            << "the keyboard stays with the editor after the typing";
        host.runFor (200);
    };

    using Events = std::vector<std::pair<uint32_t, juce::String>>;
    typeInto (0, "2k", XK_Return);
    const auto frequency = portOf (corvalisk::frequencyParameter), q = portOf (corvalisk::qParameter),
               parallel = portOf (corvalisk::parallelAmountParameter),
               saturation = portOf (corvalisk::saturationParameter);
    ASSERT_EQ (host.events, (Events { { frequency, "touch" }, { frequency, "value" }, { frequency, "release" } }));
    EXPECT_NEAR (host.written.back().second, 2000.0f, 0.01f);
    typeInto (3, "12.345 %", XK_Return); // onto the parameter's grid
    ASSERT_EQ (host.events, (Events { { parallel, "touch" }, { parallel, "value" }, { parallel, "release" } }));
    EXPECT_NEAR (host.written.back().second, 12.35f, 1e-4f);
    typeInto (1, "3.5", XK_Escape);
    typeInto (2, "loud", XK_Return);
    typeInto (2, "-3 dB", XK_Return);
    EXPECT_TRUE (host.events.empty());

    // A drag up the Q knob: one gesture, the value rising.
    host.events.clear();
    user.dragUp (window, { 291, 220 }, 10, [&host] { host.runFor (30); });
    host.runUntil ([&host] { return ! host.events.empty() && host.events.back().second == "release"; });
    ASSERT_GE (host.events.size(), 4u);
    EXPECT_EQ (host.events.front(), (std::pair<uint32_t, juce::String> { q, "touch" }));
    EXPECT_EQ (host.events.back(), (std::pair<uint32_t, juce::String> { q, "release" }));
    EXPECT_GT (host.written.back().second, corvalisk::qParameter.defaultValue);

    // The host moves a port: the processor follows, also while the host runs nothing.
    host.portEvent (saturation, 42.0f);
    host.runFor (200);
    const auto draggedQ = host.written.back().second;
    CorvaliskAudioProcessor restored;
    const auto chunk = lv2.savedStateChunk();
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_NEAR (parameterValue (restored, "frequency"), 2000.0f, 0.01f);
    EXPECT_EQ (parameterValue (restored, "q"), draggedQ);
    EXPECT_NEAR (parameterValue (restored, "parallelAmount"), 12.35f, 1e-4f);
    EXPECT_EQ (parameterValue (restored, "saturation"), 42.0f);
}
