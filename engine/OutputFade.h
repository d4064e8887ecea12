#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

/** Fades the processor's whole output to silence before a whole-kit swap and brings it
    back afterwards, so the old kit's voices (and the Master strip's and the reverbs'
    tails, which the swap resets) end in a short ramp instead of a cut.

    Who does what: the loader asks for silence (requestFadeOut), waits in its own thread
    until isSilent() or until it gives up, swaps, then withdraws the request
    (endFadeOut). The audio thread runs process() over every block's output: while a
    fade is requested it moves the gain linearly to 0, rampSeconds from full gain to
    silence at the block's rate, then holds silence and reports it for that request;
    otherwise it moves the gain back to 1 at the same pace. Between blocks the gain
    carries over, so the ramp does not depend on the block size. The audio side neither
    allocates nor waits; the gain itself belongs to whoever renders (the audio thread, or
    a thread that keeps it out: see jumpToTarget). */
class OutputFade
{
public:
    /** Full gain to silence, and back. */
    static constexpr double rampSeconds = 0.008;

    /** Samples one ramp takes at sampleRate: at least 1 (a rate that is no number or
        not above 0 gets a one-sample step). [any] */
    static int rampSamples (double sampleRate) noexcept;

    /** Asks the audio thread to fade out; isSilent() turns true once it has. [loader] */
    void requestFadeOut() noexcept;

    /** Withdraws the request: the next blocks ramp back to full gain. [loader] */
    void endFadeOut() noexcept;

    /** True once the output stands at silence for the current request. [any] */
    bool isSilent() const noexcept;

    /** Applies the fade to numSamples of every channel. [audio] no allocation, no wait */
    void process (float* const* channels, int numChannels, int numSamples, double sampleRate) noexcept;

    /** Jumps to where the request leads, without a ramp: silence (reported) while a fade is
        requested, full gain otherwise. For a restart of processing, where the output is
        discontinuous anyway. [message, audio suspended] */
    void jumpToTarget() noexcept;

    /** The gain the next sample gets. [audio, or audio suspended] */
    float currentGain() const noexcept { return gain; }

private:
    /** The request being served (0: none), and the last request the audio side reached
        silence for; numbered so that a report can never answer a later request. */
    std::atomic<juce::uint32> request { 0 }, silentFor { 0 };
    juce::uint32 requestsMade = 0; // loader only
    float gain = 1.0f;
};
