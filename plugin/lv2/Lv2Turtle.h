#pragma once

// The LV2 bundle's description, written by the build from the same tables the plug-in runs on.

#include <juce_core/juce_core.h>

namespace corvalisk::lv2
{

/** manifest.ttl up to the presets' entries: the plug-in and its UI, in libCORVALISK.so. */
juce::String manifestTurtle();

/** dsp.ttl: the plug-in, its ports (one control input per parameter) and its state's property. */
juce::String pluginTurtle (const juce::String& version);

/** ui.ttl: what the UI needs of a host and offers it. */
juce::String uiTurtle();

/** A port value as a preset gives it, in Turtle. */
juce::String presetPortValue (const char* symbol, float value);

} // namespace corvalisk::lv2
