// Page 2: the MIDI note map, one row per kit note, and the mapping menu.
#pragma once

#include "EditorSeams.h"
#include "MidiMapFile.h"

#include "engine/MidiMapInfo.h"
#include "widgets/NewButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

/** A label whose editor takes at most three digits. [message] */
class LabelHack : public juce::Label
{
public:
    ~LabelHack() override;

    /** The framework's label editor, restricted to 3 characters of "0123456789". [message] */
    juce::TextEditor* createEditorComponent() override;
};

/** An editable MIDI note bound to a stored value: a click edits it, the typed number
    is clamped to 0..127 and stored; an emptied field reverts. Changes of the value made
    elsewhere show at the next refresh (the editor's clock refreshes the rows of the
    shown page). [message] */
class MiniNoEditControl : public juce::Component
{
public:
    /** Inactive controls stay empty (no label). [message] */
    MiniNoEditControl (std::atomic<int>& value, bool active);
    ~MiniNoEditControl() override;

    /** Draws nothing. [message] */
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Shows the stored value unless the label is being edited; repaints only when the
        shown text changes. [message] */
    void refresh();

    /** The label's text-change handler: parses the text (not a number gives 0), clamps it
        to 0..127, stores it and shows it, then calls onValueChanged; an empty text shows
        the stored value again and stores nothing. [message] */
    void commit();

    std::atomic<int>& value;
    std::function<void (int)> onValueChanged;
    LabelHack label;

private:
    void showValue (int shown);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniNoEditControl)
};

/** One row of the map: drum name, kit note and the editable remapped note, the latter
    highlighted while it differs from the kit note. [message] */
class MidiMapControl : public juce::Component
{
public:
    /** A row on one map entry, which outlives it. [message] */
    explicit MidiMapControl (MidiMapInfo& info);
    ~MidiMapControl() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    MidiMapInfo& info;
    MiniNoEditControl noteEditor;
    juce::Rectangle<int> nameArea, kitNoteArea, remappedArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapControl)
};

/** The MIDI map page: 127 rows in a vertical scroll view under three column heads, and
    the mapping menu (General MIDI, factory and user mapping files, save). The rows write
    the sampler's map entries directly; the audio thread reads them. [message] */
class MidiMapScreen : public juce::Component
{
public:
    /** Builds one row per entry of the map, which outlives the page. [message] */
    explicit MidiMapScreen (juce::OwnedArray<MidiMapInfo>& midiMap);
    ~MidiMapScreen() override;

    /** The column heads; the page fills no background. [message] */
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows the mapping menu above its button. [message] */
    void showMappingMenu();
    /** The mapping menu: "General MIDI", the factory files, "User Mapping", "Save Current Mapping ...". [message] */
    juce::PopupMenu createMappingMenu();
    /** Every kit note plays itself again. [message] */
    void resetToGeneralMidi();
    /** Loads a mapping file; a missing, unreadable or short file changes nothing and
        gives false. [message] */
    bool loadMappingFile (juce::File file);
    /** Asks for a file name in the user mappings folder (asynchronously), then writes
        the map there. [message] */
    void saveMappingAs();
    /** Writes the map as a mapping file at path, with ".map" added when missing, through
        a temporary file renamed over it; false when it could not be written. [message] */
    bool writeMappingFile (juce::String path);
    /** Shows every row's stored value now; the editor's clock calls it on each tick
        while the page is shown. [message] */
    void refreshRows();

    /** The map's notes, in kit-note order. [message] */
    MidiMapFile::Notes currentNotes() const;

    /** Factory mappings: the plug-in data folder's "Mappings/". [message] */
    static juce::File getFactoryMappingsFolder();
    /** User mappings: the user data folder's "Mappings/" (created by a save). [message] */
    static juce::File getUserMappingsFolder();

    juce::Rectangle<int> drumNameHeader, kitNoteHeader, remappedNoteHeader;
    juce::Component rowHolder;
    juce::Viewport viewport;
    KelvaneGUI::Widgets::NewButton mappingMenuButton { juce::String ("MIDI Mapping Menu"), 0.7f };
    juce::OwnedArray<MidiMapControl> rows;
    juce::OwnedArray<MidiMapInfo>& midiMap;
    /** The save chooser, alive until it answered. */
    std::unique_ptr<EditorSeams::Chooser> saveChooser;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapScreen)
};
