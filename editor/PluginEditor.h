#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class GorsettAudioProcessor;

/** The plug-in window. */
class GorsettAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    /** [message] */
    explicit GorsettAudioProcessorEditor (GorsettAudioProcessor&);
    ~GorsettAudioProcessorEditor() override = default;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GorsettAudioProcessorEditor)
};
