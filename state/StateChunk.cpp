#include "state/StateChunk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace corvalisk
{
namespace
{
constexpr uint32_t stateChunkMagic = 0x21324356; // "VC2!" read little-endian

uint32_t readLittleEndian32 (const unsigned char* bytes) noexcept
{
    return (uint32_t) bytes[0] | (uint32_t) bytes[1] << 8 | (uint32_t) bytes[2] << 16 | (uint32_t) bytes[3] << 24;
}

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

std::optional<std::string_view> stateChunkText (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (data == nullptr || size <= 8 || readLittleEndian32 (bytes) != stateChunkMagic)
        return std::nullopt;

    const auto declaredLength = (int32_t) readLittleEndian32 (bytes + 4);
    if (declaredLength <= 0)
        return std::nullopt;

    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto length = std::min ((size_t) declaredLength, size - 8);
    const auto* end = static_cast<const char*> (std::memchr (text, '\0', length));
    return std::string_view (text, end != nullptr ? (size_t) (end - text) : length);
}

std::optional<double> parseFiniteNumber (std::string_view text) noexcept
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<double> parseStateNumber (std::string_view text) noexcept
{
    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);
    return parseFiniteNumber (text);
}

} // namespace corvalisk
