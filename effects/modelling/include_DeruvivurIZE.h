// The DeruvivurIZE modelling library: small per-sample DSP building blocks.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "ParameterHandover.h"
#include "OnePole.h"
#include "DesignLimits.h"
#include "SingleSampleProcess.h"
#include "Filter.h"
#include "StereoProcessor.h"
#include "RBJFilterSample.h"
#include "DCBlocker.h"
