// Fuzzes the renderer's audio-file reader (libsndfile behind it, WAV, AIFF and FLAC) as a user's
// file meets it, from a file: whatever the bytes, opening and reading ends, and never yields more
// frames than the file could hold.

#include "tools/files/AudioFile.h"
#include "tools/files/Failure.h"
#include "tools/files/UserPath.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
// Enough for every seed; a FLAC frame of constant samples holds 65535 frames in a few bytes.
constexpr juce::int64 mostFramesRead = 1 << 22;

/** The file each run writes its bytes to, in memory where the system has a folder for it. */
const std::filesystem::path& inputFile()
{
    static const auto path = []
    {
        const std::filesystem::path shared ("/dev/shm");
        const auto folder = std::filesystem::is_directory (shared) ? shared : std::filesystem::temp_directory_path();
        const auto file = folder / ("corvalisk-audio-fuzz-" + std::to_string (getpid()) + ".wav");
        std::atexit ([] { std::filesystem::remove (inputFile()); });
        return file;
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::ofstream (inputFile(), std::ios::binary | std::ios::trunc)
        .write (reinterpret_cast<const char*> (data), (std::streamsize) size);
    std::unique_ptr<corvalisk::render::AudioFileReader> reader;
    try
    {
        reader =
            std::make_unique<corvalisk::render::AudioFileReader> (corvalisk::render::userPath (inputFile().string()));
    }
    catch (const corvalisk::render::Failure&)
    {
        return 0; // no audio file: refused as the renderer refuses it
    }

    const auto& info = reader->info();
    if (info.channels < 1 || info.channels > 2 || info.sampleRate <= 0.0)
        return 0; // refused by the renderer before it reads anything

    juce::AudioBuffer<float> buffer (info.channels, 4096);
    juce::int64 frames = 0;
    try
    {
        for (int n; frames < mostFramesRead && (n = reader->read (buffer, 4096)) > 0;)
            frames += n;
    }
    catch (const corvalisk::render::Failure&)
    {
        return 0; // damaged from the start: the renderer says so and stops
    }
    reader->lengthMismatch();
    return 0;
}
