#include "tools/render/Render.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace corvalisk::render
{
namespace
{
float toDb (float gain)
{
    return juce::Decibels::gainToDecibels (gain, -120.0f);
}

struct Levels
{
    float peak = 0.0f, rms = 0.0f;
};

Levels measure (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    Levels levels;
    double sumOfSquares = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        levels.peak = juce::jmax (levels.peak, buffer.getMagnitude (ch, 0, numSamples));
        for (int i = 0; i < numSamples; ++i)
            sumOfSquares += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
    }
    const auto count = (double) numSamples * buffer.getNumChannels();
    levels.rms = count > 0 ? (float) std::sqrt (sumOfSquares / count) : 0.0f;
    return levels;
}
} // namespace

juce::Result renderStream (juce::AudioProcessor& processor, juce::AudioFormatReader& reader,
                           juce::AudioFormatWriter& writer, const StreamSettings& settings, RenderStats& stats)
{
    const auto channels = (int) reader.numChannels;
    const auto total = reader.lengthInSamples;
    juce::AudioBuffer<float> block (channels, settings.blockSize);
    juce::MidiBuffer midi;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 position = 0; position < total; position += settings.blockSize)
    {
        const auto n = (int) juce::jmin ((juce::int64) settings.blockSize, total - position);
        block.setSize (channels, n, false, false, true);
        if (! reader.read (&block, 0, n, position, true, channels > 1))
            return juce::Result::fail ("cannot read the input at sample " + juce::String (position));

        BlockRecord record;
        record.timeSeconds = (double) position / reader.sampleRate;
        const auto input = measure (block, n);
        processor.processBlock (block, midi);
        const auto output = measure (block, n);

        if (! writer.writeFromAudioSampleBuffer (block, 0, n))
            return juce::Result::fail ("cannot write the output (disk full?)");

        record.inputPeakDb = toDb (input.peak);
        record.inputRmsDb = toDb (input.rms);
        record.outputPeakDb = toDb (output.peak);
        record.outputRmsDb = toDb (output.rms);
        if (settings.analysis)
            record.analysis = settings.analysis();
        stats.inputPeak = juce::jmax (stats.inputPeak, input.peak);
        stats.outputPeak = juce::jmax (stats.outputPeak, output.peak);
        stats.blocks.push_back (record);
        stats.samples += n;

        if (settings.onProgress)
            settings.onProgress ((double) (position + n) / (double) total);
    }

    stats.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return juce::Result::ok();
}

juce::Result writeReport (const juce::File& file, const std::vector<BlockRecord>& blocks)
{
    juce::String csv = "block,time_s,input_peak_db,input_rms_db,output_peak_db,output_rms_db,"
                       "gr_db,detector_db,envelope_db,average_db,threshold_db,target_gr_db,makeup_db,"
                       "wet_gain_db,sat_drive_db\n";
    // Nine decimals round-trip every float, so the report can be checked against the processor.
    auto number = [] (float v) { return juce::String (v, 9); };

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& b = blocks[i];
        csv << (int) i << ',' << juce::String (b.timeSeconds, 6) << ',' << number (b.inputPeakDb) << ','
            << number (b.inputRmsDb) << ',' << number (b.outputPeakDb) << ',' << number (b.outputRmsDb);
        if (const auto& a = b.analysis)
            for (const auto v : { a->grDb, a->detectorDb, a->envelopeDb, a->averageDb, a->thresholdDb, a->targetGrDb,
                                  a->makeupDb, a->wetGainDb, a->satDrive })
                csv << ',' << number (v);
        else
            csv << ",,,,,,,,,";
        csv << '\n';
    }

    const auto utf8 = csv.toStdString();
    return writeFileAtomically (file, utf8.data(), utf8.size());
}

