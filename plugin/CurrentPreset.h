#pragma once

#include "presets/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace corvalisk
{

/** The preset an instance was last set from (a factory preset, a preset file, or none: the
    defaults) and whether the parameters still hold what it set. Saved states carry it, so that
    a session opened again, and every editor opened on the instance, show it. */
class CurrentPreset
{
public:
    explicit CurrentPreset (juce::AudioProcessorValueTreeState& parameters);

    /** Sets the four parameters to the preset's as one gesture (hosts undo it as one edit), and
        remembers it. Message thread. */
    void choose (const FactoryPreset& preset);

    /** Remembers what the parameters hold now under a name (a preset file's). */
    void nameCurrentSettings (const juce::String& name);

    /** The preset's name; "Default" where none was chosen. */
    juce::String getName() const;

    /** Whether any parameter moved away from what the preset set. */
    bool isModified() const;

    /** The factory preset it is, or null. */
    const FactoryPreset* getFactoryPreset() const;

    /** Adds the preset to a state about to be saved. */
    void writeTo (juce::ValueTree& state) const;

    /** Takes the preset out of a state about to be restored. A state without one (an older
        version's, a factory preset file's) names the factory preset whose settings it holds. */
    void readFrom (juce::ValueTree& state);

    /** A factory preset's settings, in the order of the parameter table. */
    static std::array<float, 4> settingsOf (const FactoryPreset& preset);

private:
    struct Reference
    {
        juce::String name; // empty where no preset was chosen
        std::array<float, 4> settings;
    };

    std::array<float, 4> currentSettings() const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::CriticalSection lock; // host threads save and restore while the editor chooses
    Reference reference;
};

} // namespace corvalisk
