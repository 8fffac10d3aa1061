// Fuzzes the renderer's command line and the checks on the paths it names, in a folder of files,
// symbolic links (a chain, one to a folder, one through which ".." leads elsewhere), a hard link,
// a FIFO and a plug-in bundle: whatever the words, parsing ends in options or a usage error; the
// options name no file by an empty word, and no two batch outputs one file where names ignore
// case; no path the options write is one they read, or another they write, unless refuseClashes
// says so; and the checks on the outputs end in a place for each or a refusal, creating nothing.

#include "tools/files/Failure.h"
#include "tools/render/RenderOptions.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const fs::path sandbox = fs::temp_directory_path() / ("corvalisk-options-fuzz-" + std::to_string (getpid()));

/** The folder every run starts in, made once and taken away when the fuzzer exits. */
void enterSandbox()
{
    static const auto folder = []
    {
        const auto& path = sandbox;
        fs::create_directories (path / "real" / "sub");
        fs::create_directories (path / "A");
        fs::create_directories (path / "b.vst3" / "Contents" / "x86_64-linux");
        for (const auto* name : { "a.wav", "real/in.wav", "real/sub/keep.wav", "A/take.wav", "saved.state",
                                  "b.vst3/Contents/x86_64-linux/b.so" })
            std::ofstream (path / name) << "x";
        fs::create_symlink (path / "real", path / "link");
        fs::create_symlink (path / "real" / "sub", path / "deep");
        fs::create_symlink (path / "a.wav", path / "l1");
        fs::create_symlink (path / "l1", path / "l2");
        fs::create_hard_link (path / "a.wav", path / "hard.wav");
        mkfifo ((path / "pipe.wav").c_str(), 0644);
        std::atexit (
            []
            {
                std::error_code ignored;
                fs::remove_all (sandbox, ignored);
            });
        return path;
    }();
    fs::current_path (folder);
}

/** The same file, as the kernel resolves the words typed: an independent judge of the checks. */
bool sameFile (const juce::String& a, const juce::String& b)
{
    std::error_code error;
    const fs::path pa (a.toStdString()), pb (b.toStdString());
    const auto aExists = fs::exists (pa, error), bExists = fs::exists (pb, error);
    if (aExists && bExists)
        return fs::equivalent (pa, pb, error);
    if (aExists || bExists)
        return false;
    const auto parentA = pa.parent_path().empty() ? fs::path (".") : pa.parent_path();
    const auto parentB = pb.parent_path().empty() ? fs::path (".") : pb.parent_path();
    return pa.filename() == pb.filename() && fs::equivalent (parentA, parentB, error);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    enterSandbox();
    std::vector<std::string> words (1);
    for (size_t i = 0; i < size && words.size() <= 32; ++i)
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back().push_back ((char) data[i]);

    const auto parsed = corvalisk::render::parseArguments (words);
    const auto* options = std::get_if<corvalisk::render::RenderOptions> (&parsed);
    if (options == nullptr)
        return 0;

    const auto reads = options->reads(), writes = options->writes();
    std::set<juce::String> batchNames;
    for (const auto& named : { &reads, &writes })
        for (const auto& path : *named)
            if (path.path.text.isEmpty() ||
                (path.option == "--out-dir" && ! batchNames.insert (path.path.file.getFileName().toLowerCase()).second))
                std::abort();
    try
    {
        corvalisk::render::refuseClashes (reads, writes);
    }
    catch (const corvalisk::render::Failure& failure)
    {
        if (failure.exitCode != corvalisk::render::exitUsage)
            std::abort();
        return 0;
    }

    for (size_t w = 0; w < writes.size(); ++w)
    {
        for (const auto& read : reads)
            if (sameFile (writes[w].path.text, read.path.text))
            {
                std::fprintf (stderr, "missed: %s %s is %s %s\n", writes[w].option.toRawUTF8(),
                              writes[w].path.text.toRawUTF8(), read.option.toRawUTF8(), read.path.text.toRawUTF8());
                std::abort();
            }
        for (size_t earlier = 0; earlier < w; ++earlier)
            if (sameFile (writes[w].path.text, writes[earlier].path.text))
                std::abort();
    }
    try
    {
        // Holds the folders and checks every output; creates nothing.
        corvalisk::render::OutputPlaces places (writes, options->outputDirectory, options->overwrite);
        for (const auto& write : writes)
            if (places.destinationOf (write.path).folder == nullptr && ! options->outputDirectory.isGiven())
                std::abort();
    }
    catch (const corvalisk::render::Failure&)
    {
    }
    return 0;
}
