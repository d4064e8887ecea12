/*
 * Draws the top bar's preset browser: a field showing shownName between two NextButton arrows that
 * step through the presets, while a click on the field opens a menu of every ".preset" file under
 * the factory and user preset folders. createPresetMenu fills the menu and the flat presetFiles
 * list together in one folder walk and keeps both until menuBuilt is cleared. step relies on that
 * list for its order. Loading and saving only hand a file to the owner's onPresetLoad and
 * onPresetSave callbacks, and after a save the menu is rebuilt so the new file is listed.
 */
#include "PresetLoader.h"
#include "EditorSeams.h"
#include "widgets/NativeGUI/NativeTheme.h"

using NativeGUI::NativeTheme;

//==============================================================================
NextButton::NextButton() = default;
NextButton::~NextButton() = default;

void NextButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void NextButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void NextButton::mouseDown (const juce::MouseEvent&)
{
    // A click while locked is dropped. The lock is set after onClick runs and lifted by the
    // two-second timer, so rapid clicks step at most once per two seconds.
    if (locked)
        return;
    if (onClick)
        onClick();
    locked = true;
    startTimer (2000);
    repaint();
}

void NextButton::paint (juce::Graphics& g)
{
    g.setColour (isHovered ? NativeTheme::findThemeColour (*this, NativeTheme::accentColourId) : juce::Colours::white);
    // The dimmed arrow shows the locked interval; opacity is reset so later drawing with this
    // context is not dimmed.
    g.setOpacity (locked ? 0.1f : 1.0f);
    drawTriangle (g, pointsLeft);
    g.setOpacity (1.0f);
}

void NextButton::drawTriangle (juce::Graphics& g, bool left)
{
    // The bounds shrink by 14 on every side, so r's centre height equals half the component's
    // height and both arrows are symmetric.
    const auto r = getLocalBounds().reduced (14).toFloat();
    juce::Path p;
    if (left)
        p.addTriangle (r.getX(), r.getCentreY(), r.getRight(), r.getY(), r.getRight(), r.getBottom());
    else
        p.addTriangle (r.getRight(), (float) getHeight() / 2.0f, r.getX(), r.getY(), r.getX(), r.getBottom());
    g.fillPath (p);
}

void NextButton::timerCallback()
{
    locked = false;
    repaint();
    // One-shot: the timer runs only once per click.
    stopTimer();
}

//==============================================================================
PresetLoader::PresetLoader()
{
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    // Both arrows point left by default; only the next arrow is turned.
    nextButton.pointsLeft = false;
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
}

PresetLoader::~PresetLoader() = default;

void PresetLoader::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void PresetLoader::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void PresetLoader::mouseDown (const juce::MouseEvent&)
{
    createPresetMenu();
    EditorSeams::showMenu (presetMenu, juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()));
}

void PresetLoader::paint (juce::Graphics& g)
{
    const auto left = previousButton.getBounds(), right = nextButton.getBounds();
    // The field fills the gap between the arrows, 2 pixels from each and 4 pixels in from top and
    // bottom. jmax keeps a cramped field at zero size: at width 40 and height 30 the arrows cover
    // 0..30 and 10..40, giving 10 - 2 - 32 = -24, so the width becomes 0.
    const juce::Rectangle<int> field (left.getRight() + 2, left.getY() + 4,
                                      juce::jmax (0, right.getX() - 2 - (left.getRight() + 2)),
                                      juce::jmax (0, left.getHeight() - 8));
    g.setColour (isHovered ? NativeTheme::findThemeColour (*this, NativeTheme::accentColourId).darker (0.4f).darker (0.4f)
                           : juce::Colours::black.withAlpha (0.2f));
    g.fillRoundedRectangle (field.toFloat(), 2.5f);

    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    // The name is centred on the whole component rather than the field, and shortened with an
    // ellipsis when it does not fit.
    g.drawText (shownName, getLocalBounds(), juce::Justification::centred, true);
}

void PresetLoader::resized()
{
    const int h = getHeight();
    // Each arrow is a square as tall as the component, one at each end.
    previousButton.setBounds (0, 0, h, h);
    nextButton.setBounds (getWidth() - h, 0, h, h);
}

void PresetLoader::loadPreset (const juce::File& file)
{
    currentPresetFile = file;
    if (onPresetLoad)
        onPresetLoad (file);
}

