/*
 * Draws the plug-in's editor and keeps its readouts moving towards the values the processor
 * publishes. The constructor styles the controls, ties the knobs to their parameters and lays
 * everything out. From then on a tick smooths displayValues and asks for a repaint of the strips
 * that look different, which paint fills by copying a cached backdrop and drawing the values over
 * it. A timer drives the ticks until the readouts settle and a display-frame check restarts it,
 * unless followHostFrames has handed the ticks to hostFrame. resized must run before painting or
 * ticking means anything, since both work from the rectangles it stores.
 */
#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "editor/FontOptions.h"
#include "editor/Knob.h"
#include "editor/KnobText.h"
#include "editor/MeterBar.h"
#include "editor/Palette.h"
#include "editor/Readouts.h"
#include "editor/TypedValues.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>

namespace
{
using namespace corvalisk;

// Set on the editor and inherited by its children, so drawLabel also draws the knobs' value boxes,
// which are labels inside the sliders.
class CorvaliskLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawLabel (juce::Graphics& g, juce::Label& label) override
    {
        const auto width = label.getWidth(), height = label.getHeight();

        // styleLabel sets no background, and a label's default one is transparent, so headings and
        // captions leave the panel visible behind them. The knobs' boxes have a colour from
        // styleKnob and get the rounded fill.
        if (const auto background = label.findColour (juce::Label::backgroundColourId); ! background.isTransparent())
        {
            g.setColour (background);
            g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
        }

        if (label.isBeingEdited())
        {
            g.setColour (label.findColour (juce::Label::outlineColourId));
            // The half-pixel inset puts a stroke 1 wide on whole pixels: in a box 98 wide the
            // line's centre runs from 0.5 to 97.5, so its ink covers 0 to 98 and none of it is cut
            // off.
            g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1),
                                    6.0f, 1.0f);
        }

        g.setColour (label.findColour (juce::Label::textColourId));
        g.setFont (label.getFont());
        // textArea keeps the text 6 pixels in from the side; resized adds the same 6 when it works
        // out where the title ends, so the two must change together. The final 0 stands for JUCE's
        // default limit on squeezing text, not for unlimited squeezing.
        g.drawFittedText (label.getText(), textArea (label.getLocalBounds()), label.getJustificationType(), 1, 0.0f);
    }

    // Everything is placed from the disc that knobDisc returns, so the drawing stays round in an
    // area of any shape. A disc 100 across has a radius of 50 and its arcs run at 42, 8 inside the
    // rim.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override
    {
        const auto disc = knobDisc ({ x, y, width, height });
        const auto left = disc.getX(), top = disc.getY(), size = disc.getWidth();
        const auto radius = size / 2.0f;
        const auto centreX = left + radius, centreY = top + radius;
        const auto arcRadius = radius - 8.0f;
        // sliderPos is the share of the travel, 0 to 1, and angles run clockwise from twelve
        // o'clock. With JUCE's default ends of 1.2 and 2.8 pi, a knob at half travel gets 2.0 pi
        // and points straight up.
        const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
        const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        g.setColour (juce::Colour (0xff0f1116));
        g.fillEllipse (left, top, size, size);
        g.setColour (juce::Colour (0xff373e4b));
        g.drawEllipse (left, top, size, size, 1.0f);

        juce::Path track;
        track.addCentredArc (centreX, centreY, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
        g.setColour (juce::Colour (0xff3b4352));
        g.strokePath (track, arcStroke);

        juce::Path value;
        value.addCentredArc (centreX, centreY, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (accentColour);
        // Slightly wider than the track's stroke, so that the track does not show along the edges
        // of the value's arc.
        g.strokePath (value, juce::PathStrokeType (3.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        juce::Path pointer;
        // Built around the origin, pointing up: with arcRadius 42 it spans y from -40.5 to -27.5.
        // The rotation has to come before the move to the centre, or the pointer would swing
        // around the component's corner instead of the knob's middle.
        pointer.addRoundedRectangle (-1.6f, 1.5f - arcRadius, 3.2f, 13.0f, 1.2f, 1.2f, true, true, true, true);
        pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));
        g.setColour (juce::Colour (0xffe9edf3));
        g.fillPath (pointer);
    }
};

/** The brand lettering laid out in its box: right-aligned, its baseline on the box's bottom edge. */
juce::GlyphArrangement brandGlyphs (const juce::Typeface::Ptr& typeface, juce::Rectangle<int> area)
{
    // The typeface is null if the embedded font could not be loaded, and also during the layout
    // that the constructor's setSize sets off. A bold italic default font stands in then, so
    // callers need no check of their own.
    juce::Font font = FontOptions (42.0f, juce::Font::bold);
    if (typeface != nullptr)
        font = FontOptions (typeface).withHeight (42.0f);
    else
        font.setItalic (true);

    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, "Mondevolti", (float) area.getX(), (float) area.getBottom(), (float) area.getWidth(),
                             juce::Justification::centredRight);
    return glyphs;
}

