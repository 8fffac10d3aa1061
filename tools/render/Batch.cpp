#include "tools/render/Batch.h"

#include "tools/files/Failure.h"
#include "tools/files/Printable.h"
#include "tools/files/StateFile.h"
#include "tools/host/MessageLoop.h"
#include "tools/host/PluginHost.h"
#include "tools/render/StopSignals.h"
#include "tools/rendering/FileRender.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#if JUCE_WINDOWS
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace corvalisk::render
{
namespace
{
struct Job
{
    UserPath input, output;
    Destination destination;
    juce::int64 expectedFrames;
};

std::vector<Job> jobsFor (const RenderOptions& options, const OutputPlaces& places,
                          const std::vector<juce::int64>& inputFrames)
{
    std::vector<Job> jobs;
    const auto outputs = options.writes();
    for (size_t i = 0; i < options.inputs.size(); ++i)
        jobs.push_back ({ options.inputs[i], outputs[i].path, places.destinationOf (outputs[i].path), inputFrames[i] });
    return jobs;
}

/** How far each job has come: written by its worker, read by the main thread. */
class Tally
{
public:
    explicit Tally (const std::vector<Job>& jobs)
        : done (jobs.size())
        , expected (jobs.size())
    {
        for (size_t k = 0; k < jobs.size(); ++k)
            expected[k] = jobs[k].expectedFrames;
    }

    void progress (size_t job, juce::int64 frames) { done[job] = frames; }

    /** The job has ended, with what it rendered. */
    void finish (size_t job)
    {
        expected[job] = done[job].load();
        ++finishedJobs;
    }

    size_t finished() const { return finishedJobs; }
    juce::int64 framesDone() const { return sum (done); }
    juce::int64 framesExpected() const { return sum (expected); }

private:
    static juce::int64 sum (const std::vector<std::atomic<juce::int64>>& frames)
    {
        juce::int64 total = 0;
        for (const auto& f : frames)
            total += f;
        return total;
    }

    std::vector<std::atomic<juce::int64>> done, expected;
    std::atomic<size_t> finishedJobs { 0 };
};

int workerCount (const RenderOptions& options, size_t files)
{
    const auto cores = (int) juce::jmax (1u, std::thread::hardware_concurrency());
    return juce::jmin ((int) files, options.jobs > 0 ? options.jobs : cores);
}

/** What the workers have to say, told by the main thread alone: the terminal's lines never
    interleave, and a closed output stops the process there. */
class Reports
{
public:
    void add (bool isError, const juce::String& line)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        waiting.push_back ({ isError, line });
    }

    bool hasWaiting()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return ! waiting.empty();
    }

    void tell()
    {
        std::vector<std::pair<bool, juce::String>> lines;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lines.swap (waiting);
        }
        for (const auto& [isError, line] : lines)
            (isError ? std::cerr : std::cout) << printable (line) << std::endl;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<bool, juce::String>> waiting;
};

