#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace corvalisk::presets
{

/** The framework's plugin description (dsp.ttl) as validators and hosts expect it: the plug-in
    a compressor and a project with its maintainer's real addresses, and the properties its
    presets' states use declared and labelled. Nothing where the text is not the framework's as
    known; the text as it is where it was mended before. */
std::optional<juce::String> mendPluginTurtle (const juce::String& dsp);

/** The framework's UI description (ui.ttl): ui:noUserResize is not extension data (and the
    editor can be resized), options:interface not a feature. */
std::optional<juce::String> mendUiTurtle (const juce::String& ui);

} // namespace corvalisk::presets
