// Overdrive model: grid compression, rectified pre-filter feedback, biased shaper, DC blocker, tone.
#pragma once

#include "DCBlocker.h"
#include "Filter.h"
#include "NonLinear.h"
#include "OnePoleLP.h"
#include "SingleSampleProcess.h"

#include <atomic>

namespace DeruvivurIZE::KelvaneDSP
{
/** Overdrive, per sample:
      1. grid: for x > 0 and g > 0, x *= 0.5451584 exp (-0.3241584 max (0, x - g)) + 0.4473253;
      2. f = pre-filter (x); v = x + |min (f, 0) k|;
      3. bias b = 0.1 p2, drive d = p0 p1 + 1;
      4. y = shape ((v + b) d) - shape (b d), shape by clip mode: 0 clamp to [-1, 1] then
         s - s^3 / 3, 1 arctangent, 2 NonLinear::process, otherwise the identity;
      5. positive y times p3;  6. DC blocker;  7. tone low-pass when its frequency is below 22 kHz;
      8. out = y p5 + 10 p4 v.

    Defaults (the parameters have no fixed defaults of their own): p0 = p1 = 1 (drive 2), p2 = 0,
    p3 = 1, p4 = 0, p5 = 1; pre-filter a 720 Hz high-pass (Q 0.7071); k = 0, g = 0, clip mode 0;
    tone 22000 Hz (off). Settings are kept finite: p0..p5, k and g within [-1000, 1000], the
    pre-filter in [10, 20000] Hz, the tone in [10, 22000] Hz; NaN settings are ignored.

    Threads: single values are atomics; the pre-filter, tone filter and DC blocker hand their
    designs over themselves. reset belongs to prepare time. */
class ScreamerDistortion : public SingleSampleProcess
{
public:
    enum Parameter
    {
        p0Parameter = 0, p1Parameter, p2Parameter, p3Parameter, p4Parameter, p5Parameter,
        preFilterFrequencyParameter = 6,
        filterFeedbackParameter = 7,
        gridParameter = 8,
        clipModeParameter = 9,
        toneFrequencyParameter = 10
    };

    ScreamerDistortion();

    /** Pre-filter, DC blocker (cleared), tone filter and NonLinear for the rate.
        [message or loader, audio suspended] */
    void reset (float sampleRate) override;
    /** One sample; NaN or infinite input counts as 0. [audio] no allocation. */
    float process (float x) override;
    /** 0..5 p0..p5, 6 pre-filter frequency, 7 k, 8 g, 9 clip mode (truncated), 10 tone frequency.
        [message or loader] no allocation. */
    void setParameter (int index, float value) override;
    using SingleSampleProcess::setParameter;

    /** Grid compression of positive samples above the threshold g. [any] */
    static float calculateGrid (float x, float g) noexcept;
    /** The shaper of the current clip mode. [audio] mode 2 advances the NonLinear's state. */
    float _tanh (float x) noexcept;

    float getParameter (int index) const noexcept;
    int getClipMode() const noexcept { return clipMode.load (std::memory_order_relaxed); }

private:
    std::atomic<float> p[6] { { 1.0f }, { 1.0f }, { 0.0f }, { 1.0f }, { 0.0f }, { 1.0f } };
    Filter preFilter { 1, 720.0f, 0.70710678f, 0.0f };
    std::atomic<float> k { 0.0f };
    std::atomic<float> g { 0.0f };
    std::atomic<int> clipMode { 0 };
    OnePoleLP toneFilter;
    std::atomic<float> toneFrequency { 22000.0f };
    NonLinear nonLinear;
    DCBlocker dcBlocker;
    float sampleRate = 44100.0f;
};
} // namespace DeruvivurIZE::KelvaneDSP
