#pragma once

#include "editor/KeyboardFocus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CorvaliskAudioProcessor;

namespace corvalisk
{

/** The header's preset selector: the current preset's name, with "modified" once a parameter
    moved away from it, between buttons for the previous and the next factory preset. A click on
    the name lists the factory presets and, in the standalone application, saving and loading
    preset files. */
class PresetSelector : public juce::Component, private juce::Timer
{
public:
    explicit PresetSelector (CorvaliskAudioProcessor& processor);
    ~PresetSelector() override;

    /** The widest it gets; it also fits into less. */
    static constexpr int preferredWidth = 236;

    void resized() override;

    /** The button that shows the name and opens the list. */
    juce::Button& getNameButton();

    /** Shows the current preset's name and state: on a timer of its own, or, once told to follow
        the host's frames, on each of them. */
    void refresh();
    void followHostFrames() { stopTimer(); }

private:
    class StepButton;
    class NameButton;

    void timerCallback() override { refresh(); }
    void step (int direction);
    void showMenu();
    void choosePresetFile (bool save);

    CorvaliskAudioProcessor& processor;
    std::unique_ptr<StepButton> previousButton, nextButton;
    std::unique_ptr<NameButton> nameButton;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelector)
};

} // namespace corvalisk
