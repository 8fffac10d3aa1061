// corvalisk-render: runs Corvalisk over audio files, or any VST3 bundle through a VST3 host.

#include "processor/PluginProcessor.h"
#include "processor/StateChunk.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/Render.h"
#include "tools/render/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <unistd.h>

using namespace corvalisk::render;

namespace
{
constexpr int exitFailure = 1, exitUsage = 2, exitDifferent = 3;

/** A failure worth one line on the terminal. */
struct Failure
{
    juce::String message;
    int exitCode = exitFailure;
};

struct LoadedProcessor
{
    std::unique_ptr<juce::AudioProcessor> processor;
    CorvaliskAudioProcessor* builtIn = nullptr;
};

/** The path JUCE's VST3 host opens: on Windows, JUCE 7 loads the module file, not the bundle. */
juce::String vst3ModulePath (const juce::File& bundle)
{
#if JUCE_WINDOWS
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents")
            .getChildFile ("x86_64-win")
            .getChildFile (bundle.getFileName())
            .getFullPathName();
#endif
    return bundle.getFullPathName();
}

juce::PluginDescription findVst3 (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3ModulePath (bundle));
    if (types.isEmpty())
        throw Failure { "no VST3 plug-in could be loaded from " + bundle.getFullPathName() };
    return *types[0];
}

LoadedProcessor loadProcessor (const RenderOptions& options, double sampleRate)
{
    if (options.plugin == juce::File())
    {
        auto builtIn = std::make_unique<CorvaliskAudioProcessor>();
        auto* raw = builtIn.get();
        return { std::move (builtIn), raw };
    }

    if (! options.plugin.exists())
        throw Failure { "plug-in " + options.plugin.getFullPathName() + " does not exist" };

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance =
        format.createInstanceFromDescription (findVst3 (options.plugin), sampleRate, options.blockSize, error);
    if (instance == nullptr)
        throw Failure { "cannot load " + options.plugin.getFullPathName() + ": " + error };
    return { std::move (instance), nullptr };
}

void applyState (juce::AudioProcessor& processor, bool builtIn, const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        throw Failure { "cannot read state file " + file.getFullPathName() };

    const auto xml = corvalisk::readStateXml (data.getData(), (int) data.getSize());
    if (xml == nullptr || (builtIn && ! xml->getTagName().equalsIgnoreCase ("Parameters")))
        throw Failure { "state file " + file.getFullPathName() + " is not a valid saved state" };
    processor.setStateInformation (data.getData(), (int) data.getSize());
}

/** Sets each requested value through the parameter of the same name, in its own units. */
void applyParameterValues (juce::AudioProcessor& processor, const RenderOptions& options)
{
    CorvaliskAudioProcessor reference;
    for (const auto& [id, value] : options.parameterValues)
    {
        const auto name = reference.apvts.getParameter (id)->getName (100);
        const auto& parameters = processor.getParameters();
        const auto found =
            std::find_if (parameters.begin(), parameters.end(), [&] (auto* p) { return p->getName (100) == name; });
        if (found == parameters.end())
            throw Failure { "the plug-in has no parameter named \"" + name + "\"" };
        (*found)->setValueNotifyingHost (reference.apvts.getParameterRange (id).convertTo0to1 (value));
    }
}

void prepare (juce::AudioProcessor& processor, int channels, double sampleRate, int blockSize)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        throw Failure { "the plug-in does not accept " + set.getDescription().toLowerCase() + " audio" };
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

std::unique_ptr<juce::AudioFormatReader> openInput (juce::AudioFormatManager& formats, const juce::File& input)
{
    if (! input.existsAsFile())
        throw Failure { "input " + input.getFullPathName() + " does not exist" };
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        throw Failure { "cannot read " + input.getFullPathName() + " as WAV, AIFF or FLAC audio" };
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure { input.getFullPathName() + " has " + juce::String (reader->numChannels) +
                        " channels; only mono and stereo are supported" };
    return reader;
}

int chooseBitDepth (juce::AudioFormat& format, const juce::AudioFormatReader& reader, std::optional<int> requested)
{
    const auto possible = format.getPossibleBitDepths();
    if (requested.has_value())
    {
        if (! possible.contains (*requested))
            throw Failure { format.getFormatName() + " cannot be written with " + juce::String (*requested) + " bits" };
        return *requested;
    }
    const auto inputBits = (int) reader.bitsPerSample;
    return possible.contains (inputBits) ? inputBits : possible.getLast();
}

class ProgressBar
{
public:
    explicit ProgressBar (bool visible)
        : shown (visible)
    {
    }

