#include "FactoryKitBuilder.h"

#include "DrumPictures.h"
#include "PngEncoder.h"
#include "SamplePreparation.h"
#include "SoundFontReader.h"

#include <cmath>
#include <map>

namespace kittool
{
namespace
{
const char* const kitName = "70s Kit";
const char* const creditLine = "Samples: AVL Drumkits - Red Zeppelin 4pc by Glen MacArthur, CC BY-SA 3.0. "
                               "Adapted (trimmed, aligned, lowered 16 dB, made stereo, derived choke hits); the adaptation is CC BY-SA 4.0.";
constexpr int pictureSize = 100;

// SoundFont key of the recorded crash choke (one hit).
constexpr int chokeKey = 50;

/** One sample slot: a recorded hit (1 softest .. 5 loudest) of a SoundFont key. */
struct Slot
{
    int key;
    int hit;
    bool grab = false;   // apply the hand-grab envelope
};

struct ArticulationPlan
{
    const char* name;
    int note;
    std::vector<Slot> slots;   // loud layer first, three round-robin hits per layer
    double tailSeconds;        // 0: as long as the longest hit
    double fadeSeconds;
};

struct DrumPlan
{
    DrumPictures::Kind picture;
    double gain;                                   // on every sample of the drum (linear)
    std::vector<ArticulationPlan> articulations;   // more than one: a multi-articulation record
};

// Level. A hit plays every sample of its articulation at once: the picked one at full
// weight, each other one at w / (10.25 w_picked) with both w drawn from 0.2..1, so at most
// 1 / (10.25 x 0.2) = 0.488 of full weight and mostly far less. A nine-sample drum can thus
// reach 1 + 8 x 0.488 = 4.9 times its loudest sample in its rarest blend (a six-sample one
// 3.44 times); the kick's recordings peak at full scale. 0.1585 (-16 dB) sets a dense groove
// at velocities up to 127 about 4 dB below full scale, a drum's hit at velocity 127 at about
// -11 dBFS at most (the kick, typical blend) and even the kick's rarest blend below full
// scale (4.9 x 0.1585 = 0.78, -2.2 dBFS); the earlier 0.1 (-20 dB) left every mix some 4 dB
// quieter than users expect. Every drum gets the same gain, so the drums keep the
// recordings' balance against each other; a written literal, so the bytes never depend on a
// maths library.
constexpr double kitGain = 0.1585; // -16 dB

std::vector<Slot> slots (int key, std::initializer_list<int> hits)
{
    std::vector<Slot> s;
    for (int h : hits)
        s.push_back ({ key, h });
    return s;
}

// Velocity layers from five recorded hits: 9 slots are loud/middle/soft layers of three,
// 6 slots loud/soft. Where the SoundFont reuses one recording for two velocity zones
// (tom 45: hit 5 is hit 3; floor tom 41: hit 4 is hit 2; pedal hat 44: hit 5 is hit 4
// raised 1 dB), a layer that would hold it twice takes the distinct hit nearest in level
// instead, so no layer repeats a recording.
std::vector<DrumPlan> kitPlan()
{
    std::vector<Slot> choke { { chokeKey, 1 }, { 49, 5, true }, { 49, 4, true },
                              { 49, 3, true }, { 49, 2, true }, { 49, 1, true } };
    return {
        { DrumPictures::Kind::kick,     kitGain, { { "Kick", 35, slots (36, { 5, 4, 3, 4, 3, 2, 3, 2, 1 }), 1.5, 0.2 } } },
        { DrumPictures::Kind::snare,    kitGain, { { "Snare", 38, slots (38, { 5, 4, 3, 4, 3, 2, 3, 2, 1 }), 0.8, 0.1 } } },
        { DrumPictures::Kind::hiHat,    kitGain, { { "Hihat", 46, slots (46, { 5, 4, 3, 2, 1, 3 }), 0.0, 0.02 },
                                          { "Hihat Closed", 42, slots (42, { 5, 4, 3, 2, 1, 3 }), 0.0, 0.02 },
                                          { "Hihat Pedal", 44, slots (44, { 5, 2, 3, 2, 1, 3 }), 0.0, 0.02 } } },
        { DrumPictures::Kind::crash,    kitGain, { { "Crash", 49, slots (49, { 5, 4, 3, 2, 1, 3 }), 4.0, 0.6 },
                                          { "Crash Choke", 54, choke, 1.3, 0.1 } } },
        { DrumPictures::Kind::ride,     kitGain, { { "Ride", 51, slots (51, { 5, 4, 3, 2, 1, 3 }), 3.5, 0.5 },
                                          { "Ride Bell", 53, slots (53, { 5, 4, 3, 2, 1, 3 }), 3.5, 0.5 } } },
        { DrumPictures::Kind::rackTom,  kitGain, { { "Tom 1", 45, slots (45, { 5, 4, 2, 4, 3, 2, 3, 2, 1 }), 1.2, 0.2 } } },
        { DrumPictures::Kind::floorTom, kitGain, { { "Tom 2", 43, slots (41, { 5, 4, 3, 4, 3, 5, 3, 2, 1 }), 1.8, 0.3 } } },
    };
}

int secondsToFrames (double seconds)
{
    return (int) (seconds * SamplePreparation::sampleRate + 0.5);
}

/** Appends frames as int16 little-endian. */
void appendFrames (juce::MemoryOutputStream& out, const SamplePreparation::Frames& frames)
{
    std::vector<uint8_t> bytes (frames.size() * 2);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto v = (uint16_t) frames[i];
        bytes[2 * i] = (uint8_t) (v & 0xff);
        bytes[2 * i + 1] = (uint8_t) (v >> 8);
    }
    out.write (bytes.data(), bytes.size());
}

/** Articulation layout: image, name, kit name, note, an empty string, then the samples
    (each stored with two identical channels, channel after channel). */
void writeArticulation (juce::MemoryOutputStream& out, const juce::MemoryBlock& png, const ArticulationPlan& plan,
                        const std::vector<SamplePreparation::Frames>& samples)
{
    out.writeInt ((int) png.getSize());
    out.write (png.getData(), png.getSize());
    out.writeString (plan.name);
    out.writeString (kitName);
    out.writeInt (plan.note);
    out.writeString ({});
    out.writeInt ((int) samples.size());
    for (auto& s : samples)
    {
        out.writeInt (2);
        out.writeInt ((int) s.size());
        appendFrames (out, s);   // left
        appendFrames (out, s);   // right = left
    }
}

void writeFramed (juce::MemoryOutputStream& out, const juce::MemoryOutputStream& content)
{
    out.writeInt ((int) content.getDataSize());
    out.write (content.getData(), content.getDataSize());
}
} // namespace

