#include "tools/render/RenderOptions.h"

#include "engine/Parameters.h"
#include "presets/FactoryPresets.h"
#include "state/StateChunk.h"
#include "tools/files/Printable.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

namespace corvalisk::render
{
namespace
{
using Mode = RenderOptions::Mode;

constexpr int mostJobs = 32, largestBlock = 65536;

/** What the command line holds, as text, before it is read as numbers and files. */
struct Words
{
    std::map<juce::String, std::string> parameters;
    std::string block, bits, jobs, preset, demo;
    std::string stateIn, stateOut, report, plot, snapshot, plugin, compareWith, outputDirectory;
    std::vector<std::string> positional;
    bool help = false, version = false, quiet = false, describe = false, listPresets = false, overwrite = false;
    CLI::Option *demoOption = nullptr, *presetOption = nullptr, *outDirOption = nullptr, *jobsOption = nullptr;
};

juce::String text (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

/** --help as a terminal shows it: our usage lines first, then the description, then each
    option with its text wrapped beside it. */
class HelpLayout : public CLI::Formatter
{
public:
    static constexpr size_t nameWidth = 24, lineWidth = 80;

    std::string make_usage (const CLI::App* app, std::string) const override
    {
        // Each further line begins "or:", as GNU tools write them: help2man then takes every one
        // for the synopsis and leaves none in the manual page's description.
        return "Usage: corvalisk-render [options] INPUT OUTPUT\n"
               "  or:  corvalisk-render [options] IN... --out-dir DIR [--jobs N]\n"
               "  or:  corvalisk-render --demo [DIR]\n"
               "  or:  corvalisk-render --describe [--plugin PATH.vst3] [--preset NAME|FILE | --state FILE]\n"
               "  or:  corvalisk-render --list-presets\n\n" +
               app->get_description() + "\n";
    }

    std::string make_description (const CLI::App*) const override { return {}; }

    std::string make_option (const CLI::Option* option, bool isPositional) const override
    {
        auto name = "  " + make_option_name (option, isPositional) + make_option_opts (option);
        name.resize (std::max (name.size() + 2, nameWidth), ' ');
        std::string out = name;
        auto column = name.size();
        std::istringstream words (make_option_desc (option));
        for (std::string word; words >> word;)
        {
            if (column > nameWidth && column + 1 + word.size() > lineWidth)
            {
                out += "\n" + std::string (nameWidth, ' ');
                column = nameWidth;
            }
            else if (column > name.size() || name.size() > nameWidth)
            {
                out += " ";
                ++column;
            }
            out += word;
            column += word.size();
        }
        return out + "\n";
    }
};

juce::String describeRange (const ParameterSpec& spec)
{
    return juce::String (spec.minimum) + " to " + juce::String (spec.maximum) +
           (juce::String (spec.unit).isEmpty() ? "" : juce::String (" ") + spec.unit);
}

/** The command line's grammar. */
void declareOptions (CLI::App& app, Words& w)
{
    app.formatter (std::make_shared<HelpLayout>());
    app.set_help_flag();
    app.allow_extras();                      // unknown options are told with the nearest known one
    app.allow_windows_style_options (false); // on Windows too, "/path" is a file
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    app.description ("Runs Corvalisk over audio files (WAV, AIFF or FLAC, mono or stereo) and writes the results.\n"
                     "Outputs appear whole or not at all: each is written beside its target and renamed over\n"
                     "it when complete, the outputs of one render together. An output that exists is replaced\n"
                     "only with --overwrite, and never where it is read-only, another user's file or a symbolic\n"
                     "link (whether the link leads anywhere or not: name the file it leads to instead). No output\n"
                     "may be a file the command reads, or another output. Nothing is written, and no folder\n"
                     "made, before every check has passed.\n"
                     "A NaN or infinite input sample is heard as its channel's last finite sample, and counted;\n"
                     "an input that peaks over +24 dBFS is told with its peak and where it stands.\n");

    for (const auto& spec : parameterTable)
        app.add_option (spec.option, w.parameters[spec.id],
                        (spec.meaning + (", " + describeRange (spec))).toStdString())
            ->type_name (spec.optionValue)
            ->group ("Settings");
    w.presetOption = app.add_option ("--preset", w.preset,
                                     "start from a factory preset (see --list-presets) or a .vstpreset file; the "
                                     "options above override it")
                         ->type_name ("NAME|FILE")
                         ->group ("Settings");
    app.add_option ("--state", w.stateIn,
                    "start from a saved state: one written by --save-state, a VST3 host's saved component state "
                    "or a .vstpreset file; the options above override it")
        ->type_name ("FILE")
        ->group ("Settings");
    app.add_option ("--plugin", w.plugin,
                    "render through Corvalisk's VST3 bundle (or the module file in it) in a VST3 host instead of "
                    "the built-in processor; other plug-ins are refused")
        ->type_name ("PATH.vst3")
        ->group ("Settings");

    app.add_option ("--bits", w.bits,
                    "output depth (default: the input's); 32 is floating point, which keeps peaks above full "
                    "scale that 16 and 24 bits clip. FLAC holds 16 or 24: a floating-point input becomes 24")
        ->type_name ("16|24|32")
        ->group ("Output");
    app.add_option ("--block", w.block, "block size handed to the processor (default 512)")
        ->type_name ("N")
        ->group ("Output");
    w.outDirOption =
        app.add_option (
               "--out-dir", w.outputDirectory,
               "render every INPUT into DIR under the name it was given (a link's own name); DIR is made where "
               "missing, not the folders above it")
            ->type_name ("DIR")
            ->group ("Output");
    w.jobsOption = app.add_option ("--jobs", w.jobs, "files rendered at once with --out-dir (default: one per core)")
                       ->type_name ("N")
                       ->group ("Output");
    app.add_flag ("-y,--overwrite", w.overwrite,
                  "replace outputs that exist (without it, one that exists is refused before any work); a "
                  "read-only file, another user's file and a symbolic link are never replaced")
        ->group ("Output");

    struct ProductOption
    {
        const char* flag;
        std::string Words::*word;
        const char* valueName;
        const char* help;
    };
    const ProductOption products[] = {
        { "--save-state", &Words::stateOut, "FILE", "save the state used for the render" },
        { "--report", &Words::report, "FILE.csv", "analysis values and levels per block" },
        { "--plot", &Words::plot, "FILE.png", "input level, output level and gain reduction over time" },
        { "--snapshot", &Words::snapshot, "FILE.png", "the built-in editor as it stands after the render" },
        { "--compare", &Words::compareWith, "FILE",
          "afterwards, tell whether OUTPUT holds the same audio as FILE: the same channels, rate and sample values, "
          "whatever the containers and depths they are stored in (exit status 3 where it does not)" },
    };
    for (const auto& product : products)
        app.add_option (product.flag, w.*product.word, product.help)
            ->type_name (product.valueName)
            ->group ("One file only");

    w.demoOption =
        app.add_option ("--demo", w.demo, "render a built-in demonstration into DIR (default ./corvalisk-demo)")
            ->expected (0, 1)
            ->type_name ("[DIR]")
            ->group ("Other");
    app.add_flag ("--describe", w.describe,
                  "print the identity, the kernels chosen for this processor and the parameters (with --plugin: as "
                  "the VST3 host reads them; with --preset or --state: their values) and render nothing")
        ->group ("Other");
    app.add_flag ("--list-presets", w.listPresets, "print the factory presets, with their settings, and render nothing")
        ->group ("Other");
    app.add_flag ("--quiet", w.quiet, "no progress and no summary")->group ("Other");
    app.add_flag ("-h,--help", w.help, "this text")->group ("Other");
    app.add_flag ("--version", w.version, "the version")->group ("Other");
    app.add_option ("files", w.positional)->group ("");

    app.footer ("Options take their value as --option VALUE or --option=VALUE; after --, every word is a file.\n\n"
                "Exit status: 0 success; 1 a failure of the work; 2 a mistake in the command or in a file it\n"
                "names, found before anything is rendered (nothing is written); 3 --compare found a\n"
                "difference; 128+N stopped by signal N (no partial file is left behind; a signal that comes\n"
                "while the outputs are put in place is taken once all of them are, and the run says so).\n"
                "An unfinished file that a killed run left is removed by the next run that writes the\n"
                "same output.");
}

/** Edits (insertions, deletions, replacements, swaps of neighbours) from one word to another,
    byte by byte. */
size_t editDistance (std::string_view a, std::string_view b)
{
    // One table, row by row: d(i, j) is the distance between the first i bytes of a and the first j of b.
    const auto columns = b.size() + 1;
    std::vector<size_t> table ((a.size() + 1) * columns);
    const auto d = [&] (size_t i, size_t j) -> size_t& { return table[i * columns + j]; };
    for (size_t i = 0; i <= a.size(); ++i)
        for (size_t j = 0; j <= b.size(); ++j)
        {
            if (i == 0 || j == 0)
            {
                d (i, j) = i + j;
                continue;
            }
            d (i, j) =
                std::min ({ d (i - 1, j) + 1, d (i, j - 1) + 1, d (i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1) });
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d (i, j) = std::min (d (i, j), d (i - 2, j - 2) + 1);
        }
    return d (a.size(), b.size());
}

/** The real option a mistyped one is near, if any: a slip of a key or two ("--bist", "--q"
    typed "-q"), not a word of its own ("--nonsense"). A single dash counts as two. */
std::optional<juce::String> nearestOption (const CLI::App& app, const juce::String& typedOption)
{
    // No longer than an option could sensibly be.
    auto typed = typedOption.toStdString().substr (0, 40);
    if (typed.rfind ("--", 0) != 0)
        typed = "-" + typed;
    std::string best;
    auto bestDistance = std::numeric_limits<size_t>::max();
    for (const auto* option : app.get_options ([] (const CLI::Option* o) { return o->nonpositional(); }))
        for (const auto& name : option->get_lnames())
            if (const auto distance = editDistance (typed, "--" + name); distance < bestDistance)
            {
                best = "--" + name;
                bestDistance = distance;
            }
    const auto letters = typed.size() > 2 ? typed.size() - 2 : 0;
    if (best.empty() || bestDistance > (letters + 2) / 4)
        return std::nullopt;
    return text (best);
}

/** "--quiet=yes": CLI11 would read a value for a flag, or say it cannot convert one. */
std::optional<UsageError> refuseFlagValues (const CLI::App& app, const std::vector<std::string>& arguments)
{
    for (const auto& word : arguments)
    {
        if (word == "--")
            break;
        const auto equals = word.find ('=');
        if (word.rfind ("--", 0) != 0 || equals == std::string::npos)
            continue;
        const auto* option = app.get_option_no_throw (word.substr (0, equals));
        if (option != nullptr && option->get_expected_max() == 0)
            return UsageError { text (word.substr (0, equals)) + " takes no value" };
    }
    return std::nullopt;
}

/** "--demo ''", as an unset variable gives it, would render into the default folder, which the
    user did not name: CLI11 reads the option alone and the option given nothing alike. */
std::optional<UsageError> refuseEmptyDemoFolder (const std::vector<std::string>& arguments)
{
    for (size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i)
        if (arguments[i] == "--demo=" ||
            (arguments[i] == "--demo" && i + 1 < arguments.size() && arguments[i + 1].empty()))
            return UsageError {
                "--demo is given an empty folder name: name one, or give --demo alone for ./corvalisk-demo"
            };
    return std::nullopt;
}

/** The words for CLI11, last first as it takes them, with "--option=value" given as two words
    wherever the option takes a value: CLI11 would take the next word for an empty one. */
std::vector<std::string> splitAtEquals (const CLI::App& app, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words;
    auto optionsEnded = false;
    for (const auto& word : arguments)
    {
        optionsEnded = optionsEnded || word == "--";
        const auto equals = word.find ('=');
        const auto* option = ! optionsEnded && word.rfind ("--", 0) == 0 && equals != std::string::npos
                                 ? app.get_option_no_throw (word.substr (0, equals))
                                 : nullptr;
        if (option != nullptr && option->get_expected_max() > 0)
        {
            words.push_back (word.substr (0, equals));
            words.push_back (word.substr (equals + 1));
        }
        else
        {
            words.push_back (word);
        }
    }
    std::reverse (words.begin(), words.end());
    return words;
}

/** A whole number within limits, or a usage error that says so. */
std::variant<int, UsageError> parseCount (const juce::String& flag, const juce::String& value, int lowest, int highest)
{
    const auto number = parseCompleteNumber (value);
    const auto expected = "expected a whole number from " + juce::String (lowest) + " to " + juce::String (highest);
    if (! number.has_value())
        return UsageError { flag + " " + value + ": not a number (" + expected + ")" };
    if (*number != std::floor (*number) || *number < lowest || *number > highest)
        return UsageError { flag + " " + value + ": " + expected };
    return (int) *number;
}

/** The parameter's value for what was typed, in the parameter's own float domain, and a note
    where the parameter's steps take it elsewhere. */
std::optional<UsageError> readParameter (RenderOptions& options, const ParameterSpec& spec, const juce::String& value)
{
    const auto expected = describeRange (spec);
    const auto number = parseCompleteNumber (value);
    if (! number.has_value())
        return UsageError { juce::String (spec.option) + " " + value + ": not a number (expected " + expected + ")" };
    const auto typed = (float) *number;
    if (typed < spec.minimum || typed > spec.maximum)
        return UsageError { juce::String (spec.option) + " " + value + ": outside the range " + expected };

    const auto taken =
        juce::NormalisableRange<float> (spec.minimum, spec.maximum, spec.interval, spec.skew).snapToLegalValue (typed);
    if (taken != typed)
        options.notes.add (juce::String (spec.option) + " " + value + " is taken as " +
                           juce::String (taken, spec.decimals) + ": the parameter moves in steps of " +
                           juce::String (spec.interval));
    options.parameterValues[spec.id] = taken;
    return std::nullopt;
}

/** The bundle a path names: the bundle itself, or the module file inside it. */
UserPath bundleOf (const UserPath& plugin)
{
    const auto folder = plugin.file.getParentDirectory().getParentDirectory().getParentDirectory();
    const auto isModule = plugin.file.existsAsFile() && folder.hasFileExtension ("vst3") &&
                          plugin.file.getParentDirectory().getParentDirectory().getFileName() == "Contents";
    if (! isModule)
        return plugin;
    auto bundleText = plugin.text;
    for (int level = 0; level < 3; ++level)
        bundleText = bundleText.substring (0, juce::jmax (0, bundleText.lastIndexOfAnyOf ("/\\")));
    return { bundleText.isEmpty() ? folder.getFullPathName() : bundleText, folder };
}

std::optional<UsageError> readPreset (RenderOptions& options, const juce::String& preset)
{
    if (preset.isEmpty())
        return UsageError { "--preset needs a factory preset's name or a .vstpreset file (see --list-presets)" };
    for (const auto& factory : factoryPresets)
        if (preset.equalsIgnoreCase (factory.name))
        {
            options.factoryPreset = factory.name;
            return std::nullopt;
        }
    options.presetFile = userPath (preset);
    if (! options.presetFile.file.existsAsFile())
        return UsageError { "no factory preset is named \"" + preset + "\" and no file " + preset +
                            " exists (see --list-presets)" };
    return std::nullopt;
}

/** An option given an empty value ("--report ''") would otherwise be passed over in silence;
    --preset says more about what it wants. */
std::optional<UsageError> refuseEmptyValues (const CLI::App& app, const Words& w)
{
    for (const auto* option : app.get_options())
        if (option->nonpositional() && option != w.presetOption && option->get_expected_min() > 0 &&
            option->count() > 0 && ! option->results().empty() && option->results().back().empty())
            return UsageError { text (option->get_name()) + " needs a value" };
    return std::nullopt;
}

/** Numbers and names read, and what the options say must hold together. */
std::optional<UsageError> readWords (RenderOptions& options, const Words& w)
{
    for (const auto& spec : parameterTable)
        if (const auto& value = w.parameters.at (spec.id); ! value.empty())
            if (auto error = readParameter (options, spec, text (value)))
                return error;

    for (const auto& [word, flag, lowest, highest, target] :
         { std::tuple { &w.block, "--block", 1, largestBlock, &options.blockSize },
           std::tuple { &w.jobs, "--jobs", 1, mostJobs, &options.jobs } })
        if (! word->empty())
        {
            const auto count = parseCount (flag, text (*word), lowest, highest);
            if (const auto* error = std::get_if<UsageError> (&count))
                return *error;
            *target = std::get<int> (count);
        }

    if (! w.bits.empty())
    {
        const auto number = parseCompleteNumber (text (w.bits));
        if (! number.has_value() || (*number != 16 && *number != 24 && *number != 32))
            return UsageError { "--bits " + text (w.bits) + ": expected 16, 24 or 32 (32 is floating point)" };
        options.bitsPerSample = (int) *number;
    }

    if (w.presetOption->count() > 0)
        if (auto error = readPreset (options, text (w.preset)))
            return error;

    auto file = [] (const std::string& word) { return word.empty() ? UserPath {} : userPath (text (word)); };
    options.stateIn = file (w.stateIn);
    options.stateOut = file (w.stateOut);
    options.report = file (w.report);
    options.plot = file (w.plot);
    options.snapshot = file (w.snapshot);
    options.compareWith = file (w.compareWith);
    options.plugin = w.plugin.empty() ? UserPath {} : bundleOf (file (w.plugin));
    options.quiet = w.quiet;
    options.overwrite = w.overwrite;

    if (options.stateIn.isGiven() && w.presetOption->count() > 0)
        return UsageError { "--state and --preset both set every parameter: give one of them" };
    if (options.snapshot.isGiven() && options.plugin.isGiven())
        return UsageError { "--snapshot draws the built-in editor and cannot be used with --plugin" };
    return std::nullopt;
}

/** The files of the mode the options ask for. */
std::optional<UsageError> readMode (RenderOptions& options, const Words& w)
{
    const auto outDirGiven = w.outDirOption->count() > 0, jobsGiven = w.jobsOption->count() > 0;
    juce::StringArray positional;
    for (const auto& word : w.positional)
        positional.add (text (word));

    const auto modes = (w.describe ? 1 : 0) + (w.listPresets ? 1 : 0) + (w.demoOption->count() > 0 ? 1 : 0);
    if (modes > 1)
        return UsageError { "--describe, --list-presets and --demo each do something else: give one of them" };
    options.mode = w.describe                  ? Mode::describe
                   : w.listPresets             ? Mode::listPresets
                   : w.demoOption->count() > 0 ? Mode::demo
                                               : Mode::single;

    juce::StringArray unused;
    auto noteUnused = [&unused] (bool given, const char* flag)
    {
        if (given)
            unused.add (flag);
    };
    if (options.mode != Mode::single)
    {
        noteUnused (outDirGiven, "--out-dir");
        noteUnused (jobsGiven, "--jobs");
        if (! positional.isEmpty())
            unused.add ("files (" + positional.joinIntoString (" ") + ")");
    }
    if (options.mode == Mode::describe || options.mode == Mode::listPresets)
    {
        noteUnused (options.report.isGiven(), "--report");
        noteUnused (options.plot.isGiven(), "--plot");
        noteUnused (options.snapshot.isGiven(), "--snapshot");
        noteUnused (options.stateOut.isGiven(), "--save-state");
        noteUnused (options.compareWith.isGiven(), "--compare");
        noteUnused (options.bitsPerSample.has_value(), "--bits");
        noteUnused (! w.block.empty(), "--block");
    }
    if (options.mode == Mode::listPresets)
    {
        noteUnused (! options.parameterValues.empty(), "parameter values");
        noteUnused (options.plugin.isGiven(), "--plugin");
        noteUnused (options.stateIn.isGiven(), "--state");
        noteUnused (options.factoryPreset.isNotEmpty() || options.presetFile.isGiven(), "--preset");
    }
    if (! unused.isEmpty())
    {
        const auto flag = options.mode == Mode::describe ? "--describe"
                          : options.mode == Mode::demo   ? "--demo"
                                                         : "--list-presets";
        return UsageError { juce::String (flag) + " cannot be used with " + unused.joinIntoString (", ") };
    }

    if (options.mode == Mode::demo)
    {
        const auto& dir = options.outputDirectory = userPath (w.demo.empty() ? "corvalisk-demo" : text (w.demo));
        options.inputs = { childOf (dir, "demo-input.wav") };
        options.output = childOf (dir, "demo-output.wav");
        auto byDefault = [&dir] (UserPath& path, const char* name)
        {
            if (! path.isGiven())
                path = childOf (dir, name);
        };
        byDefault (options.report, "report.csv");
        byDefault (options.plot, "plot.png");
        if (! options.plugin.isGiven()) // the snapshot draws the built-in editor
            byDefault (options.snapshot, "editor.png");
        options.bitsPerSample = options.bitsPerSample.value_or (32);
        return std::nullopt;
    }
    if (options.mode != Mode::single)
        return std::nullopt;

    if (outDirGiven)
    {
        if (positional.isEmpty())
            return UsageError { "--out-dir needs at least one input file" };
        if (options.report.isGiven() || options.plot.isGiven() || options.snapshot.isGiven() ||
            options.stateOut.isGiven() || options.compareWith.isGiven())
            return UsageError { "--report, --plot, --snapshot, --save-state and --compare work on one file; they "
                                "cannot be used with --out-dir" };
        options.mode = Mode::batch;
        options.outputDirectory = userPath (text (w.outputDirectory));
        // The inputs typed, with their names, by name as a file system that ignores case compares
        // them: on such a one "Take.wav" and "take.wav" are one file.
        std::map<juce::String, std::pair<juce::String, juce::String>> byName;
        for (const auto& input : positional)
        {
            if (input.isEmpty())
                return UsageError { "an INPUT is empty: give a file name" };
            options.inputs.push_back (userPath (input));
            const auto name = typedName (options.inputs.back());
            const auto [earlier, fresh] = byName.emplace (name.toLowerCase(), std::pair { input, name });
            if (fresh)
                continue;
            const auto& [earlierInput, earlierName] = earlier->second;
            const auto target = childOf (options.outputDirectory, earlierName).text;
            if (earlierName == name)
                return UsageError { earlierInput + " and " + input + " would both be rendered to " + target };
            return UsageError { earlierInput + " and " + input + " would be rendered to " + target + " and " +
                                childOf (options.outputDirectory, name).text +
                                ", one file where names ignore case (as on Windows and macOS)" };
        }
        return std::nullopt;
    }

    if (jobsGiven)
        return UsageError { "--jobs goes with --out-dir" };
    if (positional.isEmpty())
        return UsageError { "nothing to render: give INPUT OUTPUT, IN... --out-dir DIR, or --demo [DIR]" };
    if (positional.size() == 1)
        return UsageError { "an OUTPUT file is needed after the INPUT file" };
    if (positional.size() > 2)
        return UsageError { "too many arguments: " + positional.joinIntoString (" ") +
                            " (several inputs go with --out-dir DIR)" };
    for (const auto& [word, role] : { std::pair { positional[0], "INPUT" }, { positional[1], "OUTPUT" } })
        if (word.isEmpty())
            return UsageError { juce::String (role) + " is empty: give a file name" };
    options.inputs = { userPath (positional[0]) };
    options.output = userPath (positional[1]);
    return std::nullopt;
}

/** Formats are known by the outputs' names, before anything is read. */
std::optional<UsageError> checkOutputNames (const RenderOptions& options)
{
    for (const auto& output : options.writes())
    {
        const auto extension = typedExtension (output.path);
        const auto audio = output.option == "OUTPUT" || output.option == "--out-dir";
        if (audio && extension != ".wav" && extension != ".aif" && extension != ".aiff" && extension != ".flac")
            return UsageError { "cannot tell the format of " + output.path.text +
                                ": name it .wav, .aif, .aiff or .flac" };
        if (audio && extension == ".flac" && options.bitsPerSample == 32)
            return UsageError { "--bits 32: FLAC holds 16 or 24 bits (" + output.path.text +
                                "); use --bits 24, or a .wav or .aiff output for floating point" };
    }
    return std::nullopt;
}
} // namespace

std::vector<NamedPath> RenderOptions::reads() const
{
    std::vector<NamedPath> paths;
    if (mode != Mode::demo)
        for (const auto& input : inputs)
            paths.push_back ({ "INPUT", input });
    for (const auto& [option, path] : { std::pair { "--state", &stateIn },
                                        { "--preset", &presetFile },
                                        { "--compare", &compareWith },
                                        { "--plugin", &plugin } })
        if (path->isGiven())
            paths.push_back ({ option, *path });
    if (plugin.isGiven()) // the module files in the bundle, one folder for each platform
    {
        const auto contents = childOf (plugin, "Contents");
        for (const auto& platform : namesIn (contents.file, true))
        {
            const auto folder = childOf (contents, platform);
            for (const auto& module : namesIn (folder.file, false))
                paths.push_back ({ "--plugin", childOf (folder, module) });
        }
    }
    return paths;
}

std::vector<NamedPath> RenderOptions::writes() const
{
    std::vector<NamedPath> paths;
    if (mode == Mode::batch)
        for (const auto& input : inputs)
            paths.push_back ({ "--out-dir", childOf (outputDirectory, typedName (input)) });
    if (mode == Mode::demo)
        paths.push_back ({ "--demo", inputs.front() });
    if (output.isGiven())
        paths.push_back ({ "OUTPUT", output });
    for (const auto& [option, path] : { std::pair { "--save-state", &stateOut },
                                        { "--report", &report },
                                        { "--plot", &plot },
                                        { "--snapshot", &snapshot } })
        if (path->isGiven())
            paths.push_back ({ option, *path });
    return paths;
}

std::optional<double> parseCompleteNumber (const juce::String& number)
{
    const auto utf8 = number.toStdString();
    std::string_view digits (utf8);
    // A plus sign is fine in front of a digit, not as a sign of its own ("+-5").
    if (digits.size() > 1 && digits[0] == '+' && (std::isdigit ((unsigned char) digits[1]) || digits[1] == '.'))
        digits.remove_prefix (1);
    return parseFiniteNumber (digits);
}

namespace
{
/** Every path named is one the renderer can hold and use. */
std::optional<UsageError> checkPathsAreText (const RenderOptions& options)
{
    std::vector<const UserPath*> paths { &options.output,    &options.outputDirectory, &options.stateIn,
                                         &options.stateOut,  &options.report,          &options.plot,
                                         &options.snapshot,  &options.plugin,          &options.compareWith,
                                         &options.presetFile };
    for (const auto& input : options.inputs)
        paths.push_back (&input);
    for (const auto* path : paths)
        if (path->isGiven() && path->file == juce::File())
            return UsageError { path->text + " leads through a name that is not UTF-8 text; rename it" };
    return std::nullopt;
}
} // namespace

ParseResult parseArguments (const std::vector<std::string>& arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i)
        if (! isWellFormedUtf8 (arguments[i]))
            return UsageError { "argument " + juce::String ((int) i + 1) + ", " + printableBytes (arguments[i]) +
                                ", is not UTF-8 text: name files in UTF-8" };