    void update (double fraction)
    {
        const auto percent = (int) (fraction * 100.0);
        if (! shown || percent == lastPercent)
            return;
        lastPercent = percent;
        const auto filled = percent * width / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] "
                  << percent << "%" << std::flush;
    }

    void finish() const
    {
        if (shown && lastPercent >= 0)
            std::cerr << "\r" << std::string ((size_t) width + 8, ' ') << "\r" << std::flush;
    }

private:
    static constexpr int width = 40;
    bool shown;
    int lastPercent = -1;
};

juce::Image snapshotEditor (juce::AudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // The readouts follow the published values on the editor's timer: let it tick for a while.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}

/** A writer onto the temporary file, which replaces its target only once it is complete. */
std::unique_ptr<juce::AudioFormatWriter> openWriter (juce::AudioFormat& format, const juce::TemporaryFile& temporary,
                                                     double sampleRate, int channels, int bits)
{
    auto stream = temporary.getFile().createOutputStream();
    if (stream == nullptr)
        throw Failure { "cannot write " + temporary.getTargetFile().getFullPathName() };
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        throw Failure { "cannot write " + juce::String (bits) + "-bit " + format.getFormatName() + " at " +
                        juce::String (sampleRate) + " Hz" };
    stream.release(); // the writer owns it now
    return writer;
}

void writeDemoInput (juce::AudioFormatManager& formats, const juce::File& file)
{
    constexpr double sampleRate = 48000.0;
    const auto demo = makeDemoSignal (sampleRate, 8.0);
    if (! file.getParentDirectory().createDirectory())
        throw Failure { "cannot create " + file.getParentDirectory().getFullPathName() };
    juce::TemporaryFile temporary (file);
    openWriter (*formats.findFormatForFileExtension ("wav"), temporary, sampleRate, 2, 32)
        ->writeFromAudioSampleBuffer (demo, 0, demo.getNumSamples());
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + file.getFullPathName() };
}

/** With no INPUT: the demonstration's input and every product go into the results folder. */
void prepareDemo (juce::AudioFormatManager& formats, RenderOptions& options)
{
    const auto& dir = options.resultsDirectory;
    options.input = dir.getChildFile ("demo-input.wav");
    options.output = dir.getChildFile ("demo-output.wav");
    auto byDefault = [&dir] (juce::File& file, const char* name)
    {
        if (file == juce::File())
            file = dir.getChildFile (name);
    };
    byDefault (options.report, "report.csv");
    byDefault (options.plot, "plot.png");
    if (options.plugin == juce::File()) // the snapshot draws the built-in editor
        byDefault (options.snapshot, "editor.png");
    options.bitsPerSample = options.bitsPerSample.value_or (32);
    writeDemoInput (formats, options.input);
}

/** The identity and parameters as a host sees them, one "key: value" line each. */
int describe (const RenderOptions& options)
{
    juce::PluginDescription description;
    if (options.plugin != juce::File())
    {
        description = findVst3 (options.plugin);
    }
    else
    {
        description.name = JucePlugin_Name;
        description.manufacturerName = JucePlugin_Manufacturer;
        description.version = JucePlugin_VersionString;
        description.category = JucePlugin_Vst3Category;
        description.pluginFormatName = "built-in";
    }

    const auto loaded = loadProcessor (options, 48000.0);
    juce::StringArray parameters;
    for (auto* parameter : loaded.processor->getParameters())
        parameters.add (parameter->getName (100));

    std::cout << "name: " << description.name << "\nvendor: " << description.manufacturerName
              << "\nversion: " << description.version << "\ncategory: " << description.category
              << "\nformat: " << description.pluginFormatName << "\nparameters: " << parameters.joinIntoString (", ")
              << "\n";
    return 0;
}

