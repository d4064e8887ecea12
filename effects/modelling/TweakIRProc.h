// Slew-limited follower of a signal, and the residual the follower leaves.
#pragma once

namespace DeruvivurIZE
{
/** Follower that moves towards the input by at most a rise step (upwards) or a fall step
    (downwards) per sample. Steps: 10000 / fs * 0.00001^attack and 10000 / fs * 0.00001^release.
    Also keeps the coefficients of an 81 Hz one-pole (a = 1 / (3 fs + w), b = (3 fs - w) a,
    c = a w, w = 2 pi 81).

    Defaults equal reset (44100, 0.5, 0.5): both steps 0.00071706972. A non-positive or non-finite
    rate leaves the stored one; attack and release are kept in [0, 100], a NaN counting as 0.5. */
class TweakIRProc
{
public:
    TweakIRProc();

    /** Steps and coefficients for the rate; the follower keeps its value. [audio] no allocation. */
    void reset (float sampleRate, float attack, float release) noexcept;
    /** The same as reset. [audio] no allocation. */
    void _reset (float sampleRate, float attack, float release) noexcept;

    /** Moves the follower towards x and returns it. [audio] no allocation. */
    float processSample (float x) noexcept;
    /** Moves the follower towards x and returns x minus the follower. [audio] no allocation. */
    float _processSample (float x) noexcept;

    float getRiseStep() const noexcept      { return riseStep; }
    float getFallStep() const noexcept      { return fallStep; }
    float getFollower() const noexcept      { return follower; }
    float getOmega() const noexcept         { return omega; }
    float getA() const noexcept             { return a; }
    float getB() const noexcept             { return b; }
    float getC() const noexcept             { return c; }

private:
    float cutoff = 81.0f;
    float omega = 0.0f, a = 0.0f, b = 0.0f, c = 0.0f;
    float sampleRate = 44100.0f, inverseSampleRate = 1.0f / 44100.0f;
    float riseStep = 0.0f, fallStep = 0.0f;
    float output = 0.0f, follower = 0.0f;
};
} // namespace DeruvivurIZE
