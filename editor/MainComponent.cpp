#include "MainComponent.h"
#include "ViewTree.h"

#include "engine/Sampler.h"

#include <map>

namespace
{
/** Open main views per sampler: retired drums are held while any of them exists. */
int& openViewsOf (Sampler& sampler)
{
    static std::map<Sampler*, int> counts;
    return counts[&sampler];
}
} // namespace

MainComponent::MainComponent (Sampler& s, int& view)
    : currentView (view), sampler (s), midiMapScreen (s.midiMap)
{
    ++openViewsOf (sampler);
    sampler.holdRetiredDrums = true;

    setSize (820, 502);
    setOpaque (true); // paint fills it: what lies behind is never drawn

    for (auto* c : std::initializer_list<juce::Component*> { &drumEditControl, &drumVelocityControl, &drumASDRControl,
                                                            &drumFXControl, &drumFXHolder, &drumView, &mixerView,
                                                            &midiMapScreen, &midiPlayerComponent, &popupManager })
        addAndMakeVisible (c);

    startTimerHz (30);

    auto& kitList = drumVelocityControl.kitList;
    kitList.kits = sampler.kits;
    kitList.list.updateContent();
    kitList.repaint();

    installListHandlers();
    updateLoadDrumKit();
    setView (currentView);

    addChildComponent (spinner);
    if (sampler.kitLoadStarted.load())
        showLoadingState();
}

MainComponent::~MainComponent()
{
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();

    if (--openViewsOf (sampler) <= 0)
    {
        sampler.holdRetiredDrums = false;
        sampler.releaseRetiredDrums();
    }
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

    juce::ValueTree tree ("MainTree");
    {
        const juce::ScopedLock sl (sampler.drumListLock);
        for (auto* drum : sampler.drums)
        {
            auto node = createMainData (*drum);
            auto fader = node.getChildWithName ("FaderData");
            drum->volume.referTo (fader.getPropertyAsValue ("faderVol", nullptr, false));
            drum->channelStrip.pan.referTo (fader.getPropertyAsValue ("faderPan", nullptr, false));
            tree.appendChild (node, nullptr);
        }
    }
    mainTree = tree;

    drumView.setDrumData (mainTree, &sampler);
    mixerView.setDrumData (mainTree, &sampler);
    setView (currentView);
    drumEditControl.articulationList.onArticulationClicked = [this] (int note, float v) { auditionNote (note, v); };

    // No view holds a pointer to a drum of the old list any more.
    sampler.releaseRetiredDrums();
}

void MainComponent::setView (int page)
{
    for (auto* c : { (juce::Component*) &drumEditControl, (juce::Component*) &drumVelocityControl,
                     (juce::Component*) &drumASDRControl, (juce::Component*) &drumView })
        c->setVisible (page == 0);
    for (auto* c : { (juce::Component*) &drumFXHolder, (juce::Component*) &drumFXControl,
                     (juce::Component*) &mixerView })
        c->setVisible (page == 1);
    midiMapScreen.setVisible (page == 2);
    midiPlayerComponent.setVisible (page == 3);
    spinner.setVisible (false);
    // A page shows current values from its first paint, not from the next tick.
    tickShownPage();
}

void MainComponent::showLoadingState()
{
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
    sampler.mainKitLoad (kit, sampler.keepFXOnLoad.load());
}

void MainComponent::scanSelectedKit (KitInfo kit)
{
    auto& pieces = drumASDRControl.pieceList;
    pieces.kitPieces.clear();
    pieces.list.updateContent();
    pieces.repaint();
    drumASDRControl.pieceSpinner.setVisible (true);
    sampler.requestKitPieceScan (kit);
}

void MainComponent::loadSelectedPiece (KitPieceInfo piece)
{
    sampler.mainKitPieceLoad (piece, sampler.keepFXOnLoad.load());
}

void MainComponent::auditionNote (int note, float velocity)
{
    auditionDrums (sampler, note, velocity);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour::fromRGB (18, 18, 18));
}

void MainComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    drumEditControl.setBounds (0, 0, 239, 160);
    const int half = juce::jmax (0, w - 239) / 2;
    const int w2 = juce::jmax (half, 4) - 4;
    drumVelocityControl.setBounds (241, 0, w2, 160);
    drumASDRControl.setBounds (241 + half, 0, w2, 160);
    drumFXControl.setBounds (2, 2, 239, 160);
    drumFXHolder.setBounds (241, 2, 571, 160);
    drumView.setBounds (0, 160, w, juce::jmax (0, h - 160));
    mixerView.setBounds (0, 160, w, juce::jmax (0, h - 160));
    midiMapScreen.setBounds (getLocalBounds());
    midiPlayerComponent.setBounds (getLocalBounds());
    const auto centre = mixerView.getBounds().getCentre();
    spinner.setBounds (centre.x - 16, centre.y - 16, 32, 32);
}

void MainComponent::timerCallback()
{
    if (sampler.kitLoadStarted.exchange (false))
        showLoadingState();

    if (sampler.kitListChanged)
    {
        sampler.kitListChanged = false;
        auto& kitList = drumVelocityControl.kitList;
        kitList.kits = sampler.kits;
        kitList.list.updateContent();
        kitList.repaint();
    }

    if (sampler.kitLoaded.exchange (false))
        updateLoadDrumKit();

    if (sampler.kitPiecesReady.exchange (false))
    {
        drumASDRControl.pieceSpinner.setVisible (false);
        auto& pieces = drumASDRControl.pieceList;
        pieces.kitPieces = sampler.getKitPieces();
        pieces.list.updateContent();
        pieces.repaint();
    }

    tickShownPage();
}

void MainComponent::tickShownPage()
{
    // Hidden pages do no work; each shown one repaints only what changed.
    const bool drumPage = drumView.isVisible(), mixerPage = mixerView.isVisible();
    if (drumPage || mixerPage)
        mixerView.readBack(); // the pads glow with the strips' meters

    if (drumPage)
    {
        auto& pads = drumView.buttons;
        for (int i = 0; i < pads.size(); ++i)
        {
            const double level = mixerView.getStripLevel (i);
            auto* pad = pads.getUnchecked (i);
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
