/*
 * Wraps the framework's VST3 format to scan a bundle, create one instance and drive it on the
 * calling thread. load replaces any earlier instance and attaches the host's own play head.
 * prepare and release bracket processing, and the bus setters release and re-prepare around a
 * layout change, because layouts change only while inactive. render slices a time-ordered event
 * list into blocks and hands each to processBlock, which advances the play head's sample position.
 * State arrives either in the host's wrapped form or as the plug-in's own bytes, which
 * setPluginState wraps first.
 */
#include "PluginHost.h"

#include <cmath>
#include <map>

namespace vantrel::host
{
//==============================================================================
/** Transport of an offline bounce: a steady tempo in 4/4, position counted in
    samples from the first processed block. */
class PluginHost::TransportPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // A zero rate reports position 0. Quarter notes are seconds times beats per second: 96000
        // samples at 48 kHz and 120 bpm give 2 s and 4 quarter notes.
        const auto seconds = sampleRate > 0.0 ? (double) samplePosition / sampleRate : 0.0;
        const auto quarterNotes = seconds * bpm / 60.0;
        info.setTimeInSamples ((int64_t) samplePosition);
        info.setTimeInSeconds (seconds);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (quarterNotes);
        // In the fixed 4/4 a bar holds 4 quarter notes, so the bar start is the position rounded
        // down to a multiple of 4: 6.5 gives 4.
        info.setPpqPositionOfLastBarStart (std::floor (quarterNotes / 4.0) * 4.0);
        info.setIsPlaying (playing);
        return info;
    }

    double bpm = 120.0;
    bool playing = true;
    double sampleRate = 48000.0;
    // Counted from the last resetTransport; only processBlock advances it.
    juce::int64 samplePosition = 0;
};

//==============================================================================
PluginHost::PluginHost() : playHead (std::make_unique<TransportPlayHead>()) {}

PluginHost::~PluginHost()
{
    // unload releases processing before deleting, so a prepared instance is not destroyed while
    // active.
    unload();
}

juce::Result PluginHost::scan (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found)
{
    if (! bundle.exists())
        return juce::Result::fail ("no such plug-in: " + bundle.getFullPathName());

    juce::VST3PluginFormat vst3;

    if (! vst3.fileMightContainThisPluginType (bundle.getFullPathName()))
        return juce::Result::fail ("not a VST3 bundle: " + bundle.getFullPathName());

    vst3.findAllTypesForFile (found, bundle.getFullPathName());

    // A module that opens but declares no class is a failure, not an empty success.
    if (found.isEmpty())
        return juce::Result::fail ("the module declares no plug-in class: " + bundle.getFullPathName());

    return juce::Result::ok();
}

juce::Result PluginHost::load (const juce::File& bundle, double initialSampleRate, int initialBlockSize)
{
    // Scan results of this process, bundle path -> first class. The module stays
    // loaded once opened, so a rebuilt bundle is only seen by a new process.
    static std::map<juce::String, juce::PluginDescription> known;

    // Keyed by the full path string, so the same bundle reached through another path is scanned
    // again.
    const auto key = bundle.getFullPathName();

    // A failed scan stores nothing and is retried on the next load; a successful one is reused by
    // every later load of that path.
    if (known.find (key) == known.end())
    {
        juce::OwnedArray<juce::PluginDescription> classes;
        const auto scanned = scan (bundle, classes);

        if (scanned.failed())
            return scanned;

        // Only the first class is kept, so a module with several classes always loads its first.
        known[key] = *classes.getFirst();
    }

    return load (known[key], initialSampleRate, initialBlockSize);
}

juce::Result PluginHost::load (const juce::PluginDescription& scanned, double initialSampleRate, int initialBlockSize)
{
    // The previous instance goes even when creation below fails, leaving the host unloaded.
    unload();
    description = scanned;

    juce::String error;
    instance = format.createInstanceFromDescription (description, initialSampleRate, initialBlockSize, error);

    if (instance == nullptr)
        return juce::Result::fail ("could not create " + description.name + ": " + error);

    // The instance is created with these values but not prepared; prepare must still come before
    // processBlock or render.
    currentSampleRate = initialSampleRate;
    currentBlockSize = initialBlockSize;
    // The play head is attached before any processing so the plug-in can read tempo and position
    // from the first block; each new instance starts at position zero.
    instance->setPlayHead (playHead.get());
    resetTransport();
    return juce::Result::ok();
}

void PluginHost::unload()
{
    if (instance != nullptr)
    {
        release();
        // The host keeps owning the play head, so the instance must drop its pointer before it is
        // deleted.
        instance->setPlayHead (nullptr);
        instance.reset();
    }
}

