// The scale the editor is drawn at: the desktop's settings, and how an LV2 host's frame is read.

#include "plugin/DesktopScale.h"
#include "plugin/lv2/UiScale.h"

#include <gtest/gtest.h>

using namespace corvalisk;
using Rect = juce::Rectangle<int>;

// Checks desktop and LV2 scale decisions with small tables of inputs and exact expected results.
// The desktop's settings give one scale to draw at and a separate whole-number toolkit scale; the
// LV2 tests then cover the choice between a host's factor and the desktop's, the guess at a host's
// unit, and the unit measured from a frame. Each function is tested alone, with no result passed
// on to the next. Rows use EXPECT with a label, so one failing row does not hide the others.
TEST (DesktopScale, EachDesktopSettingInTurn)
{
    struct Case
    {
        const char* what;
        DesktopScaleSettings settings;
        float scale;
        // Not held to the 4x limit and not raised by DPI: a factor of 8 gives a scale of 4 but
        // stays 8 here, and 144 DPI alone leaves it at 1.
        int toolkitScale;
    };
    // DPI counts against 96, and the daemon's is in 1024ths: 120 * 1024 gives 120 / 96 = 1.25. At
    // 2x, 192 DPI still means 2, not 4, as it already includes the factor. Xft.dpi 110 gives
    // 1.146, or 9.17 eighths, so 9 / 8 = 1.125.
    const Case cases[] = {
        { "nothing said", {}, 1.0f, 1 },
        { "GNOME at 2x", { 2, 192 * 1024, {}, {} }, 2.0f, 2 },
        { "GNOME at 1x, large text", { 1, 120 * 1024, {}, {} }, 1.25f, 1 },
        { "Xfce at 2x, its DPI unscaled", { 2, 96 * 1024, {}, {} }, 2.0f, 2 },
        { "a daemon's DPI alone", { std::nullopt, 144 * 1024, {}, {} }, 1.5f, 1 },
        { "the daemon before GDK_SCALE", { 1, 96 * 1024, "2", {} }, 1.0f, 2 },
        { "GDK_SCALE", { std::nullopt, std::nullopt, "2", "Xft.dpi:\t144\n" }, 2.0f, 2 },
        { "GDK_SCALE not a whole number", { std::nullopt, std::nullopt, "1.5", "Xft.dpi: 144" }, 1.5f, 1 },
        { "Xft.dpi among the resources",
          { std::nullopt, std::nullopt, {}, "Xcursor.size:\t48\nXft.dpi:\t192\n" },
          2.0f,
          1 },
        { "Xft.dpi to the nearest eighth", { std::nullopt, std::nullopt, {}, "Xft.dpi: 110" }, 1.125f, 1 },
        { "below 1x", { std::nullopt, std::nullopt, {}, "Xft.dpi: 72" }, 1.0f, 1 },
        { "beyond 4x", { 8, std::nullopt, {}, {} }, 4.0f, 8 },
        { "nonsense", { 0, -5, "x", "Xft.dpi: none" }, 1.0f, 1 },
    };
    for (const auto& c : cases)
    {
        // Exact comparison of floats works because every expected scale is a multiple of an
        // eighth, which binary holds exactly.
        EXPECT_EQ (desktopScaleFrom (c.settings), c.scale) << c.what;
        EXPECT_EQ (toolkitScaleFrom (c.settings), c.toolkitScale) << c.what;
    }
}

TEST (Lv2UiScale, HostsScaleElseDesktopsInTheHostsUnits)
{
    using lv2::chooseUiScale;
    using lv2::UiScale;
    struct Case
    {
        const char* what;
        std::optional<float> hostScaleFactor;
        float desktop;
        // A seen unit wins over the likely one: seen 1 with likely 2 gives unit 1. Empty means the
        // likely unit is used.
        std::optional<float> seenUnit;
        float likelyUnit;
        // The scale, then the host's unit. Without a host factor, the scale is the larger of
        // desktop and unit, up to 4: desktop 1 with unit 2 gives 2, desktop 4 with unit 40 gives
        // 4. A host factor sets the unit to 1 even where 2 was seen.
        UiScale expected;
    };
    const Case cases[] = {
        { "the host's scale factor, in pixels", 1.5f, 2.0f, 2.0f, 2.0f, { 1.5f, 1.0f } },
        { "a GTK host on a 2x desktop, not yet seen", std::nullopt, 2.0f, std::nullopt, 2.0f, { 2.0f, 2.0f } },
        { "a Qt host at 1x on a 2x desktop", std::nullopt, 2.0f, 1.0f, 2.0f, { 2.0f, 1.0f } },
        { "a Qt host at QT_SCALE_FACTOR=2 on a 1x desktop", std::nullopt, 1.0f, 2.0f, 1.0f, { 2.0f, 2.0f } },
        { "a 1.5x desktop", std::nullopt, 1.5f, 1.0f, 1.0f, { 1.5f, 1.0f } },
        { "a GTK host at GDK_SCALE=40", std::nullopt, 4.0f, std::nullopt, 40.0f, { 4.0f, 40.0f } },
        { "a host's scale factor of 100", 100.0f, 1.0f, std::nullopt, 1.0f, { 4.0f, 1.0f } },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (chooseUiScale (c.hostScaleFactor, c.desktop, c.seenUnit, c.likelyUnit) == c.expected) << c.what;
}

TEST (Lv2UiScale, TheUnitAHostsToolkitIsLikelyToUse)
{
    using lv2::HostToolkit;
    EXPECT_EQ (lv2::likelyHostUnit (HostToolkit::gtk3, 2, 1.5f), 2.0f);
    EXPECT_EQ (lv2::likelyHostUnit (HostToolkit::qt, 2, 1.5f), 1.5f);
    EXPECT_EQ (lv2::likelyHostUnit (HostToolkit::qt, 1, 4.0f), 4.0f);
    // With no third argument a Qt host falls back to 1, not to the whole-number scale of 2 that
    // GTK takes.
    EXPECT_EQ (lv2::likelyHostUnit (HostToolkit::qt, 2, std::nullopt), 1.0f);
    EXPECT_EQ (lv2::likelyHostUnit (HostToolkit::other, 2, 2.0f), 1.0f);
}

TEST (Lv2UiScale, HostUnitFromTheFrameItMade)
{
    struct Case
    {
        Rect told, frame;
        // Frame over told size, when both sides agree: 1140 / 760 and 900 / 600 are both 1.5.
        // Agreement alone is not enough, as 1000 / 760 and 789 / 600 are both about 1.32 and give
        // nothing; nor does an empty told size.
        std::optional<float> unit;
    };
    const Case cases[] = {
        { { 760, 600 }, { 760, 600 }, 1.0f },
        { { 760, 600 }, { 1520, 1200 }, 2.0f },
        { { 760, 600 }, { 1140, 900 }, 1.5f },
        { { 760, 600 }, { 1520, 600 }, std::nullopt }, // sides disagree
        { { 760, 600 }, { 620, 520 }, std::nullopt },  // smaller than told
        { { 760, 600 }, { 1000, 789 }, std::nullopt }, // no scale a toolkit draws at
        { {}, { 760, 600 }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lv2::hostUnitFromFrame (c.told, c.frame), c.unit)
            << c.told.toString() << " in " << c.frame.toString();
}
