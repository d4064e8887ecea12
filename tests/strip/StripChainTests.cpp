/*
 * Checks the drum strip's processing chain. The strip must match width, then pan, then compressor,
 * EQ, reverb and dynamics applied by hand with separately built engines, and swapping EQ and
 * compressor must change the result. The power switches must gate the stages. Further tests check
 * the clipper limit, finite output for extreme stored values at several rates, and that processing
 * allocates nothing once warmed up. Every test feeds blocks from fillBurst, whose noise is seeded
 * from the block offset, so a copy of the input is reproducible.
 */
#include "StripTestSupport.h"
#include "support/TestSupport.h"
#include "effects/TransientPlusStereo.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
/** A decaying noise burst every 4096 samples, different on each side. */
void fillBurst (juce::AudioBuffer<float>& b, int offset)
{
    // Seeded from the offset, so the same block position always gets the same noise.
    juce::Random r (offset + 17);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // The position within a 4096-sample cycle; the envelope falls by a factor of e every 600
        // samples.
        const int k = (offset + i) % 4096;
        const float env = std::exp (-(float) k / 600.0f);
        // Left noise spans ±0.8 and right noise ±0.6, so the sides differ and width has something
        // to act on.
        b.setSample (0, i, env * (r.nextFloat() * 1.6f - 0.8f));
        b.setSample (1, i, env * (r.nextFloat() * 1.2f - 0.6f));
    }
}
} // namespace

TEST (StripChain, StageOrderIsWidthPanCompressorEqReverbDynamics)
{
    const auto spec = stripSpec (48000.0, 256);

    DrumBrainProcessor strip ("Snare");
    strip.reset (spec);
    configureEveryEffect (strip);
    // Width 150 is reproduced below as a side factor of 1.5.
    strip.width = 150.0f;

    // The same engines built separately, with the same settings, applied in order by hand.
    DrumBrainProcessor donor ("Snare");
    // The donor is never processed; it only supplies trees whose values are sent to the separate
    // engines.
    configureEveryEffect (donor); // trees and converted settings
    DrumCompProcessor comp;
    DrumEQProcessor eq;
    DrumVerbProcessor verb;
    DrumDynProcessor dyn;
    // Prepared first and configured after, as the strip was.
    comp.compressor.prepare (spec);
    eq.reset (spec);
    verb.reverb.prepare (spec);
    dyn.reset (spec);
    sendAll (comp, donor.compProcessor.tree);
    sendAll (eq, donor.eqProcessor.tree);
    sendAll (verb, donor.verbProcessor.tree);
    sendAll (dyn, donor.dynProcessor.tree);
    // Only EQ and dynamics run through their processor's process, which checks power. The
    // compressor and reverb engines are called directly, so only eq and dyn need power set.
    eq.power = dyn.power = true;

    double worst = 0.0, energy = 0.0;
    for (int blockIndex = 0; blockIndex < 60; ++blockIndex)
    {
        juce::AudioBuffer<float> a (2, 256), b (2, 256);
        fillBurst (a, blockIndex * 256);
        b.makeCopyOf (a);

        runStrip (strip, a);

        for (int i = 0; i < 256; ++i)
        {
            // Width 1.5 by the mid/side formula; pan stays centred (unity on both sides).
            const float l = b.getSample (0, i), r = b.getSample (1, i);
            // mid + 1.5·side with side = (l − r)/2, hence 0.75. For l = 1, r = 0, the left becomes
            // 1.25 and the right −0.25.
            b.setSample (0, i, 0.5f * (l + r) + 0.75f * (l - r));
            b.setSample (1, i, 0.5f * (l + r) - 0.75f * (l - r));
        }
        juce::dsp::AudioBlock<float> block (b);
        juce::dsp::ProcessContextReplacing<float> ctx (block);
        // Stages follow the order in the test name, after width; pan at centre needs no step.
        comp.compressor.process (ctx);
        eq.process (ctx);
        verb.reverb.process (ctx);
        dyn.process (ctx);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                worst = std::max (worst, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
                energy += a.getSample (ch, i) * a.getSample (ch, i);
            }
    }
    EXPECT_LT (worst, 1e-4);
    // Energy above 1 rules out the two paths agreeing only because both came out silent.
    EXPECT_GT (energy, 1.0);
}

