#include "Sampler.h"
#include "KitStream.h"

#include "BinaryData.h"

namespace
{
constexpr int kitMagic = -200;
constexpr int multiArticulationMarker = -100;

/** Kit files beyond this size are not read (a kit is tens of megabytes). */
constexpr juce::int64 maxKitFileBytes = (juce::int64) 1 << 30;

juce::MemoryBlock readKitBody (const juce::File& file)
{
    if (file.getSize() > maxKitFileBytes)
        return {};
    juce::MemoryBlock raw;
    if (! file.loadFileAsData (raw))
        return {};
    return KitStream::inflate (raw.getData(), raw.getSize());
}

bool installFactoryKit (const juce::File& target)
{
    int size = 0;
    const char* data = nullptr;
    for (int i = 0; i < BinaryData::namedResourceListSize && data == nullptr; ++i)
        if (juce::String (BinaryData::originalFilenames[i]) == "70s Kit.drm")
            data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
    if (data == nullptr || size <= 0)
        return false;

    // Write beside the target, then move into place: a failed write leaves no half kit.
    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (data, (size_t) size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace

Sampler::Sampler (juce::dsp::ProcessSpec& spec) : processSpec (spec)
{
    for (int i = 0; i < 127; ++i)
        midiMap.add (new MidiMapInfo (i, i, "---"));

    const juce::File factoryKit (getDrumkitsFolder() + "70s Kit.drm");
    if (! factoryKit.exists())
        installFactoryKit (factoryKit);

    loadKit (factoryKit, drums);
    findKits();
}

Sampler::~Sampler()
{
    loadPool.removeAllJobs (true, -1);
    drums.clear (true);
    midiMap.clear (true);
}

void Sampler::loadKit (juce::File kitFile, juce::OwnedArray<DrumBrain>& list)
{
    if (! kitFile.existsAsFile())
        return;

    replacements.clear();

    const auto body = readKitBody (kitFile);
    juce::MemoryInputStream in (body, false);

    if (KitStream::readInt (in) == kitMagic)
    {
        currentKitName = KitStream::readString (in);
        KitStream::readString (in);
        const int recordCount = KitStream::readInt (in);
        juce::Array<int> loadedNotes;

        for (int r = 0; r < recordCount; ++r)
        {
            const bool exhausted = KitStream::remaining (in) <= 0;
            const int recordSize = KitStream::readInt (in);
            const auto contentStart = in.getPosition();
            const auto record = KitStream::readBlock (in, recordSize);

            if (list.size() < maxDrumsPerKit)
                addSound (loadedNotes, record, list);

            // Frames never move backwards; past the end every record is the same empty one.
            in.setPosition (contentStart + juce::jmax (0, recordSize));
            if (exhausted)
                break;
        }
    }

    list.add (new DrumBrain (midiMap, "Master", "Master", juce::Image(), -1));
}

void Sampler::addSound (juce::Array<int>& loadedNotes, juce::MemoryBlock record, juce::OwnedArray<DrumBrain>& list)
{
    juce::MemoryInputStream in (record, false);

    const int first = KitStream::readInt (in);
    const bool multi = first == multiArticulationMarker;
    if (first < 0 && ! multi)
        return;

    const int articulationCount = multi ? KitStream::readInt (in) : 1;
    if (articulationCount <= 0)
        return;

    juce::int64 nextBlock = in.getPosition();
    DrumBrain* drum = nullptr;

    for (int i = 0; i < articulationCount; ++i)
    {
        int imageSize = first;
        if (multi)
        {
            in.setPosition (nextBlock);
            const bool exhausted = KitStream::remaining (in) <= 0;
            const int blockSize = KitStream::readInt (in);
            nextBlock = in.getPosition() + juce::jmax (0, blockSize);
            imageSize = KitStream::readInt (in);
            if (exhausted && i > 0)
                return; // nothing left: every further block would repeat the empty one
        }

        juce::Image picture;
        if (imageSize > 0)
        {
            const auto bytes = KitStream::readBlock (in, imageSize);
            picture = KitStream::decodeImage (bytes.getData(), bytes.getSize());
        }

        const auto name = KitStream::readString (in);
        const auto kitName = KitStream::readString (in);
        const int note = KitStream::readInt (in);
        if (loadedNotes.contains (note))
            return;
        loadedNotes.add (note);
        KitStream::readString (in);

        if (i == 0)
            drum = list.add (new DrumBrain (midiMap, name, kitName, picture, note));

        const int sampleCount = KitStream::readInt (in);
        auto* sound = new SamplerSoundEX (midiMap, name, sampleCount, in, note);
        drum->addSound (sound);
        drum->reserveForSampleCount (sound->sampleBuffers.size());

        if (juce::isPositiveAndBelow (note, juce::jmin (127, midiMap.size())))
            midiMap.getUnchecked (note)->drumName = name;

        if (name.isNotEmpty())
            drum->articulations.setProperty (name, note, nullptr);

        const int voiceCount = sampleCount == 6 ? 128 : 32;
        for (int v = 0; v < voiceCount; ++v)
            drum->addVoice (new SamplerVoiceEX());
    }
}

void Sampler::findKits()
{
    auto files = juce::File (getDrumkitsFolder()).findChildFiles (juce::File::findFiles, false, "*.drm");
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

    kits.clear();
    for (const auto& file : files)
    {
        juce::FileInputStream fileStream (file);
        if (! fileStream.openedOk())
            continue;
        juce::GZIPDecompressorInputStream in (&fileStream, false, juce::GZIPDecompressorInputStream::zlibFormat);
        if (KitStream::readInt (in) != kitMagic)
            continue;
        kits.add ({ KitStream::readString (in, 4096), file });
    }
    kitListChanged = true;
}

void Sampler::getKitPieceInfo (juce::File kitFile)
{
    kitPieces.clear();
    if (! kitFile.existsAsFile())
        return;

    const auto body = readKitBody (kitFile);
    juce::MemoryInputStream in (body, false);
    if (KitStream::readInt (in) != kitMagic)
        return;

    KitStream::readString (in);
    KitStream::readString (in);
    const int recordCount = KitStream::readInt (in);

    for (int r = 0; r < recordCount && KitStream::remaining (in) > 0; ++r)
    {
        const int recordSize = KitStream::readInt (in);
        const auto contentStart = in.getPosition();
        const int first = KitStream::readInt (in);

        int imageSize = -1;
        if (first == multiArticulationMarker)
        {
            KitStream::readInt (in);
            KitStream::readInt (in);
            imageSize = KitStream::readInt (in);
        }
        else if (first >= 0)
        {
            imageSize = first;
        }

        if (first >= 0 || first == multiArticulationMarker)
        {
            KitStream::skip (in, imageSize);
            const auto name = KitStream::readString (in);
            KitStream::readString (in);
            const int note = KitStream::readInt (in);
            kitPieces.add ({ name, kitFile, note });
        }

        in.setPosition (contentStart + juce::jmax (0, recordSize));
    }
}
