// The editor in an LV2 host's window: what the X server tells the host about its size. Run
// under Xvfb (the "editor_window" test does); skipped without a display.

#include "editor/PluginEditor.h"
#include "tests/TestSupport.h"

using namespace corvalisk;
using namespace corvalisk::test;

namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The window the framework's LV2 client puts the editor in: sized to the editor, following it. */
struct Lv2Window : juce::Component, juce::ComponentListener
{
    explicit Lv2Window (juce::Component& editorToHold)
        : editor (editorToHold)
    {
        setSize (editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
        addToDesktop (0);
        setVisible (true);
        editor.addComponentListener (this);
    }
    ~Lv2Window() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
    }
    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        setSize (editor.getWidth(), editor.getHeight());
    }

    juce::Component& editor;
};

/** The window's WM_NORMAL_HINTS as xprop prints them, one hint a line. */
juce::String sizeHints (const juce::Component& window)
{
    juce::ChildProcess xprop;
    xprop.start ("xprop -id " + juce::String ((juce::pointer_sized_int) window.getWindowHandle()) + " WM_NORMAL_HINTS");
    juce::String said;
    while (xprop.isRunning())
    {
        said += xprop.readAllProcessOutput();
        pump (10);
    }
    return said + xprop.readAllProcessOutput();
}
} // namespace

// The window opens at the editor's smallest size, so that hosts that take its first size as
// the smallest (Qtractor) allow that; then it grows to the editor's own. Its size hints give
// the editor's limits and size (suil, for jalv and Ardour, reads them), and keep them after
// the framework writes its own: when it places the window again on the first paint after an
// idle pause.
TEST (EditorWindow, Lv2WindowTellsHostsTheEditorsLimits)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    CorvaliskAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    CorvaliskAudioProcessorEditor editor (processor);
    Lv2Window window (editor);
    EXPECT_EQ (window.getLocalBounds(), juce::Rectangle<int> (620, 520));

    pump (300);
    EXPECT_EQ (window.getLocalBounds(), juce::Rectangle<int> (760, 600));
    const auto expectLimits = [&window] (const char* when)
    {
        const auto hints = sizeHints (window);
        EXPECT_TRUE (hints.contains ("program specified minimum size: 620 by 520")) << when << "\n" << hints;
        EXPECT_TRUE (hints.contains ("program specified maximum size: 980 by 760")) << when << "\n" << hints;
        EXPECT_TRUE (hints.contains ("program specified base size: 760 by 600")) << when << "\n" << hints;
    };
    expectLimits ("after opening");

    pump (3500); // the framework drops its back buffer
    setParameter (processor, "q", 3.0f);
    pump (300);
    expectLimits ("after a pause");

    editor.setSize (700, 560);
    pump (100);
    EXPECT_TRUE (sizeHints (window).contains ("program specified base size: 700 by 560"));
}