bool sameValues (const AnalysisValues& a, const AnalysisValues& b)
{
    // An exact comparison with no tolerance: the smallest published change counts as new values
    // and wakes the readouts.
    return a.inOrder == b.inOrder;
}

juce::Font valueTextFont()
{
    return FontOptions (10.0f, juce::Font::plain);
}

/** The widest a bar's value text gets, with its margin. */
int valueTextRoom (const juce::Font& font)
{
    // Measures a sample with a minus sign and four digits before the point, once with each row's
    // unit. Rounding up matters because tickReadouts repaints just this much of a bar's right end:
    // a widest text of 41.3 gives 6 + 42 = 48 pixels, while a strip too narrow would leave parts
    // of old digits standing.
    float widest = 0.0f;
    for (const auto& row : analysisTable)
        widest = juce::jmax (widest, font.getStringWidthFloat (readoutText (-8888.8f, row.unit)));
    return 6 + (int) std::ceil (widest);
}

void styleKnob (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The false leaves the box editable, which typing a value depends on. At the editor's smallest
    // width of 620 a knob is still 123 pixels wide, so the box of 98 fits.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 98, 24);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffe9edf3));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff1b1f26));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff363d4c));
    slider.setColour (juce::Slider::textBoxHighlightColourId, accentColour.withAlpha (0.35f));
}

void styleLabel (juce::Label& label, const juce::String& text, juce::Justification justification, juce::Colour colour,
                 const juce::Font& font)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (font);
}
} // namespace

