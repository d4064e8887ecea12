#pragma once

#include "EditorSeams.h"
#include "MainComponent.h"
#include "PresetLoader.h"
#include "widgets/NewButton.h"
#include "widgets/include_NativeGUI.h"

#include <juce_audio_processors/juce_audio_processors.h>

class GorsettAudioProcessor;
class ComponentWithOwnedArrayComponents;
class KitInstallStatus;

/** A line of text over the bottom of the window that says what went wrong. [message] */
class MessageLine : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    juce::String text;
};

/** The plug-in window: the top bar (page buttons, preset browser, install, help and
    settings) over the main view. It installs the shared theme and typeface, keeps its
    size in "settings.set" and nudges the host once a second. [message] */
class GorsettAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    /** [message] */
    explicit GorsettAudioProcessorEditor (GorsettAudioProcessor&);
    /** Writes "settings.set". [message] */
    ~GorsettAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** The process-wide interface typeface. */
    struct MySharedData
    {
        MySharedData();
        juce::Typeface::Ptr typeface;
    };

    /** The process-wide theme; it stops being the default look-and-feel before it dies. */
    struct MySharedLnF
    {
        MySharedLnF();
        ~MySharedLnF();
        NativeGUI::NativeTheme theme;
    };

    /** Shows one page and stores it in the processor. [message] */
    void onPageButtonClicked (int page);
    /** The settings menu, shown at the install button. [message] */
    void showSettingsMenu();
    /** The help menu, shown at the install button. [message] */
    void showHelpMenu();
    /** The kit install dialog, inside the window over a dimmed editor. [message] */
    void showInstallDialog();
    /** The install dialog's drop handler: copies the ".drm" kits among the files into
        "Drumkits/" on a thread of its own while status says the dialog is busy (drops
        meanwhile are ignored), then rescans the library and closes the dialog; when
        nothing was installed the dialog stays open and status says why. Returns at
        once. [message] */
    void installKitFiles (juce::Label& dropLabel, KitInstallStatus& status, ComponentWithOwnedArrayComponents& content,
                          juce::StringArray files, int x, int y);
    /** The install dialog's choose button: a chooser for one kit file, which then takes
        the road of a drop; cancelling keeps the dialog open. [message] */
    void chooseKitFile (ComponentWithOwnedArrayComponents& content);
    /** Builds the settings menu (its items act when chosen). [message] */
    juce::PopupMenu createSettingsMenu();
    /** Builds the help menu. [message] */
    juce::PopupMenu createHelpMenu();

    /** The pattern page's preview: plays the pattern through the processor; a pattern
        over its budget (PatternFile::read) says so in the message line. [message] */
    void onPlayMidiFile (juce::File file);
    /** The pattern page's drag-out conversion: the pattern rewritten for the note map
        (kick and snare folded, no tempo event), written under its own name into the
        plug-in's private temporary folder. None when the pattern cannot be read, holds
        no note or cannot be written: no drag starts then, and a pattern over its budget
        says so in the message line. [message] */
    juce::File exportForDrag (juce::File pattern);

    /** The manual installed in the plug-in data folder (it may be missing). [any] */
    static juce::File getManualFile();

    /** Loads a preset file into the processor. [message] */
    void loadPresetFile (juce::File file);
    /** Saves the state into a preset file; the name changes only when the whole file
        was written, else the window says so. Returns whether it was written. [message] */
    bool savePresetFile (juce::File file);

    /** Shows a line of text at the bottom of the window for a few seconds. [message] */
    void showMessage (const juce::String& text);

    /** The file the window's size and settings live in. [any] */
    static juce::File getSettingsFile();

    /** One side of the window as stored in "settings.set", limited to minimum..maximum
        (rounded); fallback when it is missing, not a number, not finite or negative. [any] */
    static int storedDimension (const juce::var& value, int fallback, int minimum, int maximum);

    /** A restored size made to fit the largest usable screen area (never below minimum): a
        window larger than every screen hides its resize corner and its settings button off
        screen. Unchanged when there are no screens (no display). [any] */
    static juce::Point<int> fitToScreens (juce::Point<int> size, juce::Point<int> minimum,
                                          const juce::Array<juce::Rectangle<int>>& usableAreas);

    // Created first and destroyed last: every component below draws with them.
    juce::SharedResourcePointer<MySharedData> sharedTypeface;
    juce::SharedResourcePointer<MySharedLnF> sharedTheme;

    MainComponent mainComponent;
    KelvaneGUI::Widgets::NewButton drumPageButton { "drumicon.png", 1, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::NewButton mixerPageButton { "mixericon.png", -1, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::NewButton midiPageButton { "midiicon.png", 2, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::NewButton helpButton { "helpIcon.png", 3, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::NewButton settingsButton { "cogIcon.png", 3, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::NewButton patternPageButton { "ArrowF.png", 3, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::NewButton installButton { "DownloadIcon.png", 3, 0.7f, true, {}, 1 };
    PresetLoader presetLoader;
    juce::Image masterImage;
    // Hides the base class's own processor reference: the same object, typed as ours.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow-field")
    GorsettAudioProcessor& processor;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    MessageLine messageLine;
    /** The install dialog's chooser, alive until it answered. */
    std::unique_ptr<EditorSeams::Chooser> kitFileChooser;

private:
    int messageTicksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GorsettAudioProcessorEditor)
};
