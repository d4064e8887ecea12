/*
 * Checks that each drum-strip effect's ValueTree starts with exactly the stored property layout,
 * and that the processors turn tree values into engine settings with the expected conversions and
 * clamps. Table-driven helpers compare the type, the property order, the variant type and the
 * value. Static conversion and clamping functions are called directly. Property handlers are
 * driven by setting a property and then calling valueTreePropertyChanged by hand, except in the
 * attach test, where registered listeners must carry the change on their own. Later tests render
 * audio through a strip to check that the EQ responds at its tree's frequencies and that engines
 * fresh from construction sound the same as engines sent every tree value.
 */
#include "StripTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
// Variant type a stored property must have, checked with isBool, isInt or isDouble, so an int 0
// and a double 0 count as different layouts.
enum class T { Bool, Int, Double };

// One expected property; the value is held as a double, so bools and ints compare as 0 or 1.
struct Prop
{
    const char* name;
    T type;
    double value;
};

// Asserts the tree's type and property count, then walks the properties by index, so order matters
// too: the i-th property must have the i-th name, the given variant type and exactly the given
// value. A wrong type or count returns at once; each per-property mismatch is reported and the
// loop goes on.
void expectTree (const juce::ValueTree& tree, const char* type, const std::vector<Prop>& props)
{
    ASSERT_EQ (tree.getType().toString(), type);
    ASSERT_EQ (tree.getNumProperties(), (int) props.size()) << type;
    for (int i = 0; i < (int) props.size(); ++i)
    {
        const auto& p = props[(size_t) i];
        EXPECT_EQ (tree.getPropertyName (i).toString(), p.name) << type << " #" << i;
        const auto& v = tree[p.name];
        switch (p.type)
        {
            case T::Bool:   EXPECT_TRUE (v.isBool()) << type << "." << p.name; break;
            case T::Int:    EXPECT_TRUE (v.isInt()) << type << "." << p.name; break;
            case T::Double: EXPECT_TRUE (v.isDouble()) << type << "." << p.name; break;
        }
        // An exact comparison, so a default rounded through float needs its widened digits in the
        // table, as the EQ q does.
        EXPECT_EQ ((double) v, p.value) << type << "." << p.name;
    }
}
} // namespace

TEST (EffectTrees, DefaultsAreExactlyTheStoredLayout)
{
    // The EQ name checked below stays "-" because no tree has been attached; the attach test shows
    // it taking the strip's name only after attaching.
    DrumBrainProcessor strip ("Snare");

    expectTree (strip.compProcessor.tree, "CompressorData",
                { { "power", T::Bool, 0 }, { "threshold", T::Double, 0 }, { "ratio", T::Double, 4 }, { "attack", T::Double, 10 },
                  { "release", T::Double, 150 }, { "hold", T::Double, 0 }, { "knee", T::Double, 1 }, { "makeup", T::Double, 0 },
                  { "mix", T::Double, 100 } });

    expectTree (strip.verbProcessor.tree, "ReverbData",
                { { "power", T::Bool, 0 }, { "predelay", T::Double, 0 }, { "tone", T::Double, 0 }, { "decay", T::Double, 50 },
                  { "size", T::Double, 0 }, { "damp", T::Double, 0 }, { "hp", T::Double, 22 }, { "lp", T::Double, 22000 },
                  { "width", T::Double, 50 }, { "mix", T::Double, 20 }, { "output", T::Double, 0 }, { "mode", T::Int, 0 } });

    // This type starts with a lower-case d, unlike the other three, and the string comparison is
    // case-sensitive.
    expectTree (strip.dynProcessor.tree, "dynamicsData",
                { { "powerTape", T::Bool, 0 }, { "powerLimiter", T::Bool, 0 }, { "powerClipper", T::Bool, 0 },
                  { "powerTransient", T::Bool, 0 }, { "gain", T::Double, 0 }, { "trim", T::Double, 0 }, { "bias", T::Double, 0 },
                  { "ips", T::Int, 2 }, { "input", T::Double, 0 }, { "ceiling", T::Double, 0 }, { "release", T::Double, 100 },
                  { "sensitivity", T::Double, 50 }, { "level", T::Double, 0 }, { "attack", T::Double, 0 },
                  { "sustain", T::Double, 0 } });

    const auto& eq = strip.eqProcessor.tree;
    expectTree (eq, "EQData", { { "power", T::Bool, 0 } });
    // The EQ keeps its bands as exactly five children, in order, typed BandData1 to BandData5.
    ASSERT_EQ (eq.getNumChildren(), 5);
    const int kinds[] = { 7, 6, 6, 6, 8 };
    const double freqs[] = { 50, 200, 500, 3000, 10000 };
    // The q default is compared exactly against the digits of 0.7f widened to double, so a default
    // stored as the double 0.7 would fail. Every band starts powered on, while the EQ itself
    // starts off.
    for (int b = 0; b < 5; ++b)
        expectTree (eq.getChild (b), ("BandData" + juce::String (b + 1)).toRawUTF8(),
                    { { "kind", T::Int, (double) kinds[b] }, { "frequency", T::Double, freqs[b] },
                      { "q", T::Double, 0.699999988079071 }, { "gain", T::Double, 0 }, { "power", T::Bool, 1 } });

    // The atomic switches are separate state from the trees: all four effects must also start off
    // in the processors, matching each tree's power of 0.
    for (auto* p : std::initializer_list<std::atomic<bool>*> { &strip.eqProcessor.power, &strip.compProcessor.power,
                                                                &strip.verbProcessor.power, &strip.dynProcessor.power })
        EXPECT_FALSE (p->load());
    EXPECT_EQ (strip.eqProcessor.name, "-");
}

