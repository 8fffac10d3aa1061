// The LV2 UI in a host of our own (tests/Lv2UiHost.h), with a user's clicks, drags and keys
// through the X server. Needs a display: run under Xvfb (the "lv2_ui_window" test does),
// skipped elsewhere.

#include "editor/PluginEditor.h"
#include "tests/Lv2UiHost.h"

using namespace corvalisk::test;

namespace
{
/** The smallest size a window tells hosts it can be made (its WM_NORMAL_HINTS); empty where none. */
Rect smallestSize (Display* display, Window window)
{
    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints (display, window, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0)
        return {};
    return { hints.min_width, hints.min_height };
}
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

// A settings daemon started after the UI opened is followed, its leaving too, and one started
// again: the framework reads the daemon's settings only once, as it connects.
TEST_F (Lv2UiWindow, FollowsASettingsDaemonStartedLater)
{
    Lv2Instance lv2 (plugin, 48000.0, 512);
    UiHost host (plugin, lv2, std::nullopt);
    ASSERT_TRUE (host.isOpen());
    host.runFor (1000);
    EXPECT_EQ (host.uiSize(), Rect (760, 600));
    const auto sized = [&host] (Rect size) { return host.runUntil ([&] { return host.uiSize() == size; }); };
    {
        SettingsDaemon desktop (2, 192);
        EXPECT_TRUE (sized ({ 1520, 1200 })) << "a daemon started later";
    }
    EXPECT_TRUE (sized ({ 760, 600 })) << "the daemon gone";
    SettingsDaemon again (2, 192);
    EXPECT_TRUE (sized ({ 1520, 1200 })) << "a daemon started again";
}

/** The UI in a host that goes by Qtractor's name: the "lv2_ui_window_in_qtractor" test runs these. */
class Lv2UiWindowInQtractor : public Lv2UiWindow
{
protected:
    void SetUp() override
    {
        if (juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName() != "qtractor")
            GTEST_SKIP() << "runs as a host named qtractor";
        Lv2UiWindow::SetUp();
    }
};

// Qtractor takes the UI window's first size as the smallest it lets users make it: the window
// opens at the editor's smallest size, then asks for the editor's own, although Qtractor frames
// that first size a little wider before its loop runs (which once shrank the editor to it).
TEST_F (Lv2UiWindowInQtractor, OpensAtTheSmallestSizeThenAsksForTheEditorsOwn)
{
    Lv2Instance lv2 (plugin, 48000.0, 512);
    UiHost host (plugin, lv2, std::nullopt);
    ASSERT_TRUE (host.isOpen());
    EXPECT_EQ (host.uiSize(), Rect (620, 520));
    EXPECT_TRUE (host.asked.empty());
    XResizeWindow (host.display, host.parent, 640, 520);
    XResizeWindow (host.display, host.uiWindow(), 640, 520);
    XSync (host.display, False);
    host.runFor (1500);
    ASSERT_FALSE (host.asked.empty());
    EXPECT_EQ (host.asked.front(), Rect (760, 600));
    EXPECT_EQ (host.uiSize(), Rect (760, 600));
    EXPECT_EQ (smallestSize (host.display, host.uiWindow()), Rect (620, 520));
}

// A frame larger than the editor allows is filled no further, whether the host sizes only its
// frame or the UI's window with it (as suil's GTK frame does, centring the window by its size
// hints): the window keeps the editor's largest size, so that it is seen whole.
TEST_F (Lv2UiWindow, NoLargerThanTheEditorAllows)
{
    Lv2Instance lv2 (plugin, 48000.0, 512);
    UiHost host (plugin, lv2, 1.0f);
    ASSERT_TRUE (host.isOpen());
    host.runFor (800);
    XResizeWindow (host.display, host.parent, 1300, 1050);
    host.runFor (800);
    EXPECT_EQ (host.uiSize(), Rect (980, 760));

    XResizeWindow (host.display, host.uiWindow(), 1300, 1050);
    host.runFor (800);
    EXPECT_EQ (host.uiSize(), Rect (980, 760));
}

// What a user does in the editor reaches the host as edits of its ports, each gesture between
// ui:touch and its release; what the host sets reaches the processor. Typed values take units,
// Escape leaves the box as it was, and an entry that means nothing changes nothing. A box takes
// the keyboard from the button that had it, with the host's window taking the keyboard at each
// click, as window managers make the host's window do (click to focus).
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
    const auto click = [&] (juce::Point<int> at) // the host's window takes the keyboard first
    {
        XSetInputFocus (host.display, host.parent, RevertToParent, CurrentTime);
        user.moveTo (window, at);
        user.button (true);
        user.button (false);
    };
    // The box takes the keyboard when it opens, and gives it back to the host when typing ends.
    const auto typeInto = [&] (int column, const juce::String& text, KeySym end)
    {
        host.events.clear();
        click (box (column));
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

    click ({ 209, 44 }); // the preset selector's previous, which keeps the keyboard
    ASSERT_TRUE (host.runUntil ([&host] { return host.events.size() == 12; })); // the preset's one gesture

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

// A preset chosen in the editor reaches the host's ports as one gesture of all four; a state the
// host restores without setting the ports (a session saved by 0.1.0, which had none) reaches
// them through the UI.
TEST_F (Lv2UiWindow, PresetsAndRestoredStatesReachTheHost)
{
    Lv2Instance lv2 (plugin, 48000.0, 512);
    UiHost host (plugin, lv2, 1.0f);
    ASSERT_TRUE (host.isOpen());
    host.runFor (800);
    const auto hostHolds = [&lv2] (const corvalisk::FactoryPreset& preset)
    {
        const auto settings = corvalisk::CurrentPreset::settingsOf (preset);
        for (size_t row = 0; row < settings.size(); ++row)
            if (std::abs (lv2.controls[row] - settings[row]) > 1.0e-4f * std::abs (settings[row]))
                return false;
        return true;
    };

    FakeUser user (host.display);
    user.moveTo (host.uiWindow(), { 421, 44 }); // the preset selector's next
    user.button (true);
    user.button (false);
    ASSERT_TRUE (host.runUntil ([&host] { return host.events.size() >= 12; }));
    std::vector<juce::String> kinds;
    for (const auto& event : host.events)
        kinds.push_back (event.second);
    const std::vector<juce::String> oneGesture { "touch", "touch", "touch",   "touch",   "value",   "value",
                                                 "value", "value", "release", "release", "release", "release" };
    EXPECT_EQ (kinds, oneGesture);
    EXPECT_TRUE (hostHolds (corvalisk::factoryPresets[0]));

    Lv2Instance saved (plugin, 48000.0, 512);
    saved.controls = corvalisk::CurrentPreset::settingsOf (corvalisk::factoryPresets[5]);
    saved.run (512);
    auto* state = saved.saveAsHost (plugin);
    lilv_state_restore (state, lv2.instance, nullptr, nullptr, 0, lv2.features);
    lilv_state_free (state);
    EXPECT_TRUE (host.runUntil ([&] { return hostHolds (corvalisk::factoryPresets[5]); }));
}