TEST (StripChain, SwappedStagesWouldBeCaught)
{
    // The order matters for these settings: EQ before the compressor gives another result.
    const auto spec = stripSpec (48000.0, 256);
    DrumBrainProcessor strip ("Snare");
    strip.reset (spec);
    configureEveryEffect (strip);
    // Reverb and dynamics are off, so only the compressor and EQ shape the output. Width and pan
    // are not applied by hand, as configured here they leave the signal unchanged, which the
    // power-flag test shows.
    strip.verbProcessor.power = false;
    strip.dynProcessor.power = false;

    DrumBrainProcessor donor ("Snare");
    configureEveryEffect (donor);
    DrumCompProcessor comp;
    DrumEQProcessor eq;
    sendAll (comp, donor.compProcessor.tree);
    sendAll (eq, donor.eqProcessor.tree);
    eq.power = true;
    comp.compressor.prepare (spec);
    eq.reset (spec);

    double worst = 0.0;
    for (int blockIndex = 0; blockIndex < 40; ++blockIndex)
    {
        juce::AudioBuffer<float> a (2, 256), b (2, 256);
        fillBurst (a, blockIndex * 256);
        b.makeCopyOf (a);
        runStrip (strip, a);
        juce::dsp::AudioBlock<float> block (b);
        juce::dsp::ProcessContextReplacing<float> ctx (block);
        // EQ before the compressor, the reverse of the strip's order.
        eq.process (ctx);
        comp.compressor.process (ctx);
        for (int i = 0; i < 256; ++i)
            worst = std::max (worst, (double) std::abs (a.getSample (0, i) - b.getSample (0, i)));
    }
    // Only the left channel is compared; more than 1e-3 apart shows that the order can be
    // detected.
    EXPECT_GT (worst, 1e-3);
}

TEST (StripChain, PowerFlagsGateTheStages)
{
    const auto spec = stripSpec (44100.0, 256);
    DrumBrainProcessor strip ("Ride");
    strip.reset (spec);
    configureEveryEffect (strip);
    strip.compProcessor.power = strip.eqProcessor.power = strip.verbProcessor.power = strip.dynProcessor.power = false;

    // Every effect off: width and pan only (here both neutral), so the block is unchanged.
    for (int blockIndex = 0; blockIndex < 10; ++blockIndex)
    {
        juce::AudioBuffer<float> a (2, 256), b (2, 256);
        fillBurst (a, blockIndex * 256);
        b.makeCopyOf (a);
        runStrip (strip, a);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-6f);
    }

    // Dynamics on with all four sub-stages off: unchanged too.
    strip.dynProcessor.power = true;
    // With the dynamics switch on and every sub-stage off, the block must also pass through
    // unchanged.
    strip.dynProcessor.powerTape = strip.dynProcessor.powerLimiter = false;
    strip.dynProcessor.powerTransient = strip.dynProcessor.powerClipper = false;
    for (int blockIndex = 0; blockIndex < 10; ++blockIndex)
    {
        juce::AudioBuffer<float> a (2, 256), b (2, 256);
        fillBurst (a, blockIndex * 256);
        b.makeCopyOf (a);
        runStrip (strip, a);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-6f);
    }
}

