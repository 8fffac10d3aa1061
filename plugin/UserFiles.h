#pragma once

// The preset and state files a user saves and loads in the standalone application: the same
// .vstpreset files VST3 hosts keep, and every form of saved state the plug-in writes.

#include <juce_core/juce_core.h>

class CorvaliskAudioProcessor;

namespace corvalisk
{

/** Where VST3 hosts look for a user's own presets of the plug-in. */
juce::File userPresetFolder();

/** Writes the processor's state as a .vstpreset named after the file, and makes that name the
    current preset's. */
juce::Result savePresetFile (CorvaliskAudioProcessor& processor, const juce::File& file);

/** Restores a saved state of any form from a file; a .vstpreset's name becomes the current
    preset's. Where it cannot, says why in one line and leaves the processor as it was. */
juce::Result loadStateFile (CorvaliskAudioProcessor& processor, const juce::File& file);

} // namespace corvalisk
