/*
 * Turns mouse, wheel and key input into changes of a slider's value. mouseDown() sorts a press
 * into menu, reset or drag, and the dragging flag carries that choice to mouseDrag() and
 * mouseUp(), which pass nothing on unless a drag was begun. Drags and wheel turns are scaled by
 * Shift and handed to juce::Slider; arrow keys and resets set the value themselves.
 */
#include "editor/Knob.h"

namespace corvalisk
{
namespace
{
constexpr float fineSpeed = 0.1f;
constexpr double keyStep = 0.01, fineKeyStep = 0.001;
} // namespace

juce::Rectangle<float> knobDisc (juce::Rectangle<int> area)
{
    // An area of 90 by 70 gives a size of 60, placed 15 from the left and 5 from the top.
    const auto size = (float) juce::jmin (area.getWidth(), area.getHeight()) - 10.0f;
    return { (float) area.getX() + ((float) area.getWidth() - size) / 2.0f,
             (float) area.getY() + ((float) area.getHeight() - size) / 2.0f, size, size };
}

Knob::Knob()
{
    // Always the drag above: a modifier never switches to the framework's velocity mode.
    setVelocityModeParameters (1.0, 1, 0.0, false);
    setWantsKeyboardFocus (true);
    // Tab goes from knob to knob; Return opens the value box.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

void Knob::paint (juce::Graphics& g)
{
    Slider::paint (g);
    if (isFocusShown())
    {
        // Uses the layout and disc the knob is drawn with, so the ring follows it at any size; a
        // corner radius of half the width makes it a circle.
        const auto ring = knobDisc (getLookAndFeel().getSliderLayout (*this).sliderBounds).expanded (3.0f);
        drawFocusRing (g, ring, ring.getWidth() / 2.0f);
    }
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    showFocus (false);
    // Cleared before any return, so a press that opens the menu, resets or meets a disabled knob
    // leaves no drag behind.
    dragging = false;
    if (! isEnabled())
        return;

    if (e.mods.isPopupMenu())
        showMenu (e.getPosition());
    else if (e.mods.isCommandDown() || e.mods.isAltDown())
        resetToDefault();
    else
    {
        dragging = true;
        lastMousePosition = dragPosition = e.position;
        Slider::mouseDown (e);
    }
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Only the new movement is scaled, so pressing or releasing Shift in mid-drag makes no jump.
    // With Shift, 50 pixels of mouse move dragPosition by 5.
    dragPosition += (e.position - lastMousePosition) * (e.mods.isShiftDown() ? fineSpeed : 1.0f);
    lastMousePosition = e.position;
    Slider::mouseDrag (e.withNewPosition (dragPosition));
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
        Slider::mouseUp (e.withNewPosition (dragPosition));
    dragging = false;
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto turn = wheel;
    if (e.mods.isShiftDown())
    {
        turn.deltaX *= fineSpeed;
        turn.deltaY *= fineSpeed;
    }
    Slider::mouseWheelMove (e, turn);
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey && ! mods.isAnyModifierKeyDown() && isEnabled())
    {
        showFocus (true);
        showTextBox();
        return true;
    }

    const auto up = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
    const auto down = code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey;
    // Shift is the one modifier let through. Returning false leaves the key to the parent
    // components.
    if (! (up || down) || mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown() || ! isEnabled())
        return false;

    stepBy ((mods.isShiftDown() ? fineKeyStep : keyStep) * (up ? 1.0 : -1.0));
    showFocus (true);
    return true;
}

void Knob::resetToDefault()
{
    if (! isDoubleClickReturnEnabled())
        return;
    // Opens the gesture before the change and closes it on leaving; the synchronous notification
    // puts the change between the two.
    const ScopedDragNotification gesture (*this);
    setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
}

void Knob::stepBy (double proportionOfTravel)
{
    const auto current = getValue();
    // Stepping along the travel, not the value, keeps a press the same turn of the knob on a
    // skewed range.
    const auto position = juce::jlimit (0.0, 1.0, valueToProportionOfLength (current) + proportionOfTravel);
    auto target = proportionOfLengthToValue (position);

    // On a grid, at least one of its steps: a small step of the travel can be less than one.
    if (const auto interval = getInterval(); interval > 0.0)
    {
        // With an interval of 1, going from 5 to 5.2 rounds to no steps, so the value is moved one
        // whole step, to 6.
        const auto steps = std::round ((target - current) / interval);
        target = current + interval * (steps != 0.0 ? steps : (proportionOfTravel > 0.0 ? 1.0 : -1.0));
        // A forced step from either end would otherwise leave the range.
        target = juce::jlimit (getMinimum(), getMaximum(), target);
    }

    const ScopedDragNotification gesture (*this);
    setValue (target, juce::sendNotificationSync);
}

void Knob::showMenu (juce::Point<int> position)
{
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editor != nullptr && hostParameter != nullptr)
        if (const auto* host = editor->getHostContext())
            if (const auto hostMenu = host->getContextMenuForParameter (hostParameter))
            {
                hostMenu->showNativeMenu (editor->getLocalPoint (this, position));
                return;
            }

    juce::PopupMenu menu;
    // The menu outlives this call and the knob may be deleted before a choice is made; the pointer
    // then reads as null.
    const juce::Component::SafePointer<Knob> knob (this);
    menu.addItem ("Reset to " + getTextFromValue (getDoubleClickReturnValue()), isDoubleClickReturnEnabled(), false,
                  [knob]
                  {
                      if (knob != nullptr)
                          knob->resetToDefault();
                  });
    menu.addItem ("Enter a value...",
                  [knob]
                  {
                      if (knob != nullptr)
                          knob->showTextBox();
                  });
    menu.showMenuAsync (
        juce::PopupMenu::Options().withParentComponent (editor).withTargetComponent (this).withMousePosition());
}

} // namespace corvalisk
