// The knobs and the preset selector as a user meets them: in a window on a display, with the
// mouse and the keyboard driven by xdotool through the X server. Run under Xvfb (the
// "editor_window" test does); skipped without a display.

#include "editor/PluginEditor.h"
#include "engine/Parameters.h"
#include "tests/TestSupport.h"
#include "tools/host/MessageLoop.h"

#include <functional>

using namespace corvalisk;
using namespace corvalisk::test;

namespace
{
// Children in z-order, as the editor adds them.
enum Child
{
    frequencyKnob = 4,
    qKnob,
    saturationKnob,
    parallelKnob,
    presetSelector = 21
};

/** Runs the message loop for a while: longer where CORVALISK_TEST_SLOWNESS says the build runs
    slower (the sanitizers' builds), as input and repaints then take longer to arrive. */
void pump (int milliseconds)
{
    static const auto slowness =
        juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("CORVALISK_TEST_SLOWNESS", "1").getIntValue());
    corvalisk::runMessagesFor (milliseconds * slowness);
}

/** Runs xdotool while the message loop goes on, as a user's input arrives while the editor
    works, and lets the events it made arrive. */
bool xdotool (const juce::String& arguments)
{
    juce::ChildProcess process;
    if (! process.start ("xdotool " + arguments))
        return false;
    while (process.isRunning())
        pump (10);
    pump (150);
    return process.getExitCode() == 0;
}

/** Runs the message loop until the condition holds or, on a loaded machine, a few seconds have
    passed; tells whether it holds. */
bool pumpUntil (const std::function<bool()>& condition)
{
    for (int wait = 0; wait < 100 && ! condition(); ++wait)
        pump (50);
    return condition();
}

juce::String at (juce::Point<int> screenPoint)
{
    return juce::String (screenPoint.x) + " " + juce::String (screenPoint.y);
}

struct EditorWindow
{
    EditorWindow()
    {
        editor = std::make_unique<CorvaliskAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (400);
    }

    ~EditorWindow()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
    }

    Knob& knob (Child child) const { return dynamic_cast<Knob&> (*editor->getChildComponent (child)); }
    juce::Component& selectorPart (int index) const
    {
        return *editor->getChildComponent (presetSelector)->getChildComponent (index);
    }

    static juce::Point<int> centreOf (const juce::Component& component)
    {
        return component.getScreenBounds().getCentre();
    }
    static juce::Point<int> knobCentre (Knob& knob)
    {
        return knob.localPointToGlobal (knob.getLookAndFeel().getSliderLayout (knob).sliderBounds.getCentre());
    }

    /** Where the knob stands in its travel, 0 to 1. */
    static double travel (Knob& knob) { return knob.valueToProportionOfLength (knob.getValue()); }

    /** The menu open in the editor, or null. */
    juce::Component* openMenu() const
    {
        auto* last = editor->getChildComponent (editor->getNumChildComponents() - 1);
        return last != nullptr && last->getNumChildComponents() > 0 && dynamic_cast<PresetSelector*> (last) == nullptr
                   ? last
                   : nullptr;
    }

    /** Clicks the open menu's item with this text, once the pointer has been seen over it: the
        menu takes a click only on an item it has highlighted. */
    bool clickMenuItem (const juce::String& text) const
    {
        if (auto* menu = openMenu())
            for (auto* item : menu->getChildren())
                if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    return xdotool ("mousemove " + at (centreOf (*item))) && xdotool ("click 1");
        return false;
    }

    CorvaliskAudioProcessor processor;
    std::unique_ptr<CorvaliskAudioProcessorEditor> editor;
};

} // namespace

