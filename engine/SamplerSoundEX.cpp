#include "SamplerSoundEX.h"
#include "KitStream.h"

SamplerSoundEX::SamplerSoundEX (juce::OwnedArray<MidiMapInfo>& map, const juce::String& name, int sampleCount,
                                juce::MemoryInputStream& stream, int note, juce::int64* budget)
    : midiMap (map), soundName (name), soundNote (note)
{
    auto bytesOf = [] (int channels, int frames)
    {
        return (juce::int64) channels * (juce::int64) frames * (juce::int64) sizeof (float);
    };

    int longest = 0;

    for (int s = 0; s < sampleCount; ++s)
    {
        // Past the end every further sample would read as empty.
        if (KitStream::remaining (stream) <= 0)
            break;

        const int channels = KitStream::readInt (stream);
        int frames = KitStream::readInt (stream);

        if (frames > 0 && channels > 0)
        {
            // Never allocate more frames than the remaining data could fill.
            frames = (int) juce::jmin ((juce::int64) frames, KitStream::remaining (stream) / 2);
        }
        playLength = frames;

        if (frames <= 0 || channels <= 0)
            continue;

        if (budget != nullptr)
        {
            const auto cost = bytesOf (juce::jmin (channels, 2), frames + 4);
            if (cost > *budget)
            {
                exceededBudget = true;
                break;
            }
            *budget -= cost;
        }

        auto* buffer = sampleBuffers.add (new juce::AudioBuffer<float> (juce::jmin (channels, 2), frames + 4));
        buffer->clear();

        juce::HeapBlock<juce::int16> raw ((size_t) frames);
        for (int c = 0; c < channels; ++c)
        {
            if (KitStream::remaining (stream) <= 0)
                break;

            const auto bytes = stream.read (raw.get(), frames * 2);
            const int got = juce::jmax (0, bytes / 2);
            if (c < 2)
            {
                auto* dest = buffer->getWritePointer (c);
                for (int i = 0; i < got; ++i)
                    dest[i] = (float) (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) raw[i]) * 3.0517578e-05f;
            }
        }
        longest = juce::jmax (longest, buffer->getNumSamples());
    }

    // All buffers are lengthened to the longest, but only while that stays in proportion
    // to the data read: one long sample followed by thousands of one-frame samples would
    // otherwise cost count x longest. A buffer left short plays its zero tail (the voice
    // never reads past its buffer), so the sound is the same either way.
    size_t readFloats = 0, paddedFloats = 0;
    for (auto* buffer : sampleBuffers)
    {
        readFloats += (size_t) buffer->getNumChannels() * (size_t) buffer->getNumSamples();
        paddedFloats += (size_t) buffer->getNumChannels() * (size_t) longest;
    }
    const auto paddingBytes = (juce::int64) (paddedFloats - readFloats) * (juce::int64) sizeof (float);
    const bool pad = paddedFloats <= 2 * readFloats + 131072 && (budget == nullptr || paddingBytes <= *budget);
    if (pad && budget != nullptr)
        *budget -= paddingBytes;
    if (pad)
        for (auto* buffer : sampleBuffers)
            if (buffer->getNumSamples() < longest)
                buffer->setSize (buffer->getNumChannels(), longest, true, true);

    // The voices read one frame past the play position; keep the end inside the buffers.
    playLength = juce::jmin (playLength, juce::jmax (0, longest - 4));
}

bool SamplerSoundEX::appliesToNote (int midiNoteNumber)
{
    if (soundNote < 0 || soundNote > 126 || soundNote >= midiMap.size())
        return false;
    return midiMap.getUnchecked (soundNote)->remappedNote.load (std::memory_order_relaxed) == midiNoteNumber;
}