juce::File FactoryKitBuilder::defaultSoundFont()
{
    return juce::File ("/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2");
}

bool FactoryKitBuilder::build (const juce::File& soundFont, juce::MemoryBlock& kitFile, juce::String& error,
                               juce::StringArray* report)
{
    juce::MemoryBlock data;
    if (! soundFont.existsAsFile() || ! soundFont.loadFileAsData (data))
    {
        error = "cannot read " + soundFont.getFullPathName();
        return false;
    }
    return buildFromMemory (data.getData(), data.getSize(), kitFile, error, report);
}

bool FactoryKitBuilder::buildFromMemory (const void* soundFontData, size_t size, juce::MemoryBlock& kitFile,
                                         juce::String& error, juce::StringArray* report)
{
    kitFile.reset();

    SoundFontReader reader;
    if (! reader.loadFromMemory (soundFontData, size, error))
        return false;

    std::map<int, std::vector<SoundFontReader::Hit>> hitsByKey;
    auto findHit = [&] (const Slot& slot) -> const SoundFontReader::Hit*
    {
        auto it = hitsByKey.find (slot.key);
        if (it == hitsByKey.end())
            it = hitsByKey.emplace (slot.key, reader.getHits (slot.key, error)).first;
        if (slot.hit < 1 || slot.hit > (int) it->second.size())
        {
            if (error.isEmpty())
                error = "key " + juce::String (slot.key) + " has no hit " + juce::String (slot.hit);
            return nullptr;
        }
        return &it->second[(size_t) slot.hit - 1];
    };

    juce::MemoryOutputStream body;
    body.writeInt (-200);
    body.writeString (kitName);
    body.writeString (creditLine);

    const auto plan = kitPlan();
    body.writeInt ((int) plan.size());

    for (auto& drum : plan)
    {
        juce::MemoryOutputStream record;
        const bool multi = drum.articulations.size() > 1;
        if (multi)
        {
            record.writeInt (-100);
            record.writeInt ((int) drum.articulations.size());
        }

        for (size_t a = 0; a < drum.articulations.size(); ++a)
        {
            const auto& art = drum.articulations[a];

            std::vector<SamplePreparation::Frames> samples;
            juce::StringArray sources;
            for (auto& slot : art.slots)
            {
                const auto* hit = findHit (slot);
                if (hit == nullptr)
                    return false;
                auto frames = SamplePreparation::alignOnset (hit->frames);
                if (slot.grab)
                    SamplePreparation::applyGrab (frames, FactoryKitBuilder::grabHoldFrames, FactoryKitBuilder::grabDecayPerFrame);
                for (auto& v : frames)
                    v = SamplePreparation::scale (v, drum.gain);
                samples.push_back (std::move (frames));
                sources.add (hit->name + (slot.grab ? " (grabbed)" : ""));
            }

            size_t length = 0;
            for (auto& s : samples)
                length = std::max (length, s.size());
            const int frames = art.tailSeconds > 0 ? secondsToFrames (art.tailSeconds) : (int) length;
            for (auto& s : samples)
                SamplePreparation::fitLength (s, frames, secondsToFrames (art.fadeSeconds));

            // A layer must not play one recording twice (the SoundFont reuses some at other gains).
            for (size_t layer = 0; layer + 3 <= samples.size(); layer += 3)
                for (size_t i = layer; i < layer + 3; ++i)
                    for (size_t j = i + 1; j < layer + 3; ++j)
                        if (SamplePreparation::similarity (samples[i], samples[j], SamplePreparation::sampleRate / 2) > 0.99)
                        {
                            error = juce::String (art.name) + ": one layer holds " + sources[(int) i] + " and "
                                    + sources[(int) j] + ", the same recording";
                            return false;
                        }

            juce::MemoryBlock png;
            if (a == 0)
                png = PngEncoder::encode (DrumPictures::draw (drum.picture, pictureSize));

            juce::MemoryOutputStream block;
            writeArticulation (block, png, art, samples);
            if (multi)
                writeFramed (record, block);
            else
                record.write (block.getData(), block.getDataSize());

            if (report != nullptr)
                report->add (juce::String (art.name) + " (note " + juce::String (art.note) + "): "
                             + juce::String ((int) samples.size()) + " x " + juce::String (frames) + " frames ("
                             + juce::String ((double) frames / SamplePreparation::sampleRate, 2) + " s), gain "
                             + juce::String (20.0 * std::log10 (drum.gain), 1) + " dB"
                             + (png.isEmpty() ? juce::String() : ", picture " + juce::String ((int) png.getSize()) + " bytes")
                             + "\n    " + sources.joinIntoString (", "));
        }
        writeFramed (body, record);
    }

    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9, 0);   // level 9, windowBits 0: zlib format
        zlib.write (body.getData(), body.getDataSize());
        zlib.flush();
    }
    kitFile = compressed.getMemoryBlock();

    if (report != nullptr)
        report->add ("kit body " + juce::String ((juce::int64) body.getDataSize()) + " bytes, file "
                     + juce::String ((juce::int64) kitFile.getSize()) + " bytes");
    return true;
}
} // namespace kittool
