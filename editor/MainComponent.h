// The editor's body below the top bar: the four pages, the view tree and the loader's flags.
#pragma once

#include "DrumEditPage.h"
#include "EffectsPage.h"
#include "MidiMapScreen.h"
#include "MidiPlayerComponent.h"
#include "MixerView.h"
#include "widgets/Background.h"
#include "widgets/PopupManager.h"

class Sampler;
class EditorController;

/** Owns the pages, shows one of them, rebuilds "MainTree" after every load, and runs
    the editor's one clock: 30 times a second it polls the sampler's flags and updates
    the shown page (meters, pad glow, map rows), which repaints only what changed. [message] */
class MainComponent : public KelvaneGUI::Widgets::Background, private juce::Timer
{
public:
    /** Builds every page on the sampler; `currentView` is the processor's page index. [message] */
    MainComponent (Sampler& sampler, int& currentView);
    ~MainComponent() override;

    /** Rebuilds "MainTree" from the live drums, binds fader volume and pan to it and
        hands it to the pads and the mixer. [message] */
    void updateLoadDrumKit();

    /** Shows the components of one page (0 to 3) and hides the rest and the spinner. [message] */
    void setView (int page);

    /** Kit list double click: shows the loading state and queues the load. [message] */
    void loadSelectedKit (KitInfo kit);
    /** Kit list click: empties the piece list and asks for a scan of the kit. [message] */
    void scanSelectedKit (KitInfo kit);
    /** Piece list double click: queues the swap of that drum into the loaded kit. [message] */
    void loadSelectedPiece (KitPieceInfo piece);
    /** Articulation click: plays a kit note on every drum. [message] */
    void auditionNote (int note, float velocity);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    int& currentView;
    Sampler& sampler;
    /** The sampler's way in for the editor: every page reaches the engine through it. */
    EditorController& controller;
    KelvaneGUI::Widgets::PopupManager popupManager;
    DrumEditControl drumEditControl { popupManager };
    DrumVelocityControl drumVelocityControl { popupManager };
    DrumASDRControl drumASDRControl { popupManager };
    DrumView drumView { &drumEditControl, &drumVelocityControl, &drumASDRControl };
    DrumFXHolder drumFXHolder;
    DrumFXControl drumFXControl { drumFXHolder };
    MixerView mixerView { drumFXControl };
    MidiMapScreen midiMapScreen;
    MidiPlayerComponent midiPlayerComponent;
    double spinnerProgress = 2.0;
    juce::ProgressBar spinner { spinnerProgress };

    /** The current "MainTree". */
    juce::ValueTree mainTree;

private:
    void showLoadingState();
    void tickShownPage();
    void installListHandlers();

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};
