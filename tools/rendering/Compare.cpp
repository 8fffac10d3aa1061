/*
 * Decodes two audio files side by side and compares their samples. Channel count and sample rate
 * are settled first, so one channel index serves both buffers in the loop. A mismatch there or in
 * length ends the comparison at once, while differing samples are counted to the end so that the
 * answer can give a total.
 */
#include "tools/rendering/Compare.h"

#include "tools/files/AudioFile.h"

#include <cmath>
#include <cstring>

namespace corvalisk::render
{
Comparison compareAudioFiles (const UserPath& a, const UserPath& b)
{
    AudioFileReader readerA (a), readerB (b);
    const auto &infoA = readerA.info(), &infoB = readerB.info();
    if (infoA.channels != infoB.channels)
        return { false, "different channel counts, " + juce::String (infoA.channels) + " and " +
                            juce::String (infoB.channels) };
    if (infoA.sampleRate != infoB.sampleRate)
        return { false, "different sample rates, " + juce::String (infoA.sampleRate) + " and " +
                            juce::String (infoB.sampleRate) + " Hz" };

    constexpr int chunk = 65536;
    juce::AudioBuffer<float> bufferA (infoA.channels, chunk), bufferB (infoB.channels, chunk);
    // Frames count once for all channels, differing once per channel: a stereo frame wrong on both
    // sides adds 1 and 2.
    juce::int64 frames = 0, differing = 0;
    float largest = 0.0f;
    for (;;)
    {
        const auto n = readerA.read (bufferA, chunk), m = readerB.read (bufferB, chunk);
        for (int ch = 0; ch < infoA.channels; ++ch)
            for (int i = 0; i < juce::jmin (n, m); ++i)
            {
                // Bit for bit: a NaN is the same as itself, and -0 is not +0.
                const auto x = bufferA.getSample (ch, i), y = bufferB.getSample (ch, i);
                if (std::memcmp (&x, &y, sizeof (float)) == 0)
                    continue;
                ++differing;
                // A +0 against a -0 counts as differing but adds nothing here, so the largest
                // difference can be 0.
                largest = juce::jmax (largest, std::abs (x - y));
            }
        frames += juce::jmin (n, m);
        // Unequal counts mean one file ran out in this chunk, and frames already holds the shorter
        // length. With 70000 and 80000 frames, full reads give 65536 each, then 4464 and 14464, so
        // 70000 is reported.
        if (n != m)
            return { false, "different lengths: one ends after " + juce::String (frames) + " frames" };
        if (n == 0)
            break;
    }

    if (differing > 0)
        return { false, juce::String (differing) + " samples differ, largest difference " + juce::String (largest) };
    return { true, {} };
}

} // namespace corvalisk::render
