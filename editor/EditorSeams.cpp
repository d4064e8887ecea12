/*
 * Gives the editor one place for platform actions: menus, file choosers, opening folders and URLs,
 * and dragging files out of the window. Each action except the menus can be taken over by a
 * handler installed with a setter; the handlers live in function-local statics created on first
 * use. Each setter returns the handler it replaced, so a caller can put it back. When no handler
 * is set, the call falls back to the JUCE default.
 */
#include "EditorSeams.h"

#include "widgets/AutomationMenu.h"

namespace EditorSeams
{
namespace
{
ChooserPresenter& chooserPresenter()
{
    // A function-local static is created on first use.
    static ChooserPresenter presenter;
    return presenter;
}

Opener& opener()
{
    static Opener o;
    return o;
}

ExternalDragPresenter& dragPresenter()
{
    static ExternalDragPresenter presenter;
    return presenter;
}
} // namespace

void showMenu (juce::PopupMenu menu, juce::PopupMenu::Options options)
{
    KelvaneGUI::Widgets::AutomationMenu::show (std::move (menu), std::move (options));
}

void showMenu (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> onClosed)
{
    KelvaneGUI::Widgets::AutomationMenu::show (std::move (menu), std::move (options), std::move (onClosed));
}

void launchChooser (Chooser& chooser, int flags, ChooserCallback callback)
{
    // A set presenter takes over the whole launch, including the callback; otherwise the chooser
    // runs asynchronously on its own.
    if (auto& presenter = chooserPresenter())
    {
        presenter (chooser, flags, std::move (callback));
        return;
    }
    // The callback is copied into the lambda; an empty one is skipped, and a set one receives the
    // chosen files.
    chooser.launchAsync (flags, [callback] (const juce::FileChooser& fc)
    {
        if (callback)
            callback (fc.getResults());
    });
}

ChooserPresenter setChooserPresenter (ChooserPresenter presenter)
{
    // std::exchange installs the new presenter and returns the previous one.
    return std::exchange (chooserPresenter(), std::move (presenter));
}

void openFolder (const juce::File& folder)
{
    if (auto& o = opener())
    {
        // The opener receives the folder as a full path string.
        o (folder.getFullPathName());
        return;
    }
    folder.startAsProcess();
}

void openUrl (const juce::URL& url)
{
    if (auto& o = opener())
    {
        // The opener receives the URL as a string, with its parameters included.
        o (url.toString (true));
        return;
    }
    url.launchInDefaultBrowser();
}

Opener setOpener (Opener o)
{
    return std::exchange (opener(), std::move (o));
}

bool performExternalDragDropOfFiles (const juce::StringArray& files, bool canMoveFiles, juce::Component* source,
                                     std::function<void()> onFinished)
{
    if (auto& presenter = dragPresenter())
        return presenter (files, canMoveFiles, source, std::move (onFinished));

    juce::StringArray addresses;
    for (const auto& path : files)
        addresses.add (juce::File::isAbsolutePath (path) ? juce::URL (juce::File (path)).toString (false) : path);
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (addresses, canMoveFiles, source,
                                                                      std::move (onFinished));
}

ExternalDragPresenter setExternalDragPresenter (ExternalDragPresenter presenter)
{
    return std::exchange (dragPresenter(), std::move (presenter));
}
} // namespace EditorSeams
