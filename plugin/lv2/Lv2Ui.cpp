// The LV2 plug-in's UI: the editor in the host's window. Every edit made in it goes to the host
// through its write function (with ui:touch around gestures), so that the host records it, marks
// its session modified and keeps it; the editor follows the host's controls in turn. It is drawn
// at the host's ui:scaleFactor, else at the desktop's scale, and told to the host in the units
// the host has been seen to use. Linux (X11) only, as the LV2 build.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // the host's window and the framework's event loop

#include "editor/PluginEditor.h"
#include "plugin/DesktopScale.h"
#include "plugin/lv2/Lv2Plugin.h"
#include "plugin/lv2/UiScale.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <dlfcn.h>
#include <utility>

namespace corvalisk::lv2
{
namespace
{
/** What the host lends the UI. */
struct HostUi
{
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2_URID_Map* map = nullptr;
};

/** The ui:scaleFactor among the options, where the host gives one as a float. */
std::optional<float> scaleFactorOption (const LV2_Options_Option* options, const LV2_URID_Map* map)
{
    if (map == nullptr)
        return std::nullopt;
    const auto key = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);
    for (auto* option = options; option != nullptr && option->key != 0; ++option)
        if (option->key == key && option->type == floatType && option->size == sizeof (float) &&
            option->value != nullptr)
            if (const auto scale = *static_cast<const float*> (option->value); scale > 0.0f)
                return scale;
    return std::nullopt;
}

using NativeWindow = ::Window;

/** The physical size of a window of the host's. */
juce::Rectangle<int> windowSize (NativeWindow window)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (juce::X11Symbols::getInstance()->xGetGeometry (display, window, &root, &x, &y, &width, &height, &border,
                                                       &depth) == 0)
        return {};
    return { (int) width, (int) height };
}

/** The smallest, largest and preferred sizes hosts read from the window (suil's frames do). */
void setSizeHints (NativeWindow window, juce::Rectangle<int> smallest, juce::Rectangle<int> largest,
                   juce::Rectangle<int> preferred)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (auto* hints = juce::X11Symbols::getInstance()->xAllocSizeHints())
    {
        hints->flags = PMinSize | PMaxSize | PBaseSize;
        hints->min_width = smallest.getWidth();
        hints->min_height = smallest.getHeight();
        hints->max_width = largest.getWidth();
        hints->max_height = largest.getHeight();
        hints->base_width = preferred.getWidth();
        hints->base_height = preferred.getHeight();
        juce::X11Symbols::getInstance()->xSetWMNormalHints (display, window, hints);
        juce::X11Symbols::getInstance()->xFree (hints);
    }
}

/** Keeps the keyboard with a box of the editor while it is typed into. After the click that opens
    the box, window managers and hosts' toolkits give the keyboard (the X server's input focus)
    back to the host's window, and the box would wait for keys that never come; when the typing
    ends, the keyboard goes back to the host's window, for its own shortcuts.

    Window managers also give the host's window the keyboard with each click in it (click to
    focus), before the click reaches the editor. When the editor's window has it again, the
    framework hands it to the component that had it before (a button clicked earlier), over the
    box that opened in between: the box takes it back. */
class TypingFocus final : private juce::FocusChangeListener, private juce::Timer
{
public:
    TypingFocus (juce::Component& uiWindow, NativeWindow hostsWindow)
        : ui (uiWindow)
        , hostFrame (hostsWindow)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ~TypingFocus() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

    TypingFocus (const TypingFocus&) = delete;
    TypingFocus& operator= (const TypingFocus&) = delete;
    TypingFocus (TypingFocus&&) = delete;
    TypingFocus& operator= (TypingFocus&&) = delete;

private:
    void globalFocusChanged (juce::Component* focused) override
    {
        if (auto* box = openBox (ui);
            box != nullptr && focused != box && ! box->isParentOf (focused) && ui.isParentOf (focused))
        {
            box->grabKeyboardFocus();
            return;
        }
        const auto nowTyping = dynamic_cast<juce::TextEditor*> (focused) != nullptr && ui.isParentOf (focused);
        if (nowTyping == typing)
            return;
        typing = nowTyping;
        if (typing && ! isTimerRunning())
        {
            // Where the keyboard was, or, where the editor already has it, the host's frame.
            hostWindow = focusWindow();
            if (hostWindow == ownWindow() || hostWindow == 0)
                hostWindow = hostFrame;
        }
        // When the box closes the framework gives the focus to its knob, and may take the
        // keyboard back for it a moment later: the hand-back is repeated for a few ticks.
        handBackTicks = typing ? 0 : 4;
        timerCallback();
        if (! isTimerRunning())
            startTimer (50);
    }