TEST (StripChain, ClipperClipsAtItsLevel)
{
    struct Case { double levelDb; float limit; };
    // -20 dB gives 0.1 and -100 dB gives 0, which silences the output. The inputs peak near 2.0
    // and 1.5, above every limit, so each case clips.
    for (auto c : { Case { 0.0, 1.0f }, Case { -6.0, 0.5011872f }, Case { -100.0, 0.0f }, Case { -20.0, 0.1f } })
    {
        DrumDynProcessor dyn;
        dyn.reset (stripSpec());
        dyn.power = true;
        dyn.tree.setProperty ("level", c.levelDb, nullptr);
        dyn.valueTreePropertyChanged (dyn.tree, "level");
        // Only the clipper is on, since the other sub-stages start off.
        dyn.powerClipper = true;

        juce::AudioBuffer<float> b (2, 64);
        for (int i = 0; i < 64; ++i)
        {
            b.setSample (0, i, 2.0f * std::sin (0.3f * (float) i));
            b.setSample (1, i, -1.5f * std::cos (0.2f * (float) i));
        }
        juce::AudioBuffer<float> in;
        in.makeCopyOf (b);
        juce::dsp::AudioBlock<float> block (b);
        dyn.process (juce::dsp::ProcessContextReplacing<float> (block));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_NEAR (b.getSample (ch, i), juce::jlimit (-c.limit, c.limit, in.getSample (ch, i)), 1e-6f);
    }
}

TEST (StripChain, CraftedStoredValuesStayFinite)
{
    // Values a damaged or crafted preset may carry, at several rates.
    const juce::var extremes[] = { std::nan (""), 1e30, -1e30, -200.0, 0.0, 40, -1, 7, "text", juce::var() };
    for (double rate : { 22050.0, 32000.0, 44100.0, 96000.0 })
    {
        DrumBrainProcessor strip ("Kick");
        strip.reset (stripSpec (rate, 128));
        configureEveryEffect (strip);
        juce::Random pick (42);
        // Properties named power… are skipped, so the stages stay on as configured.
        for (auto* t : { &strip.compProcessor.tree, &strip.verbProcessor.tree, &strip.dynProcessor.tree })
            for (int i = 0; i < t->getNumProperties(); ++i)
                if (! t->getPropertyName (i).toString().startsWith ("power"))
                    t->setProperty (t->getPropertyName (i), extremes[pick.nextInt (10)], nullptr);
        // Each EQ band gets extremes in kind, frequency, q and gain; its power is left alone.
        for (auto band : strip.eqProcessor.tree)
            for (auto key : { "kind", "frequency", "q", "gain" })
                band.setProperty (key, extremes[pick.nextInt (10)], nullptr);
        sendAll (strip.compProcessor, strip.compProcessor.tree);
        sendAll (strip.eqProcessor, strip.eqProcessor.tree);
        sendAll (strip.verbProcessor, strip.verbProcessor.tree);
        sendAll (strip.dynProcessor, strip.dynProcessor.tree);

        bool ok = true;
        // (int) rate / 128 / 2 blocks of 128 samples is about half a second; for example, 44100
        // gives 172 blocks.
        for (int blockIndex = 0; blockIndex < (int) rate / 128 / 2; ++blockIndex)
        {
            juce::AudioBuffer<float> a (2, 128);
            fillBurst (a, blockIndex * 128);
            runStrip (strip, a);
            // ok latches false. The bound of 1000 also catches blow-ups that stay finite.
            ok = ok && allFinite (a) && a.getMagnitude (0, 128) < 1000.0f;
        }
        EXPECT_TRUE (ok) << rate;
    }
}

TEST (StripChain, ProcessAllocatesNothingWithEveryEffectOn)
{
    DrumBrainProcessor strip ("Crash");
    strip.reset (stripSpec (48000.0, 256));
    configureEveryEffect (strip);
    juce::AudioBuffer<float> a (2, 256);
    fillBurst (a, 0);
    // The warm-up block runs before counting starts, so allocations on first use are not counted.
    runStrip (strip, a); // warm-up

    // Counts allocations made while it lives; the 99 further blocks must make none.
    ScopedAllocationCounter counter;
    for (int blockIndex = 1; blockIndex < 100; ++blockIndex)
    {
        fillBurst (a, blockIndex * 256);
        runStrip (strip, a);
    }
    EXPECT_EQ (counter.count(), 0u);
}
