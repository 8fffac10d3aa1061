/*
 * Reads and writes audio through libsndfile's virtual I/O, so the bytes pass through callbacks
 * here instead of a file libsndfile opens itself. On reading, the header is checked against the
 * real size before the parser sees it; the frames read, any damage and that check are then summed
 * up in one mismatch message. On writing, samples gather in an interleaved block that goes to a
 * pending file, and an error there is held until libsndfile has returned, then thrown. The writer
 * must be closed explicitly: its destructor neither flushes nor reports.
 */
#include "tools/files/AudioFile.h"

#include "tools/files/Failure.h"
#include "tools/files/UserPath.h"

#include <sndfile.h>

#include <array>
#include <cstring>
#include <optional>

namespace corvalisk::render
{
namespace
{
/** The depth an output keeps for an input's sample format. */
int keptBits (int format)
{
    // The mask drops the container and byte-order bits, so 24-bit PCM gives 24 from WAV, AIFF and
    // FLAC alike.
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    default:
        // Float, double and 32-bit PCM end here, as does any encoding not listed.
        return 32;
    }
}

AudioFileInfo infoFrom (const SF_INFO& info, bool headerDisagrees)
{
    // FLAC may leave its length unknown: libsndfile then reports the largest count there is.
    const auto lengthKnown = ! headerDisagrees && info.frames != std::numeric_limits<sf_count_t>::max();
    // The last value is the depth for outputs, not the input's own: an 8-bit file shows 16 here.
    return { (double) info.samplerate, info.channels, (juce::int64) info.frames, lengthKnown, keptBits (info.format) };
}

uint32_t bigEndian32 (const uint8_t* bytes)
{
    // The casts come before the shifts because a byte would otherwise promote to signed int, where
    // 0x80 << 24 does not fit.
    return (uint32_t) bytes[0] << 24 | (uint32_t) bytes[1] << 16 | (uint32_t) bytes[2] << 8 | (uint32_t) bytes[3];
}
} // namespace

/** Where libsndfile reads the bytes from: a file or memory, with one 4-byte field of the
    header read as another value where the header needs mending. */
struct AudioFileReader::Source
{
    virtual ~Source() = default;
    virtual sf_count_t size() const = 0;
    // Returns the bytes actually read, possibly fewer than asked. It leaves position alone, so the
    // header checks can look anywhere without disturbing libsndfile's place.
    virtual sf_count_t readAt (sf_count_t offset, void* destination, sf_count_t count) = 0;

    sf_count_t position = 0;
    // The file offset of the field and its replacement bytes in file order; empty when the header
    // is read as it stands. The file itself is not changed.
    std::optional<std::pair<sf_count_t, std::array<uint8_t, 4>>> mended;

