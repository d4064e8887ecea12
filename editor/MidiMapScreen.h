// Page 2: the MIDI note map.
#pragma once

#include "engine/MidiMapInfo.h"
#include "widgets/Background.h"

/** The MIDI note map of the loaded kit. [message] */
class MidiMapScreen : public KelvaneGUI::Widgets::Background
{
public:
    explicit MidiMapScreen (juce::OwnedArray<MidiMapInfo>& map) : midiMap (map) {}
    ~MidiMapScreen() override = default;

    juce::OwnedArray<MidiMapInfo>& midiMap;
};
