/*
 * Renders one input file into one output file in two phases. Construction opens the input, plans
 * depth and format and creates the pending file; run then prepares the processor, streams the
 * audio through it and turns the statistics into warnings. checkRender shares the planning step,
 * so it refuses unsuitable channel counts and depths just as construction does. Nothing here
 * commits the output: the caller gets it from output() and does that.
 */
#include "tools/rendering/FileRender.h"

#include "tools/files/Failure.h"
#include "tools/host/PluginHost.h"

namespace corvalisk::render
{
namespace
{
/** No recording peaks this far over full scale: an input that does is damaged or wrongly scaled. */
constexpr float loudestLikelyInputDb = 24.0f;

/** "1.234 s (frame 59232)" */
juce::String timeAndFrame (juce::int64 frame, double sampleRate)
{
    return juce::String ((double) frame / sampleRate, 3) + " s (frame " + juce::String (frame) + ")";
}

constexpr juce::int64 largestPlainWavBytes = 0xffffffffLL - 4096; // what a RIFF header can describe, less room for it

FileRender::OutputPlan planOutput (const AudioFileReader& reader, const UserPath& input, const UserPath& output,
                                   std::optional<int> requestedBits)
{
    const auto& info = reader.info();
    if (info.channels < 1 || info.channels > 2)
        throw Failure { input.text + " has " + juce::String (info.channels) +
                        " channels; only mono and stereo are supported" };

    const auto container = containerFor (output);
    // The format stays 0 until the depth is final, because the fallback below may still change it.
    FileRender::OutputPlan plan { requestedBits.value_or (info.bits), 0, {} };
    if (const auto refusal = depthRefusal (container, plan.bits); refusal.isNotEmpty())
    {
        // A depth the user asked for is refused as a usage error; one merely taken over from the
        // input is replaced by 24, with a note.
        if (requestedBits.has_value())
            throw Failure { "--bits " + juce::String (plan.bits) + ": " + refusal + " (" + output.text +
                                "); use --bits 24, or a .wav or .aiff output for floating point",
                            exitUsage };
        plan.bits = 24;
        plan.notes.add (output.text + ": " + refusal + "; writing 24 bits from the floating-point input");
    }

    // Bytes of sample data: stereo at 24 bits takes 6 per frame, so the plain WAV limit is reached
    // after about 715.8 million frames, some 4.1 hours at 48 kHz. An input of unknown length is
    // treated like one over the limit, since its size cannot be worked out beforehand.
    const auto outputBytes = info.declaredFrames * info.channels * (plan.bits / 8);
    plan.format = soundFileFormat (container, plan.bits, ! info.lengthKnown || outputBytes > largestPlainWavBytes);
    return plan;
}
} // namespace

juce::int64 checkRender (const UserPath& input, const UserPath& output, std::optional<int> bits)
{
    const AudioFileReader reader (input);
    // The plan itself is dropped; the call is made for the Failure it may throw.
    planOutput (reader, input, output, bits);
    // With an unknown length, emptiness cannot be told yet; run finds it once the stream has
    // ended.
    if (reader.info().lengthKnown && reader.info().declaredFrames == 0)
        throw Failure { input.text + " holds no audio" };
    return reader.info().expectedFrames;
}

// Members are initialised in the order the class declares them, and that order matters: the plan
// needs the opened reader, and pending comes last so that a refused input or depth throws before
// any output file is created.
FileRender::FileRender (const UserPath& input, const UserPath& output, const Destination& destination,
                        std::optional<int> requestedBits)
    : inputPath (input)
    , reader (input)
    , plan (planOutput (reader, input, output, requestedBits))
    , pending (destination)
{
}

FileRenderResult FileRender::run (juce::AudioProcessor& processor, const FileRenderSettings& settings)
{
    const auto& info = reader.info();
    FileRenderResult result;
    result.sampleRate = info.sampleRate;
    result.channels = info.channels;
    result.bits = plan.bits;
    prepare (processor, info.channels, info.sampleRate, settings.blockSize);

    AudioFileWriter writer (pending, plan.format, info.sampleRate, info.channels);
    result.stats = renderStream (processor, reader, writer,
                                 { settings.blockSize, settings.analysis, settings.onProgress, settings.onBlock });
    writer.close();
    // Tested on the frames actually read, since the declared length may be unknown or wrong. The
    // throw leaves the output uncommitted.
    if (result.stats.frames == 0)
        throw Failure { inputPath.text + " holds no audio" };

    result.outputPeak = writer.peakWritten();
    result.peakBeforeClipping = writer.peakBeforeClipping();
    result.clippedSamples = writer.clippedSamples();

    // From here on nothing fails the render: each oddity becomes a line in warnings, and the
    // caller still gets a complete result.
    if (const auto mismatch = reader.lengthMismatch(); mismatch.isNotEmpty())
        result.warnings.add (mismatch);
    if (const auto count = result.stats.nonFiniteInputSamples; count > 0)
    {
        const auto frame = result.stats.firstNonFiniteInputFrame;
        result.warnings.add (inputPath.text + ": " + juce::String (count) +
                             (count == 1 ? " sample is" : " samples are") + " not a number or infinite, the first at " +
                             timeAndFrame (frame, info.sampleRate) +
                             "; each is heard as its channel's last finite sample before it");
    }
    // The limit of 24 dB is a gain of about 15.85. inputPeak covers finite samples only, so an
    // infinite sample is reported by the warning above and not by this one.
    if (result.stats.inputPeak > juce::Decibels::decibelsToGain (loudestLikelyInputDb))
        result.warnings.add (inputPath.text + ": the input peaks at " + dbfsText (result.stats.inputPeak) + " at " +
                             timeAndFrame (result.stats.inputPeakFrame, info.sampleRate) + ", over +" +
                             juce::String ((int) loudestLikelyInputDb) +
                             " dBFS: it is likely damaged or wrongly scaled, and the output is clipped around it");
    if (result.clippedSamples > 0)
        result.warnings.add (juce::String (pending.shownAs()) + ": " + juce::String (result.clippedSamples) +
                             " samples clipped at full scale in " + juce::String (plan.bits) + "-bit output (peak " +
                             dbfsText (result.peakBeforeClipping) +
                             " before clipping); --bits 32 writes floating point and keeps them");
    return result;
}

} // namespace corvalisk::render