// Members are initialised in the order the class declares them: valueFont has to stay declared
// ahead of valueTextWidth, which is measured with it.
CorvaliskAudioProcessorEditor::CorvaliskAudioProcessorEditor (CorvaliskAudioProcessor& p)
    : AudioProcessorEditor (&p)
    , processorRef (p)
    , customLookAndFeel (std::make_unique<CorvaliskLookAndFeel>())
    , presetSelector (p)
    , valueFont (valueTextFont())
    , valueTextWidth (valueTextRoom (valueFont))
{
    setLookAndFeel (customLookAndFeel.get());
    // A promise that paint fills the whole area, which the backdrop's gradient does. JUCE then
    // draws nothing behind the editor, so a backdrop with see-through parts would need this turned
    // off.
    setOpaque (true);
    setResizable (true, false);
    setResizeLimits (620, 520, 980, 760);
    // Calls resized at once, before the labels have their text and fonts and before the brand
    // typeface is loaded; the call near the constructor's end repeats the layout with both in
    // place.
    setSize (760, 600);

    for (auto* knob : { &frequencySlider, &qSlider, &saturationSlider, &parallelAmountSlider })
        styleKnob (*knob);

    const FontOptions captionFont (12.0f, juce::Font::plain);
    styleLabel (frequencyLabel, frequencyParameter.name, juce::Justification::centred, mutedTextColour, captionFont);
    styleLabel (qLabel, qParameter.name, juce::Justification::centred, mutedTextColour, captionFont);
    styleLabel (saturationLabel, saturationParameter.name, juce::Justification::centred, mutedTextColour, captionFont);
    styleLabel (parallelAmountLabel, parallelAmountParameter.name, juce::Justification::centred, mutedTextColour,
                captionFont);

    styleLabel (titleLabel, "CORVALISK", juce::Justification::centredLeft, juce::Colour (0xffe9edf3),
                FontOptions (25.0f, juce::Font::bold));
    styleLabel (subtitleLabel, "Band-Pass Parallel Dynamics Processor", juce::Justification::centredLeft,
                mutedTextColour, FontOptions (12.0f, juce::Font::plain));
    const auto sectionColour = mutedTextColour.withMultipliedAlpha (0.95f);
    const FontOptions sectionFont (10.0f, juce::Font::bold);
    styleLabel (analysisHeaderLabel, "ANALYSIS", juce::Justification::centredLeft, sectionColour, sectionFont);
    styleLabel (gainHeaderLabel, "GAIN / OUTPUT", juce::Justification::centredLeft, sectionColour, sectionFont);

    brandTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::GreatVibesRegular_ttf,
                                                             (size_t) BinaryData::GreatVibesRegular_ttfSize);

    // One index serves the captions, analysisTable, displayValues and meterAreas, so row i means
    // the same readout in all of them.
    for (size_t i = 0; i < readoutCaptions.size(); ++i)
    {
        styleLabel (readoutCaptions[i], analysisTable[i].caption, juce::Justification::centredLeft, mutedTextColour,
                    FontOptions (11.0f, juce::Font::plain));
        readoutCaptions[i].setTitle (analysisTable[i].caption);
        // Looks the smoothed value up when asked, so the caption reports what the bar shows rather
        // than a copy from construction time. i is captured by value because the loop's variable
        // is gone by then.
        readoutCaptions[i].value = [this, i] { return displayValues[i]; };
        readoutCaptions[i].unit = analysisTable[i].unit;
    }

    for (auto* child :
         std::initializer_list<juce::Component*> { &titleLabel, &subtitleLabel, &analysisHeaderLabel, &gainHeaderLabel,
                                                   &frequencySlider, &qSlider, &saturationSlider, &parallelAmountSlider,
                                                   &frequencyLabel, &qLabel, &saturationLabel, &parallelAmountLabel })
        addAndMakeVisible (child);
    for (auto& caption : readoutCaptions)
        addAndMakeVisible (caption);
    addAndMakeVisible (presetSelector);
    // Makes Tab walk through the editor's controls as one group.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    // The attachments are declared after the knobs and so are destroyed before them, which they
    // need because each one removes itself as a listener from its knob.
    auto& state = processorRef.apvts;
    frequencyAttachment = std::make_unique<SliderAttachment> (state, frequencyParameter.id, frequencySlider);
    qAttachment = std::make_unique<SliderAttachment> (state, qParameter.id, qSlider);
    saturationAttachment = std::make_unique<SliderAttachment> (state, saturationParameter.id, saturationSlider);
    parallelAmountAttachment =
        std::make_unique<SliderAttachment> (state, parallelAmountParameter.id, parallelAmountSlider);

    // Screen readers announce each knob by its parameter's name, and its value with the unit; its
    // box shows the value as --describe does and takes values typed with units ("2 kHz", "35%").
    for (auto [knob, spec] : { std::pair { &frequencySlider, &corvalisk::frequencyParameter },
                               { &qSlider, &corvalisk::qParameter },
                               { &saturationSlider, &corvalisk::saturationParameter },
                               { &parallelAmountSlider, &corvalisk::parallelAmountParameter } })
    {
        // The ID must be one registered in the state: getParameter returns null for an unknown ID,
        // and the result is dereferenced below.
        const auto* parameter = state.getParameter (spec->id);
        knob->setHostParameter (parameter);
        knob->setTitle (parameter->getName (100));
        if (parameter->getLabel().isNotEmpty())
            knob->setTextValueSuffix (" " + parameter->getLabel());
        // Has to follow the creation of the attachments, whose constructors set both text
        // functions themselves and would overwrite these. The slider appends its suffix to the
        // result, so knobText leaves the unit out: with no decimals and a label of "Hz", 1000.4
        // reads "1000 Hz". The pointer is captured by name because C++17 does not let a lambda
        // capture a structured binding directly.
        knob->textFromValueFunction = [spec = spec] (double value) { return corvalisk::knobText (*spec, value); };
        knob->valueFromTextFunction = corvalisk::typedValueReader (spec->id, *knob);
        // Assigning the functions does not refresh the box, which would otherwise keep the
        // attachment's text until the value next changed.
        knob->updateText();
    }

    // The editor already has its size, so nothing else would lay it out again now that the title
    // can be measured and the brand typeface is there.
    resized();
    startTimer (meterTickMs);
    newValuesWatch = juce::VBlankAttachment (this, [this] { resumeTicksOnNewValues(); });
}

CorvaliskAudioProcessorEditor::~CorvaliskAudioProcessorEditor()
{
    // The look-and-feel is a member and is about to be destroyed; JUCE expects no component to be
    // using it by then.
    setLookAndFeel (nullptr);
}

