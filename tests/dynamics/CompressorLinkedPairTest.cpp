// One detector for a linked pair: the same samples and state as two cores run sample by sample,
// the meters within a stated tolerance.
#include "DynamicsTestSupport.h"
#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
using Core = AnalogCompressorV2;
using LinkedSetting = std::pair<int, float>;

// The stereo loop as it ran before the pair shared a detector: each core on its own, both keyed
// from the mean of the two channels.
void runPairSampleBySample (AnalogCompressorV2& a, AnalogCompressorV2& b, float* left, float* right, size_t n)
{
    // The key is written before either core runs sample i, so both cores see the mean of the
    // untouched inputs even though left[i] is overwritten first.
    a.useKey = b.useKey = true;
    for (size_t i = 0; i < n; ++i)
    {
        // For example, left 1.0 and right -1.0 give a key of 0 for both cores.
        a.keyValue = b.keyValue = (left[i] + right[i]) * 0.5f;
        left[i] = a.process (left[i]);
        right[i] = b.process (right[i]);
    }
}

// Comparing bits tells -0.0 from 0.0, and it counts two NaNs with the same pattern as equal, which
// == on floats would not.
bool sameLinkedBits (float x, float y)
{
    std::uint32_t p, q;
    std::memcpy (&p, &x, sizeof (p));
    std::memcpy (&q, &y, sizeof (q));
    return p == q;
}

// The shared detector steps its meters' ballistics in closed form from one clock tick to the
// next, not sample by sample: the meters (a reduction of 0 to 1, shown, never applied) stay within
// 1e-9 of the cores', a millionth of what a meter can show; the samples are the cores' bits.
constexpr double meterTolerance = 1.0e-9;

// An absolute bound: meters only range from 0 to 1, so a relative bound is not needed.
bool closeMeters (double x, double y)
{
    return std::abs (x - y) <= meterTolerance;
}

// Decaying noise bursts every 100 ms with silence between, louder on the left.
std::vector<float> linkedBursts (int n, double fs, float amplitude, unsigned seed)
{
    // The period is a tenth of a second, e.g. 4410 samples at 44.1 kHz. The first 2205 samples of
    // each period decay with a 0.02 s time constant (882 samples, so the factor is e^-1 ≈ 0.37
    // there), and the second half is silent.
    auto x = dyntest::noise (n, amplitude, seed);
    const auto period = (int) (0.1 * fs);
    for (int i = 0; i < n; ++i)
    {
        const auto t = i % period;
        x[(size_t) i] *= t < period / 2 ? (float) std::exp (-(double) t / (0.02 * fs)) : 0.0f;
    }
    return x;
}

// Everything a core shows after a block that the shared detector must leave as the cores would.
std::string linkedStateDifference (const AnalogCompressorV2& x, const AnalogCompressorV2& y)
{
    // Follower states, gains and the key must match to the bit and counters must be equal; only
    // the two meter values may differ, by meterTolerance.
    const std::pair<const char*, bool> checks[] {
        { "envelope.state", sameLinkedBits (x.envelope.state, y.envelope.state) },
        { "envelope.output", sameLinkedBits (x.envelope.output, y.envelope.output) },
        { "envelope.rmsState", sameLinkedBits (x.envelope.rmsState, y.envelope.rmsState) },
        { "envelope.holdCounter", x.envelope.holdCounter == y.envelope.holdCounter },
        { "envelope.releaseOverride", sameLinkedBits (x.envelope.releaseOverride, y.envelope.releaseOverride) },
        { "envelope2.state", sameLinkedBits (x.envelope2.state, y.envelope2.state) },
        { "envelope2.rmsState", sameLinkedBits (x.envelope2.rmsState, y.envelope2.rmsState) },
        { "envelope2.holdCounter", x.envelope2.holdCounter == y.envelope2.holdCounter },
        { "previousEnvelope2", sameLinkedBits (x.previousEnvelope2, y.previousEnvelope2) },
        { "previousOutput", sameLinkedBits (x.previousOutput, y.previousOutput) },
        { "lastGain", sameLinkedBits (x.lastGain, y.lastGain) },
        { "keyValue", sameLinkedBits (x.keyValue, y.keyValue) },
        { "meterCounter", x.meterCounter == y.meterCounter },
        { "heldReduction", sameLinkedBits (x.heldReduction, y.heldReduction) },
        { "meter", closeMeters (x.meterSmoother.value, y.meterSmoother.value) },
        { "gainReduction", closeMeters (x.gainReduction, y.gainReduction) },
        { "threshold", sameLinkedBits (x.threshold, y.threshold) },
    };
    std::string differences;
    // Every differing field is listed, so one failure names all the state that drifted in that
    // block.
    for (const auto& [name, same] : checks)
        if (! same)
            differences += std::string (name) + " ";
    return differences;
}

