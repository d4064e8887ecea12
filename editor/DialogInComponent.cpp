/*
 * Shows a dialog window as a child of another component, with a dimmer laid over that component;
 * showDialogInComponent builds both, the content owns the dimmer, and attachTo ties the dialog to
 * its parent. The dialog listens to the parent for three things. A resize re-centres the dialog
 * and the dimmer. A hierarchy change moves its Escape key listener to the new top-level component.
 * The parent's deletion deletes the dialog. Closing hides the dialog and the dimmer, stops the
 * Escape listening and runs onClose, which showDialogInComponent sets to delete the dialog on a
 * later message-loop turn.
 */
#include "DialogInComponent.h"

namespace
{
// Raised in each constructor and lowered in each destructor, and read by numAlive; it is a plain
// int, so it relies on every dialog living on the message thread.
int aliveDialogs = 0;
} // namespace

DialogDimmer::DialogDimmer()
{
    // Clicks stop at the dimmer, so the parent's other children beneath it receive none.
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
}

void DialogDimmer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.45f));
    // dialogArea stays empty until placeOverParent sets it, so no shadow is drawn before the
    // dialog is attached.
    if (! dialogArea.isEmpty())
        juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 24, { 0, 6 }).drawForRectangle (g, dialogArea);
}

//==============================================================================
InComponentDialog::InComponentDialog (const juce::DialogWindow::LaunchOptions& options)
    : juce::DialogWindow (options.dialogTitle, options.dialogBackgroundColour, options.escapeKeyTriggersCloseButton,
                          false),
      escapeCloses (options.escapeKeyTriggersCloseButton)
{
    ++aliveDialogs;
    // The dialog is never on the desktop, so its title bar is drawn by the look and feel.
    setUsingNativeTitleBar (false);
    setResizable (options.resizable, options.useBottomRightCornerResizer);
    // The base class built the title-bar buttons before this override existed.
    activeWindowStatusChanged();
}

InComponentDialog::~InComponentDialog()
{
    // The key listener and the parent listener both refer to this dialog, so they are unregistered
    // before anything is torn down.
    stopListeningForEscape();
    if (auto* p = parent.getComponent())
        p->removeComponentListener (this);
    // The content owns the dimmer and every control of the dialog.
    clearContentComponent();
    --aliveDialogs;
}

int InComponentDialog::numAlive()
{
    return aliveDialogs;
}

void InComponentDialog::closeButtonPressed()
{
    // The closing flag makes a second press, or an Escape during onClose, do nothing, so onClose
    // runs once.
    if (closing)
        return;
    closing = true;

    // Hiding both at once gives the parent its clicks back immediately, although deletion waits
    // for the asynchronous call that onClose posts.
    setVisible (false);
    if (auto* d = dimmer.getComponent())
        d->setVisible (false);
    stopListeningForEscape();

    if (onClose)
        onClose();
}

bool InComponentDialog::escapeKeyPressed()
{
    // Returning false leaves the key to other handlers.
    if (! escapeCloses)
        return false;
    closeButtonPressed();
    return true;
}

void InComponentDialog::activeWindowStatusChanged()
{
    juce::DialogWindow::activeWindowStatusChanged();
    // The base may disable the title-bar buttons while the window is inactive, so the close button
    // is re-enabled after it on every status change.
    if (auto* close = getCloseButton())
        close->setEnabled (true);
}

void InComponentDialog::attachTo (juce::Component& newParent, DialogDimmer& newDimmer)
{
    // SafePointers, so later calls see null when the parent or the dimmer is deleted first.
    parent = &newParent;
    dimmer = &newDimmer;
    newParent.addComponentListener (this);
    placeOverParent();
    listenForEscape();
}