juce::AudioPluginInstance& PluginHost::getInstance() const
{
    jassert (instance != nullptr);
    return *instance;
}

std::vector<BusReport> PluginHost::getBuses (bool isInput) const
{
    std::vector<BusReport> buses;

    if (instance == nullptr)
        return buses;

    for (int i = 0; i < instance->getBusCount (isInput); ++i)
    {
        const auto* bus = instance->getBus (isInput, i);
        BusReport report;
        report.name = bus->getName();
        report.numChannels = bus->getNumberOfChannels();
        // The declared channel count, which stays nonzero while the bus is disabled.
        report.defaultNumChannels = bus->getDefaultLayout().size();
        report.enabledByDefault = bus->isEnabledByDefault();
        report.enabled = bus->isEnabled();
        buses.push_back (report);
    }

    return buses;
}

std::vector<ParameterReport> PluginHost::getParameters() const
{
    std::vector<ParameterReport> parameters;

    if (instance == nullptr)
        return parameters;

    const auto* bypass = instance->getBypassParameter();

    for (auto* parameter : instance->getParameters())
    {
        ParameterReport report;
        report.name = parameter->getName (1024);
        report.defaultValue = parameter->getDefaultValue();
        report.automatable = parameter->isAutomatable();
        // Matched by pointer against the instance's own bypass parameter.
        report.isBypass = parameter == bypass;

        // Only hosted parameters carry an ID; any other keeps an empty id.
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            report.id = withId->getParameterID();

        parameters.push_back (report);
    }

    return parameters;
}

bool PluginHost::setBusEnabled (bool isInput, int busIndex, bool shouldBeEnabled)
{
    if (instance == nullptr || busIndex < 0 || busIndex >= instance->getBusCount (isInput))
        return false;

    // Read before release clears the flag, so the instance is re-prepared at the same rate and
    // block size after the change.
    const bool wasPrepared = prepared;
    release();

    auto layout = instance->getBusesLayout();
    auto& sets = isInput ? layout.inputBuses : layout.outputBuses;
    const auto* bus = instance->getBus (isInput, busIndex);
    // Enabling restores the bus's last enabled layout; disabling sets the disabled channel set.
    sets.getReference (busIndex) = shouldBeEnabled ? bus->getLastEnabledLayout() : juce::AudioChannelSet::disabled();
    const bool applied = instance->setBusesLayout (layout);

    if (wasPrepared)
        prepare (currentSampleRate, currentBlockSize);

    return applied;
}

bool PluginHost::enableAllBuses()
{
    if (instance == nullptr)
        return false;

    const bool wasPrepared = prepared;
    release();
    const bool applied = instance->enableAllBuses();

    if (wasPrepared)
        prepare (currentSampleRate, currentBlockSize);

    return applied;
}

void PluginHost::prepare (double sampleRate, int maximumBlockSize)
{
    jassert (instance != nullptr && sampleRate > 0.0 && maximumBlockSize > 0);

    // Different settings release first; the same settings call prepareToPlay again without a
    // release.
    if (prepared && (sampleRate != currentSampleRate || maximumBlockSize != currentBlockSize))
        release();

    currentSampleRate = sampleRate;
    currentBlockSize = maximumBlockSize;
    // The play head turns samples into seconds with this rate.
    playHead->sampleRate = sampleRate;
    instance->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    instance->prepareToPlay (sampleRate, maximumBlockSize);
    prepared = true;
}

void PluginHost::release()
{
    if (instance != nullptr && prepared)
        instance->releaseResources();

    prepared = false;
}

int PluginHost::getNumOutputChannels() const
{
    if (instance == nullptr)
        return 0;

    // One buffer serves as input and output, so it needs the larger of the two channel counts;
    // with no inputs this is the enabled output channels.
    return juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
}

juce::Range<int> PluginHost::getOutputBusChannels (int busIndex) const
{
    if (instance == nullptr || busIndex < 0 || busIndex >= instance->getBusCount (false))
        return {};

    const auto* bus = instance->getBus (false, busIndex);

    if (! bus->isEnabled())
        return {};

    // A bus's channels sit next to each other in the process buffer, so the range runs from its
    // first channel for its channel count.
    const auto first = instance->getChannelIndexInProcessBlockBuffer (false, busIndex, 0);
    return { first, first + bus->getNumberOfChannels() };
}

void PluginHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    jassert (prepared);
    jassert (buffer.getNumChannels() >= getNumOutputChannels());
    jassert (buffer.getNumSamples() <= currentBlockSize);

    instance->processBlock (buffer, midi);
    // Advanced after processing, so during processBlock the play head reports the block's start.
    playHead->samplePosition += buffer.getNumSamples();
}

juce::AudioBuffer<float> PluginHost::render (int numSamples, const juce::MidiBuffer& events, int blockSize)
{
    juce::MidiMessageSequence sequence;

    // Sample positions become timestamps; addEvent keeps the sequence in time order.
    for (const auto metadata : events)
    {
        auto message = metadata.getMessage();
        message.setTimeStamp ((double) metadata.samplePosition);
        sequence.addEvent (message);
    }

    return render (numSamples, sequence, blockSize);
}

juce::AudioBuffer<float> PluginHost::render (int numSamples, const juce::MidiMessageSequence& events, int blockSize)
{
    jassert (prepared);

    // Zero, negative or oversized block sizes fall back to the prepared maximum, the most
    // processBlock accepts.
    if (blockSize <= 0 || blockSize > currentBlockSize)
        blockSize = currentBlockSize;

    const int numChannels = getNumOutputChannels();
    // A negative numSamples gives an empty buffer and the loop below never runs.
    juce::AudioBuffer<float> output (numChannels, juce::jmax (0, numSamples));
    output.clear();
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer blockMidi;
    int nextEvent = 0;

    // Example: 300 samples in blocks of 128 give blocks at 0, 128 and 256 with lengths 128, 128
    // and 44.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int length = juce::jmin (blockSize, numSamples - start);
        // Avoiding reallocation keeps the storage at full size while the last block shrinks.
        block.setSize (numChannels, length, false, false, true);
        block.clear();
        blockMidi.clear();

        // Events before the first block (negative times) play at its start.
        for (; nextEvent < events.getNumEvents(); ++nextEvent)
        {
            const auto& message = events.getEventPointer (nextEvent)->message;
            // Fractional timestamps are floored: 127.9 plays at sample 127. nextEvent carries
            // across blocks, so each event is delivered once, which needs events in time order.
            const auto position = (int) std::floor (message.getTimeStamp());

            // The first event at or after the block's end waits for a later block.
            if (position >= start + length)
                break;

            blockMidi.addEvent (message, juce::jmax (0, position - start));
        }

        processBlock (block, blockMidi);

        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);
    }

    return output;
}

void PluginHost::setTransport (double bpm, bool isPlaying)
{
    // Seen by the plug-in from the next block on; the position is left as it is.
    playHead->bpm = bpm;
    playHead->playing = isPlaying;
}

void PluginHost::resetTransport()
{
    // Only the position restarts; tempo and playing flag stay.
    playHead->samplePosition = 0;
}

juce::MemoryBlock PluginHost::getState() const
{
    juce::MemoryBlock state;

    if (instance != nullptr)
        instance->getStateInformation (state);

    return state;
}

void PluginHost::setState (const juce::MemoryBlock& state)
{
    if (instance != nullptr)
        instance->setStateInformation (state.getData(), (int) state.getSize());
}

void PluginHost::setPluginState (const juce::MemoryBlock& pluginBytes)
{
    // The hosting side's form: the component's bytes in base64 inside an XML wrapper.
    juce::XmlElement state ("VST3PluginState");
    // copyXmlToBinary adds the framework's binary-XML header, the same form setStateFromFile
    // recognises as host form.
    state.createNewChildElement ("IComponent")->addTextElement (pluginBytes.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    setState (wrapped);
}

juce::Result PluginHost::setStateFromFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    // Files over 256 MB are refused before reading; a missing file and a failed read give the same
    // message.
    if (! file.existsAsFile() || file.getSize() > 256 * 1024 * 1024 || ! file.loadFileAsData (bytes))
        return juce::Result::fail ("cannot read " + file.getFullPathName());

    if (bytes.isEmpty())
        return juce::Result::fail ("empty state file: " + file.getFullPathName());

    // The host form starts with the framework's binary-XML magic; the plug-in's own bytes
    // (a zlib stream) never do, so they are not handed to the XML parser at all.
    const bool hostForm = bytes.getSize() >= 8
                       && juce::ByteOrder::littleEndianInt (bytes.getData()) == 0x21324356;

    // Shorter data or data without the header goes to setPluginState. setState reports nothing
    // back, so success here means only that the bytes were handed over.
    if (hostForm)
        setState (bytes);
    else
        setPluginState (bytes);

    return juce::Result::ok();
}
} // namespace vantrel::host
