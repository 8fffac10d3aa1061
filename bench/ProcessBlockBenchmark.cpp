// Cost of processBlock at 48 kHz in blocks of 512, beside the literal per-sample step
// that the tests hold it to, so that one run prints the speed-up; and the engine alone in
// each build of its kernels.

#include "engine/SignalPath.h"
#include "engine/kernels/RunnableKernels.h"
#include "plugin/PluginProcessor.h"
#include "tests/LiteralSignalPath.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

enum class Scenario
{
    steadyStereo,
    automatedStereo,   // Frequency, Q and Saturation move every block
    filterSweepStereo, // Frequency and Q move every block
    steadyMono
};

int channelsOf (Scenario s)
{
    return s == Scenario::steadyMono ? 1 : 2;
}

// The seed is fixed, so every run and both twins of a case get the same samples, within 0.5 of
// zero. One generator fills the channels in turn, which makes channel 0 of the stereo noise the
// same as the mono noise. The 64 blocks are 32768 frames, which the timed loops read round and
// round.
juce::AudioBuffer<float> noise (int channels)
{
    juce::AudioBuffer<float> buffer (channels, blockSize * 64);
    juce::Random random (1);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

/** Settings for block k: steady, or Frequency, Q and Saturation moved every block. */
corvalisk::test::LiteralSettings settingsFor (Scenario s, int k)
{
    if (s != Scenario::automatedStereo && s != Scenario::filterSweepStereo)
        return {};
    // The sweep lasts 200 blocks and then jumps back: k = 100 gives phase 0.5, so 2200 Hz, a Q of
    // 2.5 and, where saturation moves too, 30 percent; k = 200 starts again at 200 Hz.
    const auto phase = (float) (k % 200) / 200.0f;
    const auto saturation = s == Scenario::automatedStereo ? 60.0f * phase : 0.0f;
    // Automation does not write the third value, so the two paths run the same settings only while
    // the processor's own value for it is equal to this one.
    return { 200.0f + 4000.0f * phase, 0.5f + 4.0f * phase, 35.0f, saturation };
}

/** Writes settings the way a host's automation does: into the parameters' values. */
struct Automation
{
    // getRawParameterValue gives pointers to values that the processor's parameter state owns, so
    // this object must not outlive the processor. Looking them up once keeps the string searches
    // out of the timed loop.
    explicit Automation (CorvaliskAudioProcessor& p)
        : frequency (p.apvts.getRawParameterValue ("frequency"))
        , q (p.apvts.getRawParameterValue ("q"))
        , saturation (p.apvts.getRawParameterValue ("saturation"))
    {
    }

    void set (const corvalisk::test::LiteralSettings& s) const
    {
        frequency->store (s.frequencyHz);
        q->store (s.q);
        saturation->store (s.saturationPercent);
    }

    std::atomic<float>*frequency, *q, *saturation;
};

void setCounters (benchmark::State& state, int channels)
{
    // Counts frames, not the samples of each channel. The library divides a rate counter by the
    // measured time, and kInvert turns it over into time per frame: 1000 blocks in 10 ms are
    // 512000 frames, so 19.5 ns each and, at 10.67 s of audio, about 1067 times real time.
    const auto samples = (double) state.iterations() * blockSize;
    state.counters["time_per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
    state.SetLabel (channels == 1 ? "mono" : "stereo");
}

void optimised (benchmark::State& state, Scenario scenario)
{
    const auto channels = channelsOf (scenario);
    CorvaliskAudioProcessor p;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    // The layout has to be set before prepareToPlay, so that the processor is prepared for as many
    // channels as the block buffer has.
    p.setBusesLayout ({ { set }, { set } });
    p.prepareToPlay (sampleRate, blockSize);
    const auto source = noise (channels);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    const Automation automation (p);
    int k = 0;

    for (auto _ : state)
    {
        automation.set (settingsFor (scenario, k));
        // processBlock overwrites its input, so each pass starts from a fresh copy; without it the
        // path would go on processing its own output. The copy is timed, here and in the literal
        // twin alike.
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, source, ch, (k % 64) * blockSize, blockSize);
        p.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        ++k;
    }
    setCounters (state, channels);
}

void literal (benchmark::State& state, Scenario scenario)
{
    const auto channels = channelsOf (scenario);
    corvalisk::test::LiteralSignalPath path (sampleRate, channels, {}, false);
    const auto source = noise (channels);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::ScopedNoDenormals noDenormals;
    int k = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, source, ch, (k % 64) * blockSize, blockSize);
        // The literal path takes its settings as an argument with each block, not through
        // parameters, and a null right channel means mono.
        path.processBlock (block.getWritePointer (0), channels > 1 ? block.getWritePointer (1) : nullptr, blockSize,
                           settingsFor (scenario, k));
        benchmark::DoNotOptimize (block.getReadPointer (0));
        ++k;
    }
    setCounters (state, channels);
}

