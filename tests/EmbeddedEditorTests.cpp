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

/** The window the framework's LV2 client puts the editor in: sized to the editor, following it
    where the host offers ui:resize. */
struct Lv2Window : juce::Component, juce::ComponentListener
{
    explicit Lv2Window (juce::Component& editorToHold, bool hostResizes = true)
        : editor (editorToHold)
        , follows (hostResizes)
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
        if (follows)
            setSize (editor.getWidth(), editor.getHeight());
    }

    juce::Component& editor;
    const bool follows;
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

/** A processor as the framework's LV2 client makes one. */
std::unique_ptr<CorvaliskAudioProcessor> lv2Processor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    auto processor = std::make_unique<CorvaliskAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// The window's size hints give the editor's limits and size, for hosts that size their frame by
// them (suil, for jalv and Ardour), and keep them after the framework writes its own: when it
// places the window again on the first paint after an idle pause.
TEST (EditorWindow, Lv2WindowTellsHostsTheEditorsLimits)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    const auto processor = lv2Processor();
    CorvaliskAudioProcessorEditor editor (*processor);
    Lv2Window window (editor);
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
    setParameter (*processor, "q", 3.0f);
    pump (300);
    expectLimits ("after a pause");

    editor.setSize (700, 560);
    pump (100);
    EXPECT_TRUE (sizeHints (window).contains ("program specified base size: 700 by 560"));
}

// For a host that takes the window's first size as its smallest (Qtractor), the window opens at
// the editor's smallest size and grows to the editor's own once the host has seen it; where the
// host cannot resize the window, the editor keeps to the size it opened at.
TEST (EditorWindow, Lv2WindowCanOpenAtTheSmallestSize)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    for (const auto hostResizes : { true, false })
    {
        CorvaliskAudioProcessor processor;
        CorvaliskAudioProcessorEditor editor (processor);
        EmbeddedWindowLimits limits (editor, true);
        Lv2Window window (editor, hostResizes);
        EXPECT_EQ (window.getLocalBounds(), juce::Rectangle<int> (620, 520));
        EXPECT_TRUE (sizeHints (window).contains ("program specified base size: 760 by 600"));

        pump (300);
        EXPECT_EQ (window.getLocalBounds(),
                   hostResizes ? juce::Rectangle<int> (760, 600) : juce::Rectangle<int> (620, 520));
        EXPECT_EQ (editor.getBounds(), window.getLocalBounds());
    }
}
