#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvalisk
{

/** The ring that shows which control the keyboard moves. */
inline void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> around, float cornerSize)
{
    g.setColour (accentColour);
    g.drawRoundedRectangle (around, cornerSize, 1.5f);
}

/** A component that shows the keyboard focus where the user moves it with the keyboard (Tab,
    or a key the control takes), not where a click put it. */
template <typename ComponentType> class ShowsKeyboardFocus : public ComponentType
{
public:
    using ComponentType::ComponentType;

    bool isFocusShown() const noexcept { return focusShown && this->hasKeyboardFocus (false); }

protected:
    void showFocus (bool shouldShow)
    {
        if (focusShown != shouldShow)
        {
            focusShown = shouldShow;
            this->repaint();
        }
    }

    // Focus given back without the user choosing (the window active again, a value box closed)
    // shows the ring as it was: the last focus change the user made decides.
    void focusGained (juce::Component::FocusChangeType cause) override
    {
        ComponentType::focusGained (cause);
        if (cause == juce::Component::focusChangedDirectly)
            this->repaint();
        else
            showFocus (cause == juce::Component::focusChangedByTabKey);
    }

    void focusLost (juce::Component::FocusChangeType cause) override
    {
        ComponentType::focusLost (cause);
        this->repaint();
    }

private:
    bool focusShown = false;
};

} // namespace corvalisk