void CorvaliskAudioProcessorEditor::resized()
{
    // The analysis panel: its padding, headings and their gap (32 pixels), then a row of 20
    // every 24 for each value.
    constexpr int rowHeight = 20, rowGap = 4, rows = (int) analysisTable.size();
    auto frame = getLocalBounds().reduced (18);
    headerArea = frame.removeFromTop (76);
    frame.removeFromTop (10);
    analysisArea = frame.removeFromBottom (32 + rows * (rowHeight + rowGap) - rowGap);
    frame.removeFromBottom (10);
    // The header and the analysis panel have fixed heights, so all the height a larger editor
    // gains goes to the knobs.
    controlsArea = frame;

    auto header = headerArea.reduced (16, 12);
    titleLabel.setBounds (header.removeFromTop (30));
    subtitleLabel.setBounds (header.removeFromTop (18));

    // At 760 by 600 the box is 258 by 57 and starts at x = 468. Its right edge, 726, lines up with
    // the header's inner edge (760 - 18 - 16).
    const auto brandWidth = juce::jlimit (180, 340, juce::roundToInt ((float) getWidth() * 0.34f));
    const auto brandHeight = juce::jlimit (42, 72, juce::roundToInt ((float) getHeight() * 0.095f));
    brandArea = { getWidth() - brandWidth - 34, 8, brandWidth, brandHeight };

    // The preset selector: on the title's line, between the title and the brand lettering.
    const auto titleEnd =
        titleLabel.getX() + 6 + (int) std::ceil (titleLabel.getFont().getStringWidthFloat (titleLabel.getText()));
    // Measured from the glyphs rather than from brandArea: the lettering is right-aligned, so its
    // first letter need not start at the box's left edge.
    const auto brandStart =
        (int) std::floor (brandGlyphs (brandTypeface, brandArea).getBoundingBox (0, -1, true).getX());
    const auto selectorX = titleEnd + 20;
    // Takes the room up to 16 pixels before the lettering, at most the preferred width. With the
    // selector at 210 and the lettering at 500 that room is 274; where none is left the width
    // becomes 0, never negative. The 4 pixels down centre a height of 22 on the title's 30.
    presetSelector.setBounds (selectorX, titleLabel.getY() + 4,
                              juce::jlimit (0, corvalisk::PresetSelector::preferredWidth, brandStart - 16 - selectorX),
                              22);

    auto knobs = controlsArea.reduced (14, 10);
    // Three gaps of 10 make the 30. The division drops the remainder: at an editor width of 760
    // the inner 696 pixels give columns of 166, and 2 pixels stay free at the right.
    const auto columnWidth = (knobs.getWidth() - 30) / 4;
    const std::array<std::pair<juce::Label*, juce::Slider*>, 4> columns { {
        { &frequencyLabel, &frequencySlider },
        { &qLabel, &qSlider },
        { &saturationLabel, &saturationSlider },
        { &parallelAmountLabel, &parallelAmountSlider },
    } };
    for (size_t i = 0; i < columns.size(); ++i)
    {
        auto column = knobs.removeFromLeft (columnWidth);
        if (i < columns.size() - 1)
            knobs.removeFromLeft (10);
        columns[i].first->setBounds (column.removeFromTop (20));
        column.removeFromTop (2);
        columns[i].second->setBounds (column.reduced (4, 0));
    }

    auto analysis = analysisArea.reduced (14, 10);
    auto sectionHeaders = analysis.removeFromTop (16);
    // Half of the inner width ends at the middle of the panel, so the second heading starts at the
    // divider that drawBackdrop draws there.
    analysisHeaderLabel.setBounds (sectionHeaders.removeFromLeft (sectionHeaders.getWidth() / 2));
    gainHeaderLabel.setBounds (sectionHeaders);
    analysis.removeFromTop (6);

    // The rows need 10 more pixels than the inner panel has: the last row uses the panel's
    // bottom padding.
    analysis.setBottom (analysisArea.getBottom());
    for (size_t i = 0; i < meterAreas.size(); ++i)
    {
        auto row = analysis.removeFromTop (rowHeight);
        if (i < meterAreas.size() - 1)
            analysis.removeFromTop (rowGap);
        readoutCaptions[i].setBounds (row.removeFromLeft (96));
        // Leaves a bar 10 pixels high in a row of 20. This must be set before the next line, where
        // shownMeter reads the bar's width.
        meterAreas[i] = row.reduced (4, 5);
        shownMeters[i] = shownMeter (i); // the whole editor is painted again at its new size
    }
    // paint rebuilds the picture for a null image or another scale but does not compare sizes, so
    // without this the old layout would stay on screen after a resize.
    backdrop = {};
}

