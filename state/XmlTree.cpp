#include "state/XmlTree.h"

#include <expat.h>

#include <limits>
#include <memory>
#include <optional>

namespace corvalisk
{
namespace
{
// Saved states are two levels deep; the limit only keeps hostile nesting off the stack.
constexpr size_t deepestNesting = 32;

struct TreeBuilder
{
    XML_Parser parser;
    std::optional<XmlNode> root;
    std::vector<XmlNode*> open;
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    static void startElement (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = *static_cast<TreeBuilder*> (user);
        if (self.open.size() >= deepestNesting)
            return self.refuse();

        XmlNode node;
        node.name = name;
        for (auto** a = attributes; *a != nullptr; a += 2)
            node.attributes.emplace_back (a[0], a[1]);

        if (self.open.empty())
        {
            self.root = std::move (node);
            self.open.push_back (&*self.root);
        }
        else
        {
            auto& siblings = self.open.back()->children;
            siblings.push_back (std::move (node));
            self.open.push_back (&siblings.back());
        }
    }

    static void endElement (void* user, const XML_Char*) { static_cast<TreeBuilder*> (user)->open.pop_back(); }

    static void characters (void* user, const XML_Char* text, int length)
    {
        auto& self = *static_cast<TreeBuilder*> (user);
        if (! self.open.empty())
            self.open.back()->text.append (text, (size_t) length);
    }

    static void documentType (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (user)->refuse();
    }
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};
} // namespace

const std::string* XmlNode::attribute (std::string_view attributeName) const noexcept
{
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return &value;
    return nullptr;
}

std::optional<XmlNode> parseXml (std::string_view text)
{
    if (text.size() > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;

    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return std::nullopt;

    TreeBuilder builder { parser.get(), {}, {} };
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::characters);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::documentType);

    const auto status = XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);
    if (status != XML_STATUS_OK || builder.refused || ! builder.root.has_value())
        return std::nullopt;
    return std::move (builder.root);
}

} // namespace corvalisk
