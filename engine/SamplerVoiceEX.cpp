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
    Segment s;
    s.srcL = source.getReadPointer (0);
    s.srcR = source.getNumChannels() > 1 ? source.getReadPointer (1) : s.srcL;
    s.lastReadable = source.getNumSamples() - 2;
    s.outL = out.getWritePointer (0, startSample);
    s.outR = out.getNumChannels() > 1 ? out.getWritePointer (1, startSample) : nullptr;

    const int playLength = sound->playLength;
    if (numSamples <= 0)
        return;
    if (choking || ! (pitchStep > 0.0) || playLength > s.lastReadable || playLength < 0)
    {
        renderSampleBySample (s, playLength, numSamples);
        return;
    }

    // The block in segments, so that the loops carry no tests:
    //
    //   | start delay | fade-in           | steady             | ended
    //   | silent      | gain pos / fade   | gain 1             | note cleared
    //   0             d                   f                    m          numSamples
    //
    // Sample i reads position p0 + i * step; sample i is the last one when the position after it
    // passes playLength.
    const double p0 = playPosition, step = pitchStep;
    auto at = [p0, step] (int i) { return p0 + (double) i * step; };

    int m = numSamples;
    bool ends = false;
    {
        double guess = std::floor (((double) playLength - p0) / step) + 1.0;
        int j = (int) juce::jlimit (1.0, (double) numSamples + 1.0, guess);
        while (j > 1 && ! (at (j - 1) <= (double) playLength))
            --j;
        while (j <= numSamples && at (j) <= (double) playLength)
            ++j;
        if (j <= numSamples)
        {
            m = j;
            ends = true;
        }
    }

    int d = 0;
    if (p0 < 0.0)
    {
        d = (int) juce::jlimit (0.0, (double) m, std::ceil (-p0 / step));
        while (d > 0 && at (d - 1) >= 0.0)
            --d;
        while (d < m && at (d) < 0.0)
            ++d;
    }

    const float fadeLength = (float) fadeInLength;
    int f = d;
    if (fadeLength > 0.0f)
    {
        f = (int) juce::jlimit ((double) d, (double) m, std::ceil (((double) fadeLength - p0) / step));
        while (f > d && (float) at (f - 1) >= fadeLength)
            --f;
        while (f < m && (float) at (f) < fadeLength)
            ++f;
    }

    const float gl = gainLeft, gr = gainRight;
    if (s.outR != nullptr)
    {
        for (int i = d; i < f; ++i)
        {
            const double p = at (i);
            const float pf = (float) p;
            const int k = (int) pf;
            const float fr = (float) (p - k);
            const float fade = juce::jmin (pf / fadeLength, 1.0f);
            s.outL[i] += fade * ((1.0f - fr) * s.srcL[k] + fr * s.srcL[k + 1]) * gl;
            s.outR[i] += fade * ((1.0f - fr) * s.srcR[k] + fr * s.srcR[k + 1]) * gr;
        }
        for (int i = f; i < m; ++i)
        {
            const double p = at (i);
            const int k = (int) (float) p;
            const float fr = (float) (p - k);
            s.outL[i] += ((1.0f - fr) * s.srcL[k] + fr * s.srcL[k + 1]) * gl;
            s.outR[i] += ((1.0f - fr) * s.srcR[k] + fr * s.srcR[k + 1]) * gr;
        }
    }
    else
    {
        for (int i = d; i < m; ++i)
        {
            const double p = at (i);
            const float pf = (float) p;
            const int k = (int) pf;
            const float fr = (float) (p - k);
            const float fade = fadeLength > 0.0f ? juce::jmin (pf / fadeLength, 1.0f) : 1.0f;
            const float left = fade * ((1.0f - fr) * s.srcL[k] + fr * s.srcL[k + 1]) * gl;
            const float right = fade * ((1.0f - fr) * s.srcR[k] + fr * s.srcR[k + 1]) * gr;
            s.outL[i] += (left + right) * 0.5f;
        }
    }

    playPosition = at (m);
    if (ends)
        clearCurrentNote();
}

void SamplerVoiceEX::renderSampleBySample (const Segment& s, int playLength, int numSamples)
{
    const float fadeLength = (float) fadeInLength;

    for (int i = 0; i < numSamples; ++i)
    {
        const double p = playPosition;
        const float pf = (float) p;
        const int k = juce::jmin ((int) juce::jmax (pf, 0.0f), juce::jmax (0, s.lastReadable));
        const float f = (float) (p - k);
        const float sampleL = (1.0f - f) * s.srcL[k] + f * s.srcL[k + 1];
        const float sampleR = (1.0f - f) * s.srcR[k] + f * s.srcR[k + 1];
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

        if (s.outR != nullptr)
        {
            s.outL[i] += left;
            s.outR[i] += right;
        }
        else
        {
            s.outL[i] += (left + right) * 0.5f;
        }

        playPosition += pitchStep;
        if (! (playPosition <= (double) playLength))
        {
            clearCurrentNote();
            break;
        }
    }
}
