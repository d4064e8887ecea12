// Dialogs shown inside another component (the plug-in window) instead of as desktop
// windows of their own: a dialog window and a dimmer laid over the parent.
#pragma once

#include "ComponentWithOwnedArrayComponents.h"

#include <functional>

/** Lies over the whole parent while a dialog is open: dims it, shades the dialog's
    edges, and takes every mouse click meant for the parent's other children, doing
    nothing with it. [message] */
class DialogDimmer : public juce::Component
{
public:
    /** Takes mouse clicks, never the keyboard focus. [message] */
    DialogDimmer();
    void paint (juce::Graphics& g) override;

    /** Where the dialog lies, in the dimmer's coordinates: a shadow is drawn around it. */
    juce::Rectangle<int> dialogArea;
};

/** A dialog window that is a child component of a parent (never on the desktop).

    Unlike the framework's dialog window:
    - Escape runs the close callback (the framework's only hides the window), also when
      the key reaches the parent's window outside the dialog;
    - the close button stays enabled while the dialog has no keyboard focus (a plug-in
      window often has none, and the framework enables title-bar buttons only for the
      active window);
    - the dialog deletes itself, its content and its dimmer when its parent is deleted.
    [message] */
class InComponentDialog : public juce::DialogWindow, private juce::ComponentListener
{
public:
    /** Takes the options' title, colour, Escape setting and resizability; the content
        is set by showDialogInComponent. [message] */
    explicit InComponentDialog (const juce::DialogWindow::LaunchOptions& options);
    /** Deletes the content (and with it the dimmer) before the window. [message] */
    ~InComponentDialog() override;

    /** Hides the dialog and the dimmer at once, then runs onClose (once). [message] */
    void closeButtonPressed() override;
    /** Escape presses the close button when the options allow it. [message] */
    bool escapeKeyPressed() override;
    /** Keeps the close button enabled whether or not the dialog has keyboard focus. [message] */
    void activeWindowStatusChanged() override;

    /** Lays the dialog over parent: follows its size, catches Escape in its window and
        dies with it. Called once by showDialogInComponent. [message] */
    void attachTo (juce::Component& parent, DialogDimmer& dimmer);

    /** True once the close button, Escape or a handler closed the dialog. [message] */
    bool isClosing() const noexcept { return closing; }

    /** Dialogs of this kind alive in the process. [message] */
    static int numAlive();

    /** The close callback: run after the dialog was hidden. */
    std::function<void()> onClose;

private:
    struct EscapeListener : public juce::KeyListener
    {
        explicit EscapeListener (InComponentDialog& d) : dialog (d) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        InComponentDialog& dialog;
    };

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void placeOverParent();
    void listenForEscape();
    void stopListeningForEscape();

    EscapeListener escapeListener { *this };
    juce::Component::SafePointer<juce::Component> parent, keySource;
    juce::Component::SafePointer<DialogDimmer> dimmer;
    const bool escapeCloses;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InComponentDialog)
};

/** Sets what every in-window dialog starts from: a title, the dark background, Escape
    closing it, no native title bar, fixed size, centred on `centreAround`. [message] */
void setUpDialogOptions (juce::DialogWindow::LaunchOptions& options, const juce::String& title,
                         juce::Component* centreAround);

/** Shows a dialog over parent without a desktop window of its own: builds an
    InComponentDialog from the options around content (which it then owns), adds a
    DialogDimmer over the whole parent (owned by content, through its `children`),
    centres the dialog in the parent and brings it to the front with keyboard focus.
    Closing it (close button, Escape, or a handler calling closeButtonPressed) hides it
    at once and deletes the content, the dimmer and the window on the next turn of the
    message loop, so a handler of the dialog may close it safely. [message] */
void showDialogInComponent (juce::DialogWindow::LaunchOptions& options, ComponentWithOwnedArrayComponents* content,
                            juce::Component* parent);

/** The open dialog shown over parent by showDialogInComponent (the front-most one); null when none. [message] */
InComponentDialog* findDialogIn (juce::Component& parent);