/** The engine alone, in one build of its kernels, steady stereo. */
void engineBuild (benchmark::State& state, const corvalisk::kernels::Kernels* build)
{
    corvalisk::SignalPath engine (*build);
    engine.prepare (sampleRate, {});
    const auto source = noise (2);
    juce::AudioBuffer<float> block (2, blockSize);
    int k = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, (k % 64) * blockSize, blockSize);
        engine.process (block.getWritePointer (0), block.getWritePointer (1), blockSize, {});
        benchmark::DoNotOptimize (block.getReadPointer (0));
        ++k;
    }
    setCounters (state, 2);
    // Replaces the label that setCounters has just set.
    state.SetLabel (std::string ("stereo, ") + build->name);
}

/** Prints each optimised case's speed-up over its literal twin after the table. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // With repetitions the median stands for the case; a single run stands for itself.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                nsPerBlock[run.run_name.str()] = run.GetAdjustedRealTime();
    }

    void printRatios() const
    {
        // These names must match the second argument of BENCHMARK_CAPTURE below, since the library
        // registers each case as function/name. A case left out by a filter has no entry, and its
        // ratio is not printed. A literal time of 12000 ns against 3000 ns shows as 4.00.
        for (const auto* scenario : { "steady_stereo", "automated_stereo", "filter_sweep_stereo", "steady_mono" })
        {
            const auto fast = nsPerBlock.find (std::string ("optimised/") + scenario);
            const auto slow = nsPerBlock.find (std::string ("literal/") + scenario);
            if (fast != nsPerBlock.end() && slow != nsPerBlock.end())
                std::printf ("speed-up %-20s literal/optimised = %.2f\n", scenario, slow->second / fast->second);
        }
    }

private:
    // Keyed by the run's name without the aggregate suffix, so the repetitions of a case and its
    // median share one entry; the median is reported after them and so is what stays.
    std::map<std::string, double> nsPerBlock;
};
} // namespace

BENCHMARK_CAPTURE (optimised, steady_stereo, Scenario::steadyStereo);
BENCHMARK_CAPTURE (literal, steady_stereo, Scenario::steadyStereo);
BENCHMARK_CAPTURE (optimised, automated_stereo, Scenario::automatedStereo);
BENCHMARK_CAPTURE (literal, automated_stereo, Scenario::automatedStereo);
BENCHMARK_CAPTURE (optimised, filter_sweep_stereo, Scenario::filterSweepStereo);
BENCHMARK_CAPTURE (literal, filter_sweep_stereo, Scenario::filterSweepStereo);
BENCHMARK_CAPTURE (optimised, steady_mono, Scenario::steadyMono);
BENCHMARK_CAPTURE (literal, steady_mono, Scenario::steadyMono);

int main (int argc, char** argv)
{
    // The list of builds comes from a call at run time, so these cases cannot use the macros
    // above. They must be registered before RunSpecifiedBenchmarks.
    for (const auto* build : corvalisk::kernels::runnableKernels())
        benchmark::RegisterBenchmark ((std::string ("engine/") + build->name).c_str(), engineBuild, build);
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
}
