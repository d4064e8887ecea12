// Adds a rectified, filtered copy of the input: a gritty edge on transients.
#pragma once

#include "OnePoleLP.h"
#include "SingleSampleProcess.h"

#include <atomic>

namespace DeruvivurIZE::KelvaneDSP
{
/** out = x + |y amount c| with c = sqrt (44100 / fs) (loudness compensation) and
    y = the second one-pole's low-pass of x, or, with the high-pass switch on, x minus the first
    one-pole's low-pass.
    Defaults: 1000 Hz, amount 0 (transparent), switch off, 44100 Hz. The amount is kept in
    [-100, 100]; NaN settings are ignored. */
class Scratcher : public SingleSampleProcess
{
public:
    enum Parameter
    {
        frequencyParameter = 0,
        amountParameter,
        highPassParameter
    };

    Scratcher();

    /** Compensation and both one-poles for the rate. [message or loader, audio suspended] */
    void reset (float sampleRate) override;
    /** One sample; NaN or infinite input counts as 0. [audio] no allocation. */
    float process (float x) override;
    /** 0 frequency of both one-poles, 1 amount, 2 high-pass switch (on exactly at 1.0); every call
        ends with reset at the stored rate. [message or loader] no allocation. */
    void setParameter (int index, float value) override;
    using SingleSampleProcess::setParameter;

    bool isHighPass() const noexcept           { return highPass.load (std::memory_order_relaxed); }
    float getAmount() const noexcept           { return amount.load (std::memory_order_relaxed); }
    float getCompensation() const noexcept     { return compensation.load (std::memory_order_relaxed); }

private:
    std::atomic<bool> highPass { false };
    std::atomic<float> amount { 0.0f };
    std::atomic<float> compensation { 1.0f };
    float sampleRate = 44100.0f;
    OnePoleLP first, second;
};
} // namespace DeruvivurIZE::KelvaneDSP
