#pragma once

#include "ZoziDazuProcessor.h"

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>

/** The drum's reverb and its "ReverbData" tree. */
class DrumVerbProcessor : public juce::ValueTree::Listener
{
public:
    /** Builds the default tree; the engine keeps its own defaults until settings arrive. [message or loader] */
    DrumVerbProcessor();
    ~DrumVerbProcessor() override = default;

    /** Passes the setting, clamped to its range, to the reverb engine. [message or loader] */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** The value of a reverb setting as the engine receives it: limited to the engine's own range
        for it ("mode" also truncated), "output" to its panel range, NaN of other names to 0. [any] */
    static float limitSetting (const juce::String& name, float value);

    juce::String name { "-" };
    std::atomic<bool> power { false };
    juce::ValueTree tree { "ReverbData" };
    ZoziDazu::ZoziDazuProcessor reverb;

private:
    /** Serialises the threads that write settings (panels, kit loader); never the audio thread. */
    juce::CriticalSection writerLock;

    JUCE_DECLARE_NON_COPYABLE (DrumVerbProcessor)
};
