#include "editor/FontOptions.h"
#include "editor/MeterBar.h"
#include "editor/PluginEditor.h"
#include "editor/Readouts.h"
#include "plugin/DesktopScale.h"
#include "tests/AudioThread.h"
#include "tests/TestSupport.h"
#include "tests/XDesktop.h"
#include "tools/host/MessageLoop.h"

using namespace corvalisk;
using namespace corvalisk::test;
using Rect = juce::Rectangle<int>;

namespace
{
struct EditorFixture
{
    explicit EditorFixture (int width = 760, int height = 600)
    {
        editor = std::make_unique<CorvaliskAudioProcessorEditor> (processor);
        editor->setSize (width, height);
    }

    Rect child (int index) const { return editor->getChildComponent (index)->getBounds(); }
    juce::Image snapshot() const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    CorvaliskAudioProcessor processor;
    std::unique_ptr<CorvaliskAudioProcessorEditor> editor;
};

// Children in z-order, as the editor adds them.
enum Child
{
    title,
    subtitle,
    analysisHeader,
    gainHeader,
    frequencyKnob,
    qKnob,
    saturationKnob,
    parallelKnob,
    frequencyCaption,
    qCaption,
    saturationCaption,
    parallelCaption,
    firstReadoutCaption,
    presetSelectorChild = firstReadoutCaption + (int) analysisTable.size()
};

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

/** A readout row's value as the editor shows it, where a screen reader asks for it. */
float shownDb (juce::Component& editor, int row)
{
    auto* caption = dynamic_cast<corvalisk::ReadoutCaption*> (editor.getChildComponent (firstReadoutCaption + row));
    EXPECT_NE (caption, nullptr) << row;
    return caption != nullptr ? caption->value() : std::numeric_limits<float>::quiet_NaN();
}

#define EXPECT_COLOUR_NEAR(actual, expected, tolerance)                                                                \
    EXPECT_LE (channelDistance (actual, expected), tolerance)                                                          \
        << (actual).toDisplayString (true) << " vs " << (expected).toDisplayString (true)
} // namespace

TEST (EditorLayout, InitialSizeMatchesEveryRectangle)
{
    EditorFixture f;
    const auto layout = f.editor->getLayout();
    EXPECT_EQ (f.editor->getWidth(), 760);
    EXPECT_EQ (f.editor->getHeight(), 600);
    EXPECT_EQ (f.editor->getNumChildComponents(), 22); // the preset selector last
    EXPECT_EQ (layout.header, Rect (18, 18, 724, 76));
    EXPECT_EQ (layout.controls, Rect (18, 104, 724, 224));
    EXPECT_EQ (layout.analysis, Rect (18, 338, 724, 244));
    EXPECT_EQ (layout.brand, Rect (468, 8, 258, 57));
    EXPECT_EQ (f.child (title), Rect (34, 30, 692, 30));
    EXPECT_EQ (f.child (subtitle), Rect (34, 60, 692, 18));
    EXPECT_EQ (f.child (analysisHeader), Rect (32, 348, 348, 16));
    EXPECT_EQ (f.child (gainHeader), Rect (380, 348, 348, 16));

    const int columnX[] = { 32, 208, 384, 560 };
    const Child captions[] = { frequencyCaption, qCaption, saturationCaption, parallelCaption };
    const Child knobs[] = { frequencyKnob, qKnob, saturationKnob, parallelKnob };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (f.child (captions[i]), Rect (columnX[i], 114, 166, 20)) << i;
        EXPECT_EQ (f.child (knobs[i]), Rect (columnX[i] + 4, 136, 158, 182)) << i;
    }

    for (int row = 0; row < 9; ++row)
    {
        EXPECT_EQ (f.child (firstReadoutCaption + row), Rect (32, 370 + 24 * row, 96, 20)) << row;
        EXPECT_EQ (layout.meters[(size_t) row], Rect (132, 375 + 24 * row, 592, 10)) << row;
    }
    // The ninth row runs into the panel's bottom padding but stays inside the panel.
    EXPECT_TRUE (layout.analysis.contains (layout.meters[8]));
    EXPECT_TRUE (layout.analysis.contains (f.child (firstReadoutCaption + 8)));
}