// Two pairs with the same settings: one through the shared detector where it applies, one core
// by core. Counts the blocks the shared detector took.
struct LinkedPairRig
{
    // a and b go through processLinkedPair; referenceA and referenceB always run sample by sample
    // and serve as the expected result.
    AnalogCompressorV2 a, b, referenceA, referenceB;
    // blocks counts only non-empty blocks, so sharedBlocks < blocks means at least one real block
    // ran core by core.
    int sharedBlocks = 0, blocks = 0;

    LinkedPairRig (const std::vector<LinkedSetting>& settings, float fs)
    {
        // All four cores get the same settings in the same order and are reset at the same rate,
        // so they start identical.
        for (auto* c : { &a, &b, &referenceA, &referenceB })
        {
            for (const auto& [index, value] : settings)
                c->setParameter (index, value);
            c->reset (fs);
        }
    }

    void setBoth (int index, float value)
    {
        for (auto* c : { &a, &b, &referenceA, &referenceB })
            c->setParameter (index, value);
    }

    // Runs the signal in blocks of the given lengths (cycled); false at the first difference.
    ::testing::AssertionResult run (std::vector<float> left, std::vector<float> right, const std::vector<int>& lengths)
    {
        // left and right are taken by value and rewritten in place, so the reference keeps its own
        // copies of the same input.
        auto refLeft = left, refRight = right;
        size_t start = 0;
        // k walks the length list cyclically, and the last block is cut to what remains. A length
        // of 0 calls processLinkedPair with n = 0 without moving start.
        for (size_t k = 0; start < left.size(); ++k)
        {
            const auto n = std::min ((size_t) lengths[k % lengths.size()], left.size() - start);
            // When processLinkedPair declines a block, the pair falls back to the same per-sample
            // loop as the reference, so both paths are compared against the same expectation.
            a.useKey = b.useKey = true;
            const bool shared = a.processLinkedPair (b, left.data() + start, right.data() + start, n);
            if (! shared)
                runPairSampleBySample (a, b, left.data() + start, right.data() + start, n);
            if (n > 0)   // an empty block has nothing to share
            {
                ++blocks;
                sharedBlocks += shared ? 1 : 0;
            }
            runPairSampleBySample (referenceA, referenceB, refLeft.data() + start, refRight.data() + start, n);

            // Only the samples of this block are checked, since earlier ones already passed.
            for (size_t i = start; i < start + n; ++i)
                if (! sameLinkedBits (left[i], refLeft[i]) || ! sameLinkedBits (right[i], refRight[i]))
                    return ::testing::AssertionFailure() << "sample " << i << ": " << left[i] << " / " << right[i]
                                                         << " instead of " << refLeft[i] << " / " << refRight[i];

            // The state of both cores is compared after every block, so a divergence is reported
            // at the block where it begins rather than when it reaches the output.
            const auto d = linkedStateDifference (a, referenceA) + linkedStateDifference (b, referenceB);
            if (! d.empty())
                return ::testing::AssertionFailure() << "after sample " << start + n << ": " << d;
            start += n;
        }
        return ::testing::AssertionSuccess();
    }
};

