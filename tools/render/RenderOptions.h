#pragma once

#include "tools/files/PathChecks.h"

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace corvalisk::render
{

struct RenderOptions
{
    enum class Mode
    {
        single,      // INPUT OUTPUT
        batch,       // IN... --out-dir DIR
        demo,        // --demo [DIR]
        describe,    // --describe
        listPresets, // --list-presets
    };

    Mode mode = Mode::single;
    std::vector<UserPath> inputs;
    UserPath output;          // single and demo
    UserPath outputDirectory; // batch, or where the demonstration goes
    int jobs = 0;             // batch: 0 is one per processor core
    int blockSize = 512;
    std::optional<int> bitsPerSample;
    std::map<juce::String, float> parameterValues; // by parameter ID, in the parameter's own units
    UserPath stateIn, stateOut, report, plot, snapshot, plugin, compareWith;
    juce::String factoryPreset; // a factory preset's name
    UserPath presetFile;        // or a .vstpreset file
    bool quiet = false;
    bool overwrite = false;  // existing outputs may be replaced
    juce::StringArray notes; // values the parameters take otherwise than typed

    /** Every file the command reads, and every file it writes, with the option that named it. */
    std::vector<NamedPath> reads() const;
    std::vector<NamedPath> writes() const;
};

struct UsageError
{
    juce::String message;
};

struct HelpRequested
{
};

struct VersionRequested
{
};

using ParseResult = std::variant<RenderOptions, UsageError, HelpRequested, VersionRequested>;

/** Reads the command line (without the program name); relative paths are taken from the
    working directory. Both "--option value" and "--option=value" are read; "--" ends the
    options. */
ParseResult parseArguments (const std::vector<std::string>& arguments);

juce::String usageText();

/** A number that takes up the whole text; nothing otherwise. */
std::optional<double> parseCompleteNumber (const juce::String& text);

} // namespace corvalisk::render
