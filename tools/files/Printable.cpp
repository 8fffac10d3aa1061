/*
 * Makes text and raw bytes fit to show on one line by replacing control characters with visible
 * escapes; printable goes by characters and leaves other Unicode alone, while printableBytes goes
 * by bytes and escapes everything outside printable ASCII.
 */
#include "tools/files/Printable.h"

namespace corvalisk::render
{
namespace
{
juce::String escaped (const char* prefix, uint32_t value)
{
    // Padded to two digits, so that 7 becomes \x07 and not \x7.
    return prefix + juce::String::toHexString ((int) value).paddedLeft ('0', 2);
}
} // namespace

juce::String printable (const juce::String& text)
{
    juce::String shown;
    shown.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto c : text)
    {
        const auto code = (uint32_t) c;
        if (c == '\n')
            shown << "\\n";
        else if (c == '\t')
            shown << "\\t";
        else if (c == '\r')
            shown << "\\r";
        else if (code < 0x20 || code == 0x7f)
            shown << escaped ("\\x", code);
        else if (code >= 0x80 && code <= 0x9f)
            shown << escaped ("\\u00", code);
        else
            shown << juce::String::charToString (c);
    }
    return shown;
}

juce::String printableBytes (std::string_view bytes)
{
    juce::String shown;
    for (const auto byte : bytes)
    {
        // Through unsigned char first: where char is signed, 0xff would otherwise widen to
        // 0xffffffff and print eight digits.
        const auto code = (uint32_t) (unsigned char) byte;
        shown << (code >= 0x20 && code < 0x7f ? juce::String::charToString ((juce::juce_wchar) code)
                                              : escaped ("\\x", code));
    }
    return shown;
}

} // namespace corvalisk::render