void InComponentDialog::placeOverParent()
{
    auto* p = parent.getComponent();
    if (p == nullptr)
        return;
    // Centred by integer halves: a parent 800 wide and a dialog 301 wide give 400 - 150 = 250.
    setTopLeftPosition (p->getWidth() / 2 - getWidth() / 2, p->getHeight() / 2 - getHeight() / 2);
    if (auto* d = dimmer.getComponent())
    {
        d->setBounds (p->getLocalBounds());
        // The dimmer spans the parent from its origin, so the dialog's bounds in the parent are
        // also its bounds in dimmer coordinates.
        d->dialogArea = getBounds();
        d->repaint();
    }
}

void InComponentDialog::listenForEscape()
{
    // Removing first keeps a single registration when this runs again after a hierarchy change.
    stopListeningForEscape();
    if (closing || parent == nullptr)
        return;
    // The top-level component sees keys that reach the window outside the dialog.
    keySource = parent->getTopLevelComponent();
    if (keySource != nullptr)
        keySource->addKeyListener (&escapeListener);
}

void InComponentDialog::stopListeningForEscape()
{
    if (auto* source = keySource.getComponent())
        source->removeKeyListener (&escapeListener);
    keySource = nullptr;
}

bool InComponentDialog::EscapeListener::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Keys that reach the window outside the dialog (no focus in it, or none at all).
    if (key != juce::KeyPress::escapeKey || dialog.closing || ! dialog.isVisible())
        return false;
    return dialog.escapeKeyPressed();
}

void InComponentDialog::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Only a resize changes the centred position; a moved parent keeps its local coordinates.
    if (wasResized)
        placeOverParent();
}

void InComponentDialog::componentParentHierarchyChanged (juce::Component&)
{
    listenForEscape();
}

void InComponentDialog::componentBeingDeleted (juce::Component& dyingParent)
{
    // The dialog's only owner is its close callback; a parent that dies first takes it along.
    dyingParent.removeComponentListener (this);
    // Clearing parent stops the destructor from unregistering from the dying parent a second time,
    // and delete this is the last statement, so no member is touched afterwards.
    parent = nullptr;
    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();
    delete this;
}

//==============================================================================
void showDialogInComponent (juce::DialogWindow::LaunchOptions& options, ComponentWithOwnedArrayComponents* content,
                            juce::Component* parent)
{
    jassert (content != nullptr && parent != nullptr);
    if (content == nullptr || parent == nullptr)
        return;

    // The options must not keep owning content, which the dialog takes below.
    if (options.content.get() == content)
        options.content.release();

    // 1. The window, sized to the content plus the theme's title bar and border.
    auto* dialog = new InComponentDialog (options);
    dialog->setContentOwned (content, true);

    // 2. The dimmer, owned by the content, shown in the parent.
    auto* dimmer = new DialogDimmer();
    // Owned through children, so the dimmer dies with the content in the dialog's destructor.
    content->children.add (dimmer);
    dimmer->setBounds (parent->getLocalBounds());
    // Added before the dialog, so the dialog lies above it among the parent's children.
    parent->addAndMakeVisible (dimmer);

    // 3. Centred in the parent, in front, with keyboard focus.
    parent->addAndMakeVisible (dialog);
    dialog->attachTo (*parent, *dimmer);
    dialog->toFront (true);

    // 4. Closing deletes content, dimmer and window once the running handler returned.
    juce::Component::SafePointer<InComponentDialog> safe (dialog);
    // The SafePointer skips a dialog that its parent's deletion already removed.
    dialog->onClose = [safe]
    {
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* d = safe.getComponent())
                delete d;
        });
    };
}

InComponentDialog* findDialogIn (juce::Component& parent)
{
    // Searches from the front-most child backwards and skips dialogs that are closed but still
    // await deletion.
    for (int i = parent.getNumChildComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<InComponentDialog*> (parent.getChildComponent (i)))
            if (! dialog->isClosing())
                return dialog;
    return nullptr;
}

void setUpDialogOptions (juce::DialogWindow::LaunchOptions& options, const juce::String& title,
                         juce::Component* centreAround)
{
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colours::white.withMultipliedBrightness (0.1f);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.componentToCentreAround = centreAround;
}