std::pair<int, long> CorvaliskAudioProcessorEditor::shownMeter (size_t row) const
{
    // Reduces a value to what can be seen of it. A move too small to change the fill's width or
    // the tenths gives an equal pair, and tickReadouts then repaints nothing.
    const auto value = displayValues[row];
    return { meterFillWidth ((float) meterAreas[row].getWidth(),
                             meterFraction (value, analysisTable[row].low, analysisTable[row].high)),
             readoutTenths (value) };
}

void CorvaliskAudioProcessorEditor::timerCallback()
{
    // Once a tick changes nothing, the ticks wait for new values, which the display's frames look
    // for; an editor on no screen sees no frames, and keeps ticking.
    if (tickReadouts() && getPeer() != nullptr)
        stopTimer();
}

bool CorvaliskAudioProcessorEditor::tickReadouts()
{
    // Read once, so that all rows step towards the same published set.
    const auto published = processorRef.getAnalysisValues();
    auto settled = true;
    for (size_t i = 0; i < meterAreas.size(); ++i)
    {
        auto& value = displayValues[i];
        const auto next = smoothDisplayValue (value, published[i]);
        // Compares the values themselves, not their pixels: a readout still creeping by less than
        // a pixel keeps the ticks going until it stops.
        settled = settled && next == value;
        value = next;

        // Only the pixels that change are painted again: between the fill's old and new ends
        // (with the rounded corner), and the text where its tenths change.
        const auto bar = meterAreas[i];
        // Reads displayValues, so it has to come after the new value is stored.
        const auto [fillWidth, tenths] = shownMeter (i);
        auto& [shownWidth, shownTenths] = shownMeters[i];
        // For a bar at x = 100 whose fill goes from 50 to 60 pixels, the strip runs from 146 to
        // 164. The intersection trims the margin of 4 at the bar's ends, for instance when the
        // fill starts from 0.
        if (fillWidth != shownWidth)
            repaint (bar.withLeft (bar.getX() + juce::jmin (fillWidth, shownWidth) - 4)
                         .withRight (bar.getX() + juce::jmax (fillWidth, shownWidth) + 4)
                         .getIntersection (bar));
        // Text that stays the same while the fill moves beneath it needs nothing here: the strip
        // above covers the part whose colour changes.
        if (tenths != shownTenths)
            repaint (bar.withLeft (bar.getRight() - valueTextWidth).getIntersection (bar));
        shownWidth = fillWidth;
        shownTenths = tenths;
    }

    // Keeps the set this tick worked from. Asking the processor again here could record values
    // that no tick has used, and the readouts would then miss them.
    lastPublished = published;
    return settled;
}

void CorvaliskAudioProcessorEditor::resumeTicksOnNewValues()
{
    // The flags come first, so while ticks are running a display frame costs no read of the
    // processor's values.
    if (followingHostFrames || isTimerRunning() || sameValues (processorRef.getAnalysisValues(), lastPublished))
        return;
    startTimer (meterTickMs);
    // Shows the change in this frame instead of 33 ms later. The timer is started first because
    // this call stops it again if the tick moved nothing.
    timerCallback();
}

void CorvaliskAudioProcessorEditor::followHostFrames()
{
    // Keeps resumeTicksOnNewValues, which still runs on display frames, from starting the timer
    // again. Nothing resets it, so the switch lasts for the editor's lifetime.
    followingHostFrames = true;
    stopTimer();
    presetSelector.followHostFrames();
}

void CorvaliskAudioProcessorEditor::hostFrame()
{
    // Ahead of the rate check, so the selector follows on every call while the readouts keep their
    // own pace.
    presetSelector.refresh();
    // A tick on each call that comes about a tick's time after the last (a host calling at the
    // ticks' rate gets one on each, one calling faster on every second or third).
    constexpr double earlyMs = 8.0;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // A tick needs at least 25 ms since the last one. At 60 calls a second the call after 16.7 ms
    // is skipped (24.7 < 33) and the one after 33.3 ms ticks.
    if (now - lastHostTickMs + earlyMs < meterTickMs)
        return;
    // Counts from this call rather than adding 33 to the old time, so a host that paused gets one
    // tick afterwards and not a burst to catch up.
    lastHostTickMs = now;
    // Once settled, a call only compares the values. readoutsSettled starts out false, so the
    // first call to get this far ticks in any case.
    if (! readoutsSettled || ! sameValues (processorRef.getAnalysisValues(), lastPublished))
        readoutsSettled = tickReadouts();
}

void CorvaliskAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The backdrop comes from its picture at the scale it is shown at; only the values are drawn.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (backdrop.isNull() || backdropScale != scale)
    {
        // Drawn at the physical scale to stay sharp: at a scale of 1.5, an editor of 760 by 600
        // gets a picture of 1140 by 900.
        backdrop = drawBackdrop (scale);
        backdropScale = scale;
    }
    {
        // Restores the resampling quality afterwards, so the low setting applies to the backdrop
        // alone.
        const juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality); // a copy, pixel for pixel
        g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / scale));
    }

    for (size_t i = 0; i < meterAreas.size(); ++i)
    {
        const auto value = displayValues[i];
        const auto& row = analysisTable[i];
        // A tick usually invalidates a few narrow strips, so rows outside them skip formatting and
        // drawing their text.
        if (g.clipRegionIntersects (meterAreas[i]))
            paintMeterValue (g, meterAreas[i], meterFraction (value, row.low, row.high), readoutText (value, row.unit),
                             valueFont);
    }
}

juce::Image CorvaliskAudioProcessorEditor::drawBackdrop (float scale) const
{
    const auto width = getWidth(), height = getHeight();
    // At least one pixel each way, because an image cannot be made with a side of 0.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) width * scale)),
                       juce::jmax (1, juce::roundToInt ((float) height * scale)), true);
    juce::Graphics g (image);
    // Lets the code below use the editor's own coordinates whatever the scale.
    g.addTransform (juce::AffineTransform::scale (scale));

    g.setGradientFill (
        { juce::Colour (0xff101217), 0.0f, 0.0f, backgroundColour.brighter (0.06f), 0.0f, (float) height, false });
    g.fillRect (0, 0, width, height);

    const std::array<juce::Rectangle<int>, 3> panels { headerArea, controlsArea, analysisArea };
    g.setColour (panelColour.withAlpha (0.9f));
    for (const auto& panel : panels)
        g.fillRoundedRectangle (panel.toFloat(), 12.0f);
    g.setColour (panelOutlineColour.withAlpha (0.7f));
    for (const auto& panel : panels)
        g.drawRoundedRectangle (panel.toFloat(), 12.0f, 1.0f);

    const auto dividerX = (float) (analysisArea.getX() + analysisArea.getWidth() / 2);
    g.setColour (panelOutlineColour.withAlpha (0.45f));
    g.drawLine (dividerX, (float) (analysisArea.getY() + 24), dividerX, (float) (analysisArea.getBottom() - 12), 1.0f);

    // Drawn last, so the tracks lie over the divider that runs down through the rows.
    for (const auto& bar : meterAreas)
        paintMeterTrack (g, bar);
    return image;
}

void CorvaliskAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // The lettering's swashes and shadow reach a little beyond its box; a paint elsewhere (the
    // bars) leaves it out.
    if (brandArea.getWidth() <= 0 || brandArea.getHeight() <= 0 || ! g.clipRegionIntersects (brandArea.expanded (16)))
        return;

    // The same function and box as in resized, so the lettering lands where the preset selector's
    // width was worked out to end before it.
    const auto glyphs = brandGlyphs (brandTypeface, brandArea);
    juce::Path glyphPath;
    glyphs.createPath (glyphPath);

    // A copy moved right and down, filled first so that the gold covers all but its lower right
    // edges.
    auto shadow = glyphPath;
    shadow.applyTransform (juce::AffineTransform::translation (2.2f, 2.0f));
    g.setColour (juce::Colours::black.withAlpha (0.62f));
    g.fillPath (shadow);

    // Both ends share this x, which makes the gradient purely vertical. In a box from y = 8 to 65
    // it runs from 12 to 63, with the darker stop near 35 and the light tone back near 44, giving
    // a bright band across the letters.
    const auto gradientX = (float) (brandArea.getX() + brandArea.getWidth() / 2);
    juce::ColourGradient gold (juce::Colour (0xffffe296), gradientX, (float) (brandArea.getY() + 4),
                               juce::Colour (0xff896223), gradientX, (float) (brandArea.getBottom() - 2), false);
    gold.addColour (0.45, juce::Colour (0xffcda048));
    gold.addColour (0.63, juce::Colour (0xffffe296));
    g.setGradientFill (gold);
    g.fillPath (glyphPath);

    g.setColour (juce::Colours::white.withAlpha (0.22f));
    // Centred on the outline and drawn over the fill, so the faint white line lightens the
    // letters' edges.
    g.strokePath (glyphPath, juce::PathStrokeType (0.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
