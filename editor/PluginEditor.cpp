#include "PluginEditor.h"
#include "engine/PluginProcessor.h"

GorsettAudioProcessorEditor::GorsettAudioProcessorEditor (GorsettAudioProcessor& p)
    : AudioProcessorEditor (p)
{
    setSize (820, 542);
}

void GorsettAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF29292B));
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawFittedText ("Vantrel", getLocalBounds(), juce::Justification::centred, 1);
}
