#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvalisk
{

/** One element of a parsed document: its name, attributes in document order, child elements
    and the character data directly inside it. */
struct XmlNode
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlNode> children;
    std::string text;

    /** The value of the attribute with this name, or null. */
    const std::string* attribute (std::string_view attributeName) const noexcept;
};

/** Parses a UTF-8 document with expat, a parser made for untrusted input. Anything that is
    not well-formed, declares a document type (and so could define entities) or nests deeper
    than a saved state ever does gives nothing. */
std::optional<XmlNode> parseXml (std::string_view text);

} // namespace corvalisk
