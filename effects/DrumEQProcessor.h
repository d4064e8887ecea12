#pragma once

#include "modelling/include_DeruvivurIZE.h"

#include <juce_data_structures/juce_data_structures.h>
#include <array>
#include <atomic>

/** The drum's five-band EQ: matched band filters in series, driven by its "EQData" tree. */
class DrumEQProcessor : public juce::ValueTree::Listener
{
public:
    /** Builds the default tree and tunes every band to it. [message or loader] */
    DrumEQProcessor();
    ~DrumEQProcessor() override = default;

    /** A band tree's "frequency", "q", "kind", "gain" or "power" changed. [message or loader] */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Every band filter takes the sample rate; filter states stay at the same rate and are
        cleared at a new one. [message or loader, audio suspended] */
    void reset (juce::dsp::ProcessSpec spec);
    /** Bands 1 to 5 in series over the block, when on; both channels of a band in one pass with
        the band's designs read once. A band whose filters are a peak or shelf at exactly 0 dB is
        passed over once their state has settled to the identity's (past outputs equal to past
        inputs within `settledTolerance`); its state then follows the input, so leaving 0 dB
        starts where running the filter would have. Filtering bands run two or three at a time,
        each sample through all of them, with the same bits as band after band. Every band sums
        its direct form with the last output's term last (a few double ulps from BiquadState's
        order, so a float sample moves by an ulp or two at most), the same on every path: the
        output does not depend on how the host cuts the blocks. [audio] no allocation. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** The sample rate the band filters design for: the last usable rate of `reset`, 44100 Hz
        before it. [any] */
    double getSampleRate() const noexcept { return designRate.load (std::memory_order_relaxed); }

    /** A new "BandData<n>" tree with the default band settings. */
    static juce::ValueTree getBandData (int band, int kind, float frequency);

    juce::String name { "-" };
    std::atomic<bool> power { false };
    juce::Array<DeruvivurIZE::KelvaneDSP::StereoProcessor<DeruvivurIZE::KelvaneDSP::FilterMatched>*> bands;
    std::array<std::atomic<bool>, 5> bandEnabled { { true, true, true, true, true } };
    juce::ValueTree tree { "EQData" };
    DeruvivurIZE::KelvaneDSP::StereoProcessor<DeruvivurIZE::KelvaneDSP::FilterMatched> band1, band2, band3, band4, band5;

    /** How close past outputs and inputs of a 0 dB band must be before the band is passed over:
        far below the resolution of a float sample at full scale. */
    static constexpr double settledTolerance = 1.0e-9;

    /** The band a tree addresses: the number after its type's last "Data", 1 to 5, else 0. */
    static int bandNumberOf (const juce::ValueTree& tree);

private:
    /** Serialises the threads that write settings (panels, kit loader); never the audio thread. */
    juce::CriticalSection writerLock;
    /** The rate of the last reset (0 before it). */
    double preparedRate = 0.0;
    /** The rate the filters took from the last reset they could design for. */
    std::atomic<double> designRate { 44100.0 };
    /** Each band's left and right filter, as `bands` holds them: read once per block without
        going through the arrays. */
    std::array<std::array<DeruvivurIZE::KelvaneDSP::RBJMatchedSample*, 2>, 5> bandFilters {};

    JUCE_DECLARE_NON_COPYABLE (DrumEQProcessor)
};
