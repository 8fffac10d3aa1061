/*
 * Moves the processor's state to and from files. Saving takes the state chunk, wraps it as a
 * component state and then as a preset, and replaces the target file; loading goes the other way,
 * from the file's bytes to the chunk found in them to the processor. Both give back a result whose
 * message can be shown to the user, and both can rename the current preset.
 */
#include "plugin/UserFiles.h"

#include "plugin/PluginIdentity.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SavedStates.h"
#include "writer/PendingFile.h"

namespace corvalisk
{

juce::File userPresetFolder()
{
    // Where the VST3 SDK puts a user's presets of a plug-in, by vendor and plug-in name.
#if JUCE_WINDOWS
    const auto root = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VST3 Presets");
#elif JUCE_MAC
    const auto root =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Audio/Presets");
#else
    const auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets");
#endif
    return root.getChildFile (identity::vendor).getChildFile (identity::name);
}

juce::Result savePresetFile (CorvaliskAudioProcessor& processor, const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    // Named before the state is taken, so the chunk is made with the new name already current.
    processor.currentPreset.nameCurrentSettings (name);
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    const auto preset = vstPresetAround (componentStateAround (chunk, CORVALISK_VERSION_CODE), name, {});
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("Cannot make the folder " + file.getParentDirectory().getFullPathName());
    try
    {
        // Whole or not at all, as every file of a user's is written: a preset it replaces stays
        // as it was where the new one cannot be written in full.
        render::replaceWholeFile (std::filesystem::u8path (file.getFullPathName().toStdString()),
                                  { static_cast<const char*> (preset.getData()), preset.getSize() });
    }
    catch (const std::exception& failure)
    {
        // The writer reports failure by throwing, while callers here expect a result.
        return juce::Result::fail (juce::String::fromUTF8 (failure.what()));
    }
    return juce::Result::ok();
}

juce::Result loadStateFile (CorvaliskAudioProcessor& processor, const juce::File& file)
{
    const auto cannot = "Cannot load " + file.getFileName() + ": ";
    juce::MemoryBlock data;
    // The size is checked first so that a huge file is not read into memory. A missing file has
    // size 0, passes this test and is refused by the next one.
    if (file.getSize() > (juce::int64) largestSavedState)
        return juce::Result::fail (cannot + "it is not a saved state of Corvalisk");
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return juce::Result::fail (cannot + "it cannot be read");

    const auto found = findStateChunk (data.getData(), data.getSize());
    if (found.problem.isNotEmpty())
        return juce::Result::fail (cannot + found.problem);

    // Every refusal comes before this line, which is what leaves the processor as it was on
    // failure.
    processor.setStateInformation (found.chunk.getData(), (int) found.chunk.getSize());
    // The length test keeps the comparison within the data. Renaming follows the restored state,
    // so the file's name has the last word; files without this opening mark do not give their
    // name.
    if (data.getSize() >= 4 && std::memcmp (data.getData(), "VST3", 4) == 0)
        processor.currentPreset.nameCurrentSettings (file.getFileNameWithoutExtension());
    return juce::Result::ok();
}

} // namespace corvalisk
