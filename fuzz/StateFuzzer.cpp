// Fuzzes setStateInformation: whatever the bytes, the parameters keep their values or take
// the ones a valid chunk names (the default, where a child names a parameter without a
// value), and never leave their ranges.

#include "plugin/ParameterState.h"
#include "plugin/PluginProcessor.h"
#include "state/StateChunk.h"
#include "state/XmlTree.h"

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

bool near (float a, float b)
{
    return std::abs (a - b) <= 1.0e-6f * juce::jmax (1.0f, std::abs (b));
}

/** What a valid chunk sets a parameter to: the last child that names the parameter gives its
    value, or the default where it has none; nothing where no child does. */
std::optional<float> requestedValue (const corvalisk::XmlNode& root, const juce::RangedAudioParameter& parameter)
{
    std::optional<float> requested;
    for (const auto& child : root.children)
        if (const auto* id = child.attribute ("id"); id != nullptr && juce::String (*id) == parameter.getParameterID())
        {
            const auto* value = child.attribute ("value");
            requested = value != nullptr ? (float) corvalisk::parseStateNumber (*value).value()
                                         : parameter.convertFrom0to1 (parameter.getDefaultValue());
        }
    if (requested.has_value())
        requested = parameter.convertFrom0to1 (parameter.convertTo0to1 (*requested));
    return requested;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the life of the process: the framework's own statics are gone by the time a
    // static initialiser would be destroyed at exit.
    [[maybe_unused]] static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    // One processor for the whole run (making one costs more than the rest), set to the same
    // values before every input.
    static auto& processor = *new CorvaliskAudioProcessor();
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    processor.apvts.getParameter ("q")->setValueNotifyingHost (0.37f);

    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back (static_cast<juce::RangedAudioParameter*> (p)->convertFrom0to1 (p->getValue()));

    processor.setStateInformation (data, (int) size);

    const auto valid = corvalisk::readParameterState (data, size, "Parameters").has_value();
    const auto root = valid ? corvalisk::parseXml (*corvalisk::stateChunkText (data, size)) : std::nullopt;
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = static_cast<juce::RangedAudioParameter*> (parameters[i]);
        const auto value = processor.apvts.getRawParameterValue (parameter->getParameterID())->load();
        const auto& range = parameter->getNormalisableRange();
        require (std::isfinite (value) && value >= range.start && value <= range.end, "parameter out of range");

        if (! valid)
            require (value == before[(size_t) i], "invalid state changed a parameter");
        else if (const auto requested = requestedValue (*root, *parameter))
            require (near (value, *requested), ("valid state not applied to " + parameter->getParameterID() + ": " +
                                                juce::String (value) + ", asked for " + juce::String (*requested))
                                                   .toRawUTF8());
    }
    return 0;
}
