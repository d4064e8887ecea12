// The editor's doors to the desktop: menus, file choosers, opening folders or web
// pages, and dragging files out of the window. Each goes through a replaceable
// presenter, so tests (which have no display) can record and answer them instead.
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

/** The framework's file chooser (its native box where there is one, no parent window)
    that also tells where it starts, which the framework's keeps to itself. */
class Chooser : public juce::FileChooser
{
public:
    /** [message] */
    Chooser (const juce::String& chooserTitle, const juce::File& start, const juce::String& patterns)
        : juce::FileChooser (chooserTitle, start, patterns, true, false, nullptr), startsAt (start)
    {
    }

    /** The file or folder given to start at. */
    const juce::File startsAt;
};

/** What the user chose: no file when the chooser was cancelled. */
using ChooserCallback = std::function<void (const juce::Array<juce::File>& chosen)>;

/** Answers a file chooser: called with the chooser, its flags and the callback that
    must be called once when the user is done. */
using ChooserPresenter = std::function<void (Chooser&, int flags, ChooserCallback)>;

/** Launches a chooser asynchronously (never modal). The caller owns the chooser and
    keeps it alive until the callback ran; the callback checks its owner still exists. [message] */
void launchChooser (Chooser& chooser, int flags, ChooserCallback callback);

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

/** Starts an external drag of files (full paths) out of the window: returns whether a
    drag really started; onFinished runs once when it has ended, never when it was
    refused. */
using ExternalDragPresenter = std::function<bool (const juce::StringArray& files, bool canMoveFiles,
                                                  juce::Component* source, std::function<void()> onFinished)>;

/** Drags files to the host or the desktop, as juce::DragAndDropContainer's external
    drag does; call it from a mouse-down or mouse-drag handler. The framework's X11
    drag sends paths as given, so they go out as escaped "file://" addresses (text/uri-list
    wants them so; a name with a blank or a "%" would otherwise reach the host mangled).
    Without a display nothing starts and false is returned. [message] */
bool performExternalDragDropOfFiles (const juce::StringArray& files, bool canMoveFiles, juce::Component* source,
                                     std::function<void()> onFinished);

/** Replaces how external drags start; an empty function restores the default.
    Returns the previous presenter. [message] */
ExternalDragPresenter setExternalDragPresenter (ExternalDragPresenter presenter);
} // namespace EditorSeams
