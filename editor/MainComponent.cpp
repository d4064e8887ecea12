/*
 * Builds the editor body's pages and keeps them in step with the sampler's editor controller by
 * polling. The constructor registers the view, fills the kit list, wires the list clicks and
 * builds "MainTree"; the destructor stops the clock before unregistering. User actions only queue
 * work on the controller and show a spinner. timerCallback, 30 times a second, takes the
 * controller's flags and applies the results: the loading state, a new kit list, a rebuilt tree or
 * the scanned pieces. setView and the timer both end in tickShownPage, which updates only the
 * visible page.
 */
#include "MainComponent.h"
#include "StrandedWindowEvents.h"
#include "ViewTree.h"

#include "engine/EditorController.h"
#include "engine/Sampler.h"
#include "widgets/NativeGUI/NativeTheme.h"

using NativeGUI::NativeTheme;

MainComponent::MainComponent (Sampler& s, int& view)
    : currentView (view), sampler (s), controller (s.getEditorController()),
      midiMapScreen (controller.getMidiMap())
{
    // Paired with viewClosed in the destructor.
    controller.viewOpened();

    setSize (820, 502);
    setOpaque (true); // paint fills it: what lies behind is never drawn

    for (auto* c : std::initializer_list<juce::Component*> { &drumEditControl, &drumVelocityControl, &drumASDRControl,
                                                            &drumFXControl, &drumFXHolder, &drumView, &mixerView,
                                                            &midiMapScreen, &midiPlayerComponent, &popupManager })
        addAndMakeVisible (c);

    // Ticks come on the message thread, so the first one runs only after the constructor has
    // returned.
    startTimerHz (30);

    auto& kitList = drumVelocityControl.kitList;
    // Filled now, not on the next kit-list-changed flag, which may never be raised for the current
    // list.
    kitList.kits = controller.getKits();
    kitList.list.updateContent();
    kitList.repaint();

    installListHandlers();
    updateLoadDrumKit();
    setView (currentView);

    // Added last and hidden, so it lies above the pages when shown.
    addChildComponent (spinner);
    // A load already under way when the view opens shows the loading state at once.
    if (controller.isKitLoadStarting())
        showLoadingState();
}

MainComponent::~MainComponent()
{
    // The clock stops before the controller hears the view closed, so no tick polls a closed view.
    stopTimer();
    // No open menu outlives the pages it acts on.
    juce::PopupMenu::dismissAllActiveMenus();

    controller.viewClosed();
}

void MainComponent::installListHandlers()
{
    auto& kitList = drumVelocityControl.kitList;
    kitList.onKitDoubleClicked = [this] (KitInfo kit) { loadSelectedKit (kit); };
    kitList.onKitClicked = [this] (KitInfo kit) { scanSelectedKit (kit); };
    drumASDRControl.pieceList.onPieceDoubleClicked = [this] (KitPieceInfo piece) { loadSelectedPiece (piece); };
    drumEditControl.articulationList.onArticulationClicked = [this] (int note, float v) { auditionNote (note, v); };
}

void MainComponent::updateLoadDrumKit()
{
    // Menus that may act on the old drums go before the views that opened them.
    juce::PopupMenu::dismissAllActiveMenus();

    mainTree = controller.makeMainTree ([] (DrumBrain& drum)
                                        { return createMainData (drum); });

    drumView.setDrumData (mainTree, &sampler);
    mixerView.setDrumData (mainTree, &sampler);
    // setView again shows the new data from the first paint and hides the spinner left by
    // showLoadingState.
    setView (currentView);
    drumEditControl.articulationList.onArticulationClicked = [this] (int note, float v) { auditionNote (note, v); };

    // No view holds a pointer to a drum of the old list any more.
    controller.releaseRetiredDrums();
}

void MainComponent::setView (int page)
{
    // Page 0 shows the drum controls, page 1 the effects and mixer, 2 the MIDI map, 3 the player;
    // any other index hides all of them.
    for (auto* c : { (juce::Component*) &drumEditControl, (juce::Component*) &drumVelocityControl,
                     (juce::Component*) &drumASDRControl, (juce::Component*) &drumView })
        c->setVisible (page == 0);
    for (auto* c : { (juce::Component*) &drumFXHolder, (juce::Component*) &drumFXControl,
                     (juce::Component*) &mixerView })
        c->setVisible (page == 1);
    midiMapScreen.setVisible (page == 2);
    midiPlayerComponent.setVisible (page == 3);
    // Choosing a page always ends the loading state.
    spinner.setVisible (false);
    // A page shows current values from its first paint, not from the next tick.
    tickShownPage();
}

