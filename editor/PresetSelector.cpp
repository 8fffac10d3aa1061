#include "editor/PresetSelector.h"

#include "editor/FontOptions.h"
#include "plugin/PluginProcessor.h"
#include "plugin/UserFiles.h"

namespace corvalisk
{
namespace
{
constexpr int buttonWidth = 22, gap = 4;

/** The dark field the knobs' value boxes also sit in, brighter while the mouse is over it. */
void drawField (juce::Graphics& g, juce::Rectangle<float> area, bool highlighted, bool down)
{
    g.setColour (juce::Colour (down ? 0xff242a33 : 0xff1b1f26));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (juce::Colour (highlighted ? 0xff4f596c : 0xff363d4c));
    g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, 1.0f);
}

/** A chevron of 8 by 4 pixels pointing left, right or down from its centre. */
void drawChevron (juce::Graphics& g, juce::Point<float> centre, juce::Point<float> pointing, juce::Colour colour)
{
    const auto across = juce::Point<float> (-pointing.y, pointing.x) * 4.0f;
    const auto tip = centre + pointing * 2.0f, back = centre - pointing * 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (back + across);
    chevron.lineTo (tip);
    chevron.lineTo (back - across);
    g.setColour (colour);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawFocusedField (juce::Graphics& g, const ShowsKeyboardFocus<juce::Button>& button, bool highlighted, bool down)
{
    const auto area = button.getLocalBounds().toFloat();
    drawField (g, area.reduced (2.0f), highlighted, down);
    if (button.isFocusShown())
        drawFocusRing (g, area.reduced (0.75f), 7.0f);
}
} // namespace

class PresetSelector::StepButton : public ShowsKeyboardFocus<juce::Button>
{
public:
    StepButton (const juce::String& title, int directionToStep)
        : ShowsKeyboardFocus<juce::Button> (title)
        , direction (directionToStep)
    {
        setTitle (title);
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        drawFocusedField (g, *this, highlighted, down);
        drawChevron (g, getLocalBounds().toFloat().getCentre(), { (float) direction, 0.0f },
                     juce::Colour (highlighted ? 0xffe9edf3 : 0xffb4bcc8));
    }

    const int direction;
};

class PresetSelector::NameButton : public ShowsKeyboardFocus<juce::Button>
{
public:
    NameButton()
        : ShowsKeyboardFocus<juce::Button> ("Preset")
    {
    }

    /** Shows a preset's name and whether it was modified; repaints only where either changed. */
    void show (const juce::String& newName, bool newModified)
    {
        if (newName == name && newModified == modified)
            return;
        name = newName;
        modified = newModified;
        setTitle ("Preset: " + name + (modified ? ", modified" : ""));
        repaint();
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        drawFocusedField (g, *this, highlighted, down);
        auto area = getLocalBounds().reduced (10, 2);
        drawChevron (g, area.removeFromRight (8).toFloat().getCentre(), { 0.0f, 1.0f }, juce::Colour (0xffb4bcc8));
        area.removeFromRight (6);

        if (modified)
        {
            const juce::Font tagFont = FontOptions (10.5f, juce::Font::italic);
            const auto tagWidth = juce::roundToInt (tagFont.getStringWidthFloat ("modified")) + 2;
            g.setFont (tagFont);
            g.setColour (mutedTextColour);
            g.drawText ("modified", area.removeFromRight (tagWidth), juce::Justification::centredRight, false);
            area.removeFromRight (6);
        }

        g.setFont (FontOptions (12.5f, juce::Font::plain));
        g.setColour (juce::Colour (0xffe9edf3));
        g.drawFittedText (name, area, juce::Justification::centredLeft, 1, 0.9f);
    }

private:
    juce::String name;
    bool modified = false;
};

PresetSelector::PresetSelector (CorvaliskAudioProcessor& processorToControl)
    : processor (processorToControl)
    , previousButton (std::make_unique<StepButton> ("Previous preset", -1))
    , nextButton (std::make_unique<StepButton> ("Next preset", 1))
    , nameButton (std::make_unique<NameButton>())
{
    for (auto* button : { previousButton.get(), nextButton.get() })
    {
        const auto direction = button->direction;
        button->onClick = [this, direction] { step (direction); };
    }
    nameButton->setTriggeredOnMouseDown (true);
    nameButton->onClick = [this] { showMenu(); };

    for (auto* button :
         std::initializer_list<juce::Button*> { previousButton.get(), nameButton.get(), nextButton.get() })
        addAndMakeVisible (button);

    refresh();
    startTimer (100);
}

PresetSelector::~PresetSelector() = default;

juce::Button& PresetSelector::getNameButton()
{
    return *nameButton;
}

void PresetSelector::resized()
{
    auto area = getLocalBounds();
    previousButton->setBounds (area.removeFromLeft (buttonWidth));
    nextButton->setBounds (area.removeFromRight (buttonWidth));
    nameButton->setBounds (area.reduced (gap, 0));
}

void PresetSelector::refresh()
{
    nameButton->show (processor.currentPreset.getName(), processor.currentPreset.isModified());
}

void PresetSelector::step (int direction)
{
    const auto count = (int) factoryPresets.size();
    const auto* current = processor.currentPreset.getFactoryPreset();
    const auto index =
        current != nullptr ? (int) (current - factoryPresets.data()) + direction : (direction > 0 ? 0 : count - 1);
    processor.currentPreset.choose (factoryPresets[(size_t) ((index + count) % count)]);
    refresh();
}

void PresetSelector::showMenu()
{
    juce::PopupMenu menu;
    const juce::Component::SafePointer<PresetSelector> selector (this);
    const auto* current = processor.currentPreset.getFactoryPreset();
    for (const auto& preset : factoryPresets)
        menu.addItem (preset.name, true, &preset == current,
                      [selector, &preset]
                      {
                          if (selector != nullptr)
                          {
                              selector->processor.currentPreset.choose (preset);
                              selector->refresh();
                          }
                      });

    // Hosts keep presets themselves; the standalone application has no host to.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        menu.addSeparator();
        for (const auto save : { true, false })
            menu.addItem (save ? "Save preset..." : "Load preset...",
                          [selector, save]
                          {
                              if (selector != nullptr)
                                  selector->choosePresetFile (save);
                          });
    }

    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withParentComponent (findParentComponentOfClass<juce::AudioProcessorEditor>())
                            .withTargetComponent (nameButton.get())
                            .withMinimumWidth (nameButton->getWidth()));
}

void PresetSelector::choosePresetFile (bool save)
{
    const auto folder = userPresetFolder();
    if (save)
        folder.createDirectory(); // where VST3 hosts look, so that the dialog opens there
    const auto start = save ? folder.getChildFile (processor.currentPreset.getName() + ".vstpreset") : folder;
    fileChooser = std::make_unique<juce::FileChooser> (save ? "Save preset" : "Load preset", start, "*.vstpreset");
    const auto mode = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                 juce::FileBrowserComponent::warnAboutOverwriting
                           : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    const juce::Component::SafePointer<PresetSelector> selector (this);
    fileChooser->launchAsync (mode,
                              [selector, save] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  if (selector == nullptr || file == juce::File())
                                      return;
                                  auto& target = selector->processor;
                                  const auto result =
                                      save ? savePresetFile (target, file.withFileExtension ("vstpreset"))
                                           : loadStateFile (target, file);
                                  if (result.failed())
                                      juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                              save ? "Save preset" : "Load preset",
                                                                              result.getErrorMessage(), {}, selector);
                                  selector->refresh();
                              });
}

} // namespace corvalisk
