// Values typed into the knobs' boxes, as people type them.

#include "editor/PluginEditor.h"
#include "editor/TypedValues.h"
#include "tests/TestSupport.h"

using namespace corvalisk;

TEST (TypedValues, WithTheUnitsPeopleType)
{
    struct Case
    {
        const char* text;
        const ParameterSpec& parameter;
        std::optional<float> value;
    };
    const Case cases[] = {
        { "2k", frequencyParameter, 2000.0f },
        { "2 kHz", frequencyParameter, 2000.0f },
        { "2,5 KHZ", frequencyParameter, 2500.0f },
        { "440 Hz", frequencyParameter, 440.0f },
        { " 880", frequencyParameter, 880.0f },
        { "50k", frequencyParameter, 20000.0f }, // within the range
        { "5", frequencyParameter, 20.0f },
        { "35%", parallelAmountParameter, 35.0f },
        { "12.5 %", saturationParameter, 12.5f },
        { "+7", saturationParameter, 7.0f },
        { "-3", saturationParameter, 0.0f },
        { "1.8", qParameter, 1.8f },
        { "-3 dB", saturationParameter, std::nullopt }, // no unit of the parameter
        { "2k", parallelAmountParameter, std::nullopt },
        { "35%", qParameter, std::nullopt },
        { "2 kHz", qParameter, std::nullopt },
        { "loud", frequencyParameter, std::nullopt },
        { "", qParameter, std::nullopt },
        { "1.2.3", qParameter, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readTypedValue (c.text, c.parameter), c.value) << c.text << " for " << c.parameter.id;
}

// The boxes read typed values onto the parameter's grid; text that means no value leaves the knob.
TEST (TypedValues, TheKnobsBoxesReadThem)
{
    CorvaliskAudioProcessor processor;
    CorvaliskAudioProcessorEditor editor (processor);
    auto* frequency = dynamic_cast<juce::Slider*> (editor.getChildComponent (4));
    auto* q = dynamic_cast<juce::Slider*> (editor.getChildComponent (5));
    ASSERT_TRUE (frequency != nullptr && q != nullptr);
    EXPECT_EQ (frequency->getValueFromText ("2 kHz"), 2000.0);
    EXPECT_EQ (frequency->getValueFromText ("-3 dB"), frequency->getValue()); // left as it was
    q->setValue (q->getValueFromText ("1.23456"), juce::sendNotificationSync);
    EXPECT_NEAR (q->getValue(), 1.235, 1e-6);
    EXPECT_NEAR (test::parameterValue (processor, "q"), 1.235f, 1e-6f);
}