TEST (EffectTrees, CompressorConversions)
{
    // taken says whether convertSetting claims the name; sent is the engine value expected when it
    // does.
    struct Case { const char* name; float in; bool taken; float sent; };
    // Makeup goes from dB to gain as 10^(dB/20): 6 dB gives 1.9952623, and 500 dB is held at +24
    // dB, which is 10^1.2. -100 dB gives 1e-5, inside the 1e-5 tolerance of 0. Mix is a percentage
    // scaled to 0..1 and held at 1. Threshold is held at -60 dB. A ratio or knee of 0 becomes 1,
    // and negative or NaN times become 0.
    const Case cases[] = {
        { "makeup", -100.0f, true, 0.0f },
        { "makeup", 6.0f, true, 1.9952623f },
        { "makeup", 500.0f, true, std::pow (10.0f, 24.0f * 0.05f) }, // clamped to +24 dB
        { "mix", 50.0f, true, 0.5f },
        { "mix", 1000.0f, true, 1.0f },
        { "threshold", -20.0f, true, -20.0f },
        { "threshold", -500.0f, true, -60.0f },
        { "ratio", 0.0f, true, 1.0f },
        { "attack", -5.0f, true, 0.0f },
        { "release", std::nanf (""), true, 0.0f },
        { "knee", 0.0f, true, 1.0f },
        { "hold", 3.0f, true, 3.0f },
        { "power", 1.0f, false, 0.0f },
        { "model", 1.0f, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A sentinel, so a name that is taken but leaves sent unwritten fails the comparison.
        float sent = -12345.0f;
        EXPECT_EQ (DrumCompProcessor::convertSetting (c.name, c.in, sent), c.taken) << c.name;
        // For names that are not taken, such as power and model, only the false return is checked
        // and sent is ignored.
        if (c.taken)
        {
            EXPECT_NEAR (sent, c.sent, 1e-5f) << c.name << " " << c.in;
        }
    }
}

TEST (EffectTrees, DynamicsHandler)
{
    DrumDynProcessor dyn;
    auto& t = dyn.tree;

    struct Case { const char* name; juce::var value; float clip; };
    // Level is in dB and the clip limit is linear: -100 dB must give exactly 0, which the plain
    // 10^-5 would not pass under EXPECT_EQ. 0 dB gives 1, and -6 dB gives 10^-0.3 = 0.5011872.
    t.setProperty ("level", -100.0, nullptr);
    dyn.valueTreePropertyChanged (t, "level");
    EXPECT_EQ (dyn.clipLevel.load(), 0.0f);
    t.setProperty ("level", 0.0, nullptr);
    dyn.valueTreePropertyChanged (t, "level");
    EXPECT_EQ (dyn.clipLevel.load(), 1.0f);
    t.setProperty ("level", -6.0, nullptr);
    dyn.valueTreePropertyChanged (t, "level");
    EXPECT_NEAR (dyn.clipLevel.load(), 0.5011872f, 1e-6f);

    // Transient amounts: the value over ten on both channels, within the knob's -10..10.
    t.setProperty ("attack", 2.5, nullptr);
    dyn.valueTreePropertyChanged (t, "attack");
    // Compared against 0.25f widened to double, so the amount may come from float arithmetic; 2.5
    // / 10 = 0.25 on both channels, and 25 is held at 1.
    EXPECT_DOUBLE_EQ (dyn.transients[0].attackStage.amount.load(), (double) 0.25f);
    EXPECT_DOUBLE_EQ (dyn.transients[1].attackStage.amount.load(), (double) 0.25f);
    t.setProperty ("attack", 25.0, nullptr);
    dyn.valueTreePropertyChanged (t, "attack");
    EXPECT_DOUBLE_EQ (dyn.transients[0].attackStage.amount.load(), 1.0);
    t.setProperty ("sustain", -7.0, nullptr);
    dyn.valueTreePropertyChanged (t, "sustain");
    // -7 / 10 is checked as -0.7f widened, which lies far more than a few ULPs from the double
    // -0.7, so the sustain amount is expected to pass through float.
    EXPECT_DOUBLE_EQ (dyn.transients[1].sustainStage.amount.load(), (double) -0.7f);

    // Sub-stage switches: value != 0, NaN counts as on.
    struct Flag { const char* name; std::atomic<bool>* flag; };
    for (auto f : { Flag { "powerTape", &dyn.powerTape }, Flag { "powerLimiter", &dyn.powerLimiter },
                    Flag { "powerClipper", &dyn.powerClipper }, Flag { "powerTransient", &dyn.powerTransient } })
    {
        // true, 0.5 and NaN switch a stage on; false, 0 and the string "x" switch it off. Every
        // pair is applied to all four switches in turn, so each switch ends off.
        for (auto [value, expected] : { std::pair<juce::var, bool> { true, true }, { false, false }, { 0.5, true },
                                        { std::nan (""), true }, { 0, false }, { "x", false } })
        {
            t.setProperty (f.name, value, nullptr);
            dyn.valueTreePropertyChanged (t, f.name);
            EXPECT_EQ (f.flag->load(), expected) << f.name << " " << value.toString();
        }
    }

    // Clamps to the dynamics panel's ranges.
    EXPECT_EQ (DrumDynProcessor::limitSetting ("ips", 7.0f), 3.0f);
    // Fractional speeds truncate, 1.9 giving 1, within the range 0..3.
    EXPECT_EQ (DrumDynProcessor::limitSetting ("ips", -1.0f), 0.0f);
    EXPECT_EQ (DrumDynProcessor::limitSetting ("ips", 1.9f), 1.0f);
    EXPECT_EQ (DrumDynProcessor::limitSetting ("gain", 99.0f), 32.0f);
    EXPECT_EQ (DrumDynProcessor::limitSetting ("ceiling", 5.0f), 0.0f);
    EXPECT_EQ (DrumDynProcessor::limitSetting ("release", -3.0f), 0.0f);
    // A NaN input becomes 0 rather than passing through.
    EXPECT_EQ (DrumDynProcessor::limitSetting ("input", std::nanf ("")), 0.0f);
    EXPECT_EQ (DrumVerbProcessor::limitSetting ("mode", 40.0f), 13.0f); // beyond the table: keeps the loaded row
    // 7.9 truncates to 7, as ips does.
    EXPECT_EQ (DrumVerbProcessor::limitSetting ("mode", 7.9f), 7.0f);
    // The reverb high-pass floor is 22, the same as its tree default.
    EXPECT_EQ (DrumVerbProcessor::limitSetting ("hp", 10.0f), 22.0f);
    EXPECT_EQ (DrumVerbProcessor::limitSetting ("predelay", 1e9f), 100.0f);
}

TEST (EffectTrees, BandNumbersFromTreeTypes)
{
    struct Case { const char* type; int band; };
    // Band numbers come from a case-insensitive BandData prefix followed by 1..5. Another prefix,
    // 0, 7, a negative number and a number too large for int all give 0.
    for (auto c : { Case { "BandData3", 3 }, Case { "BandData1", 1 }, Case { "BandData5", 5 }, Case { "EQData", 0 },
                    Case { "BandData7", 0 }, Case { "BandData0", 0 }, Case { "banddata2", 2 }, Case { "BandDATA4", 4 },
                    Case { "Band3", 0 }, Case { "BandData-1", 0 }, Case { "BandData99999999999", 0 } })
        EXPECT_EQ (DrumEQProcessor::bandNumberOf (juce::ValueTree (c.type)), c.band) << c.type;
}

TEST (EffectTrees, EqGainOnOneBandTouchesOnlyThatBand)
{
    DrumEQProcessor eq;
    // Five coefficients per filter, bands in order. Ten values per band means each band has two
    // filters, so band 2 owns indices 10..19.
    auto snapshot = [&]
    {
        std::vector<double> c;
        for (auto* band : eq.bands)
            for (auto* f : band->processors)
                c.insert (c.end(), { f->rbj.b0, f->rbj.b1, f->rbj.b2, f->rbj.a1, f->rbj.a2 });
        return c;
    };
    const auto before = snapshot();
    auto band2 = eq.tree.getChild (1);
    band2.setProperty ("gain", 6.0, nullptr);
    eq.valueTreePropertyChanged (band2, "gain");
    const auto after = snapshot();
    for (size_t i = 0; i < before.size(); ++i)
    {
        // i / 10 == 1 selects indices 10..19, band 2's coefficients.
        const bool inBand2 = i / 10 == 1;
        if (inBand2)
            continue;
        EXPECT_EQ (before[i], after[i]) << "coefficient " << i;
    }
    // The loop above would also pass if nothing changed, so at least one of band 2's coefficients
    // must move.
    bool band2Changed = false;
    for (size_t i = 10; i < 20; ++i)
        band2Changed = band2Changed || before[i] != after[i];
    EXPECT_TRUE (band2Changed);

    // "kind" 7.9 selects 7; a kind of 40 is clamped to 8 rather than ignored or passed on.
    band2.setProperty ("kind", 7.9, nullptr);
    eq.valueTreePropertyChanged (band2, "kind");
    EXPECT_EQ (eq.bands[1]->processors[0]->rbj.kind, 7);
    band2.setProperty ("kind", 40, nullptr);
    eq.valueTreePropertyChanged (band2, "kind");
    // 7.9 truncated to 7 on the band's first filter, and 40 is held at 8 on its second, so both
    // filters of a band take the kind.
    EXPECT_EQ (eq.bands[1]->processors[1]->rbj.kind, 8);
}

TEST (EffectTrees, EqRespondsAtTheShownFrequenciesFromTheStart)
{
    // Raising band 2's gain first must boost around 200 Hz (its tree's frequency), not 20 kHz.
    const double rate = 48000.0;
    DrumBrainProcessor strip ("Tom");
    // Prepared before the gain change, so the change lands in a running EQ.
    strip.reset (stripSpec (rate));
    strip.eqProcessor.power = true;
    auto band2 = strip.eqProcessor.tree.getChild (1);
    band2.setProperty ("gain", 12.0, nullptr);
    strip.eqProcessor.valueTreePropertyChanged (band2, "gain");

    auto run = [&] (juce::AudioBuffer<float>& b) { runStrip (strip, b); };
    // Band 2's tree frequency is 200 Hz. 15 kHz lies far above it and must stay at 0 dB within 0.2
    // dB.
    EXPECT_NEAR (sineGainDb (200.0, rate, run), 12.0, 0.2);
    EXPECT_NEAR (sineGainDb (15000.0, rate, run), 0.0, 0.2);
}

TEST (EffectTrees, BandPowerBypassesExactlyThatBand)
{
    const double rate = 48000.0;
    DrumBrainProcessor strip ("Tom");
    strip.reset (stripSpec (rate));
    strip.eqProcessor.power = true;
    auto& eq = strip.eqProcessor;
    // Sets a property on a 1-based band's tree and delivers the change by hand, since no listener
    // is attached.
    auto set = [&] (int band, const char* key, juce::var v)
    {
        auto t = eq.tree.getChild (band - 1);
        t.setProperty (key, v, nullptr);
        eq.valueTreePropertyChanged (t, key);
    };
    set (2, "gain", 12.0);
    // Band 4's default frequency is 3000 Hz, where its -6 dB dip is measured below.
    set (4, "gain", -6.0);
    auto run = [&] (juce::AudioBuffer<float>& b) { runStrip (strip, b); };
    EXPECT_NEAR (sineGainDb (200.0, rate, run), 12.0, 0.3);

    // Switching band 2 off removes its boost at 200 Hz while band 4's dip stays, so power bypasses
    // one band only.
    set (2, "power", false);
    EXPECT_NEAR (sineGainDb (200.0, rate, run), 0.0, 0.3);
    EXPECT_NEAR (sineGainDb (3000.0, rate, run), -6.0, 0.3);

    // "power" on the EQData tree itself changes neither the bands nor the EQ's own switch.
    eq.tree.setProperty ("power", false, nullptr);
    eq.valueTreePropertyChanged (eq.tree, "power");
    // bandEnabled is 0-based: index 3 is band 4, still on, and index 1 is band 2, switched off
    // above.
    EXPECT_TRUE (eq.power.load());
    EXPECT_TRUE (eq.bandEnabled[3].load());
    EXPECT_FALSE (eq.bandEnabled[1].load());
}

TEST (EffectTrees, AttachValueTreeRegistersByExactKind)
{
    DrumBrainProcessor strip ("Kick");
    auto& eq = strip.eqProcessor;
    // Captured before any attach, to show that the later gain change reached no listener.
    const double before = eq.bands[1]->processors[0]->rbj.gain;

    // Lower-case, mixed-case, padded, empty and unknown kinds must all be ignored.
    for (auto kind : { "eq", "Eq", "EQ ", "comp", "", "FOO" })
        strip.attachValueTree (kind, eq.tree);
    auto band2 = eq.tree.getChild (1);
    // No valueTreePropertyChanged call here: only a registered listener could carry this change.
    band2.setProperty ("gain", 9.0, nullptr);
    EXPECT_EQ (eq.bands[1]->processors[0]->rbj.gain, before); // nobody listened
    EXPECT_EQ (eq.name, "-");

    // Only the exact "EQ" registers, and attaching sets the EQ's name to the strip's name.
    strip.attachValueTree ("EQ", eq.tree);
    strip.attachValueTree ("EQ", eq.tree); // twice is harmless
    EXPECT_EQ (eq.name, "Kick");
    band2.setProperty ("gain", 3.0, nullptr);
    // setProperty alone now updates the gain of band 2's first filter.
    EXPECT_NEAR (eq.bands[1]->processors[0]->rbj.gain, 3.0, 1e-9);

    // The member is made to refer to another tree (a restored preset): still heard.
    juce::ValueTree restored = eq.tree.createCopy();
    // Once the member refers to the copy, the listener must follow it: the copy's change is heard
    // without a new attach.
    eq.tree = restored;
    restored.getChild (1).setProperty ("gain", -4.0, nullptr);
    EXPECT_NEAR (eq.bands[1]->processors[0]->rbj.gain, -4.0, 1e-9);

    // The other kinds attach their own processors.
    strip.attachValueTree ("DYN", strip.dynProcessor.tree);
    strip.dynProcessor.tree.setProperty ("powerClipper", true, nullptr);
    EXPECT_TRUE (strip.dynProcessor.powerClipper.load());
    // Attaching DYN names only the dynamics processor; the compressor, never attached, keeps "-".
    EXPECT_EQ (strip.dynProcessor.name, "Kick");
    EXPECT_EQ (strip.compProcessor.name, "-");
}

namespace
{
/** Output of a strip for a train of loud decaying noise hits (well over 0 dBFS, so the
    compressor and limiter work), with `prepare` run on the strip before the first block. */
std::vector<float> hitTrain (DrumBrainProcessor& strip, int blocks = 200)
{
    // k cycles every 6000 samples, so a hit with a peak of 2.5 starts every 6000 samples and falls
    // by a factor of e every 900. The default 200 blocks of 256 give 51200 samples, about 8.5
    // hits.
    const int block = 256;
    strip.reset (stripSpec (48000.0, block));
    std::vector<float> out;
    juce::AudioBuffer<float> buf (2, block);
    // A fixed seed, so every call feeds the same input and two renders differ only by the strip.
    juce::Random r (3);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const int k = (b * block + i) % 6000;
            const float env = 2.5f * std::exp (-(float) k / 900.0f);
            buf.setSample (0, i, env * (r.nextFloat() * 2.0f - 1.0f));
            buf.setSample (1, i, env * (r.nextFloat() * 2.0f - 1.0f));
        }
        runStrip (strip, buf);
        for (int i = 0; i < block; ++i)
            out.insert (out.end(), { buf.getSample (0, i), buf.getSample (1, i) });
    }
    return out;
}