// The base settings for most cases. Cases append their own settings after these, and setParameter
// is applied in list order, so an appended value replaces the base one.
const std::vector<LinkedSetting> linkedDrumSettings {
    { Core::modelParameter, 0.0f },
    { Core::tcmParameter, 0.0f },
    { Core::pdmParameter, 0.0f },
    { Core::filterParameter, 0.0f },
    { Core::thresholdParameter, -24.0f },
    { Core::ratioParameter, 4.0f },
    { Core::attackParameter, 10.0f },
    { Core::releaseParameter, 150.0f },
    { Core::holdParameter, 0.0f },
    { Core::kneeParameter, 1.0f },
    { Core::makeupParameter, 1.0f },
    { Core::mixParameter, 1.0f },
};

// Appending rather than editing lets later entries override the base settings, because
// LinkedPairRig applies the list from first to last.
std::vector<LinkedSetting> linkedDrumWith (std::initializer_list<LinkedSetting> more)
{
    auto s = linkedDrumSettings;
    s.insert (s.end(), more.begin(), more.end());
    return s;
}
} // namespace

TEST (CompressorLinkedPair, SharedDetectorMatchesTheCoresSampleBySample)
{
    struct Case
    {
        const char* name;
        std::vector<LinkedSetting> settings;
        bool shared;
    };
    // shared says whether the shared detector is expected to take any block. The four cases marked
    // false must never take one, at any rate or split.
    const Case cases[] {
        { "drum compressor", linkedDrumSettings, true },
        { "hard, hold, wide knee, mix, makeup",
          linkedDrumWith ({
              { Core::thresholdParameter, -30.0f },
              { Core::ratioParameter, 10.0f },
              { Core::attackParameter, 1.0f },
              { Core::releaseParameter, 50.0f },
              { Core::holdParameter, 5.0f },
              { Core::kneeParameter, 6.0f },
              { Core::mixParameter, 0.7f },
              { Core::makeupParameter, 2.0f },
          }),
          true },
        { "RMS detector, tcm 1",
          linkedDrumWith ({ { Core::pdmParameter, 2.0f }, { Core::tcmParameter, 1.0f }, { Core::releaseParameter, 40.0f } }),
          true },
        { "RMS detector, tcm 2, linear release",
          linkedDrumWith ({
              { Core::pdmParameter, 2.0f },
              { Core::tcmParameter, 2.0f },
              { Core::isLinParameter, 1.0f },
              { Core::releaseParameter, 5.0f },
          }),
          true },
        { "signed detector", linkedDrumWith ({ { Core::pdmParameter, 3.0f } }), true },
        { "instant times", linkedDrumWith ({ { Core::attackParameter, 0.0f }, { Core::releaseParameter, 0.0f } }), true },
        { "model 1, limiter curve",
          linkedDrumWith ({
              { Core::modelParameter, 1.0f },
              { Core::ratioParameter, 30.0f },
              { Core::tcmParameter, 2.0f },
              { Core::kneeParameter, 0.0f },
              { Core::attackParameter, 0.5f },
              { Core::releaseParameter, 20.0f },
          }),
          true },
        { "model 1, second follower, auto, dumb, knee curve",
          linkedDrumWith ({
              { Core::modelParameter, 1.0f },
              { Core::env2EnabledParameter, 1.0f },
              { Core::env2AttackParameter, 2.0f },
              { Core::env2ReleaseParameter, 30.0f },
              { Core::env2MixParameter, 0.3f },
              { Core::isAutoParameter, 1.0f },
              { Core::autoMaxParameter, 0.8f },
              { Core::isDumbParameter, 1.0f },
              { Core::kneeCurveParameter, 2.0f },
              { Core::attackcurveParameter, 0.7f },
          }),
          true },
        { "model 0, second follower, curves",
          linkedDrumWith ({
              { Core::env2EnabledParameter, 1.0f },
              { Core::env2AttackParameter, 1.0f },
              { Core::env2ReleaseParameter, 40.0f },
              { Core::env2PDMParameter, 0.0f },
              { Core::env2MixParameter, 0.5f },
              { Core::env2CurveParameter, 2.0f },
              { Core::gainCurveParameter, 1.5f },
              { Core::attackcurveParameter, 0.5f },
          }),
          true },
        { "program release, classic feedback, release modulation, bias",
          linkedDrumWith ({
              { Core::isDistressorParameter, 1.0f },
              { Core::dLowLimitdBParameter, -40.0f },
              { Core::dHighLimitdBParameter, -6.0f },
              { Core::dCurveParameter, 2.0f },
              { Core::dAmountParameter, 80.0f },
              { Core::classicFeedbackParameter, 0.4f },
              { Core::cfbgainParameter, 1.2f },
              { Core::isRelcastParameter, 1.0f },
              { Core::relcastAmountParameter, 3.0f },
              { Core::badBiasParameter, 0.001f },
          }),
          true },
        { "attack curve alone", linkedDrumWith ({ { Core::attackcurveParameter, 0.5f } }), true },
        { "gain curve alone", linkedDrumWith ({ { Core::gainCurveParameter, 1.5f } }), true },
        { "classic feedback alone",
          linkedDrumWith ({ { Core::classicFeedbackParameter, 0.4f }, { Core::cfbgainParameter, 1.0f } }), true },
        { "release modulation alone",
          linkedDrumWith ({ { Core::isRelcastParameter, 1.0f }, { Core::relcastAmountParameter, 3.0f } }), true },
        { "program release alone",
          linkedDrumWith ({
              { Core::isDistressorParameter, 1.0f },
              { Core::dLowLimitdBParameter, -30.0f },
              { Core::dHighLimitdBParameter, -3.0f },
              { Core::dAmountParameter, 40.0f },
          }),
          true },
        { "second follower that faults",
          linkedDrumWith ({
              { Core::env2EnabledParameter, 1.0f },
              { Core::env2CurveParameter, -1.0f },
              { Core::env2MixParameter, 0.5f },
          }),
          true },
        { "output feedback", linkedDrumWith ({ { Core::fgainParameter, 0.3f } }), false },
        { "sidechain filter", linkedDrumWith ({ { Core::filterParameter, 30.0f } }), false },
        { "model 2", linkedDrumWith ({ { Core::modelParameter, 2.0f } }), false },
        { "model 5 passes", linkedDrumWith ({ { Core::modelParameter, 5.0f } }), false },
    };
    // One even split, and one ragged split with 1-sample and 0-sample blocks that, cycled, puts
    // block edges at many different offsets.
    const std::vector<int> splits[] { { 128 }, { 1, 7, 64, 333, 512, 0, 2 } };

    for (const auto fs : { 44100.0f, 48000.0f, 96000.0f, 22050.0f })
    {
        // Three burst periods, e.g. 13230 samples at 44.1 kHz.
        const auto n = (int) (0.3f * fs);
        // Different seeds and amplitudes keep the channels apart, so the linked key is not just
        // one channel.
        const auto left = linkedBursts (n, fs, 1.0f, 21);
        auto right = linkedBursts (n, fs, 0.4f, 22);
        // A stretch where only the left channel sounds: the meters hold different values.
        std::fill (right.begin() + n / 8, right.begin() + n / 4, 0.0f);

        for (const auto& c : cases)
        {
            for (const auto& lengths : splits)
            {
                // A fresh rig for each split keeps the shared and total block counts per run.
                LinkedPairRig rig (c.settings, fs);
                ASSERT_TRUE (rig.run (left, right, lengths)) << c.name << " at " << fs;

                // A change glides over 20 ms, core by core, then the pair shares again.
                rig.setBoth (0, -12.0f);
                // Index 0 drives threshold and 37 drives makeup, as the empty-block test checks
                // through a.threshold and b.makeup.
                rig.setBoth (37, 1.5f);
                rig.setBoth (11, 0.5f);
                // Taken before the second run, so the checks below can see whether sharing resumed
                // after the change.
                const auto sharedBefore = rig.sharedBlocks;
                ASSERT_TRUE (rig.run (left, right, lengths)) << c.name << " at " << fs << ", after a change";

                if (c.shared)
                {
                    // Sharing must happen before the change, start again after it, and stop for at
                    // least the blocks that the glide covers.
                    EXPECT_GT (sharedBefore, 0) << c.name;
                    EXPECT_GT (rig.sharedBlocks, sharedBefore) << c.name;
                    EXPECT_LT (rig.sharedBlocks, rig.blocks) << c.name;   // the glides ran core by core
                }
                else
                {
                    // Configurations the shared detector does not handle must run every block core
                    // by core, both before and after the change.
                    EXPECT_EQ (0, rig.sharedBlocks) << c.name;
                }
            }
        }
    }
}

