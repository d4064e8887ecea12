// In-window dialogs: the content that owns its controls, the dialog laid over a parent
// with its dimmer, closing by button, Escape, a handler or the parent's death.
#include "EditorFixture.h"
#include "editor/DialogInComponent.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
/** Adds its name to a log when it is deleted; the log lives as long as any of them. */
struct LoggedComponent : public juce::Component
{
    using Log = std::shared_ptr<juce::StringArray>;
    // The log is shared, so it outlives every component that writes to it and can be read after
    // the dialog is gone.
    LoggedComponent (Log l, juce::String n) : log (std::move (l)), name (std::move (n)) {}
    // Appends on deletion, so the log records the order in which components were deleted.
    ~LoggedComponent() override { log->add (name); }
    Log log;
    juce::String name;
};

// The options take ownership of the content; Escape closing the dialog is the only setting that
// cases vary.
void fillOptions (juce::DialogWindow::LaunchOptions& options, ComponentWithOwnedArrayComponents* content,
                  bool escapeCloses = true)
{
    options.dialogTitle = "Test Dialog";
    options.dialogBackgroundColour = juce::Colours::darkgrey;
    options.escapeKeyTriggersCloseButton = escapeCloses;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.content.setOwned (content);
}

/** A parent the size of the window with a button under where the dimmer will lie. */
struct Parent : public juce::Component
{
    // The button at 10,10 lies outside the centred dialog, so once the dialog opens only the
    // dimmer covers it.
    Parent()
    {
        setSize (820, 542);
        setVisible (true); // hit tests see visible components only
        button.setBounds (10, 10, 60, 24);
        addAndMakeVisible (button);
        // Counting clicks shows whether any click got through the dimmer to the button.
        button.onClick = [this] { ++clicks; };
    }
    juce::TextButton button { "under" };
    int clicks = 0;
};

/** A dialog of 400 x 308 content over a parent; the log records deleted controls. */
struct OpenDialog
{
    // Builds 400 x 308 content holding one logged control, shows it over `parent`, then looks the
    // dialog up there; the raw `content` pointer stays usable because the dialog owns the content.
    explicit OpenDialog (juce::Component& parent, bool escapeCloses = true)
    {
        content = new ComponentWithOwnedArrayComponents();
        content->setSize (400, 308);
        content->addOwned (new LoggedComponent (logged, "control"))->setBounds (10, 10, 50, 20);
        juce::DialogWindow::LaunchOptions options;
        fillOptions (options, content, escapeCloses);
        showDialogInComponent (options, content, &parent);
        dialog = findDialogIn (parent);
    }

    // Searches the content's owned array rather than its child list: the dimmer is owned by the
    // content but is a child of the parent.
    DialogDimmer* dimmer() const
    {
        for (auto* c : content->children)
            if (auto* d = dynamic_cast<DialogDimmer*> (c))
                return d;
        return nullptr;
    }

    const juce::StringArray& log() const { return *logged; }

    LoggedComponent::Log logged = std::make_shared<juce::StringArray>();
    ComponentWithOwnedArrayComponents* content = nullptr;
    InComponentDialog* dialog = nullptr;
};

// Counts only direct children of the parent, which is where a shown dimmer lives.
int dimmersIn (juce::Component& parent)
{
    int n = 0;
    for (auto* c : parent.getChildren())
        if (dynamic_cast<DialogDimmer*> (c) != nullptr)
            ++n;
    return n;
}
} // namespace

TEST (DialogContent, OwnsItsControlsAndDeletesTheLastAddedFirst)
{
    auto log = std::make_shared<juce::StringArray>();
    juce::Component elsewhere;
    {
        ComponentWithOwnedArrayComponents content;
        content.addOwned (new LoggedComponent (log, "a"));
        content.addOwned (new LoggedComponent (log, "b"));
        // Owned by the content, shown in another parent (as the dimmer is).
        auto* shownElsewhere = new LoggedComponent (log, "c");
        content.children.add (shownElsewhere);
        elsewhere.addAndMakeVisible (shownElsewhere);
        // Two children: "c" is in the owned array but is a child of `elsewhere`, not of the
        // content.
        EXPECT_EQ (content.getNumChildComponents(), 2);
        EXPECT_EQ (elsewhere.getNumChildComponents(), 1);
        EXPECT_TRUE (log->isEmpty());
    }
    // Deletion runs in reverse order of adding, so "c", added last, goes first.
    EXPECT_EQ (*log, juce::StringArray ({ "c", "b", "a" }));
    // Deleting "c" also took it out of `elsewhere`.
    EXPECT_EQ (elsewhere.getNumChildComponents(), 0);
}

