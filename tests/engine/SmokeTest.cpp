/*
 * Builds the processor once and checks the name it reports.
 */
#include <gtest/gtest.h>
#include "engine/PluginProcessor.h"
TEST (Smoke, Constructs) { GorsettAudioProcessor p; EXPECT_EQ (p.getName(), "Vantrel"); }