TEST (CompressorLinkedPair, ASettingOrStateOnOneCoreOnlyKeepsTheCoresApart)
{
    // Each setting, given to the right core alone, must show in the right channel as it would
    // core by core: the pair then never shares a detector it does not have.
    const float otherValue[AnalogCompressorV2::numParameters] {
        -30.0f, 8.0f, 2.0f, 60.0f, 3.0f, 4.0f, 1.0f, 1.0f, 2.0f, 30.0f, 0.5f, 0.6f, 1.0f, 1.0f, 3.0f, 25.0f, 1.0f,
        2.0f, 0.4f, 2.0f, 1.3f, 0.2f, 2.0f, 1.0f, 2.0f, 1.0f, 0.9f, 0.01f, 0.3f, 1.5f, 1.0f, 1.0f, -30.0f, -3.0f,
        3.0f, 50.0f, 2.0f, 1.5f
    };
    const auto fs = 48000.0f;
    const auto n = (int) (0.2f * fs);
    const auto left = linkedBursts (n, fs, 1.0f, 31), right = linkedBursts (n, fs, 0.6f, 32);

    for (int index = 0; index < AnalogCompressorV2::numParameters; ++index)
    {
        // The second follower's settings only matter with it on; the program release's with it on.
        auto settings = linkedDrumSettings;
        // These range checks rely on each group's settings being numbered contiguously between the
        // named first and last index.
        if (index >= Core::env2AttackParameter && index <= Core::env2CurveParameter)
            settings.push_back ({ Core::env2EnabledParameter, 1.0f });
        if (index >= Core::dLowLimitdBParameter && index <= Core::dAmountParameter)
            settings.push_back ({ Core::isDistressorParameter, 1.0f });

        LinkedPairRig rig (settings, fs);
        // Only b and its reference get the other value, so a and b now differ while referenceB
        // still mirrors b. The outputs can then only match if the pair processes the cores apart.
        rig.b.setParameter (index, otherValue[index]);
        rig.referenceB.setParameter (index, otherValue[index]);
        ASSERT_TRUE (rig.run (left, right, { 128 })) << "setting " << index;
    }

    // States set on one core only.
    struct Poke
    {
        const char* name;
        void (*apply) (AnalogCompressorV2&);
    };
    // Each poke sets internal state on one core only. The signed-zero poke differs from the
    // untouched core only in the sign bit, which == on floats does not see.
    const Poke pokes[] {
        { "envelope", [] (AnalogCompressorV2& c) { c.envelope.state = 0.5f; } },
        { "hold", [] (AnalogCompressorV2& c) { c.envelope.holdCounter = 100; } },
        { "meter clock", [] (AnalogCompressorV2& c) { c.meterCounter = 40; } },
        { "last gain", [] (AnalogCompressorV2& c) { c.lastGain = 0.5f; } },
        { "release coefficient", [] (AnalogCompressorV2& c) { c.envelope.releaseCoef = 0.99f; } },
        { "signed zero state", [] (AnalogCompressorV2& c) { c.envelope.state = -0.0f; } },
    };
    for (const auto& p : pokes)
    {
        LinkedPairRig rig (linkedDrumWith ({
                               { Core::isRelcastParameter, 1.0f },
                               { Core::classicFeedbackParameter, 0.5f },
                           }),
                           fs);
        // Applied after the rig's reset, so the reset cannot clear the poked state.
        p.apply (rig.b);
        p.apply (rig.referenceB);
        ASSERT_TRUE (rig.run (left, right, { 128 })) << p.name;
    }
}

