// General biquad with fourteen responses: framework biquads, own cookbook biquads and a
// trapezoidal state-variable filter.
#pragma once

#include "BiquadDesign.h"
#include "ParameterHandover.h"
#include "SingleSampleProcess.h"

#include <juce_dsp/juce_dsp.h>
#include <atomic>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    A second-order filter, one sample at a time.

    Types (analog prototypes, s normalised to the corner, all mapped by the bilinear transform
    prewarped at the corner):
      0  low-pass        1 / (s^2 + s/Q + 1)                         framework
      1  high-pass       s^2 / (s^2 + s/Q + 1)                       framework
      2  band-pass       s / (s^2 + s/Q + 1)      (peak gain Q)      own biquad
      3  band-pass       (s/Q) / (s^2 + s/Q + 1)  (0 dB peak)        framework
      4  notch           (s^2 + 1) / (s^2 + s/Q + 1)                 framework
      5  all-pass        (s^2 - s/Q + 1) / (s^2 + s/Q + 1)           own biquad
      6  peak            (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1)     framework, A = 10^(G/40)
      7  low shelf       A (s^2 + s sqrt(A)/Q + A) / (A s^2 + s sqrt(A)/Q + 1)     own biquad
      8  high shelf      A (A s^2 + s sqrt(A)/Q + 1) / (s^2 + s sqrt(A)/Q + A)     framework
      9, 10, 11          low-, high-, band-pass (peak gain Q) as a trapezoidal state-variable filter
      12 low shelf       as 7
      13 high shelf      as 8, own biquad

    Threads: the design fields and the setters belong to the designing thread (message thread or the
    kit loader); the designed set reaches `process` through a ParameterHandover, so the audio thread
    never sees a half-written set. The framework filter keeps one coefficient object of order 2 for
    its lifetime; the audio thread copies a new set into it when it takes the set up, so nothing is
    allocated or freed while processing.
*/
class Filter : public SingleSampleProcess
{
public:
    /** The indices of `setParameter`. */
    enum Parameter
    {
        frequencyParameter = 0,
        qParameter = 1,
        typeParameter = 2,
        gainParameter = 3
    };

    /** Stores the settings and designs for 44100 Hz. [message or loader] allocates. */
    Filter (int type, float frequency, float q, float gain);
    /** As above, with the `processEnabled` switch. [message or loader] allocates. */
    Filter (int type, float frequency, float q, float gain, bool enabled);

    /** Stores the rate and redesigns; the filter state stays. [message or loader] no allocation. */
    void reset (float sampleRate) override;
    /** One sample through the active type. [audio] no allocation. */
    float process (float x) override;
    /** `process` when enabled, else the input unchanged (the state untouched). [audio] */
    float processEnabled (float x);
    /** n samples in place through the active type, the design read once: sample for sample what
        `process` gives. [audio] no allocation. */
    void processBlock (float* data, size_t n) noexcept;
    /** A left and a right channel through their filters in one pass, each design read once; sample
        for sample what `process` gives on each. [audio] no allocation. */
    static void processPair (Filter& left, float* leftData, Filter& right, float* rightData, size_t n) noexcept;

    /** 0 frequency, 1 q, 2 type (truncated), 3 gain; any index then redesigns. [message or loader] */
    void setParameter (int index, float value) override;
    /** "frequency", "q", "type" (truncated), "gain"; then redesigns at the stored rate. [message or loader] */
    void setParameter (juce::String name, float value) override;

    /** Redesigns from the stored fields. [message or loader] no allocation. */
    void resetFilters();
    /** Zeroes the filter's state, whichever structure it runs on.
        [message or loader, audio suspended] */
    void clear();

    /** Designs a type for a frequency, rate, Q and gain and hands it to the audio thread. The type,
        frequency, Q and gain are stored; a type outside 0 to 13 or an unusable rate changes nothing,
        the frequency is kept below Nyquist and Q above a small floor, and a design that still comes
        out non-finite keeps the previous one. [message or loader] no allocation. */
    void calc_filter_coeffs (int type, double frequency, double sampleRate, double q, double gainDb, bool unused);

    std::atomic<bool> enabled { true };
    float frequency = 20.0f;
    float q = 0.7f;
    int type = 0;
    float gain = 0.0f;
    float sampleRate = 44100.0f;

    /** Which structure a type runs on. */
    enum class Structure
    {
        framework,
        ownBiquad,
        stateVariable
    };

    /** One complete design, as handed to the audio thread. */
    struct Coefficients
    {
        Structure structure = Structure::framework;
        // framework and own biquad
        BiquadCoefficients biquad;
        // state-variable section and its output mix
        BiquadDesign::StateVariable stateVariable;
        double m0 = 0.0, m1 = 0.0, m2 = 0.0;
    };

    /** The set last designed. [message or loader] */
    const Coefficients& designed() const noexcept { return lastDesign; }

    static Structure structureOf (int type) noexcept;

private:
    void applyToFramework (const Coefficients&) noexcept;
    /** The newest design, copied into the framework filter when it is new. [audio] */
    const Coefficients& takeDesign() noexcept;
    double processStateVariable (const Coefficients&, double x) noexcept;
    double processFramework (double x) noexcept;

    Coefficients lastDesign;
    ParameterHandover<Coefficients> handover;
    juce::dsp::IIR::Filter<double> frameworkFilter;

    BiquadState ownBiquad;
    // state-variable integrators
    double s1 = 0.0, s2 = 0.0;

    JUCE_DECLARE_NON_COPYABLE (Filter)
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