// Dragging 50 pixels turns a knob a fifth of its travel, with Shift a fiftieth; the wheel's step
// is ten times finer with Shift; Ctrl-click and double-click go back to the default.
TEST (EditorWindow, KnobDragWheelAndResetGestures)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";
    EditorWindow w;
    auto& q = w.knob (qKnob);
    const auto centre = EditorWindow::knobCentre (q);
    const auto dragUp = [&] (const juce::String& modifier)
    {
        // Step by step, each let arrive: on a loaded machine a burst can reach the knob late
        // enough for two drags' presses to look like a double-click.
        const auto before = EditorWindow::travel (q);
        auto steps = juce::StringArray { "mousemove " + at (centre), "mousedown 1",
                                         "mousemove " + at (centre - juce::Point<int> (0, 25)),
                                         "mousemove " + at (centre - juce::Point<int> (0, 50)), "mouseup 1" };
        if (modifier.isNotEmpty())
        {
            steps.insert (0, "keydown " + modifier);
            steps.add ("keyup " + modifier);
        }
        for (const auto& step : steps)
            EXPECT_TRUE (xdotool (step));
        return EditorWindow::travel (q) - before;
    };
    EXPECT_NEAR (dragUp ({}), 0.2, 0.01);
    EXPECT_NEAR (dragUp ("shift"), 0.02, 0.002);

    ASSERT_TRUE (xdotool ("keydown ctrl mousemove " + at (centre) + " click 1 keyup ctrl"));
    EXPECT_FLOAT_EQ (parameterValue (w.processor, "q"), qParameter.defaultValue);

    auto& parallel = w.knob (parallelKnob);
    const auto wheel = [&] (const juce::String& modifier)
    {
        const auto before = parallel.getValue();
        const auto keys = modifier.isEmpty() ? juce::String() : "keydown " + modifier + " ";
        const auto release = modifier.isEmpty() ? juce::String() : " keyup " + modifier;
        EXPECT_TRUE (xdotool (keys + "mousemove " + at (EditorWindow::knobCentre (parallel)) + " click 4" + release));
        return parallel.getValue() - before;
    };
    const auto step = wheel ({}), fineStep = wheel ("shift");
    EXPECT_GT (step, 1.0);
    EXPECT_NEAR (fineStep / step, 0.1, 0.01);

    ASSERT_TRUE (xdotool ("mousemove " + at (EditorWindow::knobCentre (parallel)) + " click --repeat 2 --delay 80 1"));
    EXPECT_FLOAT_EQ (parameterValue (w.processor, "parallelAmount"), parallelAmountParameter.defaultValue);
}

// The arrow keys move the focused knob by 1 % of its travel, with Shift 0.1 %; the ring shows
// where the keyboard is once it is used; Tab goes to the next knob to the right, Return types.
TEST (EditorWindow, KnobKeysFocusRingAndTabOrder)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";
    EditorWindow w;
    auto& frequency = w.knob (frequencyKnob);
    ASSERT_TRUE (xdotool ("mousemove " + at (EditorWindow::knobCentre (frequency)) + " click 1"));
    ASSERT_TRUE (frequency.hasKeyboardFocus (false));
    EXPECT_FALSE (frequency.isFocusShown()); // a click shows no ring

    const auto before = EditorWindow::travel (frequency);
    ASSERT_TRUE (xdotool ("key Up"));
    EXPECT_NEAR (EditorWindow::travel (frequency) - before, 0.01, 1e-4);
    ASSERT_TRUE (xdotool ("key shift+Down"));
    EXPECT_NEAR (EditorWindow::travel (frequency) - before, 0.009, 1e-4);
    EXPECT_TRUE (frequency.isFocusShown());

    // The ring is drawn around the knob, in the accent colour, and only there.
    const auto image = w.editor->createComponentSnapshot (w.editor->getLocalBounds());
    const auto disc = knobDisc (frequency.getLookAndFeel().getSliderLayout (frequency).sliderBounds)
                          .translated ((float) frequency.getX(), (float) frequency.getY());
    const auto ringTop = juce::Point<int> ((int) disc.getCentreX(), juce::roundToInt (disc.getY() - 3.0f));
    EXPECT_GT (image.getPixelAt (ringTop.x, ringTop.y).getBlue(), 180) << "no ring above the knob";
    auto& q = w.knob (qKnob);
    const auto qDisc =
        knobDisc (q.getLookAndFeel().getSliderLayout (q).sliderBounds).translated ((float) q.getX(), (float) q.getY());
    EXPECT_LT (image.getPixelAt ((int) qDisc.getCentreX(), juce::roundToInt (qDisc.getY() - 3.0f)).getBlue(), 100);

    // Q moves by at least one step of its grid, whatever the step of the travel.
    const auto q0 = parameterValue (w.processor, "q");
    ASSERT_TRUE (xdotool ("key Tab"));
    EXPECT_TRUE (w.knob (qKnob).hasKeyboardFocus (false));
    EXPECT_TRUE (w.knob (qKnob).isFocusShown());
    ASSERT_TRUE (xdotool ("key shift+Up"));
    EXPECT_GE (parameterValue (w.processor, "q") - q0, qParameter.interval * 0.999f);
    for (const auto next : { saturationKnob, parallelKnob })
    {
        ASSERT_TRUE (xdotool ("key Tab"));
        EXPECT_TRUE (w.knob (next).hasKeyboardFocus (false)) << next;
    }
    ASSERT_TRUE (xdotool ("key shift+Tab"));
    EXPECT_TRUE (w.knob (saturationKnob).hasKeyboardFocus (false));

    // Return opens the focused knob's value box, to type a value.
    ASSERT_TRUE (xdotool ("key Return"));
    auto* box = dynamic_cast<juce::Label*> (w.knob (saturationKnob).getChildComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isBeingEdited());
}