TEST (CompressorLinkedPair, ExtremeSamplesAreHandledAsCoreByCore)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto fs = 48000.0f;
    const auto n = 4096;
    auto left = linkedBursts (n, fs, 1.0f, 41), right = linkedBursts (n, fs, 1.0f, 42);
    // With 128-sample blocks these land in blocks 0, 2, 5, 7, 11, 15, 19 and 23, so each extreme
    // gets its own block. 1e-40 is a subnormal float.
    const std::pair<int, float> extremes[] { { 100, nan }, { 300, inf }, { 700, -inf }, { 1000, 1.0e31f },
                                             { 1500, -3.0e38f }, { 2000, 1.0e30f }, { 2500, -0.0f }, { 3000, 1.0e-40f } };
    for (const auto& [i, v] : extremes)
        left[(size_t) i] = v;
    // Block 27 gets a NaN on the right channel only.
    right[3500] = nan;

    // The second setting list adds a very large makeup and a half mix, so extreme values also pass
    // through the output gain and the dry blend.
    for (const auto& settings : { linkedDrumSettings, linkedDrumWith ({
                                                          { Core::makeupParameter, 1.0e5f },
                                                          { Core::mixParameter, 0.5f },
                                                      }) })
    {
        LinkedPairRig rig (settings, fs);
        ASSERT_TRUE (rig.run (left, right, { 128 }));
        EXPECT_GT (rig.sharedBlocks, 0);
        EXPECT_LT (rig.sharedBlocks, rig.blocks);   // the blocks with values beyond 1e30 ran core by core
    }
}

