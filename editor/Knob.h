#pragma once

#include "editor/KeyboardFocus.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvalisk
{

/** The disc a knob is drawn as: the shorter side of its area less 10, centred in it. */
juce::Rectangle<float> knobDisc (juce::Rectangle<int> area);

/** A rotary knob with the gestures musicians expect of one, each reaching the host as one
    gesture of the parameter:
    - drag up or right to turn it, 250 pixels for the whole travel; with Shift, ten times finer;
    - the wheel, with Shift ten times finer;
    - double-click, or click with Ctrl (Cmd on a Mac) or Alt: back to the default;
    - the arrow keys: 1 % of the travel a press, with Shift 0.1 %; Return: type a value;
    - right-click: the host's menu for the parameter where the host offers one, else a menu of
      its own (reset, enter a value). */
class Knob : public ShowsKeyboardFocus<juce::Slider>
{
public:
    Knob();

    /** The parameter whose menu a host may offer; the knob is bound to it elsewhere. */
    void setHostParameter (const juce::AudioProcessorParameter* parameter) { hostParameter = parameter; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void resetToDefault();
    void stepBy (double proportionOfTravel);
    void showMenu (juce::Point<int> position);

    const juce::AudioProcessorParameter* hostParameter = nullptr;
    bool dragging = false;
    juce::Point<float> lastMousePosition, dragPosition; // where the drag has got to, Shift's fine steps included

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace corvalisk