TEST (DialogContent, HandsPaintingAndDropsToItsHandlers)
{
    ComponentWithOwnedArrayComponents content;
    content.setSize (20, 10);

    // With no onPaint handler every pixel stays fully transparent.
    EXPECT_EQ (maxAlpha (paintComponent (content)), 0) << "paints nothing without a handler";
    content.onPaint = [] (juce::Graphics& g) { g.fillAll (juce::Colours::red); };
    const auto painted = paintComponent (content);
    EXPECT_EQ (painted.getPixelAt (19, 9), juce::Colours::red);

    // Without an onFilesDropped handler no drag is accepted; once one is set, any list of files
    // is.
    EXPECT_FALSE (content.isInterestedInFileDrag ({ "/a.drm" }));
    juce::StringArray received;
    juce::Point<int> at;
    content.onFilesDropped = [&] (juce::StringArray files, int x, int y) { received = files; at = { x, y }; };
    EXPECT_TRUE (content.isInterestedInFileDrag ({ "/a.drm" }));
    EXPECT_TRUE (content.isInterestedInFileDrag ({ "/folder", "/x.txt" })) << "whatever is dragged";

    content.filesDropped ({ "/a.drm", "/b.txt" }, 7, 3);
    EXPECT_EQ (received, juce::StringArray ({ "/a.drm", "/b.txt" }));
    EXPECT_EQ (at, juce::Point<int> (7, 3));
}

TEST (DialogInComponent, IsLaidOverTheParentWithoutADesktopWindow)
{
    const int peersBefore = juce::ComponentPeer::getNumPeers();
    Parent parent;
    OpenDialog open (parent);
    auto* dialog = open.dialog;
    ASSERT_NE (dialog, nullptr);

    // No peer was added, so the dialog is drawn inside the parent rather than in a window of its
    // own.
    EXPECT_EQ (juce::ComponentPeer::getNumPeers(), peersBefore);
    EXPECT_FALSE (dialog->isOnDesktop());
    EXPECT_EQ (dialog->getParentComponent(), &parent);
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_EQ (dialog->getName(), "Test Dialog");
    EXPECT_EQ (dialog->getContentComponent(), open.content);
    EXPECT_EQ (InComponentDialog::numAlive(), 1);

    // The content's size plus a title bar and a border.
    EXPECT_EQ (open.content->getWidth(), 400);
    EXPECT_EQ (open.content->getHeight(), 308);
    EXPECT_GE (dialog->getWidth(), 400);
    EXPECT_GT (dialog->getHeight(), 308 + 10);
    // Centred in the parent: a dialog 410 wide would sit at 820 / 2 - 410 / 2 = 205.
    EXPECT_EQ (dialog->getX(), 820 / 2 - dialog->getWidth() / 2);
    EXPECT_EQ (dialog->getY(), 542 / 2 - dialog->getHeight() / 2);

    // The dimmer: owned by the content, over the whole parent, under the dialog.
    auto* dimmer = open.dimmer();
    ASSERT_NE (dimmer, nullptr);
    EXPECT_EQ (dimmer->getParentComponent(), &parent);
    EXPECT_EQ (dimmer->getBounds(), parent.getLocalBounds());
    EXPECT_TRUE (dimmer->isVisible());
    // The dimmer comes before the dialog among the parent's children, so it is painted beneath the
    // dialog and hit-tested after it.
    EXPECT_LT (parent.getIndexOfChildComponent (dimmer), parent.getIndexOfChildComponent (dialog));

    // Clicks outside the dialog land on the dimmer, inside it on the dialog.
    EXPECT_EQ (parent.getComponentAt (parent.button.getBounds().getCentre()), dimmer);
    EXPECT_EQ (parent.getComponentAt (5, 530), dimmer);
    EXPECT_TRUE (dialog->isParentOf (parent.getComponentAt (dialog->getBounds().getCentre()))
                 || parent.getComponentAt (dialog->getBounds().getCentre()) == dialog);

    // A click the dimmer takes does nothing.
    dimmer->mouseDown (mouseEvent (*dimmer, juce::ModifierKeys::leftButtonModifier, { 30.0f, 20.0f }));
    // The press and release go straight to the dimmer; the button behind it must not count a
    // click, and the dialog must stay open.
    dimmer->mouseUp (mouseEvent (*dimmer, {}, { 30.0f, 20.0f }));
    pumpMessages (20);
    EXPECT_EQ (parent.clicks, 0);
    EXPECT_NE (findDialogIn (parent), nullptr);

    // Follows the parent's size.
    parent.setSize (1000, 700);
    // Resizing the parent moves the dimmer and re-centres the dialog at once, with no message
    // pumping needed.
    EXPECT_EQ (dimmer->getBounds(), parent.getLocalBounds());
    EXPECT_EQ (dialog->getX(), 1000 / 2 - dialog->getWidth() / 2);
    EXPECT_EQ (dialog->getY(), 700 / 2 - dialog->getHeight() / 2);
}

