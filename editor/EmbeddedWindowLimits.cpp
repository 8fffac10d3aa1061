// Keeps the X11 size hints of the window around a plug-in editor in step with the editor's own
// limits. The constructor listens to the editor; once a hierarchy change puts it in a window with
// a peer, followWindow listens to that window too and writes the hints. They are written again
// after the window moves or resizes and on the first paint after a pause. While growing is true
// the hints ask for the preferred size, and the asynchronous update that ends this state enlarges
// the editor.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // the framework's X11 functions, for the size hints

#include "editor/EmbeddedWindowLimits.h"

namespace corvalisk
{

EmbeddedWindowLimits::EmbeddedWindowLimits (juce::AudioProcessorEditor& editorToLimit, bool openAtSmallestSize)
    : editor (editorToLimit)
    , preferredBounds (editorToLimit.getLocalBounds())
    , growing (openAtSmallestSize)
{
    // preferredBounds was taken in the initialiser list, before this shrinks the editor, so the
    // editor must already have its own size when it is passed in.
    if (const auto* limits = editor.getConstrainer(); limits != nullptr && growing)
        editor.setSize (limits->getMinimumWidth(), limits->getMinimumHeight());
    editor.addComponentListener (this);
}

bool EmbeddedWindowLimits::hostTakesFirstSizeAsSmallest()
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath)
        .getFileNameWithoutExtension()
        .equalsIgnoreCase ("qtractor");
}

EmbeddedWindowLimits::~EmbeddedWindowLimits()
{
    cancelPendingUpdate();
    if (window != nullptr)
        window->removeComponentListener (this);
    editor.removeComponentListener (this);
}

void EmbeddedWindowLimits::editorPainted()
{
    const auto now = juce::Time::getMillisecondCounter();
    // The pause is measured from the last paint, not the last write: after a paint at 1000 ms, one
    // at 1016 writes nothing and the next at 4000 writes. The unsigned difference stays right when
    // the counter wraps.
    if (lastPaint == 0 || now - lastPaint > 2000)
        writeHints();
    lastPaint = now;
}

void EmbeddedWindowLimits::componentParentHierarchyChanged (juce::Component&)
{
    followWindow();
}

void EmbeddedWindowLimits::componentMovedOrResized (juce::Component& component, bool, bool)
{
    // The framework writes its own hints whenever it moves or sizes the window.
    if (&component == window)
        writeHints();
}

void EmbeddedWindowLimits::componentBeingDeleted (juce::Component& component)
{
    if (&component == window)
        window = nullptr;
}

void EmbeddedWindowLimits::followWindow()
{
    auto* topLevel = editor.getTopLevelComponent();
    if (topLevel == &editor || topLevel->getPeer() == nullptr || topLevel == window)
        return;

    if (window != nullptr)
        window->removeComponentListener (this);
    window = topLevel;
    window->addComponentListener (this);
    writeHints();
    if (growing)
        triggerAsyncUpdate(); // once the host has taken the window's first size as its smallest
}

void EmbeddedWindowLimits::handleAsyncUpdate()
{
    // Cleared first, because sizing the editor can resize the window and so call writeHints, which
    // from now on must take the current size.
    growing = false;
    const auto smallest = editor.getBounds();
    editor.setSize (preferredBounds.getWidth(), preferredBounds.getHeight());

    // A host without ui:resize keeps the window as it opened: the editor stays as small.
    if (window != nullptr &&
        ! window->getLocalBounds().contains (window->getLocalArea (&editor, editor.getLocalBounds())))
        editor.setBounds (smallest);
    writeHints();
}

void EmbeddedWindowLimits::writeHints()
{
#if JUCE_LINUX || JUCE_BSD
    const auto* limits = editor.getConstrainer();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (limits == nullptr || peer == nullptr)
        return;

    // In the window's physical pixels: the editor's own scale, then the display's.
    const auto physical = [this, peer] (int width, int height)
    {
        const auto area = window->getLocalArea (&editor, juce::Rectangle<int> (width, height));
        // Rounds outwards, so that a scaled size is never cut short: a width of 401 at a scale of
        // 1.25 is 501.25 and becomes 502.
        return (area.toDouble() * peer->getPlatformScaleFactor()).getSmallestIntegerContainer();
    };
    const auto smallest = physical (limits->getMinimumWidth(), limits->getMinimumHeight());
    const auto largest = physical (limits->getMaximumWidth(), limits->getMaximumHeight());
    const auto preferred = growing ? physical (preferredBounds.getWidth(), preferredBounds.getHeight())
                                   : physical (editor.getWidth(), editor.getHeight());

    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (auto* hints = x11->xAllocSizeHints())
    {
        hints->flags = USSize | PMinSize | PMaxSize | PBaseSize;
        hints->width = hints->base_width = preferred.getWidth();
        hints->height = hints->base_height = preferred.getHeight();
        hints->min_width = smallest.getWidth();
        hints->min_height = smallest.getHeight();
        hints->max_width = largest.getWidth();
        hints->max_height = largest.getHeight();
        // This replaces the window's whole set of normal hints, so every size is filled in each
        // time and not just the one that changed.
        x11->xSetWMNormalHints (display, (::Window) peer->getNativeHandle(), hints);
        x11->xFree (hints);
        x11->xFlush (display);
    }
#endif
}

} // namespace corvalisk
