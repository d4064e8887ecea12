// The voice loop renders in segments; a plain loop that follows the voice's definition sample by
// sample (written here, independently of the engine) must give the same output, block by block,
// over a fixed-seed groove with choked cymbals, mono and stereo samples and voices that end.
#include "ProcessorFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
/** A noisy 16-bit value, so a wrong interpolation index shows. */
int noisy (int seed, int c, int i)
{
    juce::Random r (seed * 7919 + c * 104729 + i);
    return r.nextInt (60000) - 30000;
}

TestArticulation noisyArticulation (const juce::String& name, int note, int count, int frames, int channels)
{
    TestArticulation a;
    a.name = name;
    a.note = note;
    for (int k = 0; k < count; ++k)
    {
        TestSample s;
        s.frames = frames - 97 * k; // unequal lengths: every voice ends at the last sample's length
        s.channels = channels;
        s.value = [k, note] (int c, int i) { return noisy (note * 16 + k, c, i); };
        a.samples.push_back (s);
    }
    return a;
}

struct VoiceState
{
    SamplerVoiceEX* voice;
    const juce::AudioBuffer<float>* source;
    int playLength, fadeInLength;
    bool choking;
    float chokeGain, chokeDecay, gainLeft, gainRight;
    double playPosition, pitchStep;
};

/** The voice's definition, one sample at a time; returns whether the voice still sounds. */
bool referenceVoice (VoiceState v, float* outL, float* outR, int n)
{
    const float* srcL = v.source->getReadPointer (0);
    const float* srcR = v.source->getReadPointer (v.source->getNumChannels() > 1 ? 1 : 0);
    bool sounding = true;
    for (int i = 0; i < n; ++i)
    {
        const double p = v.playPosition;
        const float pf = (float) p;
        const int k = (int) std::max (pf, 0.0f);
        const float f = (float) (p - k);
        const float gate = p >= 0.0 ? 1.0f : 0.0f;
        const float fade = v.fadeInLength > 0 ? std::min (pf / (float) v.fadeInLength, 1.0f) : 1.0f;
        float l = fade * ((1.0f - f) * srcL[k] + f * srcL[k + 1]) * gate * v.gainLeft;
        float r = fade * ((1.0f - f) * srcR[k] + f * srcR[k + 1]) * gate * v.gainRight;
        if (v.choking)
        {
            v.chokeGain *= v.chokeDecay;
            l *= v.chokeGain;
            r *= v.chokeGain;
            if (v.chokeGain < 0.001f)
                sounding = false;
        }
        outL[i] += l;
        outR[i] += r;
        v.playPosition += v.pitchStep;
        if (! (v.playPosition <= (double) v.playLength))
            return false;
    }
    return sounding;
}
} // namespace

TEST (VoiceLoop, SegmentedRenderMatchesAPlainReferenceLoop)
{
    // Host blocks of up to 128 samples, and up to 1024 (longer than the choke's gain chunks).
    for (const int longest : { 128, 1024 })
    {
        SCOPED_TRACE (longest);
        ProcessorRig rig ({ TestRecord { { noisyArticulation ("Snare", 38, 9, 3000, 2) } },
                            TestRecord { { noisyArticulation ("Hat", 42, 6, 9000, 1),
                                           noisyArticulation ("Open", 46, 6, 20000, 2) } } },
                          1, 48000.0, 128);
        rig.seed (11);

        juce::Random groove (5);
        juce::AudioBuffer<float> engine (2, longest), reference (2, longest);
        double worst = 0.0, loudest = 0.0;
        int voicesCompared = 0, endsCompared = 0, chokesCompared = 0;

        for (int block = 0; block < 1500; ++block)
        {
            for (auto* drum : SamplerTestAccess (rig.processor->sampler).drums)
            {
                if (drum->name == "Master")
                    continue;
                drum->setCurrentPlaybackSampleRate (48000.0);
                if (groove.nextInt (6) == 0)
                    drum->noteOn (1, drum->name == "Snare" ? 38 : (groove.nextBool() ? 42 : 46), 0.2f + 0.8f * groove.nextFloat());

                // Every sounding voice as the reference sees it, then the engine's render.
                std::vector<VoiceState> states;
                for (int i = 0; i < drum->getNumVoices(); ++i)
                {
                    auto* v = dynamic_cast<SamplerVoiceEX*> (drum->getVoice (i));
                    if (v == nullptr || v->getCurrentlyPlayingNote() < 0)
                        continue;
                    auto* sound = dynamic_cast<SamplerSoundEX*> (v->getCurrentlyPlayingSound().get());
                    states.push_back ({ v, sound->sampleBuffers[v->sampleIndex], sound->playLength, v->fadeInLength,
                                        v->choking, v->chokeGain, v->chokeDecay, v->gainLeft, v->gainRight,
                                        v->playPosition, v->pitchStep });
                }
                const int n = 1 + groove.nextInt (longest); // hosts split blocks freely
                reference.clear();
                engine.clear();
                std::vector<bool> stillSounding;
                for (const auto& s : states)
                    stillSounding.push_back (referenceVoice (s, reference.getWritePointer (0), reference.getWritePointer (1), n));
                for (const auto& s : states)
                    s.voice->renderNextBlock (engine, 0, n);

                for (size_t k = 0; k < states.size(); ++k)
                {
                    EXPECT_EQ (states[k].voice->getCurrentlyPlayingNote() >= 0, (bool) stillSounding[k]) << "block " << block;
                    endsCompared += stillSounding[k] ? 0 : 1;
                    chokesCompared += states[k].choking ? 1 : 0;
                }
                voicesCompared += (int) states.size();
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        worst = std::max (worst, (double) std::abs (engine.getSample (c, i) - reference.getSample (c, i)));
                        loudest = std::max (loudest, (double) std::abs (reference.getSample (c, i)));
                    }
            }
        }

        EXPECT_GT (voicesCompared, 10000);
        EXPECT_GT (endsCompared, 100);
        EXPECT_GT (chokesCompared, 100);
        ASSERT_GT (loudest, 0.5);
        // Tolerance: float rounding of a sum of voices (positions are computed as p0 + i * step
        // rather than by repeated addition), 1e-6 of full scale.
        EXPECT_LT (worst, 1.0e-6) << "loudest " << loudest;
    }
}

