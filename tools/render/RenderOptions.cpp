#include "tools/render/RenderOptions.h"

#include "processor/PluginProcessor.h"

namespace corvalisk::render
{
namespace
{
struct ParameterOption
{
    const char* flag;
    const char* parameterId;
};

constexpr ParameterOption parameterOptions[] = {
    { "--frequency", "frequency" },
    { "--q", "q" },
    { "--parallel", "parallelAmount" },
    { "--saturation", "saturation" },
};

struct FileOption
{
    const char* flag;
    juce::File RenderOptions::*member;
};

const FileOption fileOptions[] = {
    { "--state", &RenderOptions::stateIn },       { "--save-state", &RenderOptions::stateOut },
    { "--report", &RenderOptions::report },       { "--plot", &RenderOptions::plot },
    { "--snapshot", &RenderOptions::snapshot },   { "--plugin", &RenderOptions::plugin },
    { "--compare", &RenderOptions::compareWith }, { "--results", &RenderOptions::resultsDirectory },
};

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return std::nullopt;
    return trimmed.getDoubleValue();
}

juce::String describeRange (const juce::NormalisableRange<float>& range, const juce::String& unit)
{
    return juce::String (range.start) + " to " + juce::String (range.end) + (unit.isEmpty() ? "" : " " + unit);
}
} // namespace

ParseResult parseArguments (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray positional;
    CorvaliskAudioProcessor reference; // the parameters' ranges and units

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        auto nextValue = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };

        if (argument == "--help" || argument == "-h")
            return HelpRequested {};

        if (argument == "--quiet" || argument == "-q")
        {
            options.quiet = true;
            continue;
        }

        if (argument == "--describe")
        {
            options.describe = true;
            continue;
        }

        if (! argument.startsWith ("--"))
        {
            positional.add (argument);
            continue;
        }

        const auto value = nextValue();
        if (! value.has_value())
            return UsageError { argument + " needs a value" };

        if (argument == "--block" || argument == "--bits")
        {
            const auto number = parseNumber (*value);
            const auto whole = number.has_value() && *number == std::floor (*number);
            if (argument == "--block")
            {
                if (! whole || *number < 1 || *number > 65536)
                    return UsageError { "--block " + *value + ": expected a whole number from 1 to 65536" };
                options.blockSize = (int) *number;
            }
            else
            {
                if (! whole || (*number != 16 && *number != 24 && *number != 32))
                    return UsageError { "--bits " + *value + ": expected 16, 24 or 32 (32 is floating point)" };
                options.bitsPerSample = (int) *number;
            }
            continue;
        }

        if (const auto* p = std::find_if (std::begin (parameterOptions), std::end (parameterOptions),
                                          [&] (const auto& o) { return argument == o.flag; });
            p != std::end (parameterOptions))
        {
            auto* parameter = reference.apvts.getParameter (p->parameterId);
            const auto range = reference.apvts.getParameterRange (p->parameterId);
            const auto number = parseNumber (*value);
            if (! number.has_value())
                return UsageError { argument + " " + *value + ": expected a number from " +
                                    describeRange (range, parameter->getLabel()) };
            if (*number < range.start || *number > range.end)
                return UsageError { argument + " " + *value + ": outside the range " +
                                    describeRange (range, parameter->getLabel()) };
            options.parameterValues[p->parameterId] = (float) *number;
            continue;
        }

        if (const auto* f = std::find_if (std::begin (fileOptions), std::end (fileOptions),
                                          [&] (const auto& o) { return argument == o.flag; });
            f != std::end (fileOptions))
        {
            options.*(f->member) = fileFromArgument (*value);
            continue;
        }

        return UsageError { "unknown option " + argument };
    }

    if (positional.size() > 2)
        return UsageError { "too many arguments: " + positional.joinIntoString (" ") };

    if (options.describe)
    {
        if (! positional.isEmpty())
            return UsageError { "--describe takes no INPUT or OUTPUT" };
        return options;
    }

    if (positional.size() == 1)
        return UsageError { "an OUTPUT file is needed after the INPUT file" };

    if (positional.size() == 2)
    {
        options.input = fileFromArgument (positional[0]);
        options.output = fileFromArgument (positional[1]);
    }
    else if (options.resultsDirectory == juce::File())
    {
        options.resultsDirectory = fileFromArgument ("corvalisk-demo");
    }

    return options;
}

juce::String usageText()
{
    return R"(Usage: corvalisk-render [options] [INPUT OUTPUT]

Runs Corvalisk over an audio file (WAV, AIFF or FLAC, mono or stereo) and writes the
result. Without INPUT and OUTPUT it renders a built-in demonstration into a results
folder (--results DIR, default ./corvalisk-demo).

Options:
  --frequency HZ      band centre, 20 to 20000 Hz
  --q Q               band width, 0.2 to 12
  --parallel PCT      parallel amount, 0 to 100 %
  --saturation PCT    saturation, 0 to 100 %
  --block N           block size handed to the processor (default 512)
  --bits 16|24|32     output bit depth (default: the input's; 32 is floating point)
  --state FILE        load a saved state before rendering (options override it)
  --save-state FILE   save the state used for the render
  --report FILE.csv   analysis values and levels per block
  --plot FILE.png     input level, output level and gain reduction over time
  --snapshot FILE.png the editor as it stands after the render
  --plugin PATH.vst3  render through a VST3 bundle in a VST3 host instead
  --compare FILE      afterwards, tell whether OUTPUT equals FILE sample for sample
  --describe          print the plug-in's identity and parameters (with --plugin: as
                      the VST3 host reads them) and render nothing
  --quiet             no progress bar and no summary
)";
}

} // namespace corvalisk::render
