#pragma once

#include "tools/files/UserPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>

class CorvaliskAudioProcessor;

namespace corvalisk::render
{

/** The processor a render runs: the built-in one, or Corvalisk's VST3 bundle in JUCE's host. */
struct LoadedProcessor
{
    std::unique_ptr<juce::AudioProcessor> processor;
    CorvaliskAudioProcessor* builtIn = nullptr; // null when hosted
};

/** The VST3 plug-in in the bundle (or module file) as the host describes it. Throws a Failure
    where there is none, or where it is not Corvalisk: parameter options use Corvalisk's ranges. */
juce::PluginDescription describeVst3 (const UserPath& bundle);

/** The built-in processor where plugin names no file, otherwise an instance from the bundle. */
LoadedProcessor loadProcessor (const UserPath& plugin, double sampleRate, int blockSize);

/** The state chunk a render starts from: the state file's, a factory preset's or a .vstpreset
    file's; nothing where none is given. Throws a Failure where it cannot be read. */
std::optional<juce::MemoryBlock> startingState (const UserPath& stateFile, const juce::String& factoryPreset,
                                                const UserPath& presetFile);

/** Sets the parameters a saved state chunk holds, either way the processor runs, and checks
    that they took; throws a Failure where they did not. */
void applyState (const LoadedProcessor& loaded, const juce::MemoryBlock& chunk);

/** The plug-in's own state chunk, the same bytes whichever way it runs. */
juce::MemoryBlock savedState (const LoadedProcessor& loaded);

/** Sets parameters by ID in their own units. */
void applyParameterValues (juce::AudioProcessor& processor, const std::map<juce::String, float>& values);

/** Lays the processor out for mono or stereo and prepares it; throws a Failure where it refuses. */
void prepare (juce::AudioProcessor& processor, int channels, double sampleRate, int blockSize);

} // namespace corvalisk::render