void MainComponent::showLoadingState()
{
    // Hides the large views but not the control strips, so the kit list stays usable while
    // loading.
    spinner.setVisible (true);
    spinner.toFront (false);
    drumView.setVisible (false);
    mixerView.setVisible (false);
    midiMapScreen.setVisible (false);
    midiPlayerComponent.setVisible (false);
}

void MainComponent::loadSelectedKit (KitInfo kit)
{
    showLoadingState();
    // Only queued: the tree is rebuilt when a later tick takes the kit-loaded flag.
    controller.loadKit (kit);
}

void MainComponent::scanSelectedKit (KitInfo kit)
{
    auto& pieces = drumASDRControl.pieceList;
    // Emptied at once so the previous kit's pieces can't be double-clicked while the scan runs;
    // the tick that takes the pieces-ready flag hides the spinner again.
    pieces.kitPieces.clear();
    pieces.list.updateContent();
    pieces.repaint();
    drumASDRControl.pieceSpinner.setVisible (true);
    controller.scanPieces (kit);
}

void MainComponent::loadSelectedPiece (KitPieceInfo piece)
{
    controller.loadPiece (piece);
}

void MainComponent::auditionNote (int note, float velocity)
{
    auditionDrums (sampler, note, velocity);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (NativeTheme::findThemeColour (*this, NativeTheme::mainBackgroundColourId));
}

void MainComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    drumEditControl.setBounds (0, 0, 239, 160);
    // The two lists share the width right of the edit control, 4 pixels apart: for w = 820, half =
    // 581 / 2 = 290 and w2 = 286, so the ASDR list starts at 531 and ends at 817.
    const int half = juce::jmax (0, w - 239) / 2;
    // jmax keeps widths at zero, not negative, when the window is narrower than 243 pixels.
    const int w2 = juce::jmax (half, 4) - 4;
    drumVelocityControl.setBounds (241, 0, w2, 160);
    drumASDRControl.setBounds (241 + half, 0, w2, 160);
    drumFXControl.setBounds (2, 2, 239, 160);
    drumFXHolder.setBounds (241, 2, 571, 160);
    drumView.setBounds (0, 160, w, juce::jmax (0, h - 160));
    mixerView.setBounds (0, 160, w, juce::jmax (0, h - 160));
    midiMapScreen.setBounds (getLocalBounds());
    midiPlayerComponent.setBounds (getLocalBounds());
    // The spinner is 32 by 32, centred in the area below the controls that drumView and mixerView
    // share.
    const auto centre = mixerView.getBounds().getCentre();
    spinner.setBounds (centre.x - 16, centre.y - 16, 32, 32);
}

void MainComponent::timerCallback()
{
    // Order matters: a load that starts and finishes in one tick shows the spinner first, and
    // updateLoadDrumKit's setView then hides it.
    if (controller.takeKitLoadStarted())
        showLoadingState();

    if (controller.takeKitListChanged())
    {
        auto& kitList = drumVelocityControl.kitList;
        kitList.kits = controller.getKits();
        kitList.list.updateContent();
        kitList.repaint();
    }

    if (controller.takeKitLoaded())
        updateLoadDrumKit();

    if (controller.takeKitPiecesReady())
    {
        drumASDRControl.pieceSpinner.setVisible (false);
        auto& pieces = drumASDRControl.pieceList;
        pieces.kitPieces = controller.getKitPieces();
        pieces.list.updateContent();
        pieces.repaint();
    }

    // Runs on every tick, after any rebuild above, so the page shows the new drums at once.
    tickShownPage();

    // A click or key the framework read but never handed out would wait for the next X event.
    StrandedWindowEvents::dispatchSoon();
}

void MainComponent::tickShownPage()
{
    // Hidden pages do no work; each shown one repaints only what changed.
    const bool drumPage = drumView.isVisible(), mixerPage = mixerView.isVisible();
    // The meters are read only when a page that shows them is visible.
    if (drumPage || mixerPage)
        mixerView.readBack(); // the pads glow with the strips' meters

    if (drumPage)
    {
        auto& pads = drumView.buttons;
        for (int i = 0; i < pads.size(); ++i)
        {
            const double level = mixerView.getStripLevel (i);
            auto* pad = pads.getUnchecked (i);
            // The level is clamped to 0..0.5, so glow runs from 1.0 to 1.15: level 0.2 gives 1.06,
            // 0.8 gives 1.15 and a negative level 1.0; a pad repaints only when its glow changed.
            const auto glow = (float) (1.0 + 0.3 * juce::jmin (juce::jmax (level, 0.0), 0.5));
            if (glow != pad->glow)
            {
                pad->glow = glow;
                pad->repaint();
            }
            pad->findMissingPicture();
        }
        drumEditControl.findMissingPicture();
    }

    if (mixerPage)
        drumFXControl.findMissingPicture();

    if (midiMapScreen.isVisible())
        midiMapScreen.refreshRows();
}
