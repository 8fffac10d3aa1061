// The built VST3's editor in JUCE's VST3 host, in a window on the X server: at the scales the host
// gives it, and what a user does in it reaching the host as edits.
// Needs a display: run under Xvfb (the "editor_window" test does), skipped elsewhere.

#include "editor/PluginEditor.h"
#include "tests/HostedBundle.h"
#include "tests/TestSupport.h"
#include "tests/XDesktop.h"
#include "tools/host/MessageLoop.h"

using namespace corvalisk::test;
using Rect = juce::Rectangle<int>;

namespace
{
/** The hosted editor in a window of its own, and the X server it shows on. */
struct HostedEditor
{
    HostedEditor()
    {
        if (instance != nullptr)
            editor.reset (instance->createEditorIfNeeded());
        if (editor == nullptr)
            return;
        editor->addToDesktop (0);
        editor->setVisible (true);
        settle();
    }

    ~HostedEditor()
    {
        editor.reset();
        XCloseDisplay (display);
    }

    HostedEditor (const HostedEditor&) = delete;
    HostedEditor& operator= (const HostedEditor&) = delete;
    HostedEditor (HostedEditor&&) = delete;
    HostedEditor& operator= (HostedEditor&&) = delete;

    static void settle (int milliseconds = 600) { corvalisk::runMessagesFor (milliseconds); }

    Window window() const { return (Window) editor->getWindowHandle(); }
    juce::Image picture() const
    {
        XSync (display, False);
        return captureWindow (display, window());
    }

    std::unique_ptr<juce::AudioPluginInstance> instance = loadVst3();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Display* display = XOpenDisplay (nullptr);
};

/** What the host hears of its parameters: gestures and values, in turn. */
struct HostsEar : juce::AudioProcessorParameter::Listener
{
    explicit HostsEar (juce::AudioPluginInstance& instance)
        : parameters (instance.getParameters())
    {
        for (auto* parameter : parameters)
            parameter->addListener (this);
    }
    ~HostsEar() override
    {
        for (auto* parameter : parameters)
            parameter->removeListener (this);
    }

    HostsEar (const HostsEar&) = delete;
    HostsEar& operator= (const HostsEar&) = delete;
    HostsEar (HostsEar&&) = delete;
    HostsEar& operator= (HostsEar&&) = delete;

    void parameterValueChanged (int index, float) override { heard.emplace_back (index, "value"); }
    void parameterGestureChanged (int index, bool starting) override
    {
        heard.emplace_back (index, starting ? "begin" : "end");
    }

    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::vector<std::pair<int, juce::String>> heard;
};

/** Keeps a picture in the folder CORVALISK_SCREENSHOTS names, where it names one (scripts/editor-screenshots.sh). */
void keepForReview (const juce::Image& picture, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("CORVALISK_SCREENSHOTS", {});
    if (folder.isEmpty())
        return;
    juce::FileOutputStream out (juce::File (folder).getChildFile (name));
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, out))
        ADD_FAILURE() << "cannot write " << name << " into " << folder;
}

} // namespace

// The host's content scale (setScaleFactor in JUCE's host, setContentScaleFactor to the plug-in)
// gives an editor of that many physical pixels, drawn at that scale: the same picture as at 1x,
// and as sharp as the editor's own drawing at that scale.
TEST (EditorWindow, Vst3EditorAtTheHostsScale)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";
    HostedEditor hosted;
    ASSERT_NE (hosted.editor, nullptr);
    const auto atOne = hosted.picture();
    ASSERT_EQ (atOne.getBounds(), Rect (760, 600));
    keepForReview (atOne, "vst3-1x.png");
    EXPECT_LT (meanDifference (atOne, editorDrawnAt (1.0f)), 2.0);

    for (const auto scale : { 2.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        hosted.editor->setScaleFactor (scale);
        hosted.settle();
        const Rect physical { juce::roundToInt (760 * scale), juce::roundToInt (600 * scale) };
        EXPECT_EQ (hosted.editor->getLocalBounds(), physical);
        const auto picture = hosted.picture();
        ASSERT_EQ (picture.getBounds(), physical);
        keepForReview (picture, "vst3-" + juce::String (scale, scale == 2.0f ? 0 : 1) + "x.png");
        EXPECT_LT (meanDifference (picture, editorDrawnAt (scale)), 2.0);
        EXPECT_LT (meanDifference (picture.rescaled (760, 600, juce::Graphics::highResamplingQuality), atOne), 4.0);
    }
}

// A knob turned, or a value typed, in the editor reaches the host as an edit between the begin
// and the end of a gesture (beginEdit, performEdit, endEdit), as a host records and undoes it.
TEST (EditorWindow, Vst3EditsReachTheHost)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";
    HostedEditor hosted;
    ASSERT_NE (hosted.editor, nullptr);
    HostsEar ear (*hosted.instance);
    FakeUser user (hosted.display);

    user.dragUp (hosted.window(), { 291, 220 }, 10, [] { HostedEditor::settle (30); }); // the Q knob
    hosted.settle (400);
    ASSERT_GE (ear.heard.size(), 3u);
    EXPECT_EQ (ear.heard.front(), (std::pair<int, juce::String> { 1, "begin" }));
    EXPECT_EQ (ear.heard.back(), (std::pair<int, juce::String> { 1, "end" }));
    EXPECT_GT (hosted.instance->getParameters()[1]->getValue(), hosted.instance->getParameters()[1]->getDefaultValue());

    ear.heard.clear();
    user.moveTo (hosted.window(), { 115, 306 }); // the Frequency box
    user.button (true);
    user.button (false);
    hosted.settle (300);
    user.key (XK_End);
    for (int i = 0; i < 12; ++i)
        user.key (XK_BackSpace);
    user.type ("2k");
    user.key (XK_Return);
    hosted.settle (400);
    using Heard = std::vector<std::pair<int, juce::String>>;
    EXPECT_EQ (ear.heard, (Heard { { 0, "begin" }, { 0, "value" }, { 0, "end" } }));
    EXPECT_EQ (hosted.instance->getParameters()[0]->getCurrentValueAsText().substring (0, 4), "2000");
}
