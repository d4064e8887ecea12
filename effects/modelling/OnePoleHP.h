// The one-pole high-pass as a per-sample processor.
#pragma once

#include "OnePoleProcess.h"

namespace DeruvivurIZE::KelvaneDSP
{
/** One-pole high-pass: process returns the input minus the one-pole low-pass output.
    Defaults: 20 Hz at 44100 Hz. */
class OnePoleHP : public OnePoleProcess
{
public:
    /** [message or loader] */
    OnePoleHP() : OnePoleProcess (true, 20.0f) {}
};
} // namespace DeruvivurIZE::KelvaneDSP
