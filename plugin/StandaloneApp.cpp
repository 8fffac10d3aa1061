// The standalone application: the framework's window around the plug-in, which also keeps the
// editor's size between runs and loads every form of saved state (a .vstpreset too), saying in
// one line why where it cannot.

#include "plugin/DesktopScale.h"
#include "plugin/PluginProcessor.h"
#include "plugin/UserFiles.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace corvalisk
{
namespace
{
// The window's destructor writes these two settings and its constructor reads them back, so a
// renamed key loses the size a user already has stored.
const juce::Identifier editorWidthKey ("editorWidth"), editorHeightKey ("editorHeight");

// The base class owns the plug-in holder, and through it the processor and its editor. This class
// adds the stored size at both ends of the window's life and answers the Options button with a
// menu of its own.
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    // The final false leaves the settings with the caller, so they must outlive the window. The
    // stored width decides whether a size is restored at all: without one the editor keeps the
    // size it opened with, and a width without a height goes with the editor's present height.
    explicit StandaloneWindow (juce::PropertySet& settings)
        : StandaloneFilterWindow (
              JucePlugin_Name,
              juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
              &settings, false)
    {
        // The window follows the editor's size, and the editor keeps within its limits.
        if (auto* editor = getEditor(); editor != nullptr && settings.containsKey (editorWidthKey.toString()))
            editor->setBoundsConstrained ({ settings.getIntValue (editorWidthKey.toString(), editor->getWidth()),
                                            settings.getIntValue (editorHeightKey.toString(), editor->getHeight()) });
    }

    // The size is taken here because this body runs before the base class's destructor, while the
    // holder and the editor still exist. It reaches only the settings in memory; the application's
    // shutdown writes them to disk.
    ~StandaloneWindow() override
    {
        if (auto* editor = getEditor(); editor != nullptr && pluginHolder->settings != nullptr)
        {
            pluginHolder->settings->setValue (editorWidthKey.toString(), editor->getWidth());
            pluginHolder->settings->setValue (editorHeightKey.toString(), editor->getHeight());
        }
    }

private:
    juce::AudioProcessorEditor* getEditor() const
    {
        auto* processor = getAudioProcessor();
        return processor != nullptr ? processor->getActiveEditor() : nullptr;
    }

    // The framework's Options menu, with a "Load a saved state" that knows every form of one.
    void buttonClicked (juce::Button*) override
    {
        // Numbering starts at 1 because a popup menu reports 0 when it is dismissed without a
        // choice, and 0 matches none of the branches below.
        enum Item
        {
            audioSettings = 1,
            saveState,
            loadState,
            resetState
        };
        juce::PopupMenu menu;
        menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveState, TRANS ("Save current state..."));
        menu.addItem (loadState, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetState, TRANS ("Reset to default state"));

        // The menu answers later, when the window may already be gone. The safe pointer turns null
        // once the window is deleted, which a captured this would not.
        const juce::Component::SafePointer<StandaloneWindow> window (this);
        menu.showMenuAsync ({},
                            [window] (int item)
                            {
                                if (window == nullptr)
                                    return;
                                if (item == loadState)
                                    window->askUserToLoadState();
                                else if (item == audioSettings)
                                    window->pluginHolder->showAudioSettingsDialog();
                                else if (item == saveState)
                                    window->pluginHolder->askUserToSaveState();
                                else if (item == resetState)
                                    window->resetToDefaultState();
                            });
    }

    // Launching the chooser returns at once, and the dialog lasts only as long as its object,
    // hence the member rather than a local variable. Asking again replaces the earlier chooser.
    void askUserToLoadState()
    {
        chooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), pluginHolder->getLastFile());
        const juce::Component::SafePointer<StandaloneWindow> window (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [window] (const juce::FileChooser& fileChooser)
                              {
                                  // A cancelled dialog gives an empty file.
                                  if (window == nullptr || fileChooser.getResult() == juce::File())
                                      return;
                                  // Remembered before loading, so the next dialog starts from here
                                  // even if this file turns out to be refused.
                                  window->pluginHolder->setLastFile (fileChooser);
                                  // The holder knows its processor only by the framework's base
                                  // class, while loading a state needs the plug-in's own.
                                  auto* processor =
                                      dynamic_cast<CorvaliskAudioProcessor*> (window->getAudioProcessor());
                                  if (processor == nullptr)
                                      return;
                                  const auto loaded = loadStateFile (*processor, fileChooser.getResult());
                                  if (loaded.failed())
                                      juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                              TRANS ("Load a saved state"),
                                                                              loaded.getErrorMessage(), {}, window);
                              });
    }

    std::unique_ptr<juce::FileChooser> chooser;
};

class StandaloneApp : public juce::JUCEApplication
{
public:
    // The storage parameters have to be set before initialise asks for the user settings. With
    // these options the file on Linux is the application's name plus .settings, inside ~/.config.
    StandaloneApp()
    {
        // Where the framework's own application keeps its settings, so that they carry over.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config"; // the application runs on Linux
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    // Each launch runs as an application of its own, so there is nothing to do when another
    // starts.
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        followDesktopScaleInStandalone();
        // The window borrows the settings object, which stays the property of the application's
        // properties member.
        window = std::make_unique<StandaloneWindow> (*properties.getUserSettings());
        window->setVisible (true);
    }

    void shutdown() override
    {
        // The window goes first because its destructor puts the editor's size into the settings;
        // saved the other way round, the file would be written without it.
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        // This puts the processor's state into the same settings, and shutdown, which runs after
        // quit has ended the message loop, saves them to disk.
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        quit();
    }

private:
    // Declared before the window and so destroyed after it, since the window refers to settings
    // held here.
    juce::ApplicationProperties properties;
    std::unique_ptr<StandaloneWindow> window;
};
} // namespace
} // namespace corvalisk

// This form of the macro defines juce_CreateApplication without a main function; the main in
// StandaloneMain.cpp hands that function to the framework.
JUCE_CREATE_APPLICATION_DEFINE (corvalisk::StandaloneApp)
