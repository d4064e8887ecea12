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
#include "RBJMatchedSample.h"
#include "FilterMatched.h"
#include "AnalogOversampler.h"
#include "Phaser.h"
#include "AmpChannelProcessor.h"
#include "AmpChannelSwitcher.h"
#include "NonLinear.h"
#include "TweakIRProc.h"
#include "CalcMicMove.h"
#include "QuickFilter.h"
#include "OnePoleLP.h"
#include "OnePoleHP.h"
#include "SimpleToneControl.h"
#include "Scratcher.h"
#include "SimpleScratch.h"
#include "PostBias.h"
#include "Atan.h"
#include "ScreamerDistortion.h"
