// The reverb as it was computed one sample at a time through every stage, kept as the reference
// for the block-wise engine. Only the parts the block-wise engine replaced are copied here; the
// delay line, the one-pole, the tone tilt and the high/low-pass are the product's own (tested on
// their own).
#pragma once

#include "effects/HPLP.h"
#include "effects/ReverbModeSettings.h"
#include "effects/SwitchableDelay.h"
#include "effects/ToneTilt.h"
#include "effects/modelling/OnePole.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace reverbtest::reference
{
/** One delay stage: a lossy allpass around a (modulated) delay line. */
struct Stage
{
    // Delay times are given in samples at 44.1 kHz and converted to the prepared rate by toSamples
    // before each read.
    ZoziDazu::SwitchableDelay<float> delay;
    float sampleRate = 44100.0f;
    float lfoRate = 0.0f;

    // Rounds down to whole samples at the current rate, e.g. 1323 at 48 kHz gives floor(1323 ×
    // 48000 / 44100) = 1440; zero stays zero.
    float toSamples (float samplesAt44k) const
    {
        if (samplesAt44k == 0.0f)
            return 0.0f;
        return (float) std::floor ((double) samplesAt44k * (double) sampleRate / 44100.0);
    }

    // A lossy allpass: the delayed value minus coefficient × feedForward × input is the output,
    // and coefficient × (read − 2 × direct) + input is written back. With coefficient 0 it writes
    // the input and returns the read, a plain delay (the loop and pre-delay stages).
    float process (float lfo, float input, float coefficient, float delayTime, float modulation, float feedForward)
    {
        auto t = toSamples (delayTime);
        // The modulation depth is added only once prepare has set a nonzero LFO rate, scaled by
        // the LFO value in [-1, 1].
        if (lfoRate != 0.0f)
            t += toSamples (modulation) * lfo;

        const auto readValue = delay.read (t);
        const auto direct = coefficient * feedForward * input;
        const auto w = coefficient * (readValue - 2.0f * direct);
        delay.write (w + input);
        return readValue - direct;
    }

    // Early reflections: six taps read at their own times, weighted by the gains and divided by
    // the tap count, so with the default gains a single impulse comes back at most 0.3 per tap
    // sum.
    float processTaps (float input, const std::array<float, 6>& times, const std::array<float, 6>& gains)
    {
        const auto n = (int) times.size();
        auto out = 0.0f;
        for (int j = 0; j < n; ++j)
            out += (delay.read (toSamples (times[(size_t) j]) + 0.0f) - 0.0f * 1.0f * input) * gains[(size_t) j] / (float) n;

        delay.write ((out - 0.0f * 1.0f * input) * 0.0f + input);
        return out;
    }
};

/** One channel: eight allpass stages closed by a long loop, early reflections, pre-delay. */
struct MonoReverb
{
    // Any sample whose magnitude reaches this, or that is NaN, trips a guard in process.
    static constexpr float instabilityLimit = 1.0e6f;

    std::array<float, 6> tapTimes {};
    std::array<float, 6> tapGains { 0.6f, 0.4f, 0.3f, 0.3f, 0.1f, 0.1f };
    bool springFlag = false;
    juce::SmoothedValue<float> modeFade { 0.0f };
    int mode = 0;
    float dampingCutoff = 5000.0f;
    juce::SmoothedValue<float> sizeOffset { 0.0f };
    float outputGain = 3.17f;
    float phase = 0.0f, increment = 0.0f;
    float sampleRate = 44100.0f;
    float allpassBase = 0.0f, sizeBase = 0.6f, loopGain = 0.0f, dampingBase = 5000.0f;
    float reflectionSpacing = 0.0f, reflectionLevel = 0.25f;
    float loopOutput = 0.0f, decayOffset = 0.0f, dampAmount = 0.0f;
    juce::SmoothedValue<float> stereoSpread { 0.0f };
    juce::SmoothedValue<float> predelaySmoother { 0.0f };
    juce::SmoothedValue<float> earlyLevel { 1.0f };
    // tankDamping filters inside the allpass chain before stage 3; loopDamping filters the
    // fed-back loop signal.
    DeruvivurIZE::KelvaneDSP::OnePole tankDamping, loopDamping;
    // Stages 0–7 form the allpass tank, 8 the loop delay, 9 the early-reflection taps, 10 the
    // pre-delay.
    std::array<Stage, 11> stages;
    bool tailCleared = false;
    unsigned guardResets = 0;

    MonoReverb()
    {
        modeFade.setCurrentAndTargetValue (0.0f);
        // Only the stages with a nonzero modulation depth in process interpolate their reads.
        for (size_t i = 0; i < 8; ++i)
            stages[i].delay.interpolated = i == 1 || i == 3 || i == 4 || i == 6;
    }

    void prepare (double fs)
    {
        sampleRate = (float) fs;
        const auto scale = fs / 44100.0;
        float largestSize = 0.0f, largestSpacing = 0.0f;
        for (const auto& row : ZoziDazu::reverbModeSettings)
        {
            largestSize = std::max (largestSize, row.sizeBase);
            largestSpacing = std::max (largestSpacing, row.reflectionSpacing);
        }
        // Buffers are sized once for the largest mode plus the largest size offset (+0.12), so a
        // later mode or size change never needs a longer line.
        const float base = (0.12f + largestSize) * 2249.1f;
        // The × 1.1 factors cover the stereo stretch k, which reaches 1.1 on the right channel
        // (spread 0.5).
        const float longest[11] { base * 1.0f * 1.1f, base * 1.2f, base * 1.3f * 1.1f, base * 1.5f, base * 1.8f, base * 2.3f * 1.1f,
                                  base * 2.5f, base * 2.8f * 1.1f, 1323.0f, largestSpacing * 4.0f * 441.0f * 1.1f * 3.687f, 100.0f * 44.1f };
        // Extra room for each stage's modulation depth, matching the depths passed in process.
        const float swing[11] { 0, 30, 0, 20, 10, 0, 10, 0, 10, 0, 0 };

        for (size_t i = 0; i < 11; ++i)
        {
            // Three spare samples beyond the longest base delay plus its swing, both converted to
            // the rate.
            const auto length = std::floor (longest[i] * scale) + std::floor (swing[i] * scale) + 3.0;
            stages[i].delay.setMaximumDelayInSamples ((size_t) std::ceil (std::max (0.0, length)));
            stages[i].sampleRate = (float) fs;
            stages[i].lfoRate = 0.5f;
        }

        phase = 0.0f;
        // A 0.5 Hz LFO shared by all stages of this channel.
        increment = juce::MathConstants<float>::twoPi * 0.5f / (float) fs;
        stereoSpread.reset ((int) std::floor (fs * 0.05));
        predelaySmoother.reset ((int) std::floor (fs * 0.05));
        earlyLevel.reset ((int) std::floor (fs * 0.05));
        sizeOffset.reset ((int) std::floor (fs * 0.02));
        modeFade.reset ((int) std::floor (fs * 0.02));
        updateDamping();
        // The tank is emptied, but tailCleared is reset so Reverb::prepare, which clears its own
        // tone and filter state, is not asked to do it again.
        clearTail();
        tailCleared = false;
    }

    void updateDamping()
    {
        // Damping pulls the cutoff down by up to 19 kHz, floored at 100 Hz; e.g. base 5000 with
        // damp 50 gives −4500, so 100 Hz.
        dampingCutoff = std::max (100.0f, dampingBase - 19000.0f * dampAmount);
        tankDamping.reset (sampleRate, dampingCutoff);
        loopDamping.reset (sampleRate, dampingCutoff);
    }

    void clearTail()
    {
        for (auto& stage : stages)
            stage.delay.clear();
        loopOutput = 0.0f;
        tankDamping.clearState();
        loopDamping.clearState();
        tailCleared = true;
    }

    void setReverb()
    {
        outputGain = 3.17f;
        springFlag = false;
        // A mode outside 0–12 keeps the previous row's values but still resets the spring flag and
        // output gain and clears the tail.
        if (mode >= 0 && mode < 13)
        {
            const auto& row = ZoziDazu::reverbModeSettings[(size_t) mode];
            allpassBase = row.allpassBase;
            sizeBase = row.sizeBase;
            loopGain = row.loopGain;
            dampingBase = row.dampingBase;
            reflectionSpacing = row.reflectionSpacing;
            reflectionLevel = row.reflectionLevel;
            if (mode == 11)
            {
                springFlag = true;
                outputGain = 0.5f;
            }
        }
        updateDamping();
        clearTail();
    }

    void setDecay (float value)
    {
        // Decay 50 gives offset 0, decay 0 gives 2.5 and decay 100 gives −1; in process this moves
        // the allpass coefficient by +0.125 or −0.05 (a fifth of that for the spring mode).
        const auto f = 1.0f - value / 50.0f;
        decayOffset = f > 0.0f ? 2.5f * f : f;
    }
    void setDamp (float value)
    {
        dampAmount = value / 100.0f;
        updateDamping();
    }
    void setMode (float value)
    {
        mode = (int) value;
        // The fade ramps to zero over 20 ms; process applies the new mode only when it gets there,
        // then ramps back up.
        modeFade.setTargetValue (0.0f);
    }

    float nextLfo()
    {
        // The phase stays in [0, 2π), so the argument stays in [−π, π).
        const auto y = 0.0f + (float) juce::dsp::FastMathApproximations::sin ((double) (phase - juce::MathConstants<float>::pi));
        skip (1);
        return y;
    }

    void skip (juce::int64 numSamples)
    {
        for (juce::int64 i = 0; i < numSamples; ++i)
        {
            phase += increment;
            while (phase >= juce::MathConstants<float>::twoPi)
                phase -= juce::MathConstants<float>::twoPi;
        }
    }

    float process (float x)
    {
        // The negated comparison also catches NaN input.
        if (! (std::abs (x) < instabilityLimit))
            x = 0.0f;

        const auto lfo = nextLfo();
        const auto fade = modeFade.getNextValue();
        // modeFade starts at zero, so the first sample also loads the mode's settings.
        if (fade == 0.0f)
        {
            setReverb();
            modeFade.setTargetValue (1.0f);
        }

        const auto g = allpassBase + decayOffset * (springFlag ? 0.01f : 0.05f);
        auto sz = sizeOffset.getNextValue();
        if (springFlag && sz < -0.078684f)
            sz = -0.078684f;
        // The tank's base delay in 44.1 kHz samples, scaled by the stage multiples below.
        const auto base = (float) ((double) (sz + sizeBase) * 2249.1);
        // Only the right channel has a spread (0.5 from Reverb's constructor), giving k = 1.1 and
        // stretching stages 0, 2, 5, 7 and the taps so the channels decorrelate.
        const auto k = std::max (1.0f, 1.0f + 0.2f * stereoSpread.getNextValue());
        // Scaling the input by the fade means the tank is fed silence while a mode change is
        // pending.
        const auto xf = x * fade;

        auto v = stages[0].process (lfo, loopOutput * loopGain + xf, g, base * k, 0.0f, 1.0f);
        v = stages[1].process (lfo, v, g, base * 1.2f, 30.0f, 1.0f);
        v = stages[2].process (lfo, v, g, base * 1.3f * k, 0.0f, 1.0f);
        v = stages[3].process (lfo, tankDamping.processSampleLP (v), g, base * 1.5f, 20.0f, 1.0f);
        v = stages[4].process (lfo, v, g, base * 1.8f, 10.0f, 1.0f);
        v = stages[5].process (lfo, v, g, base * 2.3f * k, 0.0f, 1.0f);
        v = stages[6].process (lfo, -v, g, base * 2.5f, 10.0f, 1.0f);
        const auto tankOut = stages[7].process (lfo, v, g, base * 2.8f * k, 0.0f, 1.0f);

        // A 30 ms loop delay (1323 samples at 44.1 kHz) modulated by up to 10 samples, whose
        // output is fed back into stage 0 through loopGain on the next sample.
        auto loop = stages[8].process (lfo, tankOut, 0.0f, 1323.0f, 10.0f, 0.0f);
        if (dampingCutoff < 22000.0f)
            loop = loopDamping.processSampleLP (loop);
        loopOutput = loop;

        const float multiples[6] { 1.1f, 1.778f, 1.954f, 2.08f, 3.477f, 3.687f };
        for (size_t j = 0; j < 6; ++j)
            tapTimes[j] = reflectionSpacing * (4.0f * 441.0f) * k * multiples[j];
        const auto er = stages[9].processTaps (xf, tapTimes, tapGains);

        auto y = (tankOut + er * reflectionLevel * earlyLevel.getNextValue()) * outputGain;
        const auto p = predelaySmoother.getNextValue();
        // Pre-delay is in 44.1 kHz samples (milliseconds × 44.1 from set) and is bypassed when
        // zero.
        if (p > 0.0f)
            y = stages[10].process (lfo, y, 0.0f, p, 0.0f, 0.0f);

        // On overflow or NaN the tank is emptied and the count that the decay tests read goes up;
        // tailCleared tells Reverb to clear the tone and filter state too.
        if (! (std::abs (loopOutput) < instabilityLimit && std::abs (y) < instabilityLimit))
        {
            clearTail();
            ++guardResets;
            return 0.0f;
        }
        return fade * y;
    }
};

/** The stereo engine: two mono reverbs, tone tilt, high/low-pass, width and mix, per sample. */
struct Reverb
{
    float width = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> widthSmoother { 1.0f };
    juce::SmoothedValue<float> mixSmoother { 0.5f };
    ZoziDazu::ToneTilt toneLeft, toneRight;
    MonoReverb left, right;
    ZoziDazu::HPLP hplpLeft, hplpRight;
    bool settleWidth = true;

    Reverb()
    {
        set ("decay", 50.0f);
        set ("width", 50.0f);
        set ("mix", 20.0f);
        set ("tone", 0.0f);
        // The right channel's spread is set here and nowhere else, so it starts at 0.5 without a
        // ramp.
        right.stereoSpread.setCurrentAndTargetValue (0.5f);
    }

    /** A setting as the engine takes it, limited to the reverb panel's ranges. */
    void set (const juce::String& key, float value)
    {
        // Values are clamped to the panel ranges before conversion, e.g. size ±100 becomes an
        // offset of ±0.12.
        auto limited = [value] (float low, float high) { return std::clamp (value, low, high); };

        for (auto* r : { &left, &right })
        {
            if (key == "decay") r->setDecay (limited (0, 100));
            if (key == "damp") r->setDamp (limited (0, 100));
            if (key == "mode") r->setMode (limited (-1, 13));
            if (key == "predelay") r->predelaySmoother.setTargetValue (limited (0, 100) * 44.1f);
            if (key == "er") r->earlyLevel.setTargetValue (limited (0, 100) / 100.0f);
            if (key == "size") r->sizeOffset.setTargetValue (limited (-100, 100) / 100.0f * 0.3f * 0.4f);
        }
        for (auto* t : { &toneLeft, &toneRight })
            if (key == "tone")
                t->toneSmoother.setTargetValue (limited (-100, 100) / 100.0f * 6.0f);
        for (auto* h : { &hplpLeft, &hplpRight })
        {
            if (key == "hp") h->highPassCutoff.setTargetValue (limited (22, 22000));
            if (key == "lp") h->lowPassCutoff.setTargetValue (limited (22, 22000));
        }
        if (key == "width")
        {
            // Width 0–100 maps to 0–2, so the default 50 leaves the side signal unchanged.
            width = limited (0, 100) / 50.0f;
            widthSmoother.setTargetValue (width);
        }
        if (key == "mix")
            mixSmoother.setTargetValue (limited (0, 100) / 100.0f);
    }

    void prepare (double fs)
    {
        left.prepare (fs);
        right.prepare (fs);
        mixSmoother.reset ((int) std::floor (fs * 0.04));
        widthSmoother.reset ((int) std::floor (fs * 0.02));
        // The first process call jumps the width to its target rather than ramping from the
        // smoother's old value.
        settleWidth = true;
        for (auto* tone : { &toneLeft, &toneRight })
        {
            tone->prepare ((float) fs);
            tone->clearState();
        }
        for (auto* filter : { &hplpLeft, &hplpRight })
        {
            filter->prepare ((float) fs);
            filter->clearState();
        }
    }

    void process (float* l, float* r, size_t numSamples)
    {
        // Denormals are flushed to zero while the decaying tails are computed.
        juce::ScopedNoDenormals noDenormals;

        if (std::exchange (settleWidth, false))
            widthSmoother.setCurrentAndTargetValue (width);

        auto post = [] (MonoReverb& reverb, ZoziDazu::ToneTilt& tone, ZoziDazu::HPLP& filter, float wet)
        {
            // A channel whose tank was cleared (guard or mode change) also loses its tone and
            // filter history, so no stale state rings on.
            if (reverb.tailCleared)
            {
                reverb.tailCleared = false;
                tone.clearState();
                filter.clearState();
            }
            return filter.process (tone.process (wet)) * 1.8f;
        };

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto m = mixSmoother.getNextValue();
            const auto w = widthSmoother.getNextValue();
            const auto hL = post (left, toneLeft, hplpLeft, left.process (l[i]));
            auto outL = hL;

            if (r != nullptr)
            {
                const auto hR = post (right, toneRight, hplpRight, right.process (r[i]));
                const auto mid = (hL + hR) * 0.5f;
                const auto side = (hL - hR) * 0.5f * w;
                outL = mid + side;
                // With mix exactly 0 the dry signal is left bit-for-bit untouched.
                if (m != 0.0f)
                    r[i] = (mid - side) * m + r[i] * (1.0f - m);
            }

            // Without a right channel the left output is the filtered wet signal alone, with no
            // width processing.
            if (m != 0.0f)
                l[i] = outL * m + l[i] * (1.0f - m);
        }
    }
};
} // namespace reverbtest::reference