juce::String minutesAndSeconds (double seconds)
{
    const auto whole = juce::roundToInt (seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

/** One line on the terminal for the whole batch: the share of all the files' frames rendered,
    so that it moves within a long file too, the files done, the time taken and the time to go
    at the rate the frames have gone so far. */
class BatchProgress
{
public:
    BatchProgress (bool visible, size_t files)
        : shown (visible)
        , total (files)
    {
    }

    /** The workers' lines first, then the progress line again under them. */
    void update (const Tally& tally, Reports& reports)
    {
        if (shown && reports.hasWaiting())
            clear();
        reports.tell();
        if (! shown)
            return;
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const auto done = (double) tally.framesDone();
        const auto expected = juce::jmax (done, (double) tally.framesExpected());
        const auto toGo = done <= 0.0 ? juce::String ("estimating")
                                      : "about " + minutesAndSeconds (elapsed / done * (expected - done)) + " to go";
        const auto percent = expected > 0.0 ? (int) (100.0 * done / expected) : 0;
        std::cerr << "\r" << juce::String (percent).paddedLeft (' ', 3) << "%, "
                  << juce::String ((int) tally.finished()) << " of " << juce::String ((int) total) << " files, "
                  << minutesAndSeconds (elapsed) << " elapsed, " << toGo << "   " << std::flush;
    }

    void clear() const
    {
        if (shown)
            std::cerr << "\r" << std::string (79, ' ') << "\r" << std::flush;
    }

private:
    bool shown;
    size_t total;
    double start = juce::Time::getMillisecondCounterHiRes();
};
} // namespace

int renderBatch (const RenderOptions& options, OutputPlaces& places, const std::vector<juce::int64>& inputFrames)
{
    const auto state = startingState (options.stateIn, options.factoryPreset, options.presetFile);

    // Loaded here, on the message thread, as a plug-in host loads plug-ins; each worker owns one.
    std::vector<LoadedProcessor> processors;
    for (int i = 0; i < workerCount (options, options.inputs.size()); ++i)
    {
        processors.push_back (loadProcessor (options.plugin, 48000.0, options.blockSize));
        if (state.has_value())
            applyState (processors.back(), *state);
        applyParameterValues (*processors.back().processor, options.parameterValues);
    }

    for (const auto& line : places.readyForWriting (options.reads()))
        std::cerr << "corvalisk-render: " << line << std::endl;
    const auto jobs = jobsFor (options, places, inputFrames);

    std::atomic<size_t> next { 0 };
    Tally tally (jobs);
    std::atomic<int> failed { 0 }, running { (int) processors.size() };
    Reports reports;
    const auto total = juce::String ((int) jobs.size());

    auto work = [&] (juce::AudioProcessor& processor)
    {
        for (auto k = next++; k < jobs.size(); k = next++)
        {
            const auto& job = jobs[k];
            const auto counter = "[" + juce::String ((int) k + 1) + "/" + total + "] ";
            auto fail = [&] (const juce::String& message)
            {
                ++failed;
                const auto named = message.contains (job.input.text) ? "" : job.input.text + ": ";
                reports.add (true, "corvalisk-render: " + counter + named + message);
            };
            try
            {
                FileRender render (job.input, job.output, job.destination, options.bitsPerSample);
                FileRenderSettings settings;
                settings.blockSize = options.blockSize;
                settings.onProgress = [&tally, k] (juce::int64 frames) { tally.progress (k, frames); };
                const auto result = render.run (processor, settings);
                render.output().commit();
                for (const auto& line : render.notes())
                    reports.add (true, "corvalisk-render: " + line);
                for (const auto& warning : result.warnings)
                    reports.add (true, "corvalisk-render: warning: " + warning);
                const auto seconds = (double) result.stats.frames / result.sampleRate;
                if (! options.quiet)
                    reports.add (false, counter + job.input.text + " -> " + job.output.text + ": " +
                                            juce::String (seconds, 2) + " s, " +
                                            juce::String (seconds / juce::jmax (1.0e-9, result.stats.wallSeconds), 1) +
                                            "x real time");
            }
            catch (const Failure& failure)
            {
                fail (failure.message);
            }
            catch (const std::exception& error)
            {
                fail (std::string (error.what()));
            }
            catch (...)
            {
                fail ("stopped by an unexpected error");
            }
            tally.finish (k);
        }
        --running;
    };

    std::vector<std::thread> workers;
    {
        // Signals that stop the run are left to this thread, which removes every hidden file.
        const SignalsHeld held;
        for (auto& loaded : processors)
            workers.emplace_back (work, std::ref (*loaded.processor));
    }

    // A hosted plug-in's preparation waits for the message thread, so it keeps running here.
    BatchProgress progress (! options.quiet && isatty (STDERR_FILENO) != 0, jobs.size());
    while (running > 0)
    {
        corvalisk::runMessagesFor (50);
        progress.update (tally, reports);
    }
    for (auto& worker : workers)
        worker.join();
    progress.update (tally, reports);
    progress.clear();

    if (! options.quiet)
        std::cout << "Rendered " << (int) jobs.size() - failed << " of " << total << " files into "
                  << printable (options.outputDirectory.text) << std::endl;
    return failed == 0 ? 0 : exitFailure;
}

} // namespace corvalisk::render
