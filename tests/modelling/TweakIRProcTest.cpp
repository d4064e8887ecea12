// TweakIRProc: slew steps from attack and release, the follower and its residual.
#include <effects/modelling/include_DeruvivurIZE.h>
#include <gtest/gtest.h>

using DeruvivurIZE::TweakIRProc;

TEST (TweakIRProc, DefaultStepIs717e6AndEqualsResetAt44k1)
{
    TweakIRProc t;
    // The default step equals 10000 / 44100 * 10^(-5 * 0.5) = 0.22676 * 0.0031623 = 0.00071707,
    // the same as reset (44100, 0.5, 0.5) gives.
    EXPECT_NEAR (t.getRiseStep(), 0.00071706972, 1e-10);
    EXPECT_NEAR (t.getFallStep(), 0.00071706972, 1e-10);

    // The 81 Hz one-pole's coefficients: w = 2 pi 81, a = 1 / (3 fs + w), b = (3 fs - w) a, c = a w.
    EXPECT_NEAR (t.getOmega(), 508.93802, 1e-3);
    EXPECT_NEAR (t.getA(), 1.0 / (3.0 * 44100.0 + 2.0 * M_PI * 81.0), 1e-11);
    // With w = 508.938, b = 131791.06 / 132808.94 = 0.992336 and c = 508.938 / 132808.94 =
    // 0.0038321.
    EXPECT_NEAR (t.getB(), 0.99233580, 1e-6);
    EXPECT_NEAR (t.getC(), 0.0038321067, 1e-8);

    TweakIRProc r;
    r.reset (48000.0f, 0.0f, 1.0f);
    r.reset (44100.0f, 0.5f, 0.5f);
    // The earlier 48 kHz reset leaves no trace: exact equality shows the second reset replaces
    // both steps outright.
    EXPECT_EQ (r.getRiseStep(), t.getRiseStep());
    EXPECT_EQ (r.getFallStep(), t.getFallStep());
}

TEST (TweakIRProc, StepsFollowAttackReleaseAndRate)
{
    struct Case
    {
        float fs, attack, release;
    };

    for (const auto& c : { Case { 48000.0f, 0.2f, 0.8f }, Case { 22050.0f, 0.0f, 1.0f }, Case { 96000.0f, 0.17f, 0.2f },
                           Case { 192000.0f, 0.07f, 0.05f } })
    {
        TweakIRProc t, twin;
        t.reset (c.fs, c.attack, c.release);
        twin._reset (c.fs, c.attack, c.release);

        // Each step is 10000 / fs scaled by 10^(-5 * time), e.g. fs 22050 with attack 0 rises
        // 0.4535 per sample and release 1 falls 4.535e-6; _reset must match reset bit for bit.
        EXPECT_NEAR (t.getRiseStep(), 10000.0 / c.fs * std::pow (1e-5, (double) c.attack), 1e-6 * t.getRiseStep());
        EXPECT_NEAR (t.getFallStep(), 10000.0 / c.fs * std::pow (1e-5, (double) c.release), 1e-6 * t.getFallStep());
        EXPECT_EQ (twin.getRiseStep(), t.getRiseStep());
        EXPECT_EQ (twin.getFallStep(), t.getFallStep());
    }
}

TEST (TweakIRProc, FollowerRisesAndFallsByAtMostItsSteps)
{
    TweakIRProc t;
    t.reset (10000.0f, 0.0f, 0.30103f);   // rise 1 per sample... scaled: rise 1.0, fall 10^(-5 * 0.30103) = 1/32
    const auto rise = t.getRiseStep();
    const auto fall = t.getFallStep();
    EXPECT_NEAR (rise, 1.0f, 1e-6f);
    // A fall step of 1/32 means ten steps down from 3.0 end at 2.6875.
    EXPECT_NEAR (fall, 1.0f / 32.0f, 1e-5f);

    // Up by at most one rise step, never past the input.
    EXPECT_NEAR (t.processSample (0.4f), 0.4f, 1e-7f);
    EXPECT_NEAR (t.processSample (3.0f), 1.4f, 1e-6f);
    EXPECT_NEAR (t.processSample (3.0f), 2.4f, 1e-6f);
    EXPECT_NEAR (t.processSample (3.0f), 3.0f, 1e-6f);

    // Down by at most one fall step.
    for (int n = 1; n <= 10; ++n)
        EXPECT_NEAR (t.processSample (0.0f), 3.0f - (float) n * fall, 1e-5f) << n;

    // The residual twin: x minus the follower.
    TweakIRProc r;
    r.reset (10000.0f, 0.0f, 0.0f);
    // Both steps are 1 here, so the follower climbs 1, 2, 2.5 and the residual, 2.5 minus it,
    // reads 1.5, 0.5, 0.
    EXPECT_NEAR (r._processSample (2.5f), 1.5f, 1e-6f);
    EXPECT_NEAR (r._processSample (2.5f), 0.5f, 1e-6f);
    EXPECT_NEAR (r._processSample (2.5f), 0.0f, 1e-6f);
}

TEST (TweakIRProc, BadSettingsAndInputStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (float fs : { 0.0f, -44100.0f, nan, inf, 1.0f })
        for (float time : { nan, inf, -inf, -1e6f, 1e6f })
        {
            TweakIRProc t;
            // Every pairing of a bad rate with a bad time, for attack and release alike, must give
            // finite steps; the same follower then takes all five inputs in turn, so a NaN or
            // infinite sample must not poison the samples after it in either form.
            t.reset (fs, time, time);
            EXPECT_TRUE (std::isfinite (t.getRiseStep()) && std::isfinite (t.getFallStep())) << fs << " " << time;

            for (float x : { 1.0f, nan, inf, -inf, -1.0f })
            {
                ASSERT_TRUE (std::isfinite (t.processSample (x)));
                ASSERT_TRUE (std::isfinite (t._processSample (x)));
            }
        }
}
