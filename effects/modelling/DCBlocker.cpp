#include "DCBlocker.h"
#include "DesignLimits.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
DCBlocker::DCBlocker()
{
    settings.R = R;
    handover.setAll (settings);
}

void DCBlocker::reset (float newSampleRate)
{
    if (DesignLimits::isValidRate (newSampleRate))
        sampleRate = newSampleRate;

    // 4.535147190093994 is the float value of 200 / 44.1.
    const auto n = sampleRate / 1000.0 * time * 4.535147190093994;
    // Below one sample (or for a time that is not a number) R would leave [0, 1): block nothing
    // but the step, as a plain differentiator.
    R = (std::isfinite (n) && n >= 1.0) ? (n - 1.0) / n : 0.0;

    ++settings.clearCount;
    settings.R = R;
    handover.publish (settings);
}

double DCBlocker::beginBlock() noexcept
{
    const auto& s = handover.read();

    if (s.clearCount != clearedCount)
    {
        clearedCount = s.clearCount;
        x1 = y1 = 0.0;
    }

    return s.R;
}

float DCBlocker::process (float input)
{
    return processWith (input, beginBlock());
}

void DCBlocker::setTime (float newTime)
{
    time = newTime;
    reset ((float) sampleRate);
}

void DCBlocker::setParameter (int index, float value)
{
    if (index == timeParameter)
        setTime (value);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
