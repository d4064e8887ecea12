#pragma once

#include "modelling/include_DeruvivurIZE.h"

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>

/** The drum's compressor and its "CompressorData" tree. */
class DrumCompProcessor : public juce::ValueTree::Listener
{
public:
    /** Builds the default tree and sends all of it to the model. [message or loader] */
    DrumCompProcessor();
    ~DrumCompProcessor() override = default;

    /** Sends a tree setting, converted and clamped, to the compressor model. [message or loader] */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** What the model receives for a tree setting: clamped to the panel's range, makeup as
        linear gain, mix as a fraction. False for names the compressor does not take. [any] */
    static bool convertSetting (const juce::String& name, float value, float& sent);

    juce::String name { "-" };
    std::atomic<bool> power { false };
    juce::ValueTree tree { "CompressorData" };
    DeruvivurIZE::KelvaneDSP::AnalogCompressorModel compressor;

private:
    /** Serialises the threads that write settings (panels, kit loader); never the audio thread. */
    juce::CriticalSection writerLock;

    JUCE_DECLARE_NON_COPYABLE (DrumCompProcessor)
};
