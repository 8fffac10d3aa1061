#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvalisk
{

/** The XML text inside a state chunk as the framework frames it: the bytes "VC2!", a
    little-endian length, then that much text (less where the data ends sooner, and only up
    to a NUL). Nothing where the data is no such chunk. */
std::optional<std::string_view> stateChunkText (const void* data, size_t size) noexcept;

/** A decimal number that takes up the whole text and is finite; nothing otherwise. */
std::optional<double> parseFiniteNumber (std::string_view text) noexcept;

/** A number as a saved state writes it: as above, spaces around it aside. */
std::optional<double> parseStateNumber (std::string_view text) noexcept;

} // namespace corvalisk
