// The one-pole low-pass as a per-sample processor.
#pragma once

#include "OnePoleProcess.h"

namespace DeruvivurIZE::KelvaneDSP
{
/** One-pole low-pass: process returns the one-pole low-pass output.
    Defaults: 20000 Hz at 44100 Hz. */
class OnePoleLP : public OnePoleProcess
{
public:
    /** [message or loader] */
    OnePoleLP() : OnePoleProcess (false, 20000.0f) {}
};
} // namespace DeruvivurIZE::KelvaneDSP
