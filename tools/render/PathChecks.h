#pragma once

#include "tools/render/UserPath.h"

#include <optional>
#include <tuple>
#include <vector>

namespace corvalisk::render
{

/** A path the command reads or writes, with what named it: "INPUT", "OUTPUT", "--report". */
struct NamedPath
{
    juce::String option;
    UserPath path;
};

/** Which file a path names, by the file system's own identity rather than by its spelling: the
    device and node of the file, or where it does not exist yet, of its folder and its name. */
struct FileIdentity
{
    uint64_t device = 0, node = 0;
    juce::String name; // empty where the file exists

    bool operator<(const FileIdentity& other) const
    {
        return std::tie (device, node, name) < std::tie (other.device, other.node, other.name);
    }
};

/** Nothing where neither the file nor its folder exists. */
std::optional<FileIdentity> identityOf (const juce::File& file);

/** Throws a usage Failure naming both paths where a path written is one read, or two written
    are one file: symbolic links, hard links, ".." and bind mounts included. */
void refuseClashes (const std::vector<NamedPath>& reads, const std::vector<NamedPath>& writes);

/** Throws a Failure where the output could not be written: no such folder, one that may not be
    written, a name that names a folder or is too long, or a target that is there and is not a
    plain file (a folder, FIFO, device or socket is never replaced). */
void checkOutputPath (const NamedPath& output);

} // namespace corvalisk::render