    static sf_count_t length (void* self) { return static_cast<Source*> (self)->size(); }

    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& s = *static_cast<Source*> (self);
        const auto base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.size() : 0;
        // Tests that base + offset lies within 0 and size without forming the sum, which could
        // overflow. At position 40 of 100, offsets from -40 to 60 pass; others return -1 and leave
        // the position as it was.
        if (offset < -base || offset > s.size() - base)
            return -1;
        return s.position = base + offset;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* self)
    {
        auto& s = *static_cast<Source*> (self);
        // The request is cut to what remains: 50 bytes asked at position 90 of 100 become 10.
        const auto n = s.readAt (s.position, destination, juce::jlimit ((sf_count_t) 0, s.size() - s.position, count));
        // Overlaid byte by byte, since a read may cover only part of the field. With the field at
        // 40 and a read starting at 42, bytes 2 and 3 land at indices 0 and 1 and the first two
        // are skipped. This needs the position from before the read, so it is advanced afterwards.
        if (s.mended.has_value())
            for (sf_count_t i = 0; i < 4; ++i)
                if (const auto at = s.mended->first + i - s.position; at >= 0 && at < n)
                    static_cast<uint8_t*> (destination)[at] = s.mended->second[(size_t) i];
        s.position += n;
        return n;
    }

    // Present because the callback table has a slot for it; this source is opened for reading
    // only.
    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* self) { return static_cast<Source*> (self)->position; }

    uint32_t littleEndian32At (sf_count_t offset)
    {
        // Zeroed first, so bytes a short read does not deliver count as 0.
        uint8_t bytes[4] {};
        readAt (offset, bytes, 4);
        return (uint32_t) bytes[0] | (uint32_t) bytes[1] << 8 | (uint32_t) bytes[2] << 16 | (uint32_t) bytes[3] << 24;
    }

    /** In a RIFF WAVE file: a "data" chunk that claims more than the file holds is noted (the
        reader stops at the end anyway), one that claims nothing is read to the end of the file. */
    bool mendWaveDataSize()
    {
        char magic[12] {};
        // RF64 files do not match: their data size lives in a separate 64-bit chunk.
        if (readAt (0, magic, 12) != 12 || std::memcmp (magic, "RIFF", 4) != 0 ||
            std::memcmp (magic + 8, "WAVE", 4) != 0)
            return false;

        sf_count_t chunk = 12;
        // The cap on chunks bounds the walk through a file made of tiny ones, and the size test
        // guarantees a whole chunk header.
        for (int count = 0; count < 4096 && chunk + 8 <= size(); ++count)
        {
            char id[4] {};
            readAt (chunk, id, 4);
            const auto declared = (sf_count_t) littleEndian32At (chunk + 4);
            const auto available = size() - (chunk + 8);
            if (std::memcmp (id, "data", 4) == 0)
            {
                if (declared == 0 && available > 0)
                {
                    // The field has 32 bits, so larger remainders are capped at an even value.
                    // 1000 bytes available are stored as E8 03 00 00, low byte first.
                    const auto mendedSize = (uint32_t) juce::jmin (available, (sf_count_t) 0xfffffffe);
                    mended = { chunk + 4,
                               { (uint8_t) mendedSize, (uint8_t) (mendedSize >> 8), (uint8_t) (mendedSize >> 16),
                                 (uint8_t) (mendedSize >> 24) } };
                }
                return declared > available || mended.has_value();
            }
            // Chunks are padded to even length: a declared 5 advances by 8 + 5 + 1 = 14.
            chunk += 8 + declared + (declared & 1);
        }
        return false;
    }

    /** In an AIFF file: whether the sound data chunk, or the frame count of the common chunk,
        claims more than the file holds (libsndfile quietly reads what is there). */
    bool aiffClaimsMore()
    {
        uint8_t form[12] {};
        if (readAt (0, form, 12) != 12 || std::memcmp (form, "FORM", 4) != 0 ||
            (std::memcmp (form + 8, "AIFF", 4) != 0 && std::memcmp (form + 8, "AIFC", 4) != 0))
            return false;

        sf_count_t chunk = 12, frameBytes = 0, declaredFrames = 0;
        for (int count = 0; count < 4096 && chunk + 8 <= size(); ++count)
        {
            // Room for the chunk header and the 18 bytes of a plain COMM body: channels at 8,
            // frame count at 10, bits at 14, then the sample rate, which is not needed here.
            uint8_t header[8 + 18] {};
            readAt (chunk, header, sizeof (header));
            const auto declared = (sf_count_t) bigEndian32 (header + 4);
            const auto available = size() - (chunk + 8);
            if (std::memcmp (header, "COMM", 4) == 0)
            {
                const auto channels = (sf_count_t) (header[8] << 8 | header[9]);
                const auto bits = (sf_count_t) (header[14] << 8 | header[15]);
                declaredFrames = (sf_count_t) bigEndian32 (header + 10);
                // Sample sizes round up to whole bytes: 12-bit stereo takes 2 * 2 = 4 bytes a
                // frame.
                frameBytes = channels * ((bits + 7) / 8);
            }
            else if (std::memcmp (header, "SSND", 4) == 0)
            {
                const auto soundBytes = std::min (declared, available) - 8; // after offset and block size
                // With 1008 bytes declared and present, 1000 are sound; 300 frames of 4 bytes
                // claim 1200, so the header disagrees. If no COMM chunk came first, frameBytes is
                // 0 and only the chunk size is compared.
                return declared > available || (frameBytes > 0 && declaredFrames * frameBytes > soundBytes);
            }
            chunk += 8 + declared + (declared & 1);
        }
        return false;
    }
};

