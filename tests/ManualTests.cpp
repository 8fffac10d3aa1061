// The musicians' manual against what the build makes: its pictures drawn, its presets all there.

#include "engine/AnalysisValues.h"
#include "presets/FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <set>

// Compares file names only: the set taken from the manual's picture links must equal the set of
// PNGs in the build's folder, and each factory preset must have its table row, description and
// picture.
TEST (Manual, ShowsThePicturesTheBuildDrawsAndDescribesEveryPreset)
{
    const auto manual = juce::File (CORVALISK_MANUAL_SOURCE).loadFileAsString();
    const juce::File pictures (CORVALISK_MANUAL_PICTURES);
    ASSERT_TRUE (manual.isNotEmpty());

    std::set<juce::String> shown, drawn;
    // Each pass cuts the text off just after the next link marker, so the loop ends when no marker
    // is left. The set folds a picture shown twice into one entry.
    for (auto rest = manual; rest.contains ("](pictures/");)
    {
        rest = rest.fromFirstOccurrenceOf ("](pictures/", false, false);
        shown.insert (rest.upToFirstOccurrenceOf (")", false, false));
    }
    for (const auto& file : pictures.findChildFiles (juce::File::findFiles, false, "*.png"))
        drawn.insert (file.getFileName());
    EXPECT_EQ (shown, drawn) << "the manual shows pictures the build does not draw, or the other way round";
    // Two empty sets would compare equal above; this fails in that case.
    EXPECT_EQ (shown.count ("editor.png"), 1u);

    for (const auto& preset : corvalisk::factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        // The leading newline ties the match to the start of a table line, and the closing " Hz |
        // " stops 100 from matching a row that says 1000.
        const auto row = "\n| " + juce::String (preset.name) + " | " + juce::String (preset.frequencyHz) + " Hz | ";
        EXPECT_TRUE (manual.contains (row)) << "no row in the presets' table that begins " << row;
        EXPECT_TRUE (manual.contains (preset.description)) << "the preset's description is not given";
        const auto picture = "preset-" + juce::String (preset.name).toLowerCase().replaceCharacter (' ', '-') + ".png";
        EXPECT_EQ (shown.count (picture), 1u) << picture;
    }
}

// The analysis bars' table: a row for each bar, numbered as the editor's picture numbers them,
// with its caption and its scale.
TEST (Manual, DescribesEveryAnalysisBarWithItsScale)
{
    const auto manual = juce::File (CORVALISK_MANUAL_SOURCE).loadFileAsString();
    // The manual may write a typographic minus (U+2212), which getFloatValue does not read as a
    // sign. Text after the number is ignored, so "+12 dB" gives 12.
    const auto number = [] (const juce::String& text)
    { return text.replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-").removeCharacters ("+").getFloatValue(); };
    for (size_t i = 0; i < corvalisk::analysisTable.size(); ++i)
    {
        const auto& bar = corvalisk::analysisTable[i];
        const auto start = "\n| " + juce::String (i + 1) + " | **" + bar.caption + "** | ";
        // Stops the test here, as a missing row would leave the scale empty and its numbers would
        // read as 0.
        ASSERT_TRUE (manual.contains (start)) << "no row in the bars' table that begins " << start;
        const auto scale =
            manual.fromFirstOccurrenceOf (start, false, false).upToFirstOccurrenceOf (" |", false, false);
        SCOPED_TRACE (scale);
        // A cell "−12 to +12 dB" gives -12 and 12, compared exactly with the table's floats.
        EXPECT_EQ (number (scale.upToFirstOccurrenceOf (" to ", false, false)), bar.low);
        EXPECT_EQ (number (scale.fromFirstOccurrenceOf (" to ", false, false)), bar.high);
        EXPECT_TRUE (scale.endsWith (juce::String (" ") + bar.unit));
    }
}

#ifdef CORVALISK_RENDER_MAN
// help2man's page for corvalisk-render: the usage lines are its synopsis, not its description too.
TEST (Manual, RenderersManualPageDescribesWithoutRepeatingTheSynopsis)
{
    const auto page = juce::File (CORVALISK_RENDER_MAN).loadFileAsString();
    ASSERT_TRUE (page.contains (".SH SYNOPSIS")) << page;
    const auto description =
        page.fromFirstOccurrenceOf (".SH DESCRIPTION", false, false).upToFirstOccurrenceOf (".SH ", false, false);
    // Also fails where the section is missing: the description is then empty, which the two checks
    // below would pass.
    EXPECT_TRUE (description.contains ("Runs Corvalisk over audio files")) << description;
    // The page's roff source escapes the hyphen as "\-", so the name is looked for in that form.
    EXPECT_FALSE (description.contains ("corvalisk\\-render")) << description;
    EXPECT_FALSE (description.contains ("Usage")) << description;
}
#endif