    CLI::App app;
    Words words;
    declareOptions (app, words);
    if (auto error = refuseFlagValues (app, arguments))
        return *error;
    if (auto error = refuseEmptyDemoFolder (arguments))
        return *error;

    try
    {
        app.parse (splitAtEquals (app, arguments));
    }
    catch (const CLI::ArgumentMismatch& mismatch)
    {
        // "--frequency: 1 required HZ missing" and the like: the option is named first.
        return UsageError { text (mismatch.what()).upToFirstOccurrenceOf (":", false, false) + " needs a value" };
    }
    catch (const CLI::ParseError& error)
    {
        return UsageError { text (error.what()) };
    }

    if (words.help)
        return HelpRequested {};
    if (words.version)
        return VersionRequested {};
    for (const auto& extra : app.remaining())
        if (extra != "--")
        {
            const auto typed = text (extra).upToFirstOccurrenceOf ("=", false, false);
            const auto near = nearestOption (app, typed);
            return UsageError { "unknown option " + typed + (near.has_value() ? "; did you mean " + *near + "?" : "") };
        }

    if (auto error = refuseEmptyValues (app, words))
        return *error;
    RenderOptions options;
    if (auto error = readWords (options, words))
        return *error;
    if (auto error = readMode (options, words))
        return *error;
    if (auto error = checkPathsAreText (options))
        return *error;
    if (auto error = checkOutputNames (options))
        return *error;
    return options;
}

juce::String usageText()
{
    CLI::App app;
    Words words;
    declareOptions (app, words);
    return text (app.help());
}

} // namespace corvalisk::render
