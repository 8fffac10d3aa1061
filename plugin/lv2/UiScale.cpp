#include "plugin/lv2/UiScale.h"

#include "plugin/DesktopScale.h"

#include <cmath>

namespace corvalisk::lv2
{

UiScale chooseUiScale (std::optional<float> hostScaleFactor, float desktopScale, std::optional<float> seenHostUnit,
                       float likelyHostUnit)
{
    if (hostScaleFactor.has_value() && *hostScaleFactor > 0.0f)
        return { juce::jmin (*hostScaleFactor, largestScale), 1.0f };
    const auto unit = seenHostUnit.value_or (likelyHostUnit);
    return { juce::jmin (juce::jmax (desktopScale, unit), largestScale), unit };
}

float likelyHostUnit (HostToolkit toolkit, int gtkScale, std::optional<float> qtPixelRatio)
{
    if (toolkit == HostToolkit::gtk3)
        return (float) juce::jmax (1, gtkScale);
    if (toolkit == HostToolkit::qt && qtPixelRatio.value_or (0.0f) > 0.0f)
        return *qtPixelRatio;
    return 1.0f;
}

std::optional<float> hostUnitFromFrame (juce::Rectangle<int> told, juce::Rectangle<int> frame)
{
    if (told.isEmpty() || frame.isEmpty())
        return std::nullopt;
    const auto across = (float) frame.getWidth() / (float) told.getWidth();
    const auto down = (float) frame.getHeight() / (float) told.getHeight();
    if (std::abs (across - down) > 0.05f * juce::jmax (across, down))
        return std::nullopt;
    const auto ratio = (across + down) / 2.0f;
    const auto unit = std::round (ratio * 8.0f) / 8.0f; // toolkits draw at whole eighths, or near them
    if (unit < 1.0f || unit > 4.0f || std::abs (ratio - unit) > 0.02f * unit)
        return std::nullopt;
    return unit;
}

} // namespace corvalisk::lv2