/** Largest sample difference of two renders. */
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    // Only the length of the shorter render is compared.
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}
} // namespace

TEST (EffectTrees, FreshEnginesRunAsTheirTreesShow)
{
    // A fresh strip against one whose engines were then sent every value of their own trees:
    // both must sound the same, or the panel shows settings the engine does not run.
    {
        DrumBrainProcessor fresh ("Kick"), told ("Kick");
        // told receives every property of its own compressor tree, while fresh relies on
        // construction alone.
        sendAll (told.compProcessor, told.compProcessor.tree);
        for (auto* s : { &fresh, &told })
        {
            auto& t = s->compProcessor.tree;
            t.setProperty ("threshold", -30.0, nullptr); // the same change on both
            s->compProcessor.valueTreePropertyChanged (t, "threshold");
            s->compProcessor.power = true;
        }
        const auto a = hitTrain (fresh), b = hitTrain (told);
        // A difference of exactly 0: the two renders must give identical samples.
        EXPECT_EQ (largestDifference (a, b), 0.0f) << "compressor";
    }
    {
        DrumBrainProcessor fresh ("Kick"), told ("Kick");
        sendAll (told.verbProcessor, told.verbProcessor.tree);
        // The reverb runs on its untouched defaults; only power is set, on both.
        fresh.verbProcessor.power = told.verbProcessor.power = true;
        const auto a = hitTrain (fresh), b = hitTrain (told);
        EXPECT_EQ (largestDifference (a, b), 0.0f) << "reverb";
    }
    {
        DrumBrainProcessor fresh ("Kick"), told ("Kick");
        // Every value but the tape speed, whose resend asks for a (faded) speed switch; the
        // fresh speed is checked against the tree instead.
        for (int i = 0; i < told.dynProcessor.tree.getNumProperties(); ++i)
            if (told.dynProcessor.tree.getPropertyName (i) != juce::Identifier ("ips"))
                told.dynProcessor.valueTreePropertyChanged (told.dynProcessor.tree, told.dynProcessor.tree.getPropertyName (i));
        // The fresh tape speed and its pending request both equal the tree's ips, 2 by default, so
        // no speed switch waits at the start.
        EXPECT_EQ (fresh.dynProcessor.tape.tapeSpeed, (int) fresh.dynProcessor.tree["ips"]);
        EXPECT_EQ (fresh.dynProcessor.tape.pendingTapeSpeed.load(), (int) fresh.dynProcessor.tree["ips"]);
        // All four sub-stages are switched on, since they start off by default.
        for (auto* s : { &fresh, &told })
        {
            s->dynProcessor.power = true;
            s->dynProcessor.powerTape = s->dynProcessor.powerLimiter = true;
            s->dynProcessor.powerTransient = s->dynProcessor.powerClipper = true;
        }
        const auto a = hitTrain (fresh), b = hitTrain (told);
        EXPECT_EQ (largestDifference (a, b), 0.0f) << "dynamics";
    }
}