    void timerCallback() override
    {
        const auto own = ownWindow();
        if (typing)
        {
            if (own != 0 && focusWindow() != own)
                setFocusWindow (own);
            return;
        }
        if (hostWindow != 0 && focusWindow() == own)
            setFocusWindow (hostWindow);
        if (--handBackTicks <= 0)
            stopTimer();
    }

    NativeWindow ownWindow() const { return (NativeWindow) ui.getWindowHandle(); }

    /** The box open for typing, if any: a box closes as soon as it loses the keyboard. */
    static juce::TextEditor* openBox (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* box = dynamic_cast<juce::TextEditor*> (child); box != nullptr && box->isShowing())
                return box;
            if (auto* box = openBox (*child))
                return box;
        }
        return nullptr;
    }

    static NativeWindow focusWindow()
    {
        NativeWindow focused = 0;
        int revert = 0;
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xGetInputFocus (juce::XWindowSystem::getInstance()->getDisplay(), &focused,
                                                         &revert);
        return focused;
    }

    static void setFocusWindow (NativeWindow window)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSetInputFocus (juce::XWindowSystem::getInstance()->getDisplay(), window,
                                                         RevertToParent, CurrentTime);
    }

    juce::Component& ui;
    const NativeWindow hostFrame;
    NativeWindow hostWindow = 0;
    bool typing = false;
    int handBackTicks = 0;
};

/** The framework's X11 windows paint on a timer at the display's refresh rate, run by its timer
    thread: each tick is a message that the host's next idle call handles, so every idle call had
    one to handle. The host's idle calls are the UI's frames: the UI paints on them itself (and
    looks for new readouts on them), and the framework's timer, which only reads the rate when a
    window is made or resized, is told the display refreshes once a second. Told again on each
    idle call: the framework reads the displays anew from the server when they change. */
void slowTheFrameworksFrameTimer()
{
    for (auto& display : const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays)
        display.verticalFrequencyHz = 1.0;
}

/** Paints what the framework's windows (the editor's, and its menus') have waiting. */
void paintPendingRegions()
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();
}

/** The toolkit of the process the UI is loaded into, by the libraries already in it. */
HostToolkit hostToolkit()
{
    const auto loaded = [] (const char* library)
    {
        auto* handle = dlopen (library, RTLD_LAZY | RTLD_NOLOAD);
        if (handle != nullptr)
            dlclose (handle);
        return handle != nullptr;
    };
    if (loaded ("libQt5Core.so.5") || loaded ("libQt6Core.so.6"))
        return HostToolkit::qt;
    if (loaded ("libgtk-3.so.0"))
        return HostToolkit::gtk3;
    return HostToolkit::other;
}

/** The physical pixels per unit of a Qt host's sizes: its application's device pixel ratio, which
    takes QT_SCALE_FACTOR and the screen's scaling (Xft/DPI, where the host turns Qt's high-DPI
    scaling on, as Qtractor does) together; QT_SCALE_FACTOR alone where Qt cannot be asked. */
std::optional<float> qtPixelRatio()
{
    // Looked up once: the UI asks again each second, and Qt stays loaded in a Qt host.
    using PixelRatio = double (*) (const void* application);
    static auto* const* application = static_cast<void* const*> (dlsym (RTLD_DEFAULT, "_ZN16QCoreApplication4selfE"));
    static auto* pixelRatio =
        reinterpret_cast<PixelRatio> (dlsym (RTLD_DEFAULT, "_ZNK15QGuiApplication16devicePixelRatioEv"));
    if (application != nullptr && *application != nullptr && pixelRatio != nullptr)
        if (const auto ratio = (float) pixelRatio (*application); ratio > 0.0f)
            return ratio;
    if (const auto scaleFactor = juce::SystemStats::getEnvironmentVariable ("QT_SCALE_FACTOR", {}).getFloatValue();
        scaleFactor > 0.0f)
        return scaleFactor;
    return std::nullopt;
}

