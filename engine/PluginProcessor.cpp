#include "PluginProcessor.h"
GorsettAudioProcessor::GorsettAudioProcessor() : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}
juce::AudioProcessorEditor* GorsettAudioProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new GorsettAudioProcessor(); }