namespace
{
struct FileSource : AudioFileReader::Source
{
    explicit FileSource (const juce::File& file)
        : stream (file)
        , length (stream.getTotalLength())
    {
    }

    sf_count_t size() const override { return length; }

    sf_count_t readAt (sf_count_t offset, void* destination, sf_count_t count) override
    {
        if (! stream.setPosition (offset))
            return 0;
        // The stream takes an int count, so huge requests are shortened, and a negative error
        // result becomes 0 bytes.
        return juce::jmax (0, stream.read (destination, (int) juce::jmin (count, (sf_count_t) (1 << 30))));
    }

    // Must be declared before length, which is initialised from it. The length is taken once, so
    // bytes appended to the file later are not read.
    juce::FileInputStream stream;
    sf_count_t length;
};

/** The file opened, once it is known to be a plain file: opening a FIFO would wait for a writer,
    and a device or socket holds no audio file. */
std::unique_ptr<AudioFileReader::Source> openPlainFile (const UserPath& input, const juce::String& named)
{
    requirePlainFile (input.file, named, "an audio file");
    auto source = std::make_unique<FileSource> (input.file);
    if (source->stream.failedToOpen())
        throw Failure { "cannot open " + named + ": " + source->stream.getStatus().getErrorMessage() };
    return source;
}

// One table serves all readers, since the state arrives through the user pointer.
SF_VIRTUAL_IO virtualIo { AudioFileReader::Source::length, AudioFileReader::Source::seek, AudioFileReader::Source::read,
                          AudioFileReader::Source::write, AudioFileReader::Source::tell };
} // namespace

// Leaves file null instead of throwing when the signature is unknown or libsndfile refuses the
// contents; the constructor taking a path turns that into a Failure.
AudioFileReader::AudioFileReader (std::unique_ptr<Source> from, const juce::String& label)
    : source (std::move (from))
    , name (label)
{
    // Only the three formats the renderer reads reach libsndfile's parsers (not, say, its MP3 decoder).
    char magic[4] {};
    source->readAt (0, magic, 4);
    const auto known = [&magic] (const char* m) { return std::memcmp (magic, m, 4) == 0; };
    if (! (known ("RIFF") || known ("RF64") || known ("FORM") || known ("fLaC")))
        return;

    // Must run before the open, so that the parser already reads the mended size. Each check tests
    // its own signature, so at most one applies.
    headerDisagrees = source->mendWaveDataSize() || source->aiffClaimsMore();
    SF_INFO info {};
    file = sf_open_virtual (&virtualIo, SFM_READ, &info, source.get());
    if (file == nullptr)
        return;
    fileInfo = infoFrom (info, headerDisagrees);
    const auto unknownLength = fileInfo.declaredFrames == std::numeric_limits<sf_count_t>::max();
    // Without a declared count, the length is estimated as if the samples were uncompressed: 40000
    // bytes of 16-bit stereo give 40000 / 4 = 10000 frames. It is an expectation, not a limit on
    // reading.
    fileInfo.expectedFrames = unknownLength ? source->size() / juce::jmax (1, fileInfo.channels * fileInfo.bits / 8)
                                            : fileInfo.declaredFrames;
}

AudioFileReader::AudioFileReader (const UserPath& input, const juce::String& role)
    : AudioFileReader (openPlainFile (input, role + " " + input.text), input.text)
{
    if (file == nullptr)
        throw Failure { "cannot read " + role + " " + name + " as WAV, AIFF or FLAC audio" };
}