void PresetLoader::createPresetMenu()
{
    // A built menu is reused; presets added on disk appear only after menuBuilt is cleared, which
    // a save does.
    if (menuBuilt)
        return;

    presetMenu = juce::PopupMenu();
    presetFiles.clear();

    auto separator = [this]
    {
        // Never at the top, never doubled.
        bool lastIsSeparator = true;
        for (juce::PopupMenu::MenuItemIterator it (presetMenu); it.next();)
            lastIsSeparator = it.getItem().isSeparator;
        if (! lastIsSeparator)
            presetMenu.addSeparator();
    };

    // One walk over both folders: a link to a folder already listed is not followed again.
    presetWalk = std::make_unique<FolderWalk::Walk>();
    juce::File factory (getPluginFolder() + "Presets/");
    // The factory folder is created when missing; the result is not checked.
    factory.createDirectory();
    // Factory presets go straight into the top menu. The user folder becomes a submenu named after
    // it, and only if it holds a preset.
    getPresetsRecursive (presetMenu, factory, true);
    separator();
    juce::File user (getUserPresetFolder());
    getPresetsRecursive (presetMenu, user, false);
    separator();

    juce::Component::SafePointer<PresetLoader> safe (this);
    // The menu can outlive this browser; the item then does nothing.
    presetMenu.addItem ("Save Preset As ...", [safe] { if (safe != nullptr) safe->savePreset(); });
    separator();
    presetMenu.addItem ("Open Preset Folder ...",
                        [] { EditorSeams::openFolder (juce::File (getUserPresetFolder())); });
    // The walk ends with the build, so the next build may enter the same folders again.
    presetWalk.reset();
    menuBuilt = true;
}

void PresetLoader::getPresetsRecursive (juce::PopupMenu& menu, juce::File& folder, bool topLevel)
{
    juce::PopupMenu sub;
    // At top level items go straight into menu; otherwise they collect in sub, which is added at
    // the end.
    auto& target = topLevel ? menu : sub;

    // Called alone, it starts a walk of its own and ends it when it returns.
    const bool startsWalk = presetWalk == nullptr;
    if (startsWalk)
        presetWalk = std::make_unique<FolderWalk::Walk>();
    const juce::ScopeGuard endWalk { [this, startsWalk]
                                     { if (startsWalk) presetWalk.reset(); } };

    FolderWalk::Walk::Scope scope (*presetWalk, folder, true);
    auto children = scope.children;
    // Sorting by full path gives a stable order. Subfolders are handled before this folder's
    // files, in both the menu and presetFiles, so step follows the menu's order.
    std::sort (children.begin(), children.end(), [] (const FolderWalk::Entry& a, const FolderWalk::Entry& b)
               { return a.file.getFullPathName().compare (b.file.getFullPathName()) < 0; });

    for (auto& child : children)
        if (child.isFolder)
            getPresetsRecursive (target, child.file, false);

    juce::Component::SafePointer<PresetLoader> safe (this);
    for (auto& entry : children)
    {
        const auto& child = entry.file;
        if (entry.isFolder || child.getFileExtension() != ".preset")
            continue;
        presetFiles.add (child);
        target.addItem (child.getFileNameWithoutExtension(), [safe, child]
                        { if (safe != nullptr) safe->loadPreset (child); });
    }

    if (! topLevel && sub.getNumItems() > 0)
        menu.addSubMenu (folder.getFileNameWithoutExtension(), sub);
}

void PresetLoader::step (int direction)
{
    createPresetMenu();
    const int n = presetFiles.size();
    // i is -1 when the current file is not listed (never loaded, or removed). Next then picks 0
    // and previous picks n - 1. With n = 3: from 2, next wraps to 0; from 0, previous wraps to 2.
    const int i = presetFiles.indexOf (currentPresetFile);
    int index;
    if (direction > 0)
        index = (i < 0 || i + 1 >= n) ? 0 : i + 1;
    else
        index = (i < 0 || i - 1 < 0) ? n - 1 : i - 1;
    // With no presets n is 0, so an empty File reaches onPresetLoad.
    loadPreset (juce::isPositiveAndBelow (index, n) ? presetFiles.getReference (index) : juce::File());
}

void PresetLoader::savePreset()
{
    // Without a save callback no dialog opens.
    if (! onPresetSave)
        return;

    // Held in a member so the dialog lives until its callback runs; a new save replaces an earlier
    // chooser.
    saveChooser = std::make_unique<EditorSeams::Chooser> ("Save Preset", juce::File (getUserPresetFolder()), "*.preset");
    const int chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;

    juce::Component::SafePointer<PresetLoader> safe (this);
    EditorSeams::launchChooser (*saveChooser, chooserFlags, [safe] (const juce::Array<juce::File>& chosen)
    {
        // Cancelling yields an empty list or an empty file, and nothing is saved.
        if (safe == nullptr || chosen.isEmpty() || chosen.getFirst() == juce::File())
            return;
        auto file = chosen.getFirst();
        // A typed name without the extension would never be listed again.
        if (file.getFileExtension() != ".preset")
            file = file.withFileExtension (".preset");
        if (safe->onPresetSave)
            safe->onPresetSave (file);
        // Cleared first, because createPresetMenu returns at once while menuBuilt is set.
        safe->menuBuilt = false;
        safe->createPresetMenu();
    });
}
