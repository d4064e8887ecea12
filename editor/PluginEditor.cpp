/*
 * Builds the plug-in's window and connects it to the processor. It restores the window size from
 * the processor's settings tree when built and writes the size back when destroyed. It sets a
 * shared look-and-feel, and wires the page buttons, the settings and help menus, preset loading
 * and saving, and pattern playing and dragging to the processor. A one-second timer tells the host
 * the state changed and counts down the error line that showMessage raises.
 */
#include "PluginEditor.h"
#include "DragOutFiles.h"
#include "EditorSeams.h"
#include "engine/FileWriting.h"

#include "engine/EditorController.h"
#include "engine/PatternFile.h"
#include "engine/PluginProcessor.h"
#include "engine/RegularFile.h"
#include "widgets/Resources.h"
#include "widgets/NativeGUI/NativeTheme.h"

#include <cmath>

using NativeGUI::NativeTheme;

namespace
{
// The default size is also the lower resize limit and the floor for a stored size; the maximum is
// ten times it.
constexpr int defaultWidth = 820, defaultHeight = 542;
constexpr int maxWidth = 8200, maxHeight = 5420;
// Counted in timer ticks; with the 1000 ms timer a message stays up about six seconds.
constexpr int messageSeconds = 6;
constexpr auto manualAddress = "https://www.kelvane.com/vantrel/manual";

/** A stored number: an int or a double, or text that is one decimal number and nothing
    else (blanks around it aside); NaN for anything else. */
double storedNumber (const juce::var& value)
{
    // Numbers pass through as they are, so a stored 900 gives 900.0; any other non-text value
    // (void, object, array) gives NaN.
    if (value.isInt() || value.isInt64() || value.isDouble())
        return (double) value;
    if (! value.isString())
        return std::nan ("");

    const auto text = value.toString().trim();
    // A quick filter: "12px" or "0x1F" fail here, as does text that is empty after trimming.
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
        return std::nan ("");
    auto p = text.getCharPointer();
    const double number = juce::CharacterFunctions::readDoubleValue (p);
    // readDoubleValue moves p past what it used; anything left, as after "1.2" in "1.2.3" or after
    // "5" in "5-", means the text was not one number.
    return p.isEmpty() ? number : std::nan ("");
}

/** The message for a pattern refused for its budget (PatternFile::read). */
juce::String patternTooLargeText (const juce::File& pattern)
{
    return "The pattern \"" + pattern.getFileNameWithoutExtension() + "\" is too large to play or drag.";
}
} // namespace

// A stored value that is not a number, infinite or negative gives the fallback; any other is
// clamped, then rounded: "1500.6" with limits 820..8200 gives 1501, "300" gives 820 (the minimum,
// not the fallback).
int GorsettAudioProcessorEditor::storedDimension (const juce::var& value, int fallback, int minimum, int maximum)
{
    const double number = storedNumber (value);
    if (! std::isfinite (number) || number < 0.0)
        return fallback;
    return (int) std::lround (juce::jlimit ((double) minimum, (double) maximum, number));
}

// The largest width and the largest height are taken separately, possibly from different screens:
// 2000 x 1200 against 1920 x 1040 and 1280 x 1400 gives 1920 x 1200. The result never falls below
// minimum, and an empty list returns size unchanged.
juce::Point<int> GorsettAudioProcessorEditor::fitToScreens (juce::Point<int> size, juce::Point<int> minimum,
                                                            const juce::Array<juce::Rectangle<int>>& usableAreas)
{
    if (usableAreas.isEmpty())
        return size;

    juce::Point<int> largest;
    for (const auto& area : usableAreas)
        largest = { juce::jmax (largest.x, area.getWidth()), juce::jmax (largest.y, area.getHeight()) };

    return { juce::jmax (minimum.x, juce::jmin (size.x, largest.x)), juce::jmax (minimum.y, juce::jmin (size.y, largest.y)) };
}

void MessageLine::paint (juce::Graphics& g)
{
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::messageBackgroundColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::messageOutlineColourId));
    // Inset half a pixel so the 1 px outline falls wholly inside the bounds.
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::errorTextColourId));
    g.setFont (14.0f);
    // 10 px margins left and right; text too long for the line ends in an ellipsis.
    g.drawText (text, getLocalBounds().reduced (10, 0), juce::Justification::centredLeft, true);
}