AudioFileReader::~AudioFileReader()
{
    // Closed here, before the members go, because libsndfile holds a raw pointer to source.
    if (file != nullptr)
        sf_close (file);
}

// Returns the frames placed in the buffer, 0 at the end or after damage. Samples past that count,
// and buffer channels the file lacks, are left untouched.
int AudioFileReader::read (juce::AudioBuffer<float>& buffer, int maxFrames)
{
    if (damage.isNotEmpty())
        return 0;

    const auto channels = fileInfo.channels;
    interleaved.resize ((size_t) maxFrames * (size_t) channels);
    const auto frames = (int) sf_readf_float (file, interleaved.data(), maxFrames);

    // A short read alone is just the end of the file; only an error with it means damage. If
    // nothing was decoded at all it throws. Otherwise the good frames are still returned, the
    // reason is kept for lengthMismatch(), and the next call returns 0.
    if (frames < maxFrames && sf_error (file) != SF_ERR_NO_ERROR)
    {
        if (framesRead + frames == 0)
            throw Failure { "cannot read " + name + ": " + sf_strerror (file) };
        damage = sf_strerror (file);
    }

    for (int ch = 0; ch < juce::jmin (channels, buffer.getNumChannels()); ++ch)
    {
        auto* destination = buffer.getWritePointer (ch);
        for (int i = 0; i < frames; ++i)
            destination[i] = interleaved[(size_t) (i * channels + ch)];
    }
    framesRead += frames;
    return frames;
}

// Meaningful only after reading to the end, since it compares the frames read so far with the
// declared count. An empty string means they agree or the length was never declared.
juce::String AudioFileReader::lengthMismatch() const
{
    if (damage.isNotEmpty())
        return name + ": damaged after " + juce::String (framesRead) + " frames (" + damage + "); rendered those";

    const auto unknownLength = fileInfo.declaredFrames == std::numeric_limits<sf_count_t>::max();
    if (headerDisagrees || (! unknownLength && framesRead != fileInfo.declaredFrames))
        return name + ": its header does not match its length (an unfinished recording?); rendered the " +
               juce::String (framesRead) + " frames it holds";
    return {};
}

Container containerFor (const UserPath& file)
{
    const auto extension = typedExtension (file);
    if (extension == ".wav")
        return Container::wav;
    if (extension == ".aif" || extension == ".aiff")
        return Container::aiff;
    if (extension == ".flac")
        return Container::flac;
    throw Failure { "cannot tell the format of " + file.text + ": name it .wav, .aif, .aiff or .flac", exitUsage };
}

juce::String depthRefusal (Container container, int bits)
{
    // An empty string means the depth is accepted.
    return container == Container::flac && bits == 32 ? "FLAC holds 16 or 24 bits" : "";
}

int soundFileFormat (Container container, int bits, bool mayPass4Gb)
{
    // Any depth but 16 or 24 becomes float, which FLAC cannot hold, so depthRefusal() has to be
    // consulted first.
    const auto encoding = bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    switch (container)
    {
    case Container::wav:
        return (mayPass4Gb ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | encoding;
    case Container::aiff:
        return SF_FORMAT_AIFF | encoding;
    case Container::flac:
        break;
    }
    return SF_FORMAT_FLAC | encoding;
}

/** libsndfile's writes go through the pending file, which alone knows where it is. */
struct AudioFileWriter::Io
{
    static AudioFileWriter& of (void* self) { return *static_cast<AudioFileWriter*> (self); }
    static sf_count_t length (void* self) { return of (self).pending.size(); }
    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        return of (self).pending.seek (offset, whence);
    }
    static sf_count_t tell (void* self) { return of (self).pending.seek (0, SEEK_CUR); }
    static sf_count_t read (void* destination, sf_count_t count, void* self)
    {
        return (sf_count_t) of (self).pending.read (destination, (size_t) count);
    }
    static sf_count_t write (const void* data, sf_count_t count, void* self)
    {
        auto& writer = of (self);
        try
        {
            writer.pending.write (data, (size_t) count);
            return count;
        }
        catch (const FileError& error)
        {
            // The exception is caught here because it must not unwind through libsndfile's C code.
            // Only the first reason is kept, as later failures tend to follow from it.
            if (writer.refusal.isEmpty())
                writer.refusal = juce::String::fromUTF8 (error.what());
            return 0; // libsndfile reports a short write, and the writer the reason
        }
    }
};