TEST (EditorLayout, SmallestAndLargestSizes)
{
    struct Case
    {
        int width, height;
        Rect controls, brand, meter0;
        int knobWidth, knobHeight;
    };
    const Case cases[] = {
        { 620, 520, { 18, 104, 584, 144 }, { 375, 8, 211, 49 }, { 132, 295, 452, 10 }, 123, 102 },
        { 980, 760, { 18, 104, 944, 384 }, { 613, 8, 333, 72 }, { 132, 535, 812, 10 }, 213, 342 },
    };
    for (const auto& c : cases)
    {
        EditorFixture f (c.width, c.height);
        const auto layout = f.editor->getLayout();
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (layout.controls, c.controls);
        EXPECT_EQ (layout.brand, c.brand);
        EXPECT_EQ (layout.meters[0], c.meter0);
        EXPECT_EQ (layout.analysis.getHeight(), 244);
        for (const auto knob : { frequencyKnob, qKnob, saturationKnob, parallelKnob })
            EXPECT_EQ (f.child (knob).getWidth() * 1000 + f.child (knob).getHeight(),
                       c.knobWidth * 1000 + c.knobHeight);
        EXPECT_EQ (layout.meters[8].getHeight(), 10);
        EXPECT_TRUE (layout.analysis.contains (layout.meters[8]));
    }
}

TEST (EditorLayout, NoSizeGivesNegativeRectangles)
{
    for (const auto& [width, height] : { std::pair { 0, 0 }, { 100, 80 }, { 300, 2000 }, { 5000, 50 }, { 619, 519 } })
    {
        EditorFixture f (width, height);
        const auto layout = f.editor->getLayout();
        std::vector<Rect> all { layout.header, layout.brand, layout.controls, layout.analysis };
        all.insert (all.end(), layout.meters.begin(), layout.meters.end());
        for (int i = 0; i < f.editor->getNumChildComponents(); ++i)
            all.push_back (f.child (i));
        for (const auto& r : all)
            EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0) << width << " x " << height << ": " << r.toString();

        // Painting such a size covers it with the background, from the top left corner on.
        const auto image = f.snapshot();
        ASSERT_EQ (image.getBounds(), f.editor->getLocalBounds()) << width << " x " << height;
        if (! image.isNull())
        {
            EXPECT_LE (channelDistance (image.getPixelAt (0, 0), juce::Colour (0xff101217)), 1)
                << width << " x " << height;
        }
    }
}

TEST (EditorLayout, ResizeLimits)
{
    EditorFixture f;
    auto* constrainer = f.editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 620);
    EXPECT_EQ (constrainer->getMinimumHeight(), 520);
    EXPECT_EQ (constrainer->getMaximumWidth(), 980);
    EXPECT_EQ (constrainer->getMaximumHeight(), 760);
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 0.0);
    EXPECT_TRUE (f.editor->isResizable());
    EXPECT_TRUE (f.editor->isOpaque());
}

