#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <variant>

namespace corvalisk::render
{

struct RenderOptions
{
    juce::File input; // none: render the built-in demonstration
    juce::File output;
    juce::File resultsDirectory; // where the demonstration goes
    int blockSize = 512;
    std::optional<int> bitsPerSample;
    std::map<juce::String, float> parameterValues; // by parameter ID, in the parameter's own units
    juce::File stateIn, stateOut, report, plot, snapshot, plugin, compareWith;
    bool quiet = false;
    bool describe = false; // print the plug-in's identity and parameters instead of rendering

    bool isDemo() const { return input == juce::File(); }
};

struct UsageError
{
    juce::String message;
};

struct HelpRequested
{
};

using ParseResult = std::variant<RenderOptions, UsageError, HelpRequested>;

/** Reads the command line (without the program name); relative paths are taken from
    the working directory. */
ParseResult parseArguments (const juce::StringArray& arguments);

juce::String usageText();

} // namespace corvalisk::render