TEST (CompressorLinkedPair, FollowerStatesAndCoefficientsSetFromOutsideGoAsCoreByCore)
{
    // Only a state or coefficient set from outside can be negative, huge or beyond 1; the
    // shared detector must take them as the cores do (a negative level is the -100 dB floor, a
    // state that overflows starts again from 0).
    std::vector<float> signal (4096, 0.0f);
    for (size_t i = 2048; i < signal.size(); ++i)
        signal[i] = (float) (i % 7) * (i < 3000 ? 0.001f : 1.5e29f);

    struct Poke
    {
        const char* name;
        void (*apply) (AnalogCompressorV2&);
    };
    const Poke pokes[] {
        { "negative state", [] (AnalogCompressorV2& c) { c.envelope.state = -0.5f; } },
        { "huge state", [] (AnalogCompressorV2& c) { c.envelope.state = 3.0e38f; } },
        { "attack coefficient far above 1", [] (AnalogCompressorV2& c) { c.envelope.attackCoef = 1.0e30f; } },
        { "negative attack coefficient", [] (AnalogCompressorV2& c) { c.envelope.attackCoef = -3.0f; } },
        { "infinite state", [] (AnalogCompressorV2& c) { c.envelope.state = std::numeric_limits<float>::infinity(); } },
    };

    for (const auto& p : pokes)
    {
        // A threshold of -110 dB with no knee puts even the small steps above threshold, so the
        // poked follower state reaches the gain.
        LinkedPairRig rig (linkedDrumWith ({
                               { Core::thresholdParameter, -110.0f },
                               { Core::kneeParameter, 0.0f },
                               { Core::attackParameter, 50.0f },
                               { Core::releaseParameter, 5.0f },
                           }),
                           48000.0f);
        // The poke goes to all four cores, so the pair and the reference both start from the same
        // abnormal state.
        for (auto* c : { &rig.a, &rig.b, &rig.referenceA, &rig.referenceB })
            p.apply (*c);
        ASSERT_TRUE (rig.run (signal, signal, { 128 })) << p.name;
        // Every block must be shared here, so the shared path itself, and not the fallback, must
        // reproduce what the cores do with these states.
        EXPECT_EQ (rig.sharedBlocks, rig.blocks) << p.name;
    }
}