namespace
{
/** A drum of two nine-sample articulations that choke each other, hit at random through random
    block sizes: every voice gets stolen again and again. Rendered by the drum itself, or by a
    walk over every voice in voice order; extraVoices are added behind the drum's back (through
    the framework's addVoice), so its list of sounding voices can run out of room. */
std::vector<float> renderStolenVoices (bool walkEveryVoice, int extraVoices, int& busiest, int& voiceCount)
{
    ProcessorRig rig ({ TestRecord { { noisyArticulation ("Snare", 38, 9, 20000, 2),
                                       noisyArticulation ("Rim", 37, 9, 12000, 1) } } },
                      1, 48000.0, 128);
    rig.seed (23);
    DrumBrain* drum = nullptr;
    for (auto* d : SamplerTestAccess (rig.processor->sampler).drums)
        if (d->name != "Master")
            drum = d;
    if (drum == nullptr)
        return {};
    for (int i = 0; i < extraVoices; ++i)
        static_cast<juce::Synthesiser&> (*drum).addVoice (new SamplerVoiceEX());
    drum->setCurrentPlaybackSampleRate (48000.0);
    voiceCount = drum->getNumVoices();

    juce::Random groove (9);
    juce::AudioBuffer<float> out (2, 128);
    juce::MidiBuffer none;
    std::vector<float> rendered;
    busiest = 0;
    for (int block = 0; block < 600; ++block)
    {
        if (groove.nextInt (3) == 0)
            drum->noteOn (1, groove.nextBool() ? 38 : 37, 0.2f + 0.8f * groove.nextFloat());
        const int n = 1 + groove.nextInt (128);
        out.setSize (2, n, false, false, true);
        out.clear();
        int sounding = 0;
        for (int i = 0; i < drum->getNumVoices(); ++i)
            sounding += drum->getVoice (i)->getCurrentlyPlayingNote() >= 0 ? 1 : 0;
        busiest = std::max (busiest, sounding);
        if (walkEveryVoice)
        {
            for (int i = 0; i < drum->getNumVoices(); ++i)
                if (auto* v = drum->getVoice (i); v->getCurrentlyPlayingNote() >= 0)
                    v->renderNextBlock (out, 0, n);
        }
        else
        {
            drum->renderNextBlock (out, none, 0, n);
        }
        for (int c = 0; c < 2; ++c)
            rendered.insert (rendered.end(), out.getReadPointer (c), out.getReadPointer (c) + n);
    }
    return rendered;
}
} // namespace

TEST (VoiceLoop, TheDrumRendersExactlyTheVoicesThatSoundInVoiceOrder)
{
    for (int extraVoices : { 0, 5 })
    {
        SCOPED_TRACE (extraVoices);
        int busiest = 0, voiceCount = 0, unused = 0;
        const auto walked = renderStolenVoices (true, extraVoices, unused, voiceCount);
        const auto listed = renderStolenVoices (false, extraVoices, busiest, voiceCount);
        ASSERT_EQ (walked.size(), listed.size());
        ASSERT_GT (walked.size(), 10000u);
        EXPECT_EQ (busiest, voiceCount); // every voice sounded at once: starts stole voices

        float loudest = 0.0f;
        size_t differing = 0;
        for (size_t i = 0; i < walked.size(); ++i)
        {
            loudest = std::max (loudest, std::abs (walked[i]));
            if (walked[i] != listed[i])
                ++differing;
        }
        EXPECT_GT (loudest, 0.1f);
        EXPECT_EQ (differing, 0u); // same voices, same order: the same bits
    }
}