juce::Image drawLevelPlot (const std::vector<BlockRecord>& blocks, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff101217));

    const auto area = juce::Rectangle<float> (60.0f, 30.0f, (float) width - 120.0f, (float) height - 70.0f);
    const auto duration = blocks.empty() ? 1.0 : juce::jmax (1.0e-3, blocks.back().timeSeconds);
    auto xFor = [&] (double t) { return area.getX() + area.getWidth() * (float) (t / duration); };
    auto levelY = [&] (float db) { return area.getY() + area.getHeight() * juce::jlimit (0.0f, 1.0f, -db / 60.0f); };
    auto grY = [&] (float db) { return area.getY() + area.getHeight() * juce::jlimit (0.0f, 1.0f, db / 24.0f); };

    g.setFont (12.0f);
    for (int db = 0; db >= -60; db -= 12)
    {
        g.setColour (juce::Colour (0xff2c313c));
        g.drawHorizontalLine ((int) levelY ((float) db), area.getX(), area.getRight());
        g.setColour (juce::Colour (0xff97a0ae));
        g.drawText (juce::String (db) + " dB", 4, (int) levelY ((float) db) - 8, 52, 16,
                    juce::Justification::centredRight);
        g.drawText (juce::String ((float) -db * 0.4f, 1) + " dB", (int) area.getRight() + 6,
                    (int) levelY ((float) db) - 8, 52, 16, juce::Justification::centredLeft);
    }

    auto trace = [&] (auto valueY, juce::Colour colour, float thickness)
    {
        juce::Path path;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const juce::Point<float> point (xFor (blocks[i].timeSeconds), valueY (blocks[i]));
            i == 0 ? path.startNewSubPath (point) : path.lineTo (point);
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness));
    };

    trace ([&] (const BlockRecord& b) { return levelY (b.inputRmsDb); }, juce::Colour (0xff5c6577), 1.2f);
    trace ([&] (const BlockRecord& b) { return levelY (b.outputRmsDb); }, juce::Colour (0xff8eb6ff), 1.4f);
    if (! blocks.empty() && blocks.front().analysis.has_value())
        trace ([&] (const BlockRecord& b) { return grY (b.analysis->grDb); }, juce::Colour (0xffe2b35a), 1.4f);

    g.setColour (juce::Colour (0xffe9edf3));
    g.drawText ("Input RMS (grey), output RMS (blue), left scale; gain reduction (gold), right scale", 60, 6,
                width - 120, 18, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xff97a0ae));
    g.drawText (juce::String (duration, 2) + " s", (int) area.getRight() - 80, height - 34, 80, 16,
                juce::Justification::centredRight);
    g.drawText ("0 s", (int) area.getX(), height - 34, 80, 16, juce::Justification::centredLeft);
    return image;
}

juce::Result writeFileAtomically (const juce::File& file, const void* data, size_t size)
{
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (data, size) || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    return juce::Result::ok();
}

juce::Result writePng (const juce::File& file, const juce::Image& image)
{
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return juce::Result::fail ("cannot encode " + file.getFullPathName());
    return writeFileAtomically (file, png.getData(), png.getDataSize());
}

Comparison compareAudioFiles (juce::AudioFormatManager& formats, const juce::File& a, const juce::File& b)
{
    Comparison result;
    std::unique_ptr<juce::AudioFormatReader> readerA (formats.createReaderFor (a)),
        readerB (formats.createReaderFor (b));
    if (readerA == nullptr || readerB == nullptr)
    {
        result.problem = "cannot read " + (readerA == nullptr ? a : b).getFullPathName();
        return result;
    }
    if (readerA->numChannels != readerB->numChannels || readerA->lengthInSamples != readerB->lengthInSamples)
    {
        result.problem = "the files differ in channels or length";
        return result;
    }

    const auto channels = (int) readerA->numChannels;
    constexpr int chunk = 65536;
    juce::AudioBuffer<float> bufferA (channels, chunk), bufferB (channels, chunk);
    for (juce::int64 position = 0; position < readerA->lengthInSamples; position += chunk)
    {
        const auto n = (int) juce::jmin ((juce::int64) chunk, readerA->lengthInSamples - position);
        readerA->read (&bufferA, 0, n, position, true, true);
        readerB->read (&bufferB, 0, n, position, true, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto difference = std::abs (bufferA.getSample (ch, i) - bufferB.getSample (ch, i));
                if (bufferA.getSample (ch, i) != bufferB.getSample (ch, i))
                    ++result.differingSamples;
                result.largestDifference = juce::jmax (result.largestDifference, difference);
            }
    }
    result.identical = result.differingSamples == 0;
    return result;
}

} // namespace corvalisk::render
