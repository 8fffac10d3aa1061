/*
 * Keeps a path as the user typed it beside the file it resolves to, and answers questions about
 * both. The typed functions split the text alone and never ask the file system; userPath, namesIn,
 * kindOf, whyUnreachable and requirePlainFile do ask it. Text becomes a system path through
 * nativePath and comes back through textOf, which off Windows first has isWellFormedUtf8 check the
 * bytes.
 */
#include "tools/files/UserPath.h"

#include "tools/files/Failure.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace corvalisk::render
{
namespace
{
/** Nothing where the path is not text JUCE can hold: on Linux a name may be any bytes. */
std::optional<juce::String> textOf (const std::filesystem::path& path)
{
#if JUCE_WINDOWS
    return juce::String (path.wstring().c_str());
#else
    const auto& bytes = path.native();
    if (! isWellFormedUtf8 (bytes))
        return std::nullopt;
    return juce::String::fromUTF8 (bytes.c_str(), (int) bytes.size());
#endif
}
} // namespace

std::filesystem::path nativePath (const juce::String& text)
{
#if JUCE_WINDOWS
    return std::filesystem::path (text.toWideCharPointer());
#else
    return std::filesystem::path (text.toStdString());
#endif
}

// "out/x.wav" gives "x.wav"; "out/" gives an empty name, by which callers can tell that a folder
// was meant.
juce::String typedName (const UserPath& path)
{
    return textOf (nativePath (path.text).filename()).value_or (juce::String());
}

// The dot is included and case is dropped: "Take.WAV" gives ".wav", "a.b.flac" gives ".flac", and
// a name without a dot gives nothing.
juce::String typedExtension (const UserPath& path)
{
    const auto name = typedName (path);
    const auto dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (dot).toLowerCase() : juce::String();
}

std::filesystem::path typedFolder (const UserPath& path)
{
    const auto folder = nativePath (path.text).parent_path();
    return folder.empty() ? std::filesystem::path (".") : folder;
}

// Walks one sequence at a time. For E2 82 AC the lead sets a length of 3, 82 and AC both lie in
// 80..BF, and i moves on by 3.
bool isWellFormedUtf8 (std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = (unsigned char) bytes[i];
        // Valid UTF-8, but a JUCE string ends at a zero, so the name would be cut short.
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The sequence's length and the range its second byte may take (the rest: 80..BF).
        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;
        // C0 and C1 could only begin overlong forms, and 80..BF only continue a sequence; as leads
        // they end at the last else.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;  // shorter forms are overlong
            high = lead == 0xed ? 0x9f : 0xbf; // ED A0..BF are surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            // F0 80..8F would be overlong, for values that fit in three bytes.
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf; // beyond U+10FFFF
        }
        else
            return false;
        // The sequence is cut off by the end. i is below the size here, so the subtraction cannot
        // wrap.
        if (bytes.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = (unsigned char) bytes[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
                return false;
        }
        i += length;
    }
    return true;
}

UserPath userPath (const juce::String& typed)
{
    // juce::File takes ".." away by the letters, which is not where the system goes when the
    // folder before it is a symbolic link: the system resolves the path first.
    std::error_code error;
    const auto absolute = std::filesystem::absolute (nativePath (typed), error);
    // weakly_canonical follows links as far as the path exists and tidies the rest by its letters,
    // so an output not yet there resolves too.
    const auto resolved = error ? std::filesystem::path() : std::filesystem::weakly_canonical (absolute, error);
    if (error || resolved.empty())
        return { typed, juce::File::getCurrentWorkingDirectory().getChildFile (typed) };
    const auto text = textOf (resolved);
    // A path that is not text leaves an empty File, while the typed text stays for messages.
    return { typed, text.has_value() ? juce::File (*text) : juce::File() };
}

std::vector<juce::String> namesIn (const juce::File& folder, bool folders)
{
    std::vector<juce::String> names;
    std::error_code error;
    // An unreadable folder gives no names. An entry that cannot be examined is only skipped, since
    // increment sets the error afresh. The names come in no particular order.
    for (std::filesystem::directory_iterator entry (nativePath (folder.getFullPathName()), error), end;
         ! error && entry != end; entry.increment (error))
        if (folders ? entry->is_directory (error) : entry->is_regular_file (error))
            if (const auto name = textOf (entry->path().filename()))
                names.push_back (*name);
    return names;
}

juce::String describeKind (EntryKind kind)
{
    switch (kind)
    {
    case EntryKind::missing:
        return "missing";
    case EntryKind::plainFile:
        return "a file";
    case EntryKind::folder:
        return "a folder";
    case EntryKind::symbolicLink:
        return "a symbolic link";
    case EntryKind::fifo:
        return "a FIFO";
    case EntryKind::socket:
        return "a socket";
    case EntryKind::blockDevice:
        return "a block device";
    case EntryKind::characterDevice:
        return "a character device";
    case EntryKind::other:
        // No default case, so that a compiler can warn when a new kind is not handled.
        break;
    }
    return "of another kind";
}

EntryKind kindOf (const juce::File& file)
{
    return entryKind (nativePath (file.getFullPathName()), true);
}

juce::String whyUnreachable (const std::filesystem::path& path)
{
    std::error_code error;
    (void) std::filesystem::status (path, error);
    // Plain absence is not given as a reason, since callers have their own words for it; a denied
    // permission, for one, is.
    if (! error || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return {};
    return juce::String (error.message());
}

void requirePlainFile (const juce::File& file, const juce::String& named, const juce::String& expected)
{
    const auto kind = kindOf (file);
    // Looked at before "does not exist", which would be wrong for a file that merely cannot be
    // reached.
    if (const auto why = whyUnreachable (nativePath (file.getFullPathName()));
        kind == EntryKind::missing && why.isNotEmpty())
        throw Failure { "cannot open " + named + ": " + why };
    if (kind == EntryKind::missing)
        throw Failure { named + " does not exist" };
    if (kind != EntryKind::plainFile)
        throw Failure { named + " is " + describeKind (kind) + ", not " + expected };
}

UserPath childOf (const UserPath& folder, const juce::String& name)
{
    // "out" and "out/" both give "out/x.wav".
    const auto separator = folder.text.endsWithChar ('/') || folder.text.endsWithChar ('\\') ? "" : "/";
    // Joined by hand: getChildFile takes a name beginning with "~" for a home folder.
    return { folder.text + separator + name,
             juce::File (juce::File::addTrailingSeparator (folder.file.getFullPathName()) + name) };
}

} // namespace corvalisk::render