TEST (CompressorLinkedPair, StereoModelSharesOnlyWhenLinkedWithoutSidechain)
{
    const auto fs = 48000.0f;
    const auto n = 9600;
    const auto left = linkedBursts (n, fs, 1.0f, 51), right = linkedBursts (n, fs, 0.3f, 52);

    for (const bool linked : { true, false })
    {
        StereoCompressorModelling stereo;
        AnalogCompressorV2 referenceA, referenceB;
        // compressors holds pointers to the model's two cores; they and both references get
        // identical settings and the same reset.
        for (auto* c : { stereo.compressors[0], stereo.compressors[1], &referenceA, &referenceB })
        {
            for (const auto& [index, value] : linkedDrumSettings)
                c->setParameter (index, value);
            c->reset (fs);
        }
        stereo.linked = linked;

        auto buffer = dyntest::makeBuffer ({ left, right });
        auto refLeft = left, refRight = right;
        // 9600 samples are exactly 75 blocks of 128.
        for (int start = 0; start < n; start += 128)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            auto part = block.getSubBlock ((size_t) start, 128);
            stereo.processBlock (juce::dsp::ProcessContextReplacing<float> (part), nullptr);

            // Linked, the reference keys both cores from the channel mean. Unlinked, each
            // reference core runs on its own channel with no key.
            if (linked)
            {
                runPairSampleBySample (referenceA, referenceB, refLeft.data() + start, refRight.data() + start, 128);
            }
            else
            {
                for (int i = start; i < start + 128; ++i)
                {
                    refLeft[(size_t) i] = referenceA.process (refLeft[(size_t) i]);
                    refRight[(size_t) i] = referenceB.process (refRight[(size_t) i]);
                }
            }
        }

        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (sameLinkedBits (refLeft[(size_t) i], buffer.getSample (0, i))) << i << (linked ? " linked" : "");
            ASSERT_TRUE (sameLinkedBits (refRight[(size_t) i], buffer.getSample (1, i))) << i << (linked ? " linked" : "");
        }
        // The model's meter must equal the exact mean of the two reference cores' reductions after
        // the last block.
        EXPECT_EQ ((referenceA.gainReduction + referenceB.gainReduction) * 0.5f, stereo.gainReductionMeter.load());
    }
}

TEST (CompressorLinkedPair, SettingsRequestedThroughThePairReachBothCoresInOneBlock)
{
    StereoCompressorModelling stereo;
    for (auto* c : stereo.compressors)
        c->reset (48000.0f);

    // Settings given to the stereo model are held back; the cores' own values stay unchanged until
    // the next block.
    stereo.setParameter (Core::ratioParameter, 8.0f);
    stereo.setParameter (Core::attackParameter, 3.0f);
    stereo.setParameter (99, 1.0f);   // no such setting: ignored
    for (auto* c : stereo.compressors)
    {
        // 24 and 0.1 are what the cores hold after a reset with no settings given.
        EXPECT_EQ (24.0f, c->ratio);   // nothing before the next block
        EXPECT_EQ (0.1f, c->envelope.attackMs);
    }

    // A silent 16-sample block is enough to carry the held-back settings into both cores.
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);
    stereo.processBlock (juce::dsp::ProcessContextReplacing<float> (block), nullptr);
    for (auto* c : stereo.compressors)
    {
        EXPECT_EQ (8.0f, c->ratio);
        EXPECT_EQ (3.0f, c->envelope.attackMs);
    }

    // Through the model, before it is prepared: the rate's reset starts from the requested values.
    AnalogCompressorModel m;
    m.parameterChanged ("threshold", -18.0f);
    m.parameterChanged ("makeup", 2.0f);
    m.prepare ({ 48000.0, 512, 2 });
    for (auto* c : m.stereoCompressor.compressors)
    {
        EXPECT_EQ (-18.0f, c->thresholdSmoother.getTargetValue());
        EXPECT_EQ (2.0f, c->makeupSmoother.getTargetValue());
    }
}

