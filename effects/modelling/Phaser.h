// Six-stage phaser whose LFO is a triangle instead of a sine.
#pragma once

#include <juce_dsp/juce_dsp.h>
#include <vector>

namespace DeruvivurIZE::KelvaneDSP
{
/** Phaser: six first-order TPT all-pass stages swept by a triangle LFO, with feedback around the
    chain and a linear dry/wet mix. The LFO runs at a quarter of the sample rate: the all-pass
    cutoff is recomputed every fourth sample and mapped logarithmically onto 20 Hz .. 20 kHz
    (at most 0.49 fs) around the centre frequency.

    Defaults: rate 1 Hz, depth 0.5, feedback 0, mix 0.5, centre 1300 Hz.
    Setters clamp to the usable range (rate [0, 99.9] Hz, depth and mix [0, 1], feedback
    [-0.99, 0.99], centre [1, 21999] Hz) and ignore NaN and infinities. A feedback of magnitude 1
    puts a pole on the unit circle; under the moving all-passes the output then grows without
    bound, so the loop gain stops short of it. */
template <typename T>
class Phaser
{
public:
    Phaser();

    /** LFO rate in Hz. [audio] no allocation. */
    void setRate (T newRateHz);
    /** LFO depth 0..1. [audio] no allocation. */
    void setDepth (T newDepth);
    /** Centre of the sweep in Hz. [audio] no allocation. */
    void setCentreFrequency (T newCentreHz);
    /** Feedback around the all-pass chain, -0.99..0.99. [audio] no allocation. */
    void setFeedback (T newFeedback);
    /** Wet proportion, 0 dry .. 1 wet. [audio] no allocation. */
    void setMix (T newMix);

    /** Sizes every buffer for the rate, block size and channel count; clears the state.
        [message or loader, audio suspended] allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec);
    /** Clears the state; smoothed values jump to their targets. [audio] no allocation. */
    void reset();

    /** Processes a block in place or into a separate output. Channels beyond the prepared count
        pass through; blocks longer than the prepared maximum are worked in pieces.
        [audio] no allocation. */
    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        processBlock (context.getInputBlock(), context.getOutputBlock(), context.isBypassed);
    }

    /** The LFO wave: a triangle of period 2 pi, -1 at phase 0 and +1 at phase pi.
        out = 2 |w - pi| / pi - 1 with w = (x + pi) mod 2 pi in [0, 2 pi). [any] */
    static T triangle (T x) noexcept;

    T getRate() const noexcept             { return rate; }
    T getDepth() const noexcept            { return depth; }
    T getCentreFrequency() const noexcept  { return centreFrequency; }
    T getFeedback() const noexcept         { return feedback; }
    T getMix() const noexcept              { return mix; }

private:
    void update();
    void processBlock (const juce::dsp::AudioBlock<const T>& input,
                       const juce::dsp::AudioBlock<T>& output,
                       bool bypassed) noexcept;
    void processChunk (const juce::dsp::AudioBlock<const T>& input,
                       const juce::dsp::AudioBlock<T>& output) noexcept;

    static constexpr int numStages = 6;
    static constexpr T maxFeedback = T (0.99);
    static constexpr int maxUpdateCounter = 4;

    juce::dsp::Oscillator<T> osc;
    juce::OwnedArray<juce::dsp::FirstOrderTPTFilter<T>> filters;
    juce::SmoothedValue<T, juce::ValueSmoothingTypes::Linear> oscVolume;
    std::vector<juce::SmoothedValue<T, juce::ValueSmoothingTypes::Linear>> feedbackVolume;
    juce::dsp::DryWetMixer<T> dryWet;
    std::vector<T> lastOutput;

    T normCentreFrequency = T (0.5);
    double sampleRate = 44100.0;
    size_t numChannels = 2;
    size_t maxBlockSize = 512;
    int updateCounter = 0;

    T rate = T (1), depth = T (0.5), feedback = T (0), mix = T (0.5);
    T centreFrequency = T (1300);
};
} // namespace DeruvivurIZE::KelvaneDSP