namespace
{
SF_VIRTUAL_IO pendingIo { AudioFileWriter::Io::length, AudioFileWriter::Io::seek, AudioFileWriter::Io::read,
                          AudioFileWriter::Io::write, AudioFileWriter::Io::tell };

constexpr size_t framesPerWrite = 16384;
} // namespace

AudioFileWriter::AudioFileWriter (PendingFile& output, int format, double sampleRate, int channelCount)
    : pending (output)
    , clips ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
    , channels (channelCount)
    , interleaved (framesPerWrite * (size_t) channelCount)
{
    SF_INFO info {};
    info.samplerate = juce::roundToInt (sampleRate);
    info.channels = channels;
    info.format = format;
    // libsndfile keeps this pointer for its callbacks, so the writer must stay at the same address
    // until the file is closed.
    file = sf_open_virtual (&pendingIo, SFM_WRITE, &info, this);
    if (file == nullptr)
        throw failure ("cannot write ", sf_strerror (nullptr));

    // An RF64 file stays a plain WAV unless it outgrows the 4 GB a RIFF header can describe.
    sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // No PEAK chunk: it carries the time of writing, and the same render must give the same bytes.
    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Integer outputs then saturate at full scale, where an over-range sample could otherwise wrap
    // around.
    sf_command (file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter()
{
    if (file != nullptr)
        sf_close (file);
}

void AudioFileWriter::write (const juce::AudioBuffer<float>& buffer, int n)
{
    for (int done = 0; done < n;)
    {
        // Fills the block only to its end: with 16000 frames waiting and 1000 given, 384 go in,
        // the block is flushed, and the other 616 start the next.
        const auto frames = std::min (n - done, (int) (framesPerWrite - waiting));
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* source = buffer.getReadPointer (ch, done);
            auto* destination = interleaved.data() + waiting * (size_t) channels + (size_t) ch;
            for (int i = 0; i < frames; ++i)
            {
                const auto magnitude = std::abs (source[i]);
                peakGiven = juce::jmax (peakGiven, magnitude);
                // Counts single samples, not frames, and only for integer formats; exactly 1.0
                // does not count. The peak is taken for float outputs too.
                clipped += clips && magnitude > 1.0f ? 1 : 0;
                destination[(size_t) i * (size_t) channels] = source[i];
            }
        }
        waiting += (size_t) frames;
        done += frames;
        if (waiting == framesPerWrite)
            flush();
    }
}

void AudioFileWriter::flush()
{
    if (waiting > 0 && sf_writef_float (file, interleaved.data(), (sf_count_t) waiting) != (sf_count_t) waiting)
        throw failure ("cannot write ", sf_strerror (file));
    waiting = 0;
}

void AudioFileWriter::close()
{
    flush();
    // The handle is cleared before the status is looked at, so a throw below cannot lead the
    // destructor to close it twice. Closing may still write, so refusal is checked afterwards too.
    const auto status = sf_close (std::exchange (file, nullptr));
    if (status != 0 || refusal.isNotEmpty())
        throw failure ("cannot finish ", sf_error_number (status));
}

Failure AudioFileWriter::failure (const juce::String& verb, const juce::String& fallback) const
{
    // The pending file's own reason wins, since libsndfile saw only a short write.
    return { refusal.isNotEmpty() ? refusal
                                  : verb + juce::String::fromUTF8 (pending.shownAs().c_str()) + ": " + fallback };
}

} // namespace corvalisk::render