int run (RenderOptions options)
{
    if (options.describe)
        return describe (options);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto demo = options.isDemo();
    if (demo)
        prepareDemo (formats, options);

    if (options.output.getLinkedTarget() == options.input.getLinkedTarget())
        throw Failure { "the output would overwrite the input " + options.input.getFullPathName() };
    if (options.output.isDirectory())
        throw Failure { "output " + options.output.getFullPathName() + " is a folder" };
    if (options.snapshot != juce::File() && options.plugin != juce::File())
        throw Failure { "--snapshot draws the built-in editor and cannot be used with --plugin" };

    auto* outputFormat = formats.findFormatForFileExtension (options.output.getFileExtension());
    if (outputFormat == nullptr)
        throw Failure { "cannot tell the format of " + options.output.getFileName() +
                        ": use .wav, .aif, .aiff or .flac" };

    const auto reader = openInput (formats, options.input);
    const auto channels = (int) reader->numChannels;
    const auto bits = chooseBitDepth (*outputFormat, *reader, options.bitsPerSample);

    auto loaded = loadProcessor (options, reader->sampleRate);
    auto& processor = *loaded.processor;
    if (options.stateIn != juce::File())
        applyState (processor, loaded.builtIn != nullptr, options.stateIn);
    applyParameterValues (processor, options);
    prepare (processor, channels, reader->sampleRate, options.blockSize);

    // Written beside the target and moved over it only when complete.
    juce::TemporaryFile temporary (options.output);
    RenderStats stats;
    {
        const auto writer = openWriter (*outputFormat, temporary, reader->sampleRate, channels, bits);

        ProgressBar progress (! options.quiet && isatty (STDERR_FILENO) != 0);
        StreamSettings settings;
        settings.blockSize = options.blockSize;
        settings.onProgress = [&progress] (double fraction) { progress.update (fraction); };
        if (loaded.builtIn != nullptr)
            settings.analysis = [&loaded] { return loaded.builtIn->getAnalysisValues(); };

        const auto result = renderStream (processor, *reader, *writer, settings, stats);
        progress.finish();
        if (result.failed())
            throw Failure { result.getErrorMessage() };
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot replace " + options.output.getFullPathName() };

    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (const auto r = writeFileAtomically (options.stateOut, state.getData(), state.getSize()); r.failed())
            throw Failure { r.getErrorMessage() };
    }

    for (const auto& r :
         { options.report != juce::File() ? writeReport (options.report, stats.blocks) : juce::Result::ok(),
           options.plot != juce::File() ? writePng (options.plot, drawLevelPlot (stats.blocks, 1200, 480))
                                        : juce::Result::ok(),
           options.snapshot != juce::File() ? writePng (options.snapshot, snapshotEditor (processor))
                                            : juce::Result::ok() })
        if (r.failed())
            throw Failure { r.getErrorMessage() };

    processor.releaseResources();

    if (! options.quiet)
    {
        const auto seconds = (double) stats.samples / reader->sampleRate;
        float largestGr = 0.0f;
        for (const auto& b : stats.blocks)
            if (b.analysis.has_value())
                largestGr = juce::jmax (largestGr, b.analysis->grDb);
        std::cout << "Rendered " << juce::String (seconds, 2) << " s of " << (channels == 1 ? "mono" : "stereo")
                  << " audio at " << reader->sampleRate << " Hz in " << juce::String (stats.wallSeconds, 3) << " s ("
                  << juce::String (seconds / juce::jmax (1.0e-9, stats.wallSeconds), 1) << "x real time)\n"
                  << "Peak in " << juce::String (juce::Decibels::gainToDecibels (stats.inputPeak), 1) << " dBFS, out "
                  << juce::String (juce::Decibels::gainToDecibels (stats.outputPeak), 1) << " dBFS"
                  << (loaded.builtIn != nullptr ? ", largest gain reduction " + juce::String (largestGr, 1) + " dB"
                                                : "")
                  << "\nOutput: " << options.output.getFullPathName() << "\n";
        if (demo)
            std::cout << "Results: " << options.resultsDirectory.getFullPathName() << "\n";
    }

    if (options.compareWith != juce::File())
    {
        const auto comparison = compareAudioFiles (formats, options.output, options.compareWith);
        if (comparison.problem.isNotEmpty())
            throw Failure { "cannot compare with " + options.compareWith.getFullPathName() + ": " +
                            comparison.problem };
        std::cout << "Sample-identical to " << options.compareWith.getFileName() << ": "
                  << (comparison.identical ? "yes"
                                           : "no (" + juce::String (comparison.differingSamples) +
                                                 " samples differ, largest difference " +
                                                 juce::String (comparison.largestDifference) + ")")
                  << "\n";
        return comparison.identical ? 0 : exitDifferent;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseArguments (arguments);
    if (std::holds_alternative<HelpRequested> (parsed))
    {
        std::cout << usageText();
        return 0;
    }
    if (const auto* error = std::get_if<UsageError> (&parsed))
    {
        std::cerr << "corvalisk-render: " << error->message << " (see --help)\n";
        return exitUsage;
    }

    try
    {
        return run (std::get<RenderOptions> (parsed));
    }
    catch (const Failure& failure)
    {
        std::cerr << "corvalisk-render: " << failure.message << "\n";
        return failure.exitCode;
    }
}
