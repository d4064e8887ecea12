// The editor's doors to the desktop: menus, file choosers and opening folders or web
// pages. Each goes through a replaceable presenter, so tests (which have no display)
// can record and answer them instead.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace EditorSeams
{
/** Shows a menu asynchronously, through the same presenter as the widgets' menus
    (tests record it there); without a display nothing is shown. [message] */
void showMenu (juce::PopupMenu menu, juce::PopupMenu::Options options);

/** As above; `onClosed` gets the result (0 when dismissed) once the shown menu closes.
    Recorded menus never close. [message] */
void showMenu (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> onClosed);

/** What the user chose: no file when the chooser was cancelled. */
using ChooserCallback = std::function<void (const juce::Array<juce::File>& chosen)>;

/** Answers a file chooser: called with the chooser, its flags and the callback that
    must be called once when the user is done. */
using ChooserPresenter = std::function<void (juce::FileChooser&, int flags, ChooserCallback)>;

/** Launches a chooser asynchronously (never modal). The caller owns the chooser and
    keeps it alive until the callback ran; the callback checks its owner still exists. [message] */
void launchChooser (juce::FileChooser& chooser, int flags, ChooserCallback callback);

/** Replaces how choosers are shown; an empty function restores the default. Returns
    the previous presenter. [message] */
ChooserPresenter setChooserPresenter (ChooserPresenter presenter);

/** Opens a folder in the file manager or a web page in the browser. */
using Opener = std::function<void (const juce::String& target)>;

/** Opens a folder with the desktop's default handler. [message] */
void openFolder (const juce::File& folder);

/** Opens a web address in the default browser. [message] */
void openUrl (const juce::URL& url);

/** Replaces how folders and pages are opened; an empty function restores the
    default. Returns the previous opener. [message] */
Opener setOpener (Opener opener);
} // namespace EditorSeams
