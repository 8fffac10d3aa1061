/*
 * Takes saved states apart and puts them together. findStateChunk hands the bytes to chunkIn,
 * which goes by the first four to peel off one wrapper at a time and is called again on what lies
 * inside, until it reaches the plug-in's own chunk and checks its parameters. A refusal at any
 * level is thrown as NoChunk and ends as the problem text. The writers go the other way:
 * componentStateAround wraps a chunk, and vstPresetAround wraps a component state in a preset
 * file.
 */
#include "plugin/SavedStates.h"

#include "engine/Parameters.h"
#include "plugin/ParameterState.h"
#include "plugin/PluginIdentity.h"
#include "state/StateChunk.h"
#include "state/XmlTree.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace corvalisk
{
namespace
{
/** Why bytes hold no state chunk: thrown from deep in the search, caught where it began. */
struct NoChunk
{
    juce::String why;
};

constexpr int bankHeaderSize = 160; // the first 160 bytes of a VST 2 "fxBank" in chunk form

// A view that owns nothing: the buffer behind it has to outlive it. The number readers give 0
// where the bytes run out, instead of reading past the end.
struct Bytes
{
    const unsigned char* data;
    size_t size;

    bool startsWith (const char* magic) const { return size >= 4 && std::memcmp (data, magic, 4) == 0; }

    uint32_t bigEndian32 (size_t offset) const
    {
        return offset + 4 > size ? 0
                                 : (uint32_t) data[offset] << 24 | (uint32_t) data[offset + 1] << 16 |
                                       (uint32_t) data[offset + 2] << 8 | (uint32_t) data[offset + 3];
    }

    uint64_t littleEndian64 (size_t offset) const
    {
        uint64_t value = 0;
        for (size_t i = 0; i < 8 && offset + i < size; ++i)
            value |= (uint64_t) data[offset + i] << (8 * i);
        return offset + 8 > size ? 0 : value;
    }

    /** The bytes from offset on, at most length of them; none past the end. */
    Bytes from (size_t offset, size_t length = SIZE_MAX) const
    {
        return offset > size ? Bytes { data + size, 0 } : Bytes { data + offset, std::min (length, size - offset) };
    }
};

juce::MemoryBlock chunkIn (Bytes bytes, int depth);

/** A chunk the plug-in would read, and one that sets at least one of its parameters. */
void checkParameters (Bytes chunk)
{
    const auto tree = readParameterState (chunk.data, chunk.size, "Parameters");
    if (! tree.has_value())
        throw NoChunk { "it is damaged" };
    for (const auto& child : *tree)
        for (const auto& parameter : parameterTable)
            if (child.getProperty ("id").toString() == parameter.id)
                return;
    throw NoChunk { "it sets none of Corvalisk's parameters" };
}

/** The bank header the plug-in writes: "CcnK", "FBCh", its own ID, then the chunk's size. */
juce::MemoryBlock chunkInBank (Bytes bank, int depth)
{
    if (bank.size < bankHeaderSize || bank.bigEndian32 (8) != 0x46424368) // "FBCh"
        throw NoChunk { "its VST 2 bank header is damaged" };
    if (bank.bigEndian32 (16) != identity::vst2UniqueId)
        throw NoChunk { "it is the state of another plug-in" };
    // A size larger than what is left is cut to the bytes at hand, and the chunk inside is then
    // judged on its own.
    return chunkIn (bank.from (bankHeaderSize, bank.bigEndian32 (156)), depth);
}

/** A .vstpreset: "VST3", a version, the class ID as text, and a list of chunks behind. */
juce::MemoryBlock chunkInPreset (Bytes preset, int depth)
{
    // The header takes 48 bytes: magic 4, version 4, class ID 32 (from 8), list offset 8 (from
    // 40).
    if (preset.size < 48)
        throw NoChunk { "it is a damaged .vstpreset file" };
    const juce::String classId (reinterpret_cast<const char*> (preset.data + 8), 32);
    if (! classId.equalsIgnoreCase (classIdText (identity::componentClassId)))
        throw NoChunk { "it is a preset for another plug-in" };

    const auto listOffset = preset.littleEndian64 (40);
    const auto list = preset.from (listOffset);
    if (listOffset >= preset.size || list.size < 8 || ! list.startsWith ("List"))
        throw NoChunk { "it is a damaged .vstpreset file" };

    const auto entries = (size_t) juce::ByteOrder::littleEndianInt (list.data + 4);
    // The count comes from the file, so the list's real size bounds the loop too: a list of 48
    // bytes has room for two entries of 20 after its 8-byte head, whatever the count says.
    for (size_t i = 0; i < entries && 8 + 20 * (i + 1) <= list.size; ++i)
    {
        const auto entry = list.from (8 + 20 * i, 20);
        const auto offset = entry.littleEndian64 (4), size = entry.littleEndian64 (12);
        if (entry.startsWith ("Comp"))
        {
            // Subtracting instead of adding keeps a huge offset and size from wrapping round to a
            // small sum.
            if (offset > preset.size || size > preset.size - offset)
                throw NoChunk { "it is a damaged .vstpreset file" };
            return chunkIn (preset.from (offset, size), depth);
        }
    }
    throw NoChunk { "the .vstpreset file holds no plug-in state" };
}

/** Bytes in JUCE's own base64 form, "SIZE.TEXT", with the text's bits taken lowest first;
    nothing where the text is not exactly that (JUCE's reader would take a size of any kind). */
std::optional<std::vector<unsigned char>> decodeJuceBase64 (std::string_view text)
{
    constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    size_t size = 0;
    // The number has to fill everything before the dot, so "12x." is refused; the limit is tested
    // before memory is set aside for the result.
    const auto [end, error] = std::from_chars (text.data(), text.data() + dot, size);
    if (error != std::errc() || end != text.data() + dot || size > largestSavedState)
        return std::nullopt;

    const auto digits = text.substr (dot + 1);
    // Six bits a digit, rounded up: 4 bytes are 32 bits and need 37 / 6 = 6 digits.
    if (digits.size() != (size * 8 + 5) / 6)
        return std::nullopt;

    std::vector<unsigned char> bytes (size, 0);
    for (size_t i = 0; i < digits.size(); ++i)
    {
        const auto value = alphabet.find (digits[i]);
        if (value == std::string_view::npos)
            return std::nullopt;
        // Counting from 0, bit 2 of digit 1 is bit 8 of the whole, the lowest of byte 1. For 4
        // bytes the six digits carry 36 bits, and the second test drops the last 4.
        for (size_t bit = 0; bit < 6 && i * 6 + bit < size * 8; ++bit)
            if ((value >> bit) & 1)
                bytes[(i * 6 + bit) / 8] |= (unsigned char) (1 << ((i * 6 + bit) % 8));
    }
    return bytes;
}

/** JUCE's VST3 host state: XML whose IComponent element holds the component state in base64. */
juce::MemoryBlock chunkInHostState (const XmlNode& hostState, int depth)
{
    for (const auto& element : hostState.children)
        if (element.name == "IComponent")
        {
            const auto component = decodeJuceBase64 (element.text);
            if (! component.has_value())
                throw NoChunk { "its component state is damaged" };
            // The decoded bytes live until this returns, and what comes back is a copy of its own.
            return chunkIn ({ component->data(), component->size() }, depth);
        }
    throw NoChunk { "it is a VST3 host's state without the plug-in's part" };
}

juce::MemoryBlock chunkIn (Bytes bytes, int depth)
{
    // A component state inside a host state or a preset brings the chunk up at depth 3 (the outer
    // form, "VstW", "CcnK"), within the limit; deeper nesting ends here instead of recursing on.
    if (depth > 4 || bytes.size > largestSavedState)
        throw NoChunk { "it is not a saved state of Corvalisk" };

    if (bytes.startsWith ("VC2!"))
    {
        const auto text = stateChunkText (bytes.data, bytes.size);
        const auto root = text.has_value() ? parseXml (*text) : std::nullopt;
        if (! root.has_value())
            throw NoChunk { "it is damaged" };
        // A host state comes in the same "VC2!" form as the plug-in's chunk, so the root's name
        // tells them apart.
        if (root->name == "VST3PluginState")
            return chunkInHostState (*root, depth + 1);
        if (! juce::String (root->name).equalsIgnoreCase ("Parameters"))
            throw NoChunk { "it is not a saved state of Corvalisk" };
        // The length at byte 4, used below, counts the text alone: the 8 bytes in front and the
        // closing zero make 509 bytes of a 500-byte text.
        checkParameters (bytes);
        // The chunk without whatever followed it (the framework's private data, say).
        return { bytes.data,
                 juce::jmin (bytes.size, 8 + (size_t) juce::ByteOrder::littleEndianInt (bytes.data + 4) + 1) };
    }
    // The header's size leaves out its first 8 bytes: with the 8 that componentStateAround writes,
    // the bank starts at 16.
    if (bytes.startsWith ("VstW"))
        return chunkIn (bytes.from (8 + (size_t) bytes.bigEndian32 (4)), depth + 1);
    if (bytes.startsWith ("CcnK"))
        return chunkInBank (bytes, depth + 1);
    if (bytes.startsWith ("VST3"))
        return chunkInPreset (bytes, depth + 1);
    throw NoChunk { "it is not a saved state of Corvalisk" };
}

/** Meta-information as Steinberg's MediaBay reads it from a preset's "Info" chunk. */
std::string metaInfo (const juce::String& name, const juce::String& description)
{
    juce::XmlElement info ("MetaInfo");
    auto attribute = [&info] (const char* id, const juce::String& value, bool writeProtected)
    {
        auto* a = info.createNewChildElement ("Attr");
        a->setAttribute ("id", id);
        a->setAttribute ("value", value);
        a->setAttribute ("type", "string");
        if (writeProtected)
            a->setAttribute ("flags", "writeProtected");
    };
    attribute ("MediaType", "VstPreset", true);
    attribute ("PlugInCategory", identity::category, true);
    attribute ("PlugInName", identity::name, true);
    attribute ("Name", name, false);
    attribute ("MediaComment", description, false);
    return info.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}
} // namespace

FoundStateChunk findStateChunk (const void* data, size_t size)
{
    try
    {
        return { chunkIn ({ static_cast<const unsigned char*> (data), size }, 0), {} };
    }
    catch (const NoChunk& noChunk)
    {
        return { {}, noChunk.why };
    }
}

juce::MemoryBlock componentStateAround (const juce::MemoryBlock& chunk, uint32_t versionCode)
{
    juce::MemoryOutputStream out;
    for (const uint32_t word : { 0x56737457u, 8u, 1u, 0u }) // "VstW", header size, version, not bypassed
        out.writeIntBigEndian ((int) word);

    // The bank's size leaves out its first 8 bytes: a 500-byte chunk gives 160 - 8 + 500 = 652.
    const uint32_t bank[] = {
        0x43636e4b, (uint32_t) (bankHeaderSize - 8 + chunk.getSize()), 0x46424368, 2, identity::vst2UniqueId,
        versionCode
    };
    for (const auto word : bank) // "CcnK", size, "FBCh", format version, ID, plug-in version
        out.writeIntBigEndian ((int) word);
    // After the 24 bytes above, 160 - 4 - 24 = 132 zeros put the chunk's size at 156, where
    // chunkInBank looks for it.
    out.writeRepeatedByte (0, bankHeaderSize - 4 - sizeof (bank)); // programs, reserved
    out.writeIntBigEndian ((int) chunk.getSize());
    out.write (chunk.getData(), chunk.getSize());
    return out.getMemoryBlock();
}

juce::String classIdText (const std::array<uint32_t, 4>& classId)
{
    juce::String text;
    // Padding keeps a word's leading zeros: 0xabcd has to come out as 0000ABCD, or the text would
    // be shorter than the 32 characters that vstPresetAround writes.
    for (const auto word : classId)
        text << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase();
    return text;
}

juce::MemoryBlock vstPresetAround (const juce::MemoryBlock& componentState, const juce::String& name,
                                   const juce::String& description)
{
    const auto info = metaInfo (name, description);
    constexpr juce::int64 headerSize = 48;

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1); // format version
    out.write (classIdText (identity::componentClassId).toRawUTF8(), 32);
    // The list goes last, so its place follows from the sizes: a state of 676 bytes and 300 of
    // meta-information put it at 48 + 676 + 300 = 1024.
    const auto listOffset = headerSize + (juce::int64) componentState.getSize() + (juce::int64) info.size();
    out.writeInt64 (listOffset);
    out.write (componentState.getData(), componentState.getSize());
    out.write (info.data(), info.size());

    out.write ("List", 4);
    // The number of entries that follow, to be kept in step with them; their offsets count from
    // the start of the file.
    out.writeInt (2);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) componentState.getSize());
    out.write ("Info", 4);
    out.writeInt64 (headerSize + (juce::int64) componentState.getSize());
    out.writeInt64 ((juce::int64) info.size());
    return out.getMemoryBlock();
}

} // namespace corvalisk