/** Whether the host takes the UI window's first size as the smallest it lets users make it:
    Qtractor does (suil's Qt frame in jalv.qt5 does not, and keeps that size). */
bool hostTakesFirstSizeAsSmallest()
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath)
        .getFileNameWithoutExtension()
        .equalsIgnoreCase ("qtractor");
}

/** The editor in the host's window. */
class UiInstance final : private juce::Component,
                         private juce::ComponentListener,
                         private juce::AudioProcessorParameter::Listener,
                         private juce::XWindowSystemUtilities::XSettings::Listener
{
public:
    UiInstance (const HostUi& hostUi, PluginInstance& pluginInstance, NativeWindow parentWindow,
                std::optional<float> hostScale)
        : host (hostUi)
        , plugin (pluginInstance)
        , parent (parentWindow)
        , hostScaleFactor (hostScale)
        , editor (plugin.getProcessor().createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        if (framesFollower != nullptr)
            framesFollower->followHostFrames();
        readDesktop();
        scale = chooseUiScale (hostScaleFactor, desktopScale, seenHostUnit, likelyUnit);
        editor->setScaleFactor (scale.draw);

        // The window opens at the editor's size in the host's units (hosts take a window's first
        // size as its size in their units), and then fills the frame the host makes. A host that
        // also takes that first size as the smallest (Qtractor) sees the editor's smallest size
        // first. Hosts are asked for the editor's size again once their loop runs: suil's GTK
        // frame reads the window's hints only then, when the window is its own.
        setOpaque (true);
        addAndMakeVisible (*editor);
        const auto* limits = editor->getConstrainer();
        const auto opensAtSmallestSize = hostTakesFirstSizeAsSmallest();
        setPhysicalSize (opensAtSmallestSize ? toHostUnits (limits->getMinimumWidth(), limits->getMinimumHeight())
                                             : toHostUnits (editor->getWidth(), editor->getHeight()));
        slowTheFrameworksFrameTimer();
        addToDesktop (0, (void*) parent);
        setVisible (true);
        editor->addComponentListener (this);
        for (size_t row = 0; row < parameterTable.size(); ++row)
            plugin.parameter (row).addListener (this);
        if (auto* xSettings = juce::XWindowSystem::getInstance()->getXSettings())
            xSettings->addListener (this);
        constructed = true;
        if (! opensAtSmallestSize)
            tellHostTheEditorSize();
    }

    ~UiInstance() override
    {
        if (auto* xSettings = juce::XWindowSystem::getInstance()->getXSettings())
            xSettings->removeListener (this);
        for (size_t row = 0; row < parameterTable.size(); ++row)
            plugin.parameter (row).removeListener (this);
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            plugin.getProcessor().editorBeingDeleted (editor.get());
        }
    }

    bool isValid() const { return editor != nullptr; }
    NativeWindow getWindow() { return (NativeWindow) getWindowHandle(); }

    /** The host tells the UI what a port holds. */
    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        const auto row = parameterOfPort (port);
        if (row < 0 || format != 0 || size != sizeof (float) || buffer == nullptr)
            return;
        const auto value = *static_cast<const float*> (buffer);
        hostReported[(size_t) row] = value;
        plugin.followHostValue ((size_t) row, value);
        plugin.announceHostValues();
    }

    /** The host's regular call on its UI thread, which runs the framework's events. */
    int idle()
    {
        plugin.announceHostValues(); // those the host moved without telling the UI too
        eventLoop->processPendingEvents();
        readQueuedWindowEvents(); // those the UI's own requests (its frame's size, the desktop) brought in
        slowTheFrameworksFrameTimer();
        if (framesFollower != nullptr)
            framesFollower->hostFrame();
        if (const auto now = juce::Time::getMillisecondCounterHiRes(); frameCheckMs > 0 && now >= nextFrameCheckMs)
        {
            nextFrameCheckMs = now + frameCheckMs;
            lookAgain();
        }
        paintPendingRegions();
        if (std::exchange (firstIdle, false))
            tellHostTheEditorSize();
        if (! toldHostValues)
            tellHostTheProcessorsValues();
        sendPendingEdits();
        return 0;
    }

    /** The host sizes the UI, in its own units. */
    int resizeFromHost (int width, int height)
    {
        const juce::ScopedValueSetter<bool> fromHost (hostIsSizing, true);
        fillFrame (toPhysical ({ width, height }));
        return 0;
    }

    uint32_t getOptions (LV2_Options_Option* options)
    {
        if (host.map == nullptr)
            return LV2_OPTIONS_ERR_UNKNOWN;
        const auto key = host.map->map (host.map->handle, LV2_UI__scaleFactor);
        for (auto* option = options; option != nullptr && option->key != 0; ++option)
            if (option->context == LV2_OPTIONS_INSTANCE && option->key == key)
            {
                option->type = host.map->map (host.map->handle, LV2_ATOM__Float);
                option->size = sizeof (float);
                option->value = &scale.draw;
            }
        return LV2_OPTIONS_SUCCESS;
    }

    uint32_t setOptions (const LV2_Options_Option* options)
    {
        if (const auto given = scaleFactorOption (options, host.map))
        {
            hostScaleFactor = given;
            updateScale();
        }
        return LV2_OPTIONS_SUCCESS;
    }

