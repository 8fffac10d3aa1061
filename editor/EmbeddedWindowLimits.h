#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvalisk
{

/** Lets an LV2 host's frame around the editor shrink to the editor's smallest size and grow to
    its largest. Hosts size their frame by the plug-in's X window: suil (jalv, Ardour) by the
    window's size hints, Qtractor by the window's size when it opens. The framework writes only
    the current size into the hints; this adds the editor's limits and its preferred size and,
    for a host of the second kind, opens the window at its smallest size before the editor grows
    to its own (suil's Qt frame would keep that first size). */
class EmbeddedWindowLimits : private juce::ComponentListener, private juce::AsyncUpdater
{
public:
    EmbeddedWindowLimits (juce::AudioProcessorEditor& editor, bool openAtSmallestSize);
    ~EmbeddedWindowLimits() override;

    /** Whether the host process takes the window's first size as its smallest: Qtractor. */
    static bool hostTakesFirstSizeAsSmallest();

    /** Call after the editor painted. The framework drops the window's back buffer after a few
        idle seconds, and when it makes a new one it places the window again, writing hints of
        its own: the first paint after a pause writes these again. */
    void editorPainted();

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentBeingDeleted (juce::Component&) override;
    void handleAsyncUpdate() override;

    void followWindow();
    void writeHints();

    juce::AudioProcessorEditor& editor;
    juce::Component* window = nullptr; // the host's window's child the editor lies in, once on the desktop
    juce::Rectangle<int> preferredBounds;
    bool growing;
    juce::uint32 lastPaint = 0;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedWindowLimits)
};

} // namespace corvalisk
