#include "SamplerVoiceEX.h"
#include "SamplerSoundEX.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define VANTREL_VOICE_SSE2 1
#endif

namespace
{
/** Adds fade * lerp (source, p) * gain * choke to both outputs for i in [from, to), where
    p = p0 + i * step, the read index is the integer part of p rounded to float, the fraction p minus
    that index, fade = min (p / fadeLength, 1) when WithFade and choke = chokeGains[i - chokeBase]
    when WithChoke. Four samples per step with SSE2; the same operations in the same order as the
    scalar tail, so both give the same bits. Positions must lie in [0, lastReadable].
    [audio] no allocation. */
template <bool WithFade, bool WithChoke, typename Segment>
void mixStereo (const Segment& s, int from, int to, double p0, double step, float gl, float gr,
                float fadeLength, const float* chokeGains = nullptr, int chokeBase = 0) noexcept
{
    int i = from;
#if VANTREL_VOICE_SSE2
    const __m128d start = _mm_set1_pd (p0), stride = _mm_set1_pd (step);
    const __m128 one = _mm_set1_ps (1.0f), gainL = _mm_set1_ps (gl), gainR = _mm_set1_ps (gr);
    const __m128 fadeSpan = _mm_set1_ps (fadeLength);
    alignas (16) int index[4];

    // Two neighbouring frames (x, y) of one channel at each of the four read indices, turned
    // into (x0 x1 x2 x3) and (y0 y1 y2 y3).
    auto pair = [] (const float* at)
    {
        long long bits; // an unaligned 8-byte load
        std::memcpy (&bits, at, sizeof (bits));
        return _mm_castsi128_ps (_mm_cvtsi64_si128 (bits));
    };
    // The sample numbers as doubles, counted up exactly.
    __m128d iA = _mm_set_pd (i + 1, i), iB = _mm_set_pd (i + 3, i + 2);
    const __m128d four = _mm_set1_pd (4.0);
    for (; i + 4 <= to; i += 4, iA = _mm_add_pd (iA, four), iB = _mm_add_pd (iB, four))
    {
        const __m128d pA = _mm_add_pd (start, _mm_mul_pd (iA, stride));
        const __m128d pB = _mm_add_pd (start, _mm_mul_pd (iB, stride));
        const __m128 pf = _mm_movelh_ps (_mm_cvtpd_ps (pA), _mm_cvtpd_ps (pB));
        const __m128i ki = _mm_cvttps_epi32 (pf);
        std::memcpy (index, &ki, sizeof (index));
        const __m128d kA = _mm_cvtepi32_pd (ki);
        const __m128d kB = _mm_cvtepi32_pd (_mm_shuffle_epi32 (ki, _MM_SHUFFLE (1, 0, 3, 2)));
        const __m128 fr = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (pA, kA)), _mm_cvtpd_ps (_mm_sub_pd (pB, kB)));
        const __m128 rest = _mm_sub_ps (one, fr);

        auto lerp = [&] (const float* src)
        {
            const __m128 t01 = _mm_unpacklo_ps (pair (src + index[0]), pair (src + index[1]));
            const __m128 t23 = _mm_unpacklo_ps (pair (src + index[2]), pair (src + index[3]));
            return _mm_add_ps (_mm_mul_ps (rest, _mm_movelh_ps (t01, t23)), _mm_mul_ps (fr, _mm_movehl_ps (t23, t01)));
        };
        __m128 left = lerp (s.srcL), right = lerp (s.srcR);
        if constexpr (WithFade)
        {
            const __m128 fade = _mm_min_ps (_mm_div_ps (pf, fadeSpan), one);
            left = _mm_mul_ps (fade, left);
            right = _mm_mul_ps (fade, right);
        }
        left = _mm_mul_ps (left, gainL);
        right = _mm_mul_ps (right, gainR);
        if constexpr (WithChoke)
        {
            const __m128 choke = _mm_loadu_ps (chokeGains + (i - chokeBase));
            left = _mm_mul_ps (left, choke);
            right = _mm_mul_ps (right, choke);
        }
        _mm_storeu_ps (s.outL + i, _mm_add_ps (_mm_loadu_ps (s.outL + i), left));
        _mm_storeu_ps (s.outR + i, _mm_add_ps (_mm_loadu_ps (s.outR + i), right));
    }
#endif
    for (; i < to; ++i)
    {
        const double p = p0 + (double) i * step;
        const float pf = (float) p;
        const int k = (int) pf;
        const float fr = (float) (p - k);
        float left = (1.0f - fr) * s.srcL[k] + fr * s.srcL[k + 1];
        float right = (1.0f - fr) * s.srcR[k] + fr * s.srcR[k + 1];
        if constexpr (WithFade)
        {
            const float fade = juce::jmin (pf / fadeLength, 1.0f);
            left = fade * left;
            right = fade * right;
        }
        left = left * gl;
        right = right * gr;
        if constexpr (WithChoke)
        {
            left = left * chokeGains[i - chokeBase];
            right = right * chokeGains[i - chokeBase];
        }
        s.outL[i] += left;
        s.outR[i] += right;
    }
}
} // namespace

bool SamplerVoiceEX::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SamplerSoundEX*> (sound) != nullptr;
}

void SamplerVoiceEX::startNote (int, float velocity, juce::SynthesiserSound* s, int)
{
    auto* sound = dynamic_cast<SamplerSoundEX*> (s);
    playingSound = sound;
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
    // The sound startNote was given; the synthesiser holds it while the note plays.
    auto* sound = playingSound;
    if (sound == nullptr || getCurrentlyPlayingNote() < 0)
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
    if ((choking && s.outR == nullptr) || ! (pitchStep > 0.0) || playLength > s.lastReadable || playLength < 0)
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
    // passes playLength. A choke multiplies the gain by the decay once per sample from 0 to m,
    // silent ones included; those gains are worked out first, a chunk at a time, and the same
    // segments use them.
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
    bool fadedOut = false;
    if (s.outR != nullptr && choking)
    {
        constexpr int chunk = 64;
        float gains[chunk];
        float g = chokeGain;
        const float decay = chokeDecay;
        for (int c0 = 0; c0 < m; c0 += chunk)
        {
            const int c1 = juce::jmin (m, c0 + chunk);
            for (int i = c0; i < c1; ++i)
            {
                g *= decay;
                gains[i - c0] = g;
                fadedOut = fadedOut || g < 0.001f;
            }
            mixStereo<true, true> (s, juce::jmax (d, c0), juce::jmin (f, c1), p0, step, gl, gr, fadeLength, gains, c0);
            mixStereo<false, true> (s, juce::jmax (f, c0), c1, p0, step, gl, gr, fadeLength, gains, c0);
        }
        chokeGain = g;
    }
    else if (s.outR != nullptr)
    {
        mixStereo<true, false> (s, d, f, p0, step, gl, gr, fadeLength);
        mixStereo<false, false> (s, f, m, p0, step, gl, gr, fadeLength);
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
    if (ends || fadedOut)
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
