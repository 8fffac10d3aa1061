#pragma once

#include "tools/files/UserPath.h"
#include "writer/PendingFile.h"

#include <map>
#include <memory>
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

/** The folders the outputs go into, held open from the checks until every output is in place,
    and where each output goes. */
class OutputPlaces
{
public:
    /** Checks every output and holds the folders they go into, creating nothing; throws a
        Failure where an output may not be written: no such folder, one that may not be written,
        a name that names a folder or is too long, a symbolic link (followed or replaced, a link
        could lead anywhere), a target that is not a plain file, and a plain file that is there,
        unless `overwrite` says it may be replaced and it is neither read-only nor another
        user's. `createdFolder`, where given, is the one folder that is created where missing
        (--out-dir, --demo), by readyForWriting. */
    OutputPlaces (const std::vector<NamedPath>& writes, const UserPath& createdFolder, bool overwrite);

    /** Once every check has passed, before the first file is written: creates the folder given as
        createdFolder where it is missing (throws a Failure where it cannot), and removes the
        unfinished files of the outputs that runs which died left in their folders, never one of
        the files read, giving a line for each. */
    juce::StringArray readyForWriting (const std::vector<NamedPath>& reads);

    /** Where an output the constructor checked goes. */
    Destination destinationOf (const UserPath& output) const;

private:
    struct Target
    {
        std::filesystem::path name;
        juce::String typedFolder; // as typed before the name: "" or "renders/"
    };

    struct Place
    {
        std::shared_ptr<const OutputFolder> folder; // none while the folder is still to be created
        std::optional<OutputFolder> parent;         // the created folder's, meanwhile
        std::vector<Target> targets;                // the outputs written into it
    };

    Place& placeFor (const NamedPath& output);
    void checkTarget (const NamedPath& output, const Place& place) const;

    UserPath folderToCreate;
    bool replace;
    std::map<std::filesystem::path, Place> places; // by the folder's path as typed
};

} // namespace corvalisk::render