GorsettAudioProcessorEditor::MySharedData::MySharedData() : typeface (fontData::createMontserratMedium()) {}

GorsettAudioProcessorEditor::MySharedLnF::MySharedLnF()
{
    theme.setColours();
}

GorsettAudioProcessorEditor::MySharedLnF::~MySharedLnF()
{
    // Only undone while the default still points at this theme, so the default never refers to a
    // theme that is being destroyed.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &theme)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::File GorsettAudioProcessorEditor::getSettingsFile()
{
    return juce::File (getUserDataFolder() + "settings.set");
}

// The processor's editor is made here, so the engine includes no editor header.
juce::AudioProcessorEditor* GorsettAudioProcessor::createEditor()
{
    return new GorsettAudioProcessorEditor (*this);
}

GorsettAudioProcessorEditor::GorsettAudioProcessorEditor (GorsettAudioProcessor& p)
    : AudioProcessorEditor (p),
      mainComponent (p.sampler, p.currentView),
      processor (p)
{
    // Each tick notifies the host and counts down the message line (timerCallback).
    startTimer (1000);
    setOpaque (true); // paint fills it with an opaque colour

    juce::LookAndFeel::setDefaultLookAndFeel (&sharedTheme->theme);
    if (sharedTypeface->typeface != nullptr)
        sharedTheme->theme.setDefaultSansSerifTypeface (sharedTypeface->typeface);

    // The processor's tree is replaced only when the settings file gave a valid tree; otherwise it
    // keeps what it had.
    auto settings = GorsettAudioProcessor::readSettingsTree();
    if (settings.isValid())
        processor.settingsTree = settings;

    // Limited before anything is laid out: the pages build rows for their whole height.
    const auto& stored = processor.settingsTree;
    setResizeLimits (defaultWidth, defaultHeight, maxWidth, maxHeight);
    // No screen list without a display (nothing is fitted then).
    juce::Array<juce::Rectangle<int>> screens;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        screens.add (display.userArea);
    // A stored size is raised to at least the default, then capped by the largest screen area but
    // kept at least the default: a stored width of 10000 becomes 8200, then the screen's width.
    const auto size = fitToScreens ({ storedDimension (stored["w"], defaultWidth, defaultWidth, maxWidth),
                                      storedDimension (stored["h"], defaultHeight, defaultHeight, maxHeight) },
                                    { defaultWidth, defaultHeight }, screens);
    setSize (size.x, size.y);
    setResizable (true, true);

    presetLoader.shownName = processor.presetName;
    presetLoader.onPresetLoad = [this] (juce::File file) { loadPresetFile (file); };
    presetLoader.onPresetSave = [this] (juce::File file) { savePresetFile (file); };

    masterImage = KelvaneGUI::Resources::fetchImage ("Mixer1.png", {});
    // Cached under the 64-bit hash of the text "Master", so a cache lookup by that key finds this
    // image.
    juce::ImageCache::addImageToCache (masterImage, juce::String ("Master").hashCode64());

    for (auto* c : std::initializer_list<juce::Component*> { &mainComponent, &drumPageButton, &mixerPageButton,
                                                            &midiPageButton, &helpButton, &settingsButton,
                                                            &installButton })
        addAndMakeVisible (c);
    settingsButton.onClick = [this] { showSettingsMenu(); };
    helpButton.onClick = [this] { showHelpMenu(); };
    addAndMakeVisible (presetLoader);
    addAndMakeVisible (patternPageButton);

    int page = 0;
    // Pages are numbered in this order (drum 0, mixer 1, midi 2, pattern 3); each lambda captures
    // its own index by value.
    for (auto* button : { &drumPageButton, &mixerPageButton, &midiPageButton, &patternPageButton })
    {
        // A click doesn't flip the button's toggle state; it only reports its page.
        button->setClickingTogglesState (false);
        button->onClick = [this, index = page++] { onPageButtonClicked (index); };
    }
    for (auto* button : { &settingsButton, &helpButton, &installButton })
        button->setClickingTogglesState (false);
    installButton.onClick = [this] { showInstallDialog(); };

    auto& patterns = mainComponent.midiPlayerComponent;
    patterns.onPlayMidiFile = [this] (juce::File file) { onPlayMidiFile (file); };
    patterns.patternList.dragFileConverter = [this] (juce::File file) { return exportForDrag (file); };

    addChildComponent (messageLine);
    // Lays out every child, the message line added just above included.
    resized();

    // A bus number the processor has no output bus for counts as disabled.
    mainComponent.mixerView.isOutputEnabled = [this] (int bus)
    {
        const auto* b = processor.getBus (false, bus);
        return b != nullptr && b->isEnabled();
    };
}

GorsettAudioProcessorEditor::~GorsettAudioProcessorEditor()
{
    // Stopped first so no tick and no open menu runs against an editor being torn down.
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();

    auto& settings = processor.settingsTree;
    // The constructor reads "w" and "h" back through storedDimension, so a bad file value can't
    // make the window too small or too large.
    settings.setProperty ("w", getWidth(), nullptr);
    settings.setProperty ("h", getHeight(), nullptr);
    settings.setProperty ("fx", processor.sampler.getEditorController().keepsFXOnLoad(), nullptr);
    if (auto xml = settings.createXml())
    {
        const auto text = xml->toString();
        // The whole settings tree is written as UTF-8 XML text.
        replaceFileAtomically (getSettingsFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
}

void GorsettAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void GorsettAudioProcessorEditor::resized()
{
    const int w = getWidth();
    // Everything below the 40 px top bar; the height is clamped at zero in a very short window.
    mainComponent.setBounds (0, 40, w, juce::jmax (0, getHeight() - 40));
    drumPageButton.setBounds (4, 4, 32, 32);
    mixerPageButton.setBounds (44, 4, 32, 32);
    midiPageButton.setBounds (84, 4, 32, 32);
    patternPageButton.setBounds (124, 4, 32, 32);
    settingsButton.setBounds (w - 36, 4, 32, 32);
    helpButton.setBounds (w - 76, 4, 32, 32);
    installButton.setBounds (w - 116, 4, 32, 32);
    // The preset box is 316 px wide and centred: its left edge is half that width left of the
    // middle.
    presetLoader.setBounds (w / 2 - 158, 2, 316, 36);
    // Sits 34 px above the bottom, but never higher than y 40, so it stays below the top bar.
    messageLine.setBounds (8, juce::jmax (40, getHeight() - 34), juce::jmax (0, w - 16), 26);
}

void GorsettAudioProcessorEditor::timerCallback()
{
    // Tells the host the project changed. Latency is left out: a VST3 host may restart
    // the plug-in on a latency change, which would cut every ringing sound each second.
    if (auto* dirty = processor.dirtyParameter)
    {
        const float v = dirty->get();
        // The value climbs by 0.1 until it reaches 0.9 or more, then wraps to 0.1, so each tick
        // sends a value different from the last one.
        dirty->setValueNotifyingHost (v < 0.9f ? v + 0.1f : 0.1f);
    }
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails()
                                     .withLatencyChanged (false)
                                     .withParameterInfoChanged (true)
                                     .withProgramChanged (true)
                                     .withNonParameterStateChanged (false));

    // Counts down only while a message is showing; showMessage restarts the count, and reaching
    // zero hides the line.
    if (messageTicksLeft > 0 && --messageTicksLeft == 0)
        messageLine.setVisible (false);
}

void GorsettAudioProcessorEditor::onPageButtonClicked (int page)
{
    // Kept in the processor so a new editor opens on the same page (the constructor hands
    // currentView to mainComponent).
    processor.currentView = page;
    mainComponent.setView (page);
}

juce::PopupMenu GorsettAudioProcessorEditor::createSettingsMenu()
{
    // A menu item can fire after the editor is gone, so each item checks the pointer before using
    // it.
    juce::Component::SafePointer<GorsettAudioProcessorEditor> safe (this);
    juce::PopupMenu menu;
    menu.addSectionHeader ("Vantrel");
    menu.addSeparator();
    menu.addItem ("Reset Size", [safe] { if (safe != nullptr) safe->setSize (defaultWidth, defaultHeight); });
    menu.addSeparator();
    menu.addItem ("Show User Data Folder ...", [] { EditorSeams::openFolder (juce::File (getUserDataFolder())); });
    menu.addItem ("Show Plug-In Data Folder ...", [] { EditorSeams::openFolder (juce::File (getPluginFolder())); });
    menu.addSeparator();

    juce::PopupMenu settings;
    auto& controller = processor.sampler.getEditorController();
    // Ticked from the current setting; choosing it flips whatever value the controller holds at
    // that moment.
    settings.addItem ("Preserve FX on Kit/Drum Loading", true, controller.keepsFXOnLoad(), [safe]
    {
        if (safe != nullptr)
        {
            auto& c = safe->processor.sampler.getEditorController();
            c.setKeepFXOnLoad (! c.keepsFXOnLoad());
        }
    });
    menu.addSubMenu ("Settings", settings, true);
    return menu;
}

juce::PopupMenu GorsettAudioProcessorEditor::createHelpMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Vantrel v1.0");
    menu.addSeparator();
    menu.addItem ("Vantrel Manual ...", []
    {
        const auto manual = getManualFile();
        EditorSeams::openUrl (manual.existsAsFile() ? juce::URL (manual) : juce::URL (manualAddress));
    });
    return menu;
}

void GorsettAudioProcessorEditor::showSettingsMenu()
{
    // Both menus open at installButton.
    EditorSeams::showMenu (createSettingsMenu(), juce::PopupMenu::Options().withTargetComponent (&installButton));
}

void GorsettAudioProcessorEditor::showHelpMenu()
{
    EditorSeams::showMenu (createHelpMenu(), juce::PopupMenu::Options().withTargetComponent (&installButton));
}

void GorsettAudioProcessorEditor::loadPresetFile (juce::File file)
{
    // A preset is a host state (tens of kilobytes); anything far larger is not one.
    constexpr juce::int64 maxPresetBytes = 64 * 1024 * 1024;
    juce::MemoryBlock data;
    // Reads at most 64 MiB; a failed read or an empty file leaves the state as it was, but the
    // shown name is still refreshed.
    if (RegularFile::readWhole (file, maxPresetBytes, data) && data.getSize() > 0)
        processor.setStateInformation (data.getData(), (int) data.getSize());

    presetLoader.shownName = processor.presetName;
    presetLoader.repaint();
}

bool GorsettAudioProcessorEditor::savePresetFile (juce::File file)
{
    const juce::String previousName = processor.presetName;
    // Set before getStateInformation so the saved state carries the file's name; restored if
    // writing fails.
    processor.presetName = file.getFileNameWithoutExtension();

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const bool written = replaceFileAtomically (file, state.getData(), state.getSize());

    if (written)
        presetLoader.shownName = processor.presetName;
    else
    {
        processor.presetName = previousName;
        showMessage ("Could not save the preset \"" + file.getFileNameWithoutExtension() + "\".");
    }
    presetLoader.repaint();
    return written;
}

void GorsettAudioProcessorEditor::showMessage (const juce::String& text)
{
    messageLine.text = text;
    messageLine.setVisible (true);
    messageLine.toFront (false);
    messageLine.repaint();
    messageTicksLeft = messageSeconds;
}

juce::File GorsettAudioProcessorEditor::getManualFile()
{
    return juce::File (getPluginFolder()).getChildFile ("Vantrel Manual.html");
}

void GorsettAudioProcessorEditor::onPlayMidiFile (juce::File file)
{
    bool overBudget = false;
    // playMidiFile reports a refused pattern through overBudget, and only then is a message shown.
    processor.playMidiFile (file, &overBudget);
    if (overBudget)
        showMessage (patternTooLargeText (file));
}

juce::File GorsettAudioProcessorEditor::exportForDrag (juce::File pattern)
{
    juce::MidiFile midi;
    bool overBudget = false;
    if (! PatternFile::read (pattern, midi, &overBudget))
    {
        // A read that fails for any other reason returns an empty file silently.
        if (overBudget)
            showMessage (patternTooLargeText (pattern));
        return {};
    }

    const auto converted = processor.rewriteMidiTempoAndTime (midi, (double) processor.hostTempo.load(), false, true);
    // A pattern with no notes, or one that can't be written, gives an empty file with no message.
    if (! DragOutFiles::containsNotes (converted) || ! PatternFile::isWritable (converted))
        return {};
    return DragOutFiles::write (converted, pattern.getFileName());
}