// The preset selector sits on the title's line between the title and the brand lettering, at
// every allowed size, with room for a preset's name, and clear of both.
TEST (EditorLayout, PresetSelectorFitsBetweenTitleAndBrand)
{
    for (const auto& [width, height] : { std::pair { 620, 520 }, { 760, 600 }, { 980, 760 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        EditorFixture f (width, height);
        const auto selector = f.child (presetSelectorChild);
        EXPECT_TRUE (f.editor->getLayout().header.contains (selector)) << selector.toString();
        EXPECT_EQ (selector.getHeight(), 22);
        EXPECT_GE (selector.getWidth(), 150);
        EXPECT_TRUE (f.child (title).contains (selector.withHeight (1))); // on the title's line

        // Only the header panel's fill in the 8 columns either side: no letter of the title
        // (on the selector's rows) or of the brand (on any row of the panel) touches it.
        const auto image = f.snapshot();
        const auto panel = image.getPixelAt (25, 50);
        const auto clear = [&] (int left, int top, int bottom)
        {
            for (int x = left; x < left + 8; ++x)
                for (int y = top; y < bottom; ++y)
                    ASSERT_LE (channelDistance (image.getPixelAt (x, y), panel), 3) << x << "," << y;
        };
        clear (selector.getX() - 8, selector.getY() - 4, selector.getBottom() + 2);
        clear (selector.getRight(), 20, 92); // inside the panel's outline
    }
}

namespace
{
/** WCAG's contrast ratio of two colours. */
double contrast (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (int channel)
        {
            const auto v = channel / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}
} // namespace

// A bar's value text reads at every fill (4.5:1 at least, WCAG's AA for text): measured on the
// pixels painted, the text's against the bar's beneath it, over the filled and the empty part.
TEST (EditorPainting, BarTextContrastAtEveryFill)
{
    const Rect bar (0, 0, 300, 10);
    const juce::Font font = FontOptions (10.0f, juce::Font::plain);
    int partsMeasured = 0;
    for (const auto fraction : { 0.0f, 0.3f, 0.9f, 0.93f, 0.97f, 1.0f })
    {
        const auto paint = [&] (const juce::String& text)
        {
            juce::Image image (juce::Image::RGB, 300, 10, true);
            juce::Graphics g (image);
            paintMeterBar (g, bar, fraction, text, font);
            return image;
        };
        const auto withText = paint ("-12.3 dB"), without = paint ({});
        const auto split = meterFillWidth (300.0f, fraction);
        for (const auto overFill : { true, false })
        {
            // The most contrasting text pixel of the part: a glyph's stem, fully covered.
            double best = 1.0;
            int textPixels = 0;
            for (int y = 0; y < 10; ++y)
                for (int x = overFill ? 0 : split + 1; x < (overFill ? split - 1 : 300); ++x)
                    if (withText.getPixelAt (x, y) != without.getPixelAt (x, y))
                    {
                        ++textPixels;
                        best = juce::jmax (best, contrast (withText.getPixelAt (x, y), without.getPixelAt (x, y)));
                    }
            if (textPixels > 20)
            {
                ++partsMeasured;
                EXPECT_GE (best, 4.5) << "fill " << fraction << (overFill ? ", over the fill" : ", over the empty bar");
            }
        }
    }
    EXPECT_GE (partsMeasured, 7); // the text lies across the fill's end at some of them
}

// Across a level bar's whole range, at a tick every 33 ms: a peak shows within a third of a
// second, and a drop takes about a second, half of it still showing after a tenth.
TEST (Readouts, RiseQuicklyAndFallSlowly)
{
    const auto& level = analysisTable[detectorDb];
    const auto shownAfter = [] (int ticks, float from, float to)
    {
        for (int tick = 0; tick < ticks; ++tick)
            from = smoothDisplayValue (from, to);
        return from;
    };
    const auto ticksToWithin1Db = [&] (float from, float to)
    {
        int ticks = 0;
        while (ticks < 100 && std::abs (shownAfter (ticks, from, to) - to) > 1.0f)
            ++ticks;
        return ticks;
    };

    EXPECT_LE (ticksToWithin1Db (level.low, level.high), 10);
    EXPECT_LE (shownAfter (10, level.low, level.high), level.high); // never beyond the value
    EXPECT_GT (shownAfter (3, level.high, level.low), (level.high + level.low) / 2.0f);
    EXPECT_GE (ticksToWithin1Db (level.high, level.low), 20);
    EXPECT_LE (ticksToWithin1Db (level.high, level.low), 30);
    EXPECT_EQ (shownAfter (5, -24.0f, -24.0f), -24.0f); // a steady value stands still
}

TEST (Readouts, FractionsAndTexts)
{
    struct Case
    {
        size_t row;
        float value, fraction;
        const char* text;
    };
    const Case cases[] = {
        { 0, 20.0f, 1.0f, "20.0 dB" },     { 4, -60.0f, 0.0f, "-60.0 dB" },
        { 7, 0.0f, 0.75f, "0.0 dB" },      { 4, -24.0f, 30.0f / 46.0f, "-24.0 dB" },
        { 1, -120.0f, 0.0f, "-120.0 dB" }, { 7, 8.0f, 1.0f, "8.0 dB" },
        { 8, 10.0f, 0.5f, "10.0 dB" },
    };
    for (const auto& c : cases)
    {
        const auto& row = analysisTable[c.row];
        EXPECT_NEAR (meterFraction (c.value, row.low, row.high), c.fraction, 1e-6f) << row.caption;
        EXPECT_EQ (readoutText (c.value, row.unit), c.text);
    }
    EXPECT_EQ (meterFraction (5.0f, 3.0f, 3.0f), 0.0f); // no span, no bar
    EXPECT_EQ (meterFillWidth (101.0f, 0.5f), 50);      // ties go to even
    EXPECT_EQ (meterFillWidth (592.0f, 30.0f / 46.0f), 386);
}

TEST (Readouts, TicksFollowThePublishedValues)
{
    EditorFixture f;
    prepare (f.processor, 48000.0, 2);
    constexpr int detectorRow = 1, thresholdRow = 4;
    EXPECT_EQ (shownDb (*f.editor, detectorRow), -120.0f);
    EXPECT_EQ (shownDb (*f.editor, thresholdRow), -24.0f);

    juce::AudioBuffer<float> loud (2, 4800);
    for (int i = 0; i < 4800; ++i)
        loud.setSample (0, i, 0.5f * std::sin (0.157f * (float) i)), loud.setSample (1, i, loud.getSample (0, i));
    process (f.processor, loud);
    const auto published = f.processor.getAnalysisValues();

    // About ten ticks close a rising gap of 100 dB to within 1 dB; allow for a busy machine.
    for (int wait = 0; wait < 30 && shownDb (*f.editor, detectorRow) < published[detectorDb] - 1.0f; ++wait)
        corvalisk::runMessagesFor (100);
    const auto shown = shownDb (*f.editor, detectorRow);
    EXPECT_GT (shown, -120.0f);
    EXPECT_LE (shown, published[detectorDb]);
    EXPECT_NEAR (shown, published[detectorDb], 1.0f);
}

TEST (EditorPainting, BackgroundPanelsAndBars)
{
    EditorFixture f;
    const auto image = f.snapshot();
    const auto gradientAt = [] (int y)
    { return juce::Colour (0xff101217).interpolatedWith (juce::Colour (0xff17191c), (float) y / 600.0f); };

    EXPECT_COLOUR_NEAR (image.getPixelAt (5, 0), juce::Colour (0xff101217), 1);
    EXPECT_COLOUR_NEAR (image.getPixelAt (5, 599), juce::Colour (0xff17191c), 1);

    // Panel fill inside the header, left of the title.
    EXPECT_COLOUR_NEAR (image.getPixelAt (25, 50), gradientAt (50).overlaidWith (juce::Colour (0xe615181e)), 1);
    // The outline straddles the panel edge at x = 18: half its alpha on each of two columns.
    const auto outlineHalf = juce::Colour (0xff2c313c).withAlpha (0.7f * 0.5f);
    EXPECT_COLOUR_NEAR (image.getPixelAt (17, 56), gradientAt (56).overlaidWith (outlineHalf), 3);

    // Threshold row at its initial -24 dB: 386 of 592 pixels filled.
    const auto barY = 375 + 4 * 24 + 5;
    EXPECT_EQ (image.getPixelAt (132 + 200, barY), juce::Colour (0xff8eb6ff));
    EXPECT_EQ (image.getPixelAt (132 + 384, barY), juce::Colour (0xff8eb6ff));
    EXPECT_EQ (image.getPixelAt (132 + 388, barY), juce::Colour (0xff2a303a));
    EXPECT_EQ (image.getPixelAt (132 + 450, barY), juce::Colour (0xff2a303a));
    // The detector row is empty at -120 dB, and its text sits at the right end of the bar.
    const auto detectorY = 375 + 24 + 5;
    EXPECT_EQ (image.getPixelAt (140, detectorY), juce::Colour (0xff2a303a));
    int textPixels = 0;
    for (int x = 640; x < 718; ++x)
        textPixels += image.getPixelAt (x, detectorY) != juce::Colour (0xff2a303a) ? 1 : 0;
    EXPECT_GT (textPixels, 5);
    // Every one of the nine bars shows, the last included.
    EXPECT_EQ (image.getPixelAt (140, 567 + 5), juce::Colour (0xff2a303a));
}

TEST (EditorPainting, BrandLetteringIsGold)
{
    EditorFixture f;
    const auto image = f.snapshot();
    const auto brand = f.editor->getLayout().brand;
    int gold = 0;
    for (int y = brand.getY(); y < brand.getBottom(); ++y)
        for (int x = brand.getX(); x < brand.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            gold += c.getRed() > 150 && c.getRed() > c.getGreen() && c.getGreen() > c.getBlue() + 30 ? 1 : 0;
        }
    EXPECT_GT (gold, 300);

    int goldOutside = 0; // nothing gold left of the box
    for (int y = brand.getY(); y < brand.getBottom(); ++y)
        for (int x = 0; x < brand.getX() - 4; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            goldOutside += c.getRed() > 150 && c.getGreen() > c.getBlue() + 30 ? 1 : 0;
        }
    EXPECT_EQ (goldOutside, 0);
}

TEST (LookAndFeel, KnobAtStartAndEnd)
{
    EditorFixture f;
    juce::Slider slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    const auto start = slider.getRotaryParameters().startAngleRadians;
    const auto end = slider.getRotaryParameters().endAngleRadians;
    EXPECT_FLOAT_EQ (start, juce::MathConstants<float>::pi * 1.2f);
    EXPECT_FLOAT_EQ (end, juce::MathConstants<float>::pi * 2.8f);

    auto draw = [&] (float position)
    {
        juce::Image image (juce::Image::ARGB, 120, 100, true);
        juce::Graphics g (image);
        f.editor->getLookAndFeel().drawRotarySlider (g, 0, 0, 120, 100, position, start, end, slider);
        return image;
    };
    // Centre (60, 50), arc radius 37; the pointer runs from 22.5 to 35.5 out from the centre.
    const auto pointOnRadius = [] (float angle, float radius)
    {
        return juce::Point<int> (juce::roundToInt (60.0f + radius * std::sin (angle)),
                                 juce::roundToInt (50.0f - radius * std::cos (angle)));
    };

    const auto atStart = draw (0.0f), atEnd = draw (1.0f);
    EXPECT_EQ (atStart.getPixelAt (60, 50), juce::Colour (0xff0f1116)); // body
    EXPECT_EQ (atStart.getPixelAt (60, 13), juce::Colour (0xff3b4352)); // track at 12 o'clock
    EXPECT_EQ (atEnd.getPixelAt (60, 13), juce::Colour (0xff8eb6ff));   // value arc over it
    EXPECT_EQ (atStart.getPixelAt (2, 50).getAlpha(), 0);               // outside the disc
    for (const auto& [image, angle] : { std::pair { &atStart, start }, { &atEnd, end } })
    {
        const auto p = pointOnRadius (angle, 29.0f);
        EXPECT_COLOUR_NEAR (image->getPixelAt (p.x, p.y), juce::Colour (0xffe9edf3), 24);
        const auto q = pointOnRadius (angle, 18.0f); // inside the pointer's inner end: body
        EXPECT_EQ (image->getPixelAt (q.x, q.y), juce::Colour (0xff0f1116));
    }
}

TEST (LookAndFeel, LabelsDrawTextInsideTheirPadding)
{
    EditorFixture f;
    juce::Label label;
    label.setText ("Wide text that does not fit", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setSize (12, 20);
    juce::Image narrow (juce::Image::ARGB, 12, 20, true);
    {
        juce::Graphics g (narrow);
        f.editor->getLookAndFeel().drawLabel (g, label);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ (narrow.getPixelAt (x, y).getAlpha(), 0) << x << "," << y; // 12 wide: no room for text

    label.setColour (juce::Label::backgroundColourId, juce::Colour (0x40ff0000));
    label.setSize (100, 20);
    juce::Image filled (juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g (filled);
        f.editor->getLookAndFeel().drawLabel (g, label);
    }
    EXPECT_GT (filled.getPixelAt (50, 1).getAlpha(), 0);
    EXPECT_EQ (filled.getPixelAt (0, 0).getAlpha(), 0); // rounded corner
}

TEST (Editor, FrequencyBoxShowsWholeHertzWhileHostsKeepTheParameterText)
{
    EditorFixture f;
    auto* knob = dynamic_cast<juce::Slider*> (f.editor->getChildComponent (frequencyKnob));
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getTextFromValue (knob->getValue()), "1200 Hz");
    setParameter (f.processor, "frequency", 2345.6f);
    EXPECT_EQ (knob->getTextFromValue (2345.6), "2346 Hz");
    EXPECT_EQ (f.processor.apvts.getParameter ("frequency")->getCurrentValueAsText().substring (0, 7), "2345.60");
    EXPECT_EQ (dynamic_cast<juce::Slider*> (f.editor->getChildComponent (qKnob))->getTextFromValue (1.2), "1.200");
}

// Each knob moves its own parameter, and follows it when the host moves it.
TEST (Editor, EachKnobIsBoundToItsParameter)
{
    const std::tuple<Child, const char*, double> knobs[] = {
        { frequencyKnob, "frequency", 3456.0 },
        { qKnob, "q", 4.5 },
        { saturationKnob, "saturation", 62.5 },
        { parallelKnob, "parallelAmount", 12.5 },
    };
    const CorvaliskAudioProcessor defaults;
    for (const auto& [child, id, value] : knobs)
    {
        EditorFixture f;
        auto* knob = dynamic_cast<juce::Slider*> (f.editor->getChildComponent (child));
        ASSERT_NE (knob, nullptr) << id;
        knob->setValue (value, juce::sendNotificationSync);
        for (const auto& [unused1, other, unused2] : knobs)
        {
            const auto expected = juce::String (other) == id ? (float) value : parameterValue (defaults, other);
            EXPECT_NEAR (parameterValue (f.processor, other), expected, 1e-3f)
                << "turning " << id << " moved " << other;
        }

        setParameter (f.processor, id, (float) (value / 2.0 + 1.0));
        corvalisk::runMessagesFor (50); // the attachment updates asynchronously
        EXPECT_NEAR (knob->getValue(), value / 2.0 + 1.0, 1e-3) << id;
    }
}

// What a screen reader says: "Frequency, 1200 Hz"; "GR, 0.0 dB". Needs a display (a window).
TEST (EditorWindow, KnobsAndReadoutsHaveAccessibleNamesAndValues)
{
    if (! corvalisk::test::hasDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    f.editor->addToDesktop (0);
    const std::tuple<Child, const char*, const char*> knobs[] = {
        { frequencyKnob, "Frequency", "1200 Hz" },
        { qKnob, "Q", "1.200" },
        { saturationKnob, "Saturation", "0.00 %" },
        { parallelKnob, "Parallel Amount", "35.00 %" },
    };
    for (const auto& [child, title, value] : knobs)
    {
        auto* handler = f.editor->getChildComponent (child)->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << title;
        EXPECT_EQ (handler->getTitle(), title);
        ASSERT_NE (handler->getValueInterface(), nullptr) << title;
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), value);
    }

    prepare (f.processor, 48000.0, 2);
    for (size_t row = 0; row < analysisTable.size(); ++row)
    {
        auto* handler = f.editor->getChildComponent (firstReadoutCaption + (int) row)->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << row;
        EXPECT_EQ (handler->getTitle(), analysisTable[row].caption);
        ASSERT_NE (handler->getValueInterface(), nullptr) << row;
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(),
                   readoutText (AnalysisValues {}[row], analysisTable[row].unit)); // as preparing publishes them
    }
    const auto* threshold = f.editor->getChildComponent (firstReadoutCaption + 4)->getAccessibilityHandler();
    EXPECT_EQ (threshold->getValueInterface()->getCurrentValueAsString(), "-24.0 dB");
}

TEST (Editor, OpensAndClosesWhileAudioRuns)
{
    CorvaliskAudioProcessor processor;
    prepare (processor, 48000.0, 2);
    {
        AudioThread audio (processor);

        for (int i = 0; i < 20; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            setParameter (processor, "q", 0.5f + (float) i * 0.3f);
            corvalisk::runMessagesFor (40);
            editor->createComponentSnapshot (editor->getLocalBounds());
        }

        EXPECT_GT (audio.blocks(), 0);
        EXPECT_TRUE (audio.outputStayedBounded());
    }
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

namespace
{
/** Records the region each paint was asked to cover. */
class RecordingEditor : public CorvaliskAudioProcessorEditor
{
public:
    using CorvaliskAudioProcessorEditor::CorvaliskAudioProcessorEditor;

    void paint (juce::Graphics& g) override
    {
        paintedRegions.push_back (g.getClipBounds());
        CorvaliskAudioProcessorEditor::paint (g);
    }

    std::vector<Rect> paintedRegions;
};
} // namespace

// Needs a display: run under Xvfb (the "editor_window" test does), skipped elsewhere.
TEST (EditorWindow, TimerRepaintsOnlyTheAnalysisPanel)
{
    if (! corvalisk::test::hasDisplay())
        GTEST_SKIP() << "no display";

    CorvaliskAudioProcessor processor;
    RecordingEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (corvalisk::test::untilShown (editor));
    corvalisk::runMessagesFor (400);
    ASSERT_FALSE (editor.paintedRegions.empty()) << "the window was never painted";

    // Without audio the readouts stay where they are, and nothing is painted again: once the
    // window is on the screen and has taken the events that brought (a loaded display server
    // shows it late, it is painted whole then, and Xlib may hold those events where the
    // framework's loop does not look), half a second passes with no paint.
    auto quiet = false;
    for (int tries = 0; tries < 10 && ! quiet; ++tries)
    {
        corvalisk::test::roundTripToTheServer();
        corvalisk::readQueuedWindowEvents();
        editor.paintedRegions.clear();
        corvalisk::runMessagesFor (500);
        quiet = editor.paintedRegions.empty();
    }
    EXPECT_TRUE (quiet) << editor.paintedRegions.front().toString();

    // With audio the bars that change are, and nothing outside the bars.
    prepare (processor, 48000.0, 2);
    AudioThread audio (processor);
    editor.paintedRegions.clear();
    corvalisk::runMessagesFor (500);
    EXPECT_GE (editor.paintedRegions.size(), 2u); // about 15 ticks in half a second, on an idle machine
    auto bars = editor.getLayout().meters[0];
    for (const auto& meter : editor.getLayout().meters)
        bars = bars.getUnion (meter);
    for (const auto& region : editor.paintedRegions)
        EXPECT_TRUE (bars.contains (region)) << region.toString();
    editor.removeFromDesktop();
}
