#pragma once

#include "tools/files/Failure.h"
#include "tools/files/UserPath.h"
#include "writer/PendingFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

struct sf_private_tag;

namespace corvalisk::render
{

struct AudioFileInfo
{
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 declaredFrames = 0; // what the header says; the file may hold fewer
    bool lengthKnown = false;       // the header states a length and nothing contradicts it
    int bits = 32;                  // the depth an output keeps: 16, 24, or 32 for floating point
    juce::int64 expectedFrames = 0; // the header's length, or where it gives none, what the bytes hold uncompressed
};

/** Reads WAV, AIFF or FLAC (whatever libsndfile reads) as floats, for as long as the file
    really holds audio, whatever its header promises: a WAV "data" chunk of size 0, as an
    unfinished recording leaves it, is read to the end of the file; a WAV or AIFF file whose
    header claims more than it holds is noted. */
class AudioFileReader
{
public:
    /** Opens a plain file; throws a Failure naming it as the user did, after its role ("input",
        "the --compare file"), where that is not possible. */
    explicit AudioFileReader (const UserPath& file, const juce::String& role = "input");

    ~AudioFileReader();
    AudioFileReader (const AudioFileReader&) = delete;
    AudioFileReader& operator= (const AudioFileReader&) = delete;

    const AudioFileInfo& info() const { return fileInfo; }

    /** Reads up to maxFrames frames into the buffer's first channels from sample 0; gives the
        number read, 0 at the end or where the audio turns out damaged after some was read.
        Throws a Failure where it is damaged from the start. */
    int read (juce::AudioBuffer<float>& buffer, int maxFrames);

    /** Once everything is read: one line where the file held other than its header said, or
        was damaged part of the way; empty where all was as promised. */
    juce::String lengthMismatch() const;

    struct Source;

private:
    AudioFileReader (std::unique_ptr<Source> source, const juce::String& name);

    std::unique_ptr<Source> source;
    sf_private_tag* file = nullptr;
    juce::String name;
    AudioFileInfo fileInfo;
    bool headerDisagrees = false;
    juce::int64 framesRead = 0;
    juce::String damage;
    std::vector<float> interleaved;
};

enum class Container
{
    wav,
    aiff,
    flac,
};

/** The container a file name asks for; throws a usage Failure where the name does not say. */
Container containerFor (const UserPath& file);

/** The depths a container holds, as a line for messages: "FLAC holds 16 or 24 bits". Empty
    where it holds this one. */
juce::String depthRefusal (Container container, int bits);

/** The libsndfile format: a plain PCM or IEEE-float WAV as most tools read it, RF64 only where
    the audio may pass the 4 GB a RIFF header can describe; AIFF; FLAC. */
int soundFileFormat (Container container, int bits, bool mayPass4Gb);

/** Writes floats in the given format into a pending file. Integer formats clip at full scale;
    the writer counts what it clips and keeps the peak of what it wrote and of what it was given. */
class AudioFileWriter
{
public:
    AudioFileWriter (PendingFile& file, int format, double sampleRate, int channels);
    ~AudioFileWriter();
    AudioFileWriter (const AudioFileWriter&) = delete;
    AudioFileWriter& operator= (const AudioFileWriter&) = delete;

    /** Writes the buffer's first n frames; throws a Failure where that fails. */
    void write (const juce::AudioBuffer<float>& buffer, int n);

    /** Finishes the file (header sizes included); throws a Failure where that fails. */
    void close();

    juce::int64 clippedSamples() const { return clipped; }
    float peakWritten() const { return clips ? juce::jmin (1.0f, peakGiven) : peakGiven; }
    float peakBeforeClipping() const { return peakGiven; }

    struct Io;

private:
    void flush();

    /** The first refusal of the system's own, as the pending file told it, or else libsndfile's words. */
    Failure failure (const juce::String& verb, const juce::String& fallback) const;

    PendingFile& pending;
    juce::String refusal; // why a write failed, in the system's words: libsndfile sees only a short count
    sf_private_tag* file = nullptr;
    bool clips;
    int channels;
    juce::int64 clipped = 0;
    float peakGiven = 0.0f;
    std::vector<float> interleaved; // frames waiting, so that small blocks make few writes
    size_t waiting = 0;
};

} // namespace corvalisk::render
