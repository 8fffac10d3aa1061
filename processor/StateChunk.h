#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace corvalisk
{

/** Whether JUCE 7's XML reader can be trusted with the text of a "VC2!" state chunk. It reads
    past the end of text that is not valid UTF-8, and loops for ever on a processing instruction
    inside an element that text follows. A chunk this plug-in writes has neither: its only
    processing instruction is the XML declaration it starts with. Data that is no such chunk
    passes, since the framework ignores it without parsing. */
inline bool xmlChunkIsSafeToParse (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlChunkMagic = 0x21324356;
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlChunkMagic)
        return true;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto length = juce::jmin (sizeInBytes - 8, declaredLength);
    if (length <= 0)
        return true;

    const auto* text = static_cast<const char*> (data) + 8;
    const auto* end = std::find (text, text + length, '\0');
    const char instruction[] = { '<', '?' };
    return juce::CharPointer_UTF8::isValidString (text, length) &&
           std::search (text + 1, end, std::begin (instruction), std::end (instruction)) == end;
}

/** The XML of a state chunk, read by the framework only where that is safe; null otherwise. */
inline std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (! xmlChunkIsSafeToParse (data, sizeInBytes))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

} // namespace corvalisk