private:
    //==============================================================================
    // Sizes and scale

    juce::Rectangle<int> toHostUnits (int physicalWidth, int physicalHeight) const
    {
        const auto perUnit = scale.draw / scale.hostUnit;
        return { juce::roundToInt ((float) physicalWidth * perUnit),
                 juce::roundToInt ((float) physicalHeight * perUnit) };
    }

    void setPhysicalSize (juce::Rectangle<int> size) { setSize (size.getWidth(), size.getHeight()); }

    juce::Rectangle<int> toPhysical (juce::Rectangle<int> hostSize) const
    {
        return { juce::roundToInt ((float) hostSize.getWidth() * scale.hostUnit),
                 juce::roundToInt ((float) hostSize.getHeight() * scale.hostUnit) };
    }

    void readDesktop()
    {
        // The X resources count only where neither the settings daemon nor GDK_SCALE says; only
        // then are they asked of the server.
        auto settings = currentDesktopScaleSettings (false);
        if (! settings.windowScalingFactor.has_value() && ! settings.xftDpi.has_value() && settings.gdkScale.isEmpty())
            settings = currentDesktopScaleSettings (true);
        desktopScale = desktopScaleFrom (settings);
        likelyUnit = likelyHostUnit (toolkit, toolkitScaleFrom (settings),
                                     toolkit == HostToolkit::qt ? qtPixelRatio() : std::nullopt);
    }

    /** The settings daemon says the desktop's scale changed. */
    void settingChanged (const juce::XWindowSystemUtilities::XSetting&) override
    {
        if (! hostScaleFactor.has_value())
        {
            readDesktop();
            updateScale();
        }
    }

    void updateScale()
    {
        const auto newScale = chooseUiScale (hostScaleFactor, desktopScale, seenHostUnit, likelyUnit);
        if (newScale == scale)
            return;
        scale = newScale;
        {
            const juce::ScopedValueSetter<bool> resizing (hostIsSizing, true);
            editor->setScaleFactor (scale.draw);
        }
        tellHostTheEditorSize();
    }

    /** Asks the host for a frame that holds the editor, and watches what it makes of it. */
    void tellHostTheEditorSize()
    {
        told = toHostUnits (editor->getWidth(), editor->getHeight());
        updateSizeHints();
        if (host.resize == nullptr || host.resize->ui_resize == nullptr)
        {
            setPhysicalSize (toPhysical (told));
            checkFrameEvery (frameCheckSlowMs);
            return;
        }
        frameBeforeTelling = windowSize (parent);
        host.resize->ui_resize (host.resize->handle, told.getWidth(), told.getHeight());
        watchingFrame = true;
        firstLookAt = 0;
        lastFrame = {};
        checkFrameEvery (frameCheckFastMs);
    }

    void updateSizeHints()
    {
        if (auto window = getWindow())
        {
            const auto* limits = editor->getConstrainer();
            setSizeHints (window, toHostUnits (limits->getMinimumWidth(), limits->getMinimumHeight()),
                          toHostUnits (limits->getMaximumWidth(), limits->getMaximumHeight()), told);
        }
    }

    /** The host's frame looked at on its idle calls, from a while after now. */
    void checkFrameEvery (int milliseconds)
    {
        frameCheckMs = milliseconds;
        nextFrameCheckMs = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    }

    /** Looks at the host's frame again, and at the slow rate once a second at the desktop's scale. */
    void lookAgain()
    {
        checkFrame();
        // The settings daemon's changes come as events as well, but not those of one started
        // again (the framework reads its new one), nor the X resources' (xrdb).
        if (++ticks % desktopCheckTicks == 0 && ! hostScaleFactor.has_value())
        {
            readDesktop();
            updateScale();
        }
    }

    /** Fills the host's frame, and learns the host's unit from how it framed the size it was told.
        While the host makes its frame, the editor keeps its size: a frame in another unit than
        the one guessed would otherwise shrink it. */
    void checkFrame()
    {
        const auto frame = windowSize (parent);
        if (frame.getWidth() < 16 || frame.getHeight() < 16) // not laid out yet
            return;

        if (watchingFrame)
        {
            // The watch ends early on an answer: a frame other than the one before the request,
            // seen twice. It runs from the first look, not from the request: a host whose loop was
            // busy meanwhile has had no time to answer, and its old frame would shrink the editor.
            const auto now = juce::Time::getMillisecondCounter();
            if (firstLookAt == 0)
                firstLookAt = now;
            const auto settled = frame == lastFrame;
            lastFrame = frame;
            if (! (settled && frame != frameBeforeTelling) && now - firstLookAt < frameWatchMs)
            {
                fillFrame (frame);
                return;
            }
            watchingFrame = false;
            checkFrameEvery (frameCheckSlowMs);
            if (const auto unit = hostUnitFromFrame (told, frame);
                settled && ! hostScaleFactor.has_value() && unit.has_value() && *unit != scale.hostUnit)
            {
                seenHostUnit = unit;
                updateScale();
                return;
            }
        }
        lastFrame = frame;
        fillFrame (frame);
        fitEditor();
    }

    /** Fills the host's frame up to the editor's largest size: a host that places the window by
        its size hints (suil's GTK frame centres it in a larger frame) then shows it whole. */
    void fillFrame (juce::Rectangle<int> frame)
    {
        const auto* limits = editor->getConstrainer();
        const auto filled =
            frame.getIntersection ({ juce::roundToInt ((float) limits->getMaximumWidth() * scale.draw),
                                     juce::roundToInt ((float) limits->getMaximumHeight() * scale.draw) });
        if (filled != getLocalBounds())
            setSize (filled.getWidth(), filled.getHeight());
    }

    void fitEditor()
    {
        const juce::ScopedValueSetter<bool> fromHost (hostIsSizing, true);
        const auto area = editor->getLocalArea (this, getLocalBounds());
        editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
    }

    void resized() override
    {
        if (! constructed)
            return;
        // Until the host is first asked for the editor's size, its frame holds the window's first
        // size (in Qtractor the smallest), which the editor keeps out of.
        if (! watchingFrame && ! firstIdle)
            fitEditor();
        updateSizeHints(); // the framework rewrites them whenever it moves the window
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! hostIsSizing)
            tellHostTheEditorSize();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff101217)); }

    void paintOverChildren (juce::Graphics&) override
    {
        // The framework drops the window's back buffer after a few idle seconds, and when it
        // makes a new one it places the window again, writing size hints of its own over these.
        const auto now = juce::Time::getMillisecondCounter();
        if (now - lastPaint > 1000)
            updateSizeHints();
        lastPaint = now;
    }

    //==============================================================================
    // Edits

    void parameterValueChanged (int index, float) override
    {
        if (PluginInstance::isFollowingHost() || index < 0 || index >= (int) parameterTable.size())
            return;
        pendingEdits.fetch_or (1u << index);
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            sendPendingEdits();
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        if (index < 0 || index >= (int) parameterTable.size())
            return;
        sendPendingEdits();
        if (host.touch != nullptr && host.touch->touch != nullptr)
            host.touch->touch (host.touch->handle, firstParameterPort + (uint32_t) index, starting);
    }

    void sendPendingEdits()
    {
        const auto edits = pendingEdits.exchange (0);
        for (size_t row = 0; row < parameterTable.size(); ++row)
            if ((edits & (1u << row)) != 0)
                send (row);
    }

    void send (size_t row)
    {
        const auto value = plugin.valueOf (row);
        hostReported[row] = value;
        plugin.sentToHost (row, value);
        host.write (host.controller, firstParameterPort + (uint32_t) row, sizeof (float), 0, &value);
    }

    /** Once the host has said what its ports hold: where the processor holds other values (a
        session or preset saved by 0.1.0, which had no ports, restored them), the host learns them. */
    void tellHostTheProcessorsValues()
    {
        toldHostValues = true;
        for (size_t row = 0; row < parameterTable.size(); ++row)
        {
            auto& parameter = plugin.parameter (row);
            if (const auto reported = hostReported[row];
                reported.has_value() && parameter.convertTo0to1 (*reported) != parameter.getValue())
                send (row);
        }
    }

    static constexpr int frameCheckFastMs = 50, frameCheckSlowMs = 250, frameWatchMs = 1500;
    static constexpr int desktopCheckTicks = 4; // at the slow rate, once a second

    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    HostUi host;
    PluginInstance& plugin;
    NativeWindow parent;
    std::optional<float> hostScaleFactor, seenHostUnit;
    const HostToolkit toolkit = hostToolkit();
    float desktopScale = 1.0f, likelyUnit = 1.0f;
    UiScale scale;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    CorvaliskAudioProcessorEditor* const framesFollower = dynamic_cast<CorvaliskAudioProcessorEditor*> (editor.get());

    juce::Rectangle<int> told, lastFrame, frameBeforeTelling;
    uint32_t firstLookAt = 0, lastPaint = 0;
    int ticks = 0, frameCheckMs = 0;
    double nextFrameCheckMs = 0.0;
    bool watchingFrame = false;
    bool hostIsSizing = false, constructed = false;

    TypingFocus typingFocus { *this, parent };
    std::array<std::optional<float>, parameterTable.size()> hostReported;
    std::atomic<uint32_t> pendingEdits { 0 };
    bool toldHostValues = false;
    bool firstIdle = true;
};

