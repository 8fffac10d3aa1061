#include "tools/render/UserPath.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace corvalisk::render
{
namespace
{
std::filesystem::path nativePath (const juce::String& text)
{
#if JUCE_WINDOWS
    return std::filesystem::path (text.toWideCharPointer());
#else
    return std::filesystem::path (text.toStdString());
#endif
}

/** Nothing where the path is not text JUCE can hold: on Linux a name may be any bytes. */
std::optional<juce::String> textOf (const std::filesystem::path& path)
{
#if JUCE_WINDOWS
    return juce::String (path.wstring().c_str());
#else
    const auto& bytes = path.native();
    if (! juce::CharPointer_UTF8::isValidString (bytes.c_str(), (int) bytes.size()))
        return std::nullopt;
    return juce::String::fromUTF8 (bytes.c_str(), (int) bytes.size());
#endif
}
} // namespace

UserPath userPath (const juce::String& typed)
{
    // juce::File takes ".." away by the letters, which is not where the system goes when the
    // folder before it is a symbolic link: the system resolves the path first.
    std::error_code error;
    const auto absolute = std::filesystem::absolute (nativePath (typed), error);
    const auto resolved = error ? std::filesystem::path() : std::filesystem::weakly_canonical (absolute, error);
    if (error || resolved.empty())
        return { typed, juce::File::getCurrentWorkingDirectory().getChildFile (typed) };
    const auto text = textOf (resolved);
    return { typed, text.has_value() ? juce::File (*text) : juce::File() };
}

UserPath childOf (const UserPath& folder, const juce::String& name)
{
    const auto separator = folder.text.endsWithChar ('/') || folder.text.endsWithChar ('\\') ? "" : "/";
    return { folder.text + separator + name, folder.file.getChildFile (name) };
}

} // namespace corvalisk::render
