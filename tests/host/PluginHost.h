// A minimal VST3 host for end-to-end tests and listening: loads a .vst3 bundle
// the way a DAW does (scan -> PluginDescription -> instance), then drives it
// block by block from the calling thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vantrel::host
{
/** One audio bus of the hosted plug-in as the host sees it. */
struct BusReport
{
    juce::String name;
    int numChannels = 0;          // channels of the current layout (0 while disabled)
    int defaultNumChannels = 0;   // channels of the layout the bus was declared with
    bool enabledByDefault = false;
    bool enabled = false;
};

/** One host-visible parameter of the hosted plug-in. */
struct ParameterReport
{
    juce::String id;              // the VST3 parameter ID in decimal
    juce::String name;
    float defaultValue = 0.0f;    // normalised
    bool automatable = false;
    bool isBypass = false;        // the parameter the plug-in flags as its bypass
};

/** Loads one VST3 plug-in and runs it. Every call belongs on the message thread
    (the thread that built the juce::ScopedJuceInitialiser_GUI); rendering runs on
    that thread too, which is what an offline bounce in a DAW does. */
class PluginHost
{
public:
    PluginHost();
    ~PluginHost();

    /** Scans a bundle and lists the plug-in classes it declares. [message] */
    static juce::Result scan (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found);

    /** Instantiates the first class of a bundle. Like a DAW's plug-in list, the
        scan result is kept per bundle for the life of the process (scanning
        constructs the plug-in once) and reused for later instances. [message] */
    juce::Result load (const juce::File& bundle, double initialSampleRate = 48000.0, int initialBlockSize = 512);

    /** Instantiates a scanned class. [message] */
    juce::Result load (const juce::PluginDescription& scanned, double initialSampleRate = 48000.0,
                       int initialBlockSize = 512);

    /** Deletes the instance (the module stays loaded, as in a DAW). [message] */
    void unload();

    bool isLoaded() const noexcept { return instance != nullptr; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    juce::AudioPluginInstance& getInstance() const;

    /** The plug-in's buses in one direction, as declared and as now set. [message] */
    std::vector<BusReport> getBuses (bool isInput) const;

    /** Every host-visible parameter, the framework's bypass included. [message] */
    std::vector<ParameterReport> getParameters() const;

    /** Enables or disables one bus with its declared layout; releases the plug-in
        first when it is prepared (buses change only while inactive). [message] */
    bool setBusEnabled (bool isInput, int busIndex, bool shouldBeEnabled);

    /** Enables every bus with its declared layout. [message] */
    bool enableAllBuses();

    /** Activates processing. [message] */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Deactivates processing. [message] */
    void release();

    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return currentSampleRate; }
    int getMaximumBlockSize() const noexcept { return currentBlockSize; }

    /** Channels the host buffer carries: all enabled output channels. [message] */
    int getNumOutputChannels() const;

    /** Processes one block. The buffer must have getNumOutputChannels() channels
        and at most the prepared block size; MIDI positions lie inside the block.
        Advances the transport. [message] */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Renders numSamples frames in blocks of blockSize (0: the prepared size),
        delivering each event at its sample position (relative to the start).
        Returns every enabled output channel. [message] */
    juce::AudioBuffer<float> render (int numSamples, const juce::MidiBuffer& events, int blockSize = 0);

    /** The same with events whose timestamps are sample positions, in time order;
        suits long event lists (a MidiBuffer inserts in linear time). [message] */
    juce::AudioBuffer<float> render (int numSamples, const juce::MidiMessageSequence& events, int blockSize = 0);

    /** Transport reported through the play head: tempo and playing flag. The
        position advances with every processed block. [message] */
    void setTransport (double bpm, bool isPlaying);
    void resetTransport();

    /** The plug-in's state as a DAW stores it in a project. [message] */
    juce::MemoryBlock getState() const;

    /** Restores a state from getState. [message] */
    void setState (const juce::MemoryBlock& state);

    /** Restores the plug-in's own state bytes (what its getStateInformation writes, the
        content of a preset file), as a host restores them from a project. [message] */
    void setPluginState (const juce::MemoryBlock& pluginBytes);

    /** Restores a state file: either the form getState writes or the plug-in's own
        bytes. Fails on a file that cannot be read or is empty. [message] */
    juce::Result setStateFromFile (const juce::File& file);

    /** The channel range of one output bus inside the host buffer, or an empty
        range when the bus is disabled. [message] */
    juce::Range<int> getOutputBusChannels (int busIndex) const;

private:
    class TransportPlayHead;

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<TransportPlayHead> playHead;
    bool prepared = false;
    double currentSampleRate = 48000.0;
    int currentBlockSize = 512;

    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};
} // namespace vantrel::host
