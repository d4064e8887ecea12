// The preset browser of the top bar.
#pragma once

#include "EditorSeams.h"

#include "engine/FolderWalk.h"
#include "engine/UserFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A triangular arrow that ignores clicks for two seconds after one. [message] */
class NextButton : public juce::Component, private juce::Timer
{
public:
    NextButton();
    ~NextButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** Fills the arrow inside the bounds reduced by 14. [message] */
    void drawTriangle (juce::Graphics& g, bool pointsLeft);

    bool locked = false;
    bool pointsLeft = true;
    bool isHovered = false;
    std::function<void()> onClick;
};

/** The current preset's name between two arrows; a click opens the preset menu.
    Loading and saving are the owner's callbacks. [message] */
class PresetLoader : public juce::Component
{
public:
    PresetLoader();
    ~PresetLoader() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Builds the menu and the preset list unless they are up to date. [message] */
    void createPresetMenu();
    /** Adds the presets of a folder (subfolders first, as submenus) to menu; a folder
        that this menu's walk entered before (a link back to it) adds nothing. [message] */
    void getPresetsRecursive (juce::PopupMenu& menu, juce::File& folder, bool topLevel);
    /** Asks for a file and saves the current state into it. [message] returns at once. */
    void savePreset();
    /** Loads the preset after (+1) or before (-1) the current one, wrapping around. [message] */
    void step (int direction);

    std::function<void (juce::File)> onPresetLoad;
    std::function<void (juce::File)> onPresetSave;
    bool isHovered = false;
    NextButton previousButton;
    NextButton nextButton;
    juce::PopupMenu presetMenu;
    juce::Array<juce::File> presetFiles;
    juce::String shownName { "INIT" };
    juce::File currentPresetFile;
    bool menuBuilt = false;

private:
    void loadPreset (const juce::File& file);

    /** The walk over both preset folders while the menu is built. */
    std::unique_ptr<FolderWalk::Walk> presetWalk;
    /** The save dialog while it is open; its callback checks this browser still exists. */
    std::unique_ptr<EditorSeams::Chooser> saveChooser;
};
