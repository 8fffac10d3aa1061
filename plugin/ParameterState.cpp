#include "plugin/ParameterState.h"

#include "state/StateChunk.h"
#include "state/XmlTree.h"

namespace corvalisk
{
namespace
{
juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** The element's attributes as properties; a "value" becomes a number, or the element is damaged. */
bool copyAttributes (const XmlNode& element, juce::ValueTree& tree)
{
    for (const auto& [name, text] : element.attributes)
    {
        const auto property = utf8 (name);
        if (! juce::Identifier::isValidIdentifier (property))
            continue;

        if (property == "value")
        {
            const auto number = parseStateNumber (text);
            if (! number.has_value())
                return false;
            tree.setProperty (property, *number, nullptr);
        }
        else
        {
            tree.setProperty (property, utf8 (text), nullptr);
        }
    }
    return true;
}
} // namespace

std::optional<juce::ValueTree> readParameterState (const void* data, size_t size, const juce::Identifier& stateType)
{
    const auto text = stateChunkText (data, size);
    if (! text.has_value())
        return std::nullopt;

    const auto root = parseXml (*text);
    if (! root.has_value() || ! utf8 (root->name).equalsIgnoreCase (stateType.toString()))
        return std::nullopt;

    juce::ValueTree tree (utf8 (root->name));
    if (! copyAttributes (*root, tree))
        return std::nullopt;

    for (const auto& element : root->children)
    {
        // The parameters find their children by "id" whatever the element's name; XML allows
        // names (with dots, say) that the tree's types do not.
        const auto name = utf8 (element.name);
        juce::ValueTree child (juce::Identifier::isValidIdentifier (name) ? name : "PARAM");
        if (! copyAttributes (element, child))
            return std::nullopt;
        tree.appendChild (child, nullptr);
    }
    return tree;
}

} // namespace corvalisk