TEST (CompressorLinkedPair, GainComputerMatchesOverEveryLevelRange)
{
    // Instant attack and release: the follower is the key's magnitude, so a sweep of levels
    // reaches the gain computer directly, in both lanes of a pair and alone at odd block ends.
    std::vector<float> sweep;
    for (int n = 0; n < 60000; ++n)
    {
        // Levels are evenly spaced in decibels; for example, n = 30000 gives 10^11.5. Alternating
        // signs exercise the magnitude.
        const auto level = (float) std::pow (10.0, -8.0 + 39.0 * n / 60000.0);   // 1e-8 to 1e31
        sweep.push_back (n % 2 == 0 ? level : -level);
    }
    // Each value is inserted at index 1000, so they end up there in reverse order: 0.5 first, then
    // 1.0, 1e-45 and so on. They sit on and around the 1e-5 and 1e30 boundaries, plus both zeros
    // and a subnormal.
    for (const auto v : { 0.0f, -0.0f, 1.0e-5f, 0.99999e-5f, 1.0e30f, 1.0001e30f, 1.0e-45f, 1.0f, 0.5f })
        sweep.insert (sweep.begin() + 1000, v);

    struct Case
    {
        float threshold, ratio, knee, bias;
    };
    // Includes a negative ratio, a ratio of 1, a knee of 1e6, a threshold of 500 dB and biases of
    // ±1e30 scale, to cover the edges of the gain computer.
    const Case cases[] {
        { -24.0f, 4.0f, 1.0f, 0.0f },   { -60.0f, 2.0f, 6.0f, 0.0f },    { 0.0f, 24.0f, 0.0f, 0.0f },
        { 10.0f, 30.0f, 24.0f, 0.0f },  { -40.0f, -30.0f, 8.9f, 0.0f },  { -98.0f, 10.0f, 3.0f, 0.0f },
        { -120.0f, 3.0f, 2.0f, 0.0f },  { -30.0f, 1.0f, 1.0f, 0.0f },    { -12.0f, 23.95f, 1.0e6f, 0.0f },
        { -20.0f, 4.0f, 1.0f, 1.0e30f }, { -20.0f, 4.0f, 1.0f, -3.0e29f }, { -20.0f, 1.001f, 1.0f, 1.0e30f },
        { 500.0f, 1.01f, 0.0f, 1.0e30f },
    };

    for (const auto& c : cases)
    {
        const auto settings = linkedDrumWith ({
            { Core::attackParameter, 0.0f },
            { Core::releaseParameter, 0.0f },
            { Core::thresholdParameter, c.threshold },
            { Core::ratioParameter, c.ratio },
            { Core::kneeParameter, c.knee },
            { Core::badBiasParameter, c.bias },
        });
        LinkedPairRig rig (settings, 48000.0f);
        // Lengths 3, 1 and 255 leave single samples at block ends, where a pair lane runs alone.
        ASSERT_TRUE (rig.run (sweep, sweep, { 128, 3, 64, 1, 255 })) << c.threshold << " dB, ratio " << c.ratio
                                                                    << ", knee " << c.knee << ", bias " << c.bias;
        // Most blocks must still go through the shared detector despite the odd lengths.
        EXPECT_GT (rig.sharedBlocks, rig.blocks / 2);
    }
}

TEST (CompressorLinkedPair, AnEmptyBlockLeavesTheRampsToTheFirstSample)
{
    // After a reset, settings that arrive before the first sample take effect at once; an empty
    // block in between must not start the glides early.
    LinkedPairRig rig (linkedDrumSettings, 48000.0f);
    // A zero-length call with a dummy sample still counts as shared. It is made outside run, so it
    // is not counted in blocks.
    float none = 0.0f;
    EXPECT_TRUE (rig.a.processLinkedPair (rig.b, &none, &none, 0));
    // These settings arrive after the empty block but before any sample is processed.
    rig.setBoth (0, -40.0f);
    rig.setBoth (37, 2.0f);

    const auto left = linkedBursts (4800, 48000.0, 1.0f, 61), right = linkedBursts (4800, 48000.0, 0.5f, 62);
    ASSERT_TRUE (rig.run (left, right, { 128 }));
    // The exact new value right after the run means the setting applied at once instead of
    // gliding.
    EXPECT_EQ (-40.0f, rig.a.threshold);
    EXPECT_EQ (2.0f, rig.b.makeup);
    EXPECT_EQ (rig.sharedBlocks, rig.blocks);   // nothing glided
}
