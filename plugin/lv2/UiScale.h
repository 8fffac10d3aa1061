#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace corvalisk::lv2
{

/** How the editor sits in a host's frame. Hosts that pass no scale factor still scale the sizes
    a plug-in tells them where their toolkit draws at a scale (GTK with Gdk/WindowScalingFactor,
    Qt with QT_SCALE_FACTOR or its high-DPI scaling): their frame is then that many physical pixels per unit told. */
struct UiScale
{
    float draw = 1.0f;     // physical pixels per pixel of the editor
    float hostUnit = 1.0f; // physical pixels per unit of the sizes the host is told

    bool operator== (const UiScale& other) const { return draw == other.draw && hostUnit == other.hostUnit; }
    bool operator!= (const UiScale& other) const { return ! operator== (other); }
};

/** The host's ui:scaleFactor where it gives one (its sizes are then pixels); else the desktop's
    scale, or the host's unit where that is larger (its own windows are drawn that large), told
    in the host's unit as far as it has been seen, else as its toolkit is likely to take them.
    Drawn at 4 at most, whatever the host or its toolkit says (GDK_SCALE=40). */
UiScale chooseUiScale (std::optional<float> hostScaleFactor, float desktopScale, std::optional<float> seenHostUnit,
                       float likelyHostUnit);

/** The toolkit a host draws with, as far as the plug-in can tell. */
enum class HostToolkit
{
    qt,
    gtk3,
    other
};

/** The unit a host is likely to use before it has been seen: what its toolkit scales by (Qt by
    its application's device pixel ratio, GTK 3 by GDK_SCALE or Gdk/WindowScalingFactor), else
    pixels. */
float likelyHostUnit (HostToolkit, int gtkScale, std::optional<float> qtPixelRatio);

/** The host's unit, from the physical size of the frame it made for a size it was told; nothing
    where the frame does not show one (the two sides disagree, or it is no plausible scale). */
std::optional<float> hostUnitFromFrame (juce::Rectangle<int> told, juce::Rectangle<int> frame);

} // namespace corvalisk::lv2
