// Page 3: the MIDI pattern browser.
#pragma once

#include "widgets/Background.h"

#include <functional>

/** Browses MIDI patterns, previews them and drags them out. [message] */
class MidiPlayerComponent : public KelvaneGUI::Widgets::Background
{
public:
    ~MidiPlayerComponent() override = default;

    std::function<void (juce::File)> onPlayMidiFile;
};
