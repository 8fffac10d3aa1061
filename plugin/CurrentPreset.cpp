/*
 * Keeps one reference, a name with four settings, and judges the live parameters against it.
 * Choosing a factory preset sets the parameters and then records what they hold; naming only
 * records; restoring replaces the reference from a saved tree and leaves the parameters alone.
 * Settings travel as arrays of four indexed like parameterTable, so each loop pairs value i with
 * the ID in row i. The lock guards the reference, while parameter values are read before it is
 * taken.
 */
#include "plugin/CurrentPreset.h"

#include "engine/Parameters.h"
#include "state/StateChunk.h"

#include <optional>

namespace corvalisk
{
namespace
{
// Saved states carry these names, so changing either one makes readFrom miss the presets in
// existing sessions.
const juce::Identifier presetElement ("Preset"), nameAttribute ("name");

std::array<float, 4> defaultSettings()
{
    std::array<float, 4> settings {};
    for (size_t i = 0; i < settings.size(); ++i)
        settings[i] = parameterTable[i].defaultValue;
    return settings;
}

/** Whether two settings are the same as far as a host's round trip through normalised values
    keeps them. */
bool sameSettings (const juce::AudioProcessorValueTreeState& parameters, const std::array<float, 4>& a,
                   const std::array<float, 4>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto* parameter = parameters.getParameter (parameterTable[i].id);
        // Comparing normalised values gives one tolerance for ranges of any size: on a linear
        // range of 0 to 100, 1.0e-5 would be 0.001 units.
        if (std::abs (parameter->convertTo0to1 (a[i]) - parameter->convertTo0to1 (b[i])) > 1.0e-5f)
            return false;
    }
    return true;
}

std::optional<float> numberIn (const juce::var& value)
{
    // A tree built in memory holds numbers, while one parsed from XML holds text, which takes the
    // path below.
    if (value.isDouble() || value.isInt())
        return (float) (double) value;
    const auto number = parseStateNumber (value.toString().toStdString());
    return number.has_value() ? std::optional<float> ((float) *number) : std::nullopt;
}

/** The four settings a saved state's parameter elements hold; nothing where one is missing. */
std::optional<std::array<float, 4>> parameterSettingsIn (const juce::ValueTree& state)
{
    std::array<float, 4> settings {};
    for (size_t i = 0; i < settings.size(); ++i)
    {
        const auto child = state.getChildWithProperty ("id", parameterTable[i].id);
        const auto value = child.isValid() ? numberIn (child.getProperty ("value")) : std::nullopt;
        if (! value.has_value())
            return std::nullopt;
        settings[i] = *value;
    }
    return settings;
}

/** The settings a preset element names by the parameters' IDs; nothing where one is missing. */
std::optional<std::array<float, 4>> presetSettingsIn (const juce::ValueTree& preset)
{
    std::array<float, 4> settings {};
    for (size_t i = 0; i < settings.size(); ++i)
    {
        const auto value = numberIn (preset.getProperty (parameterTable[i].id));
        if (! value.has_value())
            return std::nullopt;
        settings[i] = *value;
    }
    return settings;
}
} // namespace

CurrentPreset::CurrentPreset (juce::AudioProcessorValueTreeState& parametersToFollow)
    : parameters (parametersToFollow)
    , reference { {}, defaultSettings() }
{
}

std::array<float, 4> CurrentPreset::settingsOf (const FactoryPreset& preset)
{
    // The order must match the rows of parameterTable, since callers pair the two by index.
    return { preset.frequencyHz, preset.q, preset.parallelPercent, preset.saturationPercent };
}

std::array<float, 4> CurrentPreset::currentSettings() const
{
    std::array<float, 4> settings {};
    for (size_t i = 0; i < settings.size(); ++i)
        settings[i] = parameters.getRawParameterValue (parameterTable[i].id)->load();
    return settings;
}

void CurrentPreset::choose (const FactoryPreset& preset)
{
    std::array<juce::RangedAudioParameter*, 4> targets {};
    for (size_t i = 0; i < targets.size(); ++i)
        targets[i] = parameters.getParameter (parameterTable[i].id);

    const auto settings = settingsOf (preset);
    // Every gesture opens before the first value changes and closes after the last, so the four
    // edits overlap.
    for (auto* parameter : targets)
        parameter->beginChangeGesture();
    for (size_t i = 0; i < targets.size(); ++i)
        targets[i]->setValueNotifyingHost (targets[i]->convertTo0to1 (settings[i]));
    for (auto* parameter : targets)
        parameter->endChangeGesture();

    // Must follow the value changes: it reads the parameters back, so any rounding by their ranges
    // is in the reference and the preset doesn't show as modified at once.
    nameCurrentSettings (preset.name);
}

void CurrentPreset::nameCurrentSettings (const juce::String& name)
{
    const auto settings = currentSettings();
    const juce::ScopedLock scope (lock);
    reference = { name, settings };
}

juce::String CurrentPreset::getName() const
{
    const juce::ScopedLock scope (lock);
    return reference.name.isNotEmpty() ? reference.name : juce::String ("Default");
}

bool CurrentPreset::isModified() const
{
    const auto settings = currentSettings();
    const juce::ScopedLock scope (lock);
    return ! sameSettings (parameters, settings, reference.settings);
}

const FactoryPreset* CurrentPreset::getFactoryPreset() const
{
    const juce::ScopedLock scope (lock);
    // The name alone decides, so a factory preset is still found after its parameters have been
    // moved.
    for (const auto& preset : factoryPresets)
        if (reference.name == preset.name)
            return &preset;
    return nullptr;
}

void CurrentPreset::writeTo (juce::ValueTree& state) const
{
    const juce::ScopedLock scope (lock);
    if (reference.name.isEmpty())
        return;
    juce::ValueTree preset (presetElement);
    preset.setProperty (nameAttribute, reference.name, nullptr);
    // These are the reference's settings, not the live ones: a preset saved with q moved away
    // comes back as modified.
    for (size_t i = 0; i < reference.settings.size(); ++i)
        preset.setProperty (parameterTable[i].id, reference.settings[i], nullptr);
    state.appendChild (preset, nullptr);
}

void CurrentPreset::readFrom (juce::ValueTree& state)
{
    Reference restored { {}, defaultSettings() };
    const auto preset = state.getChildWithName (presetElement);
    const auto presetSettings = preset.isValid() ? presetSettingsIn (preset) : std::nullopt;
    const auto name = preset.getProperty (nameAttribute).toString();
    // A preset element lacking its name or any one setting is ignored, and the parameter elements
    // are tried instead.
    if (presetSettings.has_value() && name.isNotEmpty())
    {
        restored = { name, *presetSettings };
    }
    else if (const auto settings = parameterSettingsIn (state))
    {
        // The search runs to the end, so among factory presets with equal settings the last one
        // gives the name.
        for (const auto& factory : factoryPresets)
            if (sameSettings (parameters, *settings, settingsOf (factory)))
                restored = { factory.name, settingsOf (factory) };
    }
    // Removes every preset element, duplicates and rejected ones included, so none stays in the
    // tree the caller restores.
    for (auto child = state.getChildWithName (presetElement); child.isValid();
         child = state.getChildWithName (presetElement))
        state.removeChild (child, nullptr);

    const juce::ScopedLock scope (lock);
    reference = restored;
}

} // namespace corvalisk