TEST (DialogInComponent, CloseButtonWorksWithoutKeyboardFocus)
{
    Parent parent;
    OpenDialog open (parent);
    auto* dialog = open.dialog;
    ASSERT_NE (dialog, nullptr);

    // No component in this test holds keyboard focus, so the dialog is inactive when its button is
    // clicked.
    ASSERT_FALSE (dialog->isActiveWindow()) << "nothing here has keyboard focus";
    auto* close = dialog->getCloseButton();
    ASSERT_NE (close, nullptr);
    EXPECT_TRUE (close->isEnabled());

    // The framework switches title-bar buttons with the active state; the close button stays on.
    dialog->activeWindowStatusChanged();
    // Even after the active-state change, which the framework uses to switch title-bar buttons,
    // the close button stays enabled.
    EXPECT_TRUE (close->isEnabled());

    // Deletion is deferred, so the test pumps messages until no dialog is alive.
    close->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return InComponentDialog::numAlive() == 0; }, 2000));
    EXPECT_EQ (findDialogIn (parent), nullptr);
    EXPECT_EQ (dimmersIn (parent), 0);
    // The dialog and its dimmer have both left the parent.
    EXPECT_EQ (parent.getNumChildComponents(), 1) << "only the button is left";
    // Deleting the content deleted its control exactly once.
    EXPECT_EQ (open.log(), juce::StringArray ({ "control" }));

    // The parent takes clicks again.
    EXPECT_EQ (parent.getComponentAt (parent.button.getBounds().getCentre()), &parent.button);
}

TEST (DialogInComponent, EscapeClosesAndRemovesTheDimmer)
{
    struct Case { const char* label; bool escapeCloses; bool closes; };
    const Case cases[] = { { "escape closes", true, true }, { "escape not allowed", false, false } };
    for (const auto& c : cases)
    {
        Parent parent;
        OpenDialog open (parent, c.escapeCloses);
        ASSERT_NE (open.dialog, nullptr) << c.label;
        auto* dimmer = open.dimmer();

        juce::Component& asComponent = *open.dialog;
        // keyPressed must report Escape as used only when Escape may close the dialog.
        EXPECT_EQ (asComponent.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)), c.closes) << c.label;
        if (c.closes)
        {
            // Hidden at once (the editor takes clicks again), deleted on the next turn of the loop.
            EXPECT_FALSE (open.dialog->isVisible()) << c.label;
            // The dimmer is hidden together with the dialog, before the deferred deletion.
            EXPECT_FALSE (dimmer->isVisible()) << c.label;
            // The button takes hits again at once, before anything has been deleted.
            EXPECT_EQ (parent.getComponentAt (parent.button.getBounds().getCentre()), &parent.button) << c.label;
            ASSERT_TRUE (pumpUntil ([&] { return InComponentDialog::numAlive() == 0; }, 2000)) << c.label;
            EXPECT_EQ (dimmersIn (parent), 0) << c.label;
        }
        else
        {
            // Gives any deferred work time to run; a dialog Escape may not close stays up.
            pumpMessages (20);
            EXPECT_TRUE (open.dialog->isVisible()) << c.label;
            EXPECT_EQ (findDialogIn (parent), open.dialog) << c.label;
        }
    }
    // Lets the deferred work of the last case run before the test ends.
    pumpMessages (10);
}

TEST (DialogInComponent, AHandlerMayCloseItsOwnDialogAndClosingTwiceRunsTheCallbackOnce)
{
    Parent parent;
    auto* content = new ComponentWithOwnedArrayComponents();
    content->setSize (200, 100);
    auto* button = content->addOwned (new juce::TextButton ("close me"));
    button->setBounds (10, 10, 80, 24);
    // The handler finds its dialog by walking up from the content and presses close twice within
    // one click.
    button->onClick = [content]
    {
        if (auto* dialog = content->findParentComponentOfClass<juce::DialogWindow>())
        {
            dialog->closeButtonPressed();
            dialog->closeButtonPressed();
        }
    };
    juce::DialogWindow::LaunchOptions options;
    fillOptions (options, content);
    showDialogInComponent (options, content, &parent);
    auto* dialog = findDialogIn (parent);
    ASSERT_NE (dialog, nullptr);

    int closes = 0;
    // The wrapper counts calls but still runs the original close handling, so the deletion still
    // happens.
    auto original = dialog->onClose;
    dialog->onClose = [&closes, original] { ++closes; original(); };

    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return InComponentDialog::numAlive() == 0; }, 2000));
    // The second press must not run the close callback again.
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (dimmersIn (parent), 0);
}

TEST (DialogInComponent, DiesWithItsParent)
{
    {
        auto parent = std::make_unique<Parent>();
        OpenDialog open (*parent);
        ASSERT_EQ (InComponentDialog::numAlive(), 1);
        EXPECT_TRUE (open.log().isEmpty());
        // Deleting the parent deletes the dialog at once, with no pumping, and its control with
        // it.
        parent.reset();
        EXPECT_EQ (InComponentDialog::numAlive(), 0);
        EXPECT_EQ (open.log(), juce::StringArray ({ "control" }));
    }

    // Closed, then the parent dies before the deferred deletion ran.
    {
        auto parent = std::make_unique<Parent>();
        OpenDialog open (*parent);
        // Close schedules a deferred deletion, and the parent is destroyed before that deletion
        // can run.
        open.dialog->closeButtonPressed();
        parent.reset();
        EXPECT_EQ (InComponentDialog::numAlive(), 0);
        pumpMessages (20); // the deferred deletion finds nothing
        // The control is logged once, not twice.
        EXPECT_EQ (open.log(), juce::StringArray ({ "control" }));
    }
}
