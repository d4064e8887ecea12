// Page 1's mixer: one strip per drum, "Master" last.
#pragma once

#include "widgets/Background.h"

class Sampler;
class DrumFXControl;

/** The mixer. Keeps the meter level it last read from each drum; the pads glow with it. [message] */
class MixerView : public KelvaneGUI::Widgets::Background, private juce::Timer
{
public:
    explicit MixerView (DrumFXControl& fxControl);
    ~MixerView() override;

    /** Rebuilds the strips from "MainTree". [message] */
    void setDrumData (juce::ValueTree mainTree, Sampler* sampler);

    /** The meter level strip `index` last read (0 outside the strips). [message] */
    float getStripLevel (int index) const;

    /** Reads every drum's meter now. [message] */
    void readMeters();

    DrumFXControl& drumFXControl;
    juce::ValueTree mainTree;
    Sampler* sampler = nullptr;

private:
    void timerCallback() override { readMeters(); }

    juce::Array<float> levels;
};