UiInstance* uiOf (LV2UI_Handle handle)
{
    return static_cast<UiInstance*> (handle);
}

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    auto* plugin = featureData<PluginInstance*> (features, LV2_INSTANCE_ACCESS_URI);
    auto* parent = featureData<void*> (features, LV2_UI__parent);
    if (plugin == nullptr || parent == nullptr || write == nullptr)
        return nullptr;

    HostUi host;
    host.write = write;
    host.controller = controller;
    host.resize = featureData<const LV2UI_Resize*> (features, LV2_UI__resize);
    host.touch = featureData<const LV2UI_Touch*> (features, LV2_UI__touch);
    host.map = featureData<const LV2_URID_Map*> (features, LV2_URID__map);
    const auto hostScale =
        scaleFactorOption (featureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options), host.map);

    auto ui = std::make_unique<UiInstance> (host, *plugin, (NativeWindow) (juce::pointer_sized_uint) parent, hostScale);
    if (! ui->isValid())
        return nullptr;
    *widget = (LV2UI_Widget) (juce::pointer_sized_uint) ui->getWindow();
    return ui.release();
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle handle) { return uiOf (handle)->idle(); } };
    static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height)
                                       { return uiOf (handle)->resizeFromHost (width, height); } };
    static const LV2_Options_Interface options {
        [] (LV2_Handle handle, LV2_Options_Option* wanted) { return uiOf (handle)->getOptions (wanted); },
        [] (LV2_Handle handle, const LV2_Options_Option* given) { return uiOf (handle)->setOptions (given); },
    };
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &options;
    return nullptr;
}
} // namespace
} // namespace corvalisk::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    using namespace corvalisk::lv2;
    static const LV2UI_Descriptor descriptor {
        uiUri,
        instantiate,
        [] (LV2UI_Handle handle)
        {
            const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
            delete uiOf (handle);
        },
        [] (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        { uiOf (handle)->portEvent (port, size, format, buffer); },
        extensionData,
    };
    return index == 0 ? &descriptor : nullptr;
}
