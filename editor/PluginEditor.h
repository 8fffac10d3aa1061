#pragma once

#include "editor/Knob.h"
#include "editor/PresetSelector.h"
#include "editor/Readouts.h"
#include "engine/AnalysisValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class CorvaliskAudioProcessor;

class CorvaliskAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit CorvaliskAudioProcessorEditor (CorvaliskAudioProcessor&);
    ~CorvaliskAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** The laid-out rectangles, for tools that draw over the editor (the manual's callouts). */
    struct Layout
    {
        juce::Rectangle<int> header, brand, controls, analysis;
        std::array<juce::Rectangle<int>, corvalisk::analysisTable.size()> meters;
    };
    Layout getLayout() const { return { headerArea, brandArea, controlsArea, analysisArea, meterAreas }; }

    /** For a host whose calls run the UI's loop (the LV2 UI's idle calls): from now on the
        readouts tick and the preset selector follows on those calls, hostFrame, instead of on
        timers of their own, so that the framework's timer thread wakes for none of them. */
    void followHostFrames();
    /** One of the host's calls, once it is followed. */
    void hostFrame();

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void timerCallback() override;
    /** Moves the readouts a step towards the published values; true once that changed nothing. */
    bool tickReadouts();
    /** Starts the readouts' ticks again when the processor has published other values. */
    void resumeTicksOnNewValues();
    /** A bar's fill width and its text in tenths, for the value it shows now. */
    std::pair<int, long> shownMeter (size_t row) const;
    /** What never changes at this size: the background, the panels and the bars' empty tracks. */
    juce::Image drawBackdrop (float scale) const;

    CorvaliskAudioProcessor& processorRef;
    std::unique_ptr<juce::LookAndFeel_V4> customLookAndFeel;

    corvalisk::Knob frequencySlider, qSlider, parallelAmountSlider, saturationSlider;
    juce::Label frequencyLabel, qLabel, parallelAmountLabel, saturationLabel;
    juce::Label titleLabel, subtitleLabel, analysisHeaderLabel, gainHeaderLabel;
    std::array<corvalisk::ReadoutCaption, corvalisk::analysisTable.size()> readoutCaptions;
    corvalisk::PresetSelector presetSelector;

    std::unique_ptr<SliderAttachment> frequencyAttachment, qAttachment, parallelAmountAttachment, saturationAttachment;

    juce::Rectangle<int> headerArea, brandArea, controlsArea, analysisArea;
    std::array<juce::Rectangle<int>, corvalisk::analysisTable.size()> meterAreas;
    juce::Typeface::Ptr brandTypeface;
    static constexpr int meterTickMs = 33;
    corvalisk::AnalysisValues displayValues, lastPublished;
    juce::VBlankAttachment newValuesWatch;
    bool followingHostFrames = false, readoutsSettled = false;
    double lastHostTickMs = 0.0;
    std::array<std::pair<int, long>, corvalisk::analysisTable.size()>
        shownMeters; // each bar's fill width and text (tenths) as last painted
    juce::Font valueFont;
    int valueTextWidth; // the widest a bar's value text gets, with its margin
    juce::Image backdrop;
    float backdropScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaliskAudioProcessorEditor)
};
