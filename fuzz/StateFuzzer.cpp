// Fuzzes setStateInformation: whatever the bytes, the parameters keep their values or take
// the ones a valid chunk names, and never leave their ranges.

#include "processor/PluginProcessor.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}

/** The value a PARAM child of a valid chunk asks for, as the parameter stores it. */
std::optional<float> requestedValue (const juce::XmlElement& root, const juce::RangedAudioParameter& parameter)
{
    for (const auto* child : root.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == parameter.getParameterID() && child->hasAttribute ("value"))
            return parameter.convertFrom0to1 (parameter.convertTo0to1 ((float)child->getDoubleAttribute ("value")));
    return std::nullopt;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    CorvaliskAudioProcessor processor;
    processor.apvts.getParameter ("q")->setValueNotifyingHost (0.37f);

    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back (static_cast<juce::RangedAudioParameter*> (p)->convertFrom0to1 (p->getValue()));

    processor.setStateInformation (data, (int)size);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int)size);
    const auto valid = xml != nullptr && xml->getTagName().equalsIgnoreCase ("Parameters");
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = static_cast<juce::RangedAudioParameter*> (parameters[i]);
        const auto value = processor.apvts.getRawParameterValue (parameter->getParameterID())->load();
        const auto& range = parameter->getNormalisableRange();
        require (std::isfinite (value) && value >= range.start && value <= range.end, "parameter out of range");

        if (! valid)
            require (value == before[(size_t)i], "invalid state changed a parameter");
        else if (const auto requested = requestedValue (*xml, *parameter))
            require (std::abs (value - *requested) <= 1.0e-6f * juce::jmax (1.0f, std::abs (*requested)),
                     "valid state not applied");
    }
    return 0;
}
