// The window's kit install dialog: drop ".drm" files on it or choose one.
#include "PluginEditor.h"
#include "DialogInComponent.h"
#include "EditorSeams.h"
#include "KitInstaller.h"

#include "engine/EditorController.h"
#include "engine/PluginProcessor.h"
#include "widgets/Resources.h"

namespace
{
constexpr int contentWidth = 400, contentHeight = 308;

/** A dashed rounded frame 20 pixels around the drum icon: the drop zone. */
void paintDropZone (juce::Graphics& g, juce::Rectangle<int> iconBounds)
{
    juce::Path frame;
    frame.addRoundedRectangle (iconBounds.expanded (20).toFloat(), 20.0f);

    juce::Path dashed;
    const float dashes[] = { 12.0f, 10.0f };
    juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createDashedStroke (dashed, frame, dashes, 2, juce::AffineTransform(), 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.fillPath (dashed);
}

/** Where the kit chooser starts: the documents folder, else the home folder, else the
    root. Always an existing folder: the framework's chooser takes anything else for a
    file, opens its parent and types its name into the file field. */
juce::File kitChooserStart()
{
    for (auto location : { juce::File::userDocumentsDirectory, juce::File::userHomeDirectory })
        if (const auto folder = juce::File::getSpecialLocation (location); folder.isDirectory())
            return folder;
    return juce::File ("/");
}
} // namespace

void GorsettAudioProcessorEditor::showInstallDialog()
{
    juce::DialogWindow::LaunchOptions options;
    setUpDialogOptions (options, "Install Drumkit", this);

    auto* content = new ComponentWithOwnedArrayComponents();
    options.content.setOwned (content);
    content->setSize (contentWidth, contentHeight);

    auto* dropLabel = new juce::Label();
    dropLabel->setText ("Drop Drumkit Files Here", juce::dontSendNotification);
    dropLabel->setJustificationType (juce::Justification::centred);
    dropLabel->setBounds (contentWidth / 2 - 70, contentHeight / 2 + 20, 140, 40);

    auto* chooseButton = new juce::TextButton ("Choose Drumkit File ...");
    chooseButton->setBounds (dropLabel->getX() - 10, dropLabel->getBottom() + 4,
                             juce::jmax (0, dropLabel->getWidth() + 20), 28);

    content->addOwned (dropLabel);
    content->addOwned (chooseButton);

    // What the install is doing, or why a drop installed nothing, under the button; it
    // owns the running install, so closing the dialog stops it.
    auto* status = content->addOwned (new KitInstallStatus());
    status->setBounds (8, chooseButton->getBottom() + 10, contentWidth - 16, 24);
    status->busyControls.add (chooseButton);

    content->onFilesDropped = [this, dropLabel, status, content] (juce::StringArray files, int x, int y)
    { installKitFiles (*dropLabel, *status, *content, files, x, y); };
    chooseButton->onClick = [this, content] { chooseKitFile (*content); };

    auto* icon = new juce::ImageComponent();
    icon->setBounds (contentWidth / 2 - 50, 50, 100, 100);
    icon->setImage (KelvaneGUI::Resources::fetchImage ("drumicon.png", {}));
    content->addOwned (icon);

    content->onPaint = [icon] (juce::Graphics& g) { paintDropZone (g, icon->getBounds()); };

    showDialogInComponent (options, content, this);
}

void GorsettAudioProcessorEditor::installKitFiles (juce::Label& dropLabel, KitInstallStatus& status,
                                                   ComponentWithOwnedArrayComponents& content, juce::StringArray files,
                                                   int, int)
{
    // One install at a time; the dialog says it is busy meanwhile.
    if (status.isBusy())
        return;

    dropLabel.setText (files.isEmpty() ? juce::String() : files[0], juce::dontSendNotification);

    // The copy runs on the install's own thread; status and content outlive its result
    // (closing the dialog stops the install, and then no result comes).
    auto onDone = [this, &status, &content] (const KitInstaller::Result& result)
    {
        processor.sampler.getEditorController().rescanKits();
        if (result.installed.isEmpty())
        {
            status.showProblem (KitInstaller::describeFailure (result));
            return;
        }
        if (auto* dialog = content.findParentComponentOfClass<juce::DialogWindow>())
            dialog->closeButtonPressed();
    };
    status.start (files, juce::File (getDrumkitsFolder()), std::move (onDone));
}

void GorsettAudioProcessorEditor::chooseKitFile (ComponentWithOwnedArrayComponents& content)
{
    kitFileChooser = std::make_unique<EditorSeams::Chooser> ("Load Drumkit", kitChooserStart(), "*.drm");

    juce::Component::SafePointer<ComponentWithOwnedArrayComponents> safeContent (&content);
    EditorSeams::launchChooser (*kitFileChooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safeContent] (const juce::Array<juce::File>& chosen)
                                {
                                    auto* c = safeContent.getComponent();
                                    if (c == nullptr || chosen.isEmpty())
                                        return;
                                    // A dialog closed while the chooser was open takes nothing.
                                    if (auto* dialog = c->findParentComponentOfClass<InComponentDialog>())
                                        if (dialog->isClosing())
                                            return;
                                    c->filesDropped ({ chosen.getFirst().getFullPathName() }, 0, 0);
                                });
}
