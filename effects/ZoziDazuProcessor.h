// Stereo algorithmic reverb: two mono reverbs, tone tilt, high/low-pass, mid/side width, wet/dry mix.
#pragma once

#include "EffectSettingRanges.h"
#include "FourStepOnePole.h"
#include "HPLP.h"
#include "KVMonoReverb.h"
#include "ToneTilt.h"
#include "effects/modelling/PendingParameters.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ZoziDazu
{
/**
    The drum strip's reverb engine.

    Settings arrive by name through parameterChanged on the message thread (or the kit loader's
    worker) while the audio thread may be processing; one writing thread at a time (DrumVerbProcessor
    serialises its writers). They wait in a PendingParameters table, limited to the ranges of
    EffectSettingRanges; the audio thread takes the newest whole table at the start of every process
    call and applies the changed settings itself, so every smoother, filter design and mode change
    happens on the audio thread and nothing is ever read half-written. prepare applies them too.

    Processing runs in pieces of KVMonoReverb::maximumBlockSize samples: both reverbs render their
    wet piece (side by side while their modulation runs in step), the tone tilt and high/low-pass
    run over it (sample by sample while something glides; otherwise with their coefficients read
    once, each one-pole recursion four steps at a time over the piece, both channels side by
    side), then width and mix combine it with the dry signal.
*/
class ZoziDazuProcessor
{
public:
    /** Sends the default settings (decay 50, width 50, mix 20, tone 0). [message or loader] */
    ZoziDazuProcessor();

    /** Prepares both reverbs and the post filters for the rate. A rate the reverb cannot run at
        (not finite, below 8 kHz or above 384 kHz) leaves it unprepared: process then passes the
        signal through untouched until the next prepare. [message or loader, audio suspended] allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Takes a setting by name: "decay", "damp", "mode", "width", "mix", "tone", "predelay", "er",
        "hp", "lp", "size"; other names, and values that are not finite, change nothing. Values are
        limited to their EffectSettingRanges row. [message or loader] one writer at a time,
        wait-free, no allocation. */
    void parameterChanged (const juce::String& parameterName, float value);

    /** The EffectSettingRanges row of a setting name, or nullptr for a name the reverb does not
        take. [any] */
    static const EffectSettingRanges::Range* rangeOf (const juce::String& parameterName) noexcept;

    /** Reverb in place on channels 0 and 1 (a mono block uses the left reverb only). Before a
        successful prepare it leaves the audio untouched. [audio] no allocation, no lock. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** True after a successful prepare. [any] */
    bool isPrepared() const noexcept { return prepared.load (std::memory_order_relaxed); }

    /** Moves the reverbs' LFOs on by numSamples, for a strip that skipped that much silence.
        [audio] no allocation. */
    void skipSilence (juce::int64 numSamples) noexcept
    {
        // Oscillators in step (as process keeps them) move as one.
        const auto inStep = left.osc.phase == right.osc.phase && left.osc.increment == right.osc.increment;
        left.skipSilence (numSamples);

        if (inStep)
            right.osc.phase = left.osc.phase;
        else
            right.skipSilence (numSamples);
    }

    juce::String name;
    float sampleRate = 44100.0f;
    float width = 1.0f; // side gain, the panel's width / 50: 1 keeps the wet image
    /** The side gain in use: follows `width` over 20 ms once prepared (at once for a width set
        before the first block after a prepare). [audio] */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> widthSmoother { 1.0f };
    juce::SmoothedValue<float> mixSmoother { 0.5f };
    float decay = 0.0f;
    ToneTilt toneLeft, toneRight;
    KVMonoReverb left { 0 }, right { 0 };
    HPLP hplpLeft, hplpRight;

    /** The post filters' recursions as they run here (four steps at a time): tone tilt split,
        low-pass, high-pass; the filters' own states follow them. While the tilt is flat its split
        adds nothing to the output: it then stands still (`splitBehind`) and is worked out again
        from the recent wet samples when next needed, starting from silence far enough back
        (`catchUp` samples, or the last clear) that what it misses is below 1e-9 of it. [audio] */
    struct WetHistories
    {
        static constexpr size_t recentSize = 4096;
        FourStepOnePole::History split, low, high;
        std::array<float, recentSize> recent {};
        size_t recentEnd = 0;
        int sinceClear = 0, catchUp = 0;
        bool splitBehind = false;
    };
    WetHistories postLeft, postRight;

private:
    enum Key
    {
        decayKey,
        dampKey,
        modeKey,
        widthKey,
        mixKey,
        toneKey,
        predelayKey,
        erKey,
        hpKey,
        lpKey,
        sizeKey,
        numKeys
    };

    static int keyOf (const juce::String& parameterName) noexcept;
    void applyPendingParameters() noexcept;
    void apply (int key, float value) noexcept;
    /** Width and mix over one piece while neither smoother moves. */
    void mixStill (float* dryLeft, float* dryRight, const float* wetLeft, const float* wetRight, int n) const noexcept;

    DeruvivurIZE::KelvaneDSP::PendingParameters<numKeys> pending;
    std::atomic<bool> prepared { false };
    bool settleWidth = true;
};
} // namespace ZoziDazu