// When the window gets the keyboard back (the host's window was active in between), the knob
// that had it shows the ring only if the keyboard brought it there: none after a click.
TEST (EditorWindow, FocusRingAfterTheWindowIsActiveAgain)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";
    EditorWindow w;
    juce::Component hostWindow;
    hostWindow.setBounds (w.editor->getScreenBounds().translated (w.editor->getWidth() + 20, 0).withSize (200, 100));
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);
    pump (200);
    const auto focusWindow = [] (const juce::Component& c)
    { return xdotool ("windowfocus --sync " + juce::String ((juce::pointer_sized_int) c.getWindowHandle())); };
    const auto awayAndBack = [&] { return focusWindow (hostWindow) && focusWindow (*w.editor); };

    auto& q = w.knob (qKnob);
    ASSERT_TRUE (xdotool ("mousemove " + at (EditorWindow::knobCentre (q)) + " click 1"));
    ASSERT_TRUE (awayAndBack());
    ASSERT_TRUE (q.hasKeyboardFocus (false));
    EXPECT_FALSE (q.isFocusShown());

    ASSERT_TRUE (xdotool ("key Tab"));
    auto& saturation = w.knob (saturationKnob);
    ASSERT_TRUE (saturation.isFocusShown());
    ASSERT_TRUE (awayAndBack());
    ASSERT_TRUE (saturation.hasKeyboardFocus (false));
    EXPECT_TRUE (saturation.isFocusShown());
}

namespace
{
/** A host that offers its own menu for a parameter, as VST3 hosts with IComponentHandler3 do. */
struct MenuOfferingHost : juce::AudioProcessorEditorHostContext
{
    struct Menu : juce::HostProvidedContextMenu
    {
        Menu (const MenuOfferingHost& h, const juce::AudioProcessorParameter* p)
            : host (h)
            , parameter (p)
        {
        }
        juce::PopupMenu getEquivalentPopupMenu() const override { return {}; }
        void showNativeMenu (juce::Point<int> position) const override
        {
            host.shown.push_back ({ parameter, position });
        }

        const MenuOfferingHost& host;
        const juce::AudioProcessorParameter* parameter;
    };

    std::unique_ptr<juce::HostProvidedContextMenu>
    getContextMenuForParameter (const juce::AudioProcessorParameter* parameter) const override
    {
        return std::make_unique<Menu> (*this, parameter);
    }

    mutable std::vector<std::pair<const juce::AudioProcessorParameter*, juce::Point<int>>> shown;
};
} // namespace

