// corvalisk-render: runs Corvalisk over audio files, built in or through its VST3 bundle.

#include "editor/KnobText.h"
#include "engine/kernels/Kernels.h"
#include "plugin/PluginIdentity.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "tools/files/AudioFile.h"
#include "tools/files/Failure.h"
#include "tools/files/PathChecks.h"
#include "tools/files/Printable.h"
#include "tools/files/StateFile.h"
#include "tools/files/UserPath.h"
#include "tools/host/MessageLoop.h"
#include "tools/host/PluginHost.h"
#include "tools/render/Batch.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/StopSignals.h"
#include "tools/rendering/Compare.h"
#include "tools/rendering/DemoSignal.h"
#include "tools/rendering/FileRender.h"
#include "tools/rendering/Plot.h"
#include "tools/rendering/Report.h"
#include "tools/rendering/Stream.h"
#include "writer/PendingFile.h"

#include <cstdlib>
#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

using namespace corvalisk::render;

namespace
{
class ProgressBar
{
public:
    explicit ProgressBar (bool visible)
        : shown (visible)
    {
    }

    void update (double fraction)
    {
        const auto percent = (int) (juce::jmin (1.0, fraction) * 100.0);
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
    corvalisk::runMessagesFor (1500);
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}

/** The demonstration's input, written but not yet in place: it goes in place with the outputs. */
void writeDemoInput (PendingFile& pending)
{
    constexpr double sampleRate = 48000.0;
    const auto demo = makeDemoSignal (sampleRate, 8.0);
    AudioFileWriter writer (pending, soundFileFormat (Container::wav, 32, false), sampleRate, demo.getNumChannels());
    writer.write (demo, demo.getNumSamples());
    writer.close();
}

void note (const juce::String& line)
{
    std::cerr << "corvalisk-render: " << printable (line) << "\n";
}

/** Set once the work begins: the demonstration's input written, or the first sample rendered. A
    failure before it is a mistake in the command or in a file it names, found before anything
    was written; one after it is a failure of the work. */
bool renderingStarted = false;

/** The processor a run uses, with the state and values the options give. */
LoadedProcessor loadConfigured (const RenderOptions& options)
{
    auto loaded = loadProcessor (options.plugin, 48000.0, options.blockSize);
    if (const auto state = startingState (options.stateIn, options.factoryPreset, options.presetFile))
        applyState (loaded, *state);
    applyParameterValues (*loaded.processor, options.parameterValues);
    return loaded;
}

/** A parameter's value as the editor's knob shows it; a parameter the host adds (a VST3 host's
    bypass) as the plug-in words it. */
juce::String shownValue (const juce::AudioProcessorParameter& parameter)
{
    const auto index = (size_t) parameter.getParameterIndex();
    if (index >= corvalisk::parameterTable.size())
        return parameter.getCurrentValueAsText();
    const auto& spec = corvalisk::parameterTable[index];
    const juce::NormalisableRange<float> range (spec.minimum, spec.maximum, spec.interval, spec.skew);
    return corvalisk::knobText (spec, range.convertFrom0to1 (parameter.getValue()));
}

/** The identity and parameters as a host sees them, one "key: value" line each, the values as
    the editor shows them. */
int describe (const RenderOptions& options)
{
    juce::PluginDescription description;
    if (options.plugin.isGiven())
    {
        description = describeVst3 (options.plugin);
    }
    else
    {
        description.name = corvalisk::identity::name;
        description.manufacturerName = corvalisk::identity::vendor;
        description.version = CORVALISK_VERSION;
        description.category = corvalisk::identity::category;
        description.pluginFormatName = "built-in";
    }

    const auto loaded = loadConfigured (options);
    juce::StringArray names, values;
    for (auto* parameter : loaded.processor->getParameters())
    {
        names.add (parameter->getName (100));
        values.add (parameter->getName (100) + ": " + shownValue (*parameter) +
                    (parameter->getLabel().isEmpty() ? "" : " " + parameter->getLabel()));
    }

    std::cout << "name: " << description.name << "\nvendor: " << description.manufacturerName
              << "\nversion: " << description.version << "\ncategory: " << description.category
              << "\nformat: " << description.pluginFormatName
              << "\nkernels: " << corvalisk::kernels::chosenKernels().name
              << "\nparameters: " << names.joinIntoString (", ") << "\n"
              << values.joinIntoString ("\n") << "\n";
    return 0;
}

void printSummary (const RenderOptions& options, const FileRenderResult& result, bool builtIn)
{
    const auto& stats = result.stats;
    const auto seconds = (double) stats.frames / result.sampleRate;
    std::cout << "Rendered " << juce::String (seconds, 2) << " s of " << (result.channels == 1 ? "mono" : "stereo")
              << " audio at " << result.sampleRate << " Hz in " << juce::String (stats.wallSeconds, 3) << " s ("
              << juce::String (seconds / juce::jmax (1.0e-9, stats.wallSeconds), 1) << "x real time)\n"
              << "Peak in " << dbfsText (stats.inputPeak) << ", out " << dbfsText (result.outputPeak)
              << (result.clippedSamples > 0 ? " (" + juce::String (result.clippedSamples) + " samples clipped, " +
                                                  dbfsText (result.peakBeforeClipping) + " before clipping)"
                                            : juce::String())
              << (builtIn ? ", largest gain reduction " + juce::String (stats.largestGainReductionDb, 1) + " dB" : "")
              << "\nOutput: " << printable (options.output.text) << "\n";
    if (options.mode == RenderOptions::Mode::demo)
        std::cout << "Results: " << printable (options.outputDirectory.text) << "\n";
}

/** The unfinished file of a product the options ask for, made before the render so that a
    long render can never end in "cannot write". */
void pendingFor (std::optional<PendingFile>& slot, const UserPath& path, const OutputPlaces& places)
{
    if (path.isGiven())
        slot.emplace (places.destinationOf (path));
}

/** Every product in place in one step; a stopping signal that comes meanwhile is taken after it. */
void commitProducts (const std::vector<PendingFile*>& products)
{
    const SignalsHeld held;
    PendingFile::commitTogether (products);
    if (const auto signalNumber = SignalsHeld::waiting(); signalNumber != 0)
        note ("signal " + juce::String (signalNumber) +
              " came as the outputs were put in place: every output "
              "was written, then the run stopped");
}

int renderOne (const RenderOptions& options, OutputPlaces& places)
{
    auto loaded = loadConfigured (options);
    auto& processor = *loaded.processor;
    for (const auto& line : places.readyForWriting (options.reads()))
        note (line);
    auto input = options.inputs.front();
    std::optional<PendingFile> demoInput;
    if (options.mode == RenderOptions::Mode::demo)
    {
        renderingStarted = true;
        writeDemoInput (demoInput.emplace (places.destinationOf (input)));
        input.file = juce::File (juce::String::fromUTF8 (demoInput->unfinishedPath().u8string().c_str()));
    }

    FileRender render (input, options.output, places.destinationOf (options.output), options.bitsPerSample);
    for (const auto& line : render.notes())
        note (line);

    std::optional<PendingFile> stateFile, reportFile, plotFile, snapshotFile;
    pendingFor (stateFile, options.stateOut, places);
    pendingFor (reportFile, options.report, places);
    pendingFor (plotFile, options.plot, places);
    pendingFor (snapshotFile, options.snapshot, places);

    ProgressBar progress (! options.quiet && isatty (STDERR_FILENO) != 0);
    FileRenderSettings settings;
    settings.blockSize = options.blockSize;
    settings.onProgress = [&progress, expected = (double) juce::jmax ((juce::int64) 1, render.expectedFrames())] (
                              juce::int64 frames) { progress.update ((double) frames / expected); };
    std::optional<ReportWriter> report;
    if (reportFile.has_value())
        report.emplace (*reportFile);
    LevelHistory history;
    const auto blockSeconds = (double) options.blockSize / render.sampleRate();
    if (report.has_value() || plotFile.has_value())
        settings.onBlock = [&] (const BlockRecord& block)
        {
            if (report.has_value())
                report->add (block);
            if (plotFile.has_value())
                history.add (block, blockSeconds);
        };
    if (loaded.builtIn != nullptr)
        settings.analysis = [&loaded] { return loaded.builtIn->getAnalysisValues(); };

    renderingStarted = true;
    const auto result = render.run (processor, settings);
    progress.finish();
    for (const auto& warning : result.warnings)
        note ("warning: " + warning);

    if (stateFile.has_value())
    {
        const auto state = savedState (loaded);
        stateFile->write (state.getData(), state.getSize());
    }
    if (report.has_value())
        report->finish();
    if (plotFile.has_value())
        writePng (*plotFile, drawLevelPlot (history.records(), 1200, 480));
    if (snapshotFile.has_value())
        writePng (*snapshotFile, snapshotEditor (processor));
    processor.releaseResources();

    std::vector<PendingFile*> products { &render.output() };
    for (auto* product : { &demoInput, &stateFile, &reportFile, &plotFile, &snapshotFile })
        if (product->has_value())
            products.push_back (&**product);
    commitProducts (products);

    if (! options.quiet)
        printSummary (options, result, loaded.builtIn != nullptr);

    if (! options.compareWith.isGiven())
        return 0;

    const auto comparison = [&]
    {
        try
        {
            return compareAudioFiles (options.output, options.compareWith);
        }
        catch (const Failure& failure)
        {
            throw Failure { "cannot compare with " + options.compareWith.text + ": " + failure.message };
        }
    }();
    std::cout << "Sample-identical to " << printable (options.compareWith.text) << ": "
              << (comparison.identical ? "yes" : "no (" + comparison.difference + ")") << "\n";
    return comparison.identical ? 0 : exitDifferent;
}

int listPresets()
{
    for (const auto& preset : corvalisk::factoryPresets)
        std::cout << preset.name << ": " << preset.description << " (" << juce::String (preset.frequencyHz) << " Hz, Q "
                  << juce::String (preset.q) << ", parallel " << juce::String (preset.parallelPercent)
                  << " %, saturation " << juce::String (preset.saturationPercent) << " %)\n";
    return 0;
}

int run (const RenderOptions& options, OutputPlaces& places, const std::vector<juce::int64>& inputFrames)
{
    switch (options.mode)
    {
    case RenderOptions::Mode::describe:
        return describe (options);
    case RenderOptions::Mode::listPresets:
        return listPresets();
    case RenderOptions::Mode::batch:
        return renderBatch (options, places, inputFrames);
    case RenderOptions::Mode::single:
    case RenderOptions::Mode::demo:
        break;
    }
    return renderOne (options, places);
}

/** Everything the command reads is there and usable before anything is written: the inputs as
    audio their outputs can hold, the --compare file as audio, the state or preset file. Gives the
    frames each input seems to hold. */
std::vector<juce::int64> checkReads (const RenderOptions& options)
{
    std::vector<juce::int64> inputFrames;
    if (options.mode == RenderOptions::Mode::single || options.mode == RenderOptions::Mode::batch)
    {
        const auto outputs = options.writes(); // the output of each input first, in the inputs' order
        for (size_t i = 0; i < options.inputs.size(); ++i)
            inputFrames.push_back (checkRender (options.inputs[i], outputs[i].path, options.bitsPerSample));
    }
    if (options.compareWith.isGiven())
        AudioFileReader (options.compareWith, "the --compare file");
    for (const auto* state : { &options.stateIn, &options.presetFile })
        if (state->isGiven())
            readStateFile (*state);
    return inputFrames;
}

int runCommandLine (const std::vector<std::string>& arguments)
{
    const auto parsed = parseArguments (arguments);
    if (std::holds_alternative<HelpRequested> (parsed))
    {
        std::cout << usageText();
        return 0;
    }
    if (std::holds_alternative<VersionRequested> (parsed))
    {
        std::cout << "corvalisk-render " << CORVALISK_VERSION << "\n";
        return 0;
    }
    if (const auto* error = std::get_if<UsageError> (&parsed))
    {
        std::cerr << "corvalisk-render: " << printable (error->message)
                  << (error->message.contains ("(see ") ? "" : " (see --help)") << "\n";
        return exitUsage;
    }

    const auto& options = std::get<RenderOptions> (parsed);
    for (const auto& line : options.notes)
        note (line);
    // Nothing is written where a path the command writes is one it reads or may not be written,
    // or a file it reads is not usable, and nothing is created before every check has passed.
    refuseClashes (options.reads(), options.writes());
    const auto inputFrames = checkReads (options);
    OutputPlaces places (options.writes(), options.outputDirectory, options.overwrite);
    return run (options, places, inputFrames);
}
} // namespace

int main (int argc, char** argv)
{
#if JUCE_LINUX || JUCE_BSD
    // The editor's picture is drawn off screen, and no display is ever opened: where DISPLAY is
    // unset JUCE would try ":0", whoever answers there, and Xlib ends a process whose display
    // goes away. A name no X server can have keeps it from opening one.
    setenv ("DISPLAY", "off-screen", 1);
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    removePendingFilesOnStoppingSignals();

    // Every failure ends here, so that the unfinished files go with the objects that own them.
    try
    {
        return runCommandLine ({ argv + 1, argv + argc });
    }
    catch (const Failure& failure)
    {
        note (failure.message);
        return renderingStarted ? failure.exitCode : exitUsage;
    }
    catch (const std::exception& error)
    {
        note (std::string (error.what()));
        return exitFailure;
    }
    catch (...)
    {
        note ("stopped by an unexpected error");
        return exitFailure;
    }
}
