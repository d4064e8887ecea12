/*
 * Checks that StereoProcessor<Filter> holds two distinct filters, each starting at type 0, 20000
 * Hz, q 0.7 and gain 0, and that feeding one channel leaves the other channel's output untouched.
 */
#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>

using namespace DeruvivurIZE::KelvaneDSP;

TEST (StereoProcessor, HoldsTwoFiltersBuiltAsALowPassAt20kHz)
{
    StereoProcessor<Filter> s;
    ASSERT_EQ (s.processors.size(), 2);
    EXPECT_NE (s.processors.getFirst(), s.processors.getLast());
    for (auto* f : s.processors)
    {
        EXPECT_EQ (f->type, 0);
        EXPECT_FLOAT_EQ (f->frequency, 20000.0f);
        EXPECT_FLOAT_EQ (f->q, 0.7f);
        EXPECT_FLOAT_EQ (f->gain, 0.0f);
    }

    // Left and right keep separate states.
    s.processors.getFirst()->process (1.0f);
    EXPECT_EQ (s.processors.getLast()->process (0.0f), 0.0f);
}