// Right-click opens the host's menu for the knob's parameter where the host has one, and the
// knob's own menu (reset, enter a value) elsewhere.
TEST (EditorWindow, KnobRightClickMenus)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";
    EditorWindow w;
    auto& saturation = w.knob (saturationKnob);
    setParameter (w.processor, "saturation", 40.0f);
    pump (50);
    const auto centre = EditorWindow::knobCentre (saturation);
    ASSERT_TRUE (xdotool ("mousemove " + at (centre) + " click 3"));
    ASSERT_TRUE (pumpUntil ([&w] { return w.openMenu() != nullptr; })) << "no menu opened";
    EXPECT_FLOAT_EQ (parameterValue (w.processor, "saturation"), 40.0f); // the click did not turn it
    ASSERT_TRUE (w.clickMenuItem ("Reset to " + saturation.getTextFromValue (saturationParameter.defaultValue)));
    EXPECT_TRUE (
        pumpUntil ([&w] { return parameterValue (w.processor, "saturation") == saturationParameter.defaultValue; }))
        << parameterValue (w.processor, "saturation");

    ASSERT_TRUE (pumpUntil ([&w] { return w.openMenu() == nullptr; }));
    ASSERT_TRUE (xdotool ("mousemove " + at (centre) + " click 3"));
    ASSERT_TRUE (pumpUntil ([&w] { return w.openMenu() != nullptr; })) << "no menu opened";
    ASSERT_TRUE (w.clickMenuItem ("Enter a value..."));
    const auto editing = [&saturation]
    {
        auto* box = dynamic_cast<juce::Label*> (saturation.getChildComponent (0));
        return box != nullptr && box->isBeingEdited();
    };
    EXPECT_TRUE (pumpUntil (editing));

    MenuOfferingHost host;
    w.editor->setHostContext (&host);
    ASSERT_TRUE (xdotool ("key Escape"));
    EXPECT_TRUE (pumpUntil ([&] { return ! editing(); }));
    ASSERT_TRUE (xdotool ("mousemove " + at (centre) + " click 3"));
    pumpUntil ([&host] { return ! host.shown.empty(); });
    ASSERT_EQ (host.shown.size(), 1u);
    EXPECT_EQ (host.shown[0].first, w.processor.apvts.getParameter ("saturation"));
    EXPECT_LE (host.shown[0].second.getDistanceFrom (w.editor->getLocalPoint (nullptr, centre)), 1);
    EXPECT_EQ (w.openMenu(), nullptr);
    w.editor->setHostContext (nullptr);
}

// Next and previous step through the factory presets, the name opens the list of them, and the
// name says "modified" once a knob moves.
TEST (EditorWindow, PresetSelectorChoosesFactoryPresets)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";
    EditorWindow w;
    auto& previous = w.selectorPart (0);
    auto& name = w.selectorPart (1);
    auto& next = w.selectorPart (2);
    const auto title = [&name] { return name.getTitle(); };
    EXPECT_EQ (title(), "Preset: Default");

    ASSERT_TRUE (xdotool ("mousemove " + at (EditorWindow::centreOf (next)) + " click 1"));
    EXPECT_EQ (title(), juce::String ("Preset: ") + factoryPresets[0].name);
    EXPECT_FLOAT_EQ (parameterValue (w.processor, "frequency"), factoryPresets[0].frequencyHz);
    ASSERT_TRUE (xdotool ("click 1"));
    EXPECT_EQ (title(), juce::String ("Preset: ") + factoryPresets[1].name);
    ASSERT_TRUE (xdotool ("mousemove " + at (EditorWindow::centreOf (previous)) + " click 1"));
    ASSERT_TRUE (xdotool ("click 1"));
    EXPECT_EQ (title(), juce::String ("Preset: ") + factoryPresets.back().name); // round the end

    ASSERT_TRUE (xdotool ("mousemove " + at (EditorWindow::centreOf (name)) + " click 1"));
    ASSERT_NE (w.openMenu(), nullptr);
    EXPECT_EQ (w.openMenu()->getNumChildComponents(), (int) factoryPresets.size()); // no files in a host
    ASSERT_TRUE (w.clickMenuItem (factoryPresets[6].name));
    EXPECT_FLOAT_EQ (parameterValue (w.processor, "frequency"), factoryPresets[6].frequencyHz);
    EXPECT_EQ (title(), juce::String ("Preset: ") + factoryPresets[6].name);

    const auto centre = EditorWindow::knobCentre (w.knob (qKnob));
    ASSERT_TRUE (xdotool ("mousemove " + at (centre) + " mousedown 1 mousemove " +
                          at (centre - juce::Point<int> (0, 20)) + " mouseup 1"));
    pump (200); // the selector looks a few times a second
    EXPECT_EQ (title(), juce::String ("Preset: ") + factoryPresets[6].name + ", modified");
}
