#include "SamplerVoiceEX.h"
#include "SamplerSoundEX.h"

#include <cmath>

bool SamplerVoiceEX::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SamplerSoundEX*> (sound) != nullptr;
}

void SamplerVoiceEX::startNote (int, float velocity, juce::SynthesiserSound* s, int)
{
    auto* sound = dynamic_cast<SamplerSoundEX*> (s);
    if (sound == nullptr)
        return;

    const auto rate = getSampleRate();
    if (! (rate > 0.0))
    {
        // No playback rate yet: nothing sensible can play.
        clearCurrentNote();
        return;
    }

    pitchStep = sound->sourceSampleRate / rate;
    playPosition = 0.0;
    gainLeft = gainRight = velocity;
    choking = false;
}

void SamplerVoiceEX::stopNote (float velocity, bool)
{
    // A running choke is not restarted, so repeated closed hits cannot hold an open cymbal up.
    if (velocity < -100.0f && ! choking)
    {
        choking = true;
        chokeGain = 1.0f;
        const auto rate = getSampleRate();
        chokeDecay = rate > 0.0 ? (float) std::pow ((double) 0.001f, 1.0 / (rate * 0.25)) : 0.0f;
    }
}

void SamplerVoiceEX::renderNextBlock (juce::AudioBuffer<float>& out, int startSample, int numSamples)
{
    auto* sound = dynamic_cast<SamplerSoundEX*> (getCurrentlyPlayingSound().get());
    if (sound == nullptr)
        return;

    if (! juce::isPositiveAndBelow (sampleIndex, sound->sampleBuffers.size()) || out.getNumChannels() < 1)
    {
        clearCurrentNote();
        return;
    }

    const auto& source = *sound->sampleBuffers.getUnchecked (sampleIndex);
    const float* srcL = source.getReadPointer (0);
    const float* srcR = source.getNumChannels() > 1 ? source.getReadPointer (1) : srcL;
    const int lastReadable = source.getNumSamples() - 2;
    const int playLength = sound->playLength;

    float* outL = out.getWritePointer (0, startSample);
    float* outR = out.getNumChannels() > 1 ? out.getWritePointer (1, startSample) : nullptr;
    const float fadeLength = (float) fadeInLength;

    for (int i = 0; i < numSamples; ++i)
    {
        const double p = playPosition;
        const float pf = (float) p;
        const int k = juce::jmin ((int) juce::jmax (pf, 0.0f), juce::jmax (0, lastReadable));
        const float f = (float) (p - k);
        const float sampleL = (1.0f - f) * srcL[k] + f * srcL[k + 1];
        const float sampleR = (1.0f - f) * srcR[k] + f * srcR[k + 1];
        const float gate = p >= 0.0 ? 1.0f : 0.0f;
        const float fade = fadeLength > 0.0f ? juce::jmin (pf / fadeLength, 1.0f) : 1.0f;

        float left = fade * sampleL * gate * gainLeft;
        float right = fade * sampleR * gate * gainRight;

        if (choking)
        {
            chokeGain *= chokeDecay;
            left *= chokeGain;
            right *= chokeGain;
            if (chokeGain < 0.001f)
                clearCurrentNote();
        }

        if (outR != nullptr)
        {
            outL[i] += left;
            outR[i] += right;
        }
        else
        {
            outL[i] += (left + right) * 0.5f;
        }

        playPosition += pitchStep;
        if (! (playPosition <= (double) playLength))
        {
            clearCurrentNote();
            break;
        }
    }
}
