// The four effect panels on their own: what each control writes (limited to the
// engine's ranges), how stored values are shown (out-of-range choices as empty boxes),
// resets and skews, the EQ's mapping, curve, handles, kind menus and wheel, and the
// compressor's curve.
#include "EffectsPageFixture.h"
#include "effects/DrumCompProcessor.h"
#include "effects/DrumDynProcessor.h"
#include "effects/DrumEQProcessor.h"
#include "effects/DrumVerbProcessor.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace vantrel::test;
using KelvaneGUI::Widgets::VectorKnob;

namespace
{
/** A panel bound to a processor's own tree, with the processor listening, as the rack binds it. */
template <typename Panel, typename Processor>
struct Bound
{
    // Members are built in declaration order, so the processor and its tree exist before the panel
    // is bound to them, and the panel is destroyed first.
    Processor processor;
    Panel panel;
    Bound()
    {
        // 571 x 160 is the size the layout checks use, so knob bounds seen here match those.
        panel.setSize (571, 160);
        // ValueTree assignment shares the same underlying data rather than copying it, so every
        // property the panel writes lands in the processor's own tree.
        panel.tree = processor.tree;
        // The listener is added before setupValues, so any value the panel writes back while
        // showing the tree also reaches the processor's atomics, as the checks on power,
        // powerLimiter and the transient amount expect.
        processor.tree.addListener (&processor);
        panel.setupValues();
        // Write-backs from setupValues arrive a message later (see the reverb mode check), so
        // settling here gives each test a tree that already holds them.
        settle();
    }
};

// label names the control for lookup and failure traces; value is what the knob is set to; stored
// is what the tree must then hold, e.g. Threshold -80 stored as -60.
struct KnobCase
{
    const char* label;
    double value;
    const char* key;
    double stored;
};

// key names both the tree property whose fresh default must be the knob's double-click value and
// the knob the skew is checked on.
struct ResetCase
{
    const char* key;
    double midTravel; // the value at the middle of the knob's travel
};

// The isDouble check fails an int, bool or string write even when its number is close; the 1e-4
// tolerance covers float rounding in the knob.
void expectDoubleSetting (const juce::ValueTree& tree, const char* key, double expected)
{
    const auto v = tree[key];
    EXPECT_TRUE (v.isDouble()) << key;
    EXPECT_NEAR ((double) v, expected, 1e-4) << key;
}

// Calls the slider's double-click handler directly with a click count of 2 at (5, 5), so no
// mouseDown precedes it.
void doubleClick (juce::Slider& knob)
{
    knob.mouseDoubleClick (mouseEvent (knob, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 5, 5 }, 2));
}

// A left press and release with Alt held; a JUCE Slider with a double-click value jumps to that
// value on an Alt press, which is the second reset path checked below.
void altClick (juce::Slider& knob)
{
    const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    knob.mouseDown (mouseEvent (knob, mods, { 5, 5 }));
    knob.mouseUp (mouseEvent (knob, mods, { 5, 5 }));
}
} // namespace

//==============================================================================
// Compressor

TEST (CompressorPanel, ControlsWriteTheirKeysWithinTheEnginesRanges)
{
    // Each case sets a knob synchronously and reads the tree straight after, so no settle is
    // needed between cases.
    Bound<DrumComp, DrumCompProcessor> b;
    auto& p = b.panel;
    const std::pair<const char*, VectorKnob*> knobs[] = {
        { "Threshold", &p.thresholdKnob }, { "Ratio", &p.ratioKnob }, { "Attack", &p.attackKnob },
        { "Release", &p.releaseKnob },     { "Hold", &p.holdKnob },   { "Knee", &p.kneeKnob },
        { "Master", &p.makeupKnob },       { "Mix", &p.mixKnob },
    };
    // Finds a knob by its label; a label missing from the table throws, so a mistyped case fails
    // instead of dereferencing nothing.
    auto knob = [&] (const char* label) -> VectorKnob&
    {
        for (auto [l, k] : knobs)
            if (juce::String (l) == label)
                return *k;
        throw std::runtime_error ("no knob");
    };

    // Cases mostly come in pairs per knob: a value inside the range is stored as is, one outside
    // is stored at the nearer end, e.g. Ratio 0.5 becomes 1.0 and Mix 150 becomes 100.
    const KnobCase cases[] = {
        { "Threshold", -20.0, "threshold", -20.0 }, { "Threshold", -80.0, "threshold", -60.0 },
        { "Ratio", 8.0, "ratio", 8.0 },             { "Ratio", 0.5, "ratio", 1.0 },
        { "Attack", 35.0, "attack", 35.0 },         { "Attack", 700.0, "attack", 500.0 },
        { "Release", 300.0, "release", 300.0 },     { "Release", -5.0, "release", 0.0 },
        { "Hold", 4.0, "hold", 4.0 },               { "Hold", 15.0, "hold", 10.0 },
        { "Knee", 6.0, "knee", 6.0 },               { "Knee", 0.0, "knee", 1.0 },
        { "Master", 6.0, "makeup", 6.0 },           { "Master", 30.0, "makeup", 24.0 },
        { "Master", -100.0, "makeup", -100.0 },     { "Mix", 50.0, "mix", 50.0 },
        { "Mix", 150.0, "mix", 100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.label) + " " + juce::String (c.value));
        // sendNotificationSync makes the knob's listener write the tree before this call returns.
        knob (c.label).setValue (c.value, juce::sendNotificationSync);
        expectDoubleSetting (b.processor.tree, c.key, c.stored);
    }

    // "power" is the rack's, never the panel's.
    EXPECT_FALSE ((bool) b.processor.tree["power"]);
    // The processor's atomic stays false too, so no panel control switched the engine on by the
    // back door.
    EXPECT_FALSE (b.processor.power.load());
}

TEST (CompressorPanel, ShowsStoredValuesWithinItsRangesAndWritesThemBackSo)
{
    Bound<DrumComp, DrumCompProcessor> b;
    auto& t = b.processor.tree;
    // The silent setValue leaves the knob at 6 without writing, so the later expectation of 1.0
    // shows setupValues replaced it from the tree.
    b.panel.kneeKnob.setValue (6.0, juce::dontSendNotification); // as left by another drum
    // The stored values cover above range, below range, in range, a string, a NaN and a missing
    // key.
    t.setProperty ("attack", 700.0, nullptr);
    t.setProperty ("threshold", -80.0, nullptr);
    t.setProperty ("hold", 3.0, nullptr);
    t.setProperty ("ratio", "not a number", nullptr);
    t.setProperty ("knee", std::numeric_limits<double>::quiet_NaN(), nullptr);
    t.removeProperty ("mix", nullptr);
    b.panel.setupValues();

    // Each knob shows the stored value limited to its range: 700 shows 500, -80 shows -60; the
    // string reads as 0 and is raised to Ratio's minimum 1.0, NaN knee shows 1.0 and the missing
    // mix 0.
    EXPECT_EQ (b.panel.attackKnob.getValue(), 500.0);
    EXPECT_EQ (b.panel.thresholdKnob.getValue(), -60.0);
    EXPECT_EQ (b.panel.holdKnob.getValue(), 3.0);
    EXPECT_EQ (b.panel.ratioKnob.getValue(), 1.0); // 0, limited to the range
    EXPECT_EQ (b.panel.kneeKnob.getValue(), 1.0);
    EXPECT_EQ (b.panel.mixKnob.getValue(), 0.0);

    // Only after settling are the shown values written back, each as a double, so the tree now
    // agrees with the knobs.
    settle();
    expectDoubleSetting (t, "attack", 500.0);
    expectDoubleSetting (t, "threshold", -60.0);
    expectDoubleSetting (t, "hold", 3.0);
    expectDoubleSetting (t, "ratio", 1.0);
    expectDoubleSetting (t, "knee", 1.0);
    expectDoubleSetting (t, "mix", 0.0);

    // A stored value the knob already shows is not written again.
    t.setProperty ("release", -30.0, nullptr);
    b.panel.setupValues();
    settle();
    EXPECT_EQ (b.panel.releaseKnob.getValue(), 0.0);
    b.panel.setupValues();
    settle();
    EXPECT_EQ ((double) t["release"], 0.0);
    t.setProperty ("release", -30.0, nullptr);
    b.panel.setupValues();
    settle();
    EXPECT_EQ ((double) t["release"], -30.0);
}

TEST (CompressorPanel, ResetsAreTheTreeDefaultsAndSkewsPutTheirMiddleValuesMidTravel)
{
    Bound<DrumComp, DrumCompProcessor> b;
    auto& p = b.panel;
    // A processor that was never bound supplies the tree defaults each reset must equal.
    const DrumCompProcessor fresh;
    const std::pair<VectorKnob*, ResetCase> cases[] = {
        { &p.thresholdKnob, { "threshold", -12.0 } }, { &p.ratioKnob, { "ratio", 5.0 } },
        { &p.attackKnob, { "attack", 20.0 } },        { &p.releaseKnob, { "release", 100.0 } },
        { &p.holdKnob, { "hold", 5.0 } },             { &p.kneeKnob, { "knee", 4.0 } },
        { &p.makeupKnob, { "makeup", 0.0 } },         { &p.mixKnob, { "mix", 50.0 } },
    };
    // For every knob the double-click value must be the fresh tree's default, and the value at
    // half the knob's travel must be midTravel, e.g. release 100 ms sits at the middle.
    for (auto [knob, c] : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (knob->getDoubleClickReturnValue(), (double) fresh.tree[c.key]);
        EXPECT_NEAR (knob->proportionOfLengthToValue (0.5), c.midTravel, 1e-6);
    }

    // A double click on "Ratio" restores 4 and writes it; Alt-click on "Release" 150.
    p.ratioKnob.setValue (9.0, juce::sendNotificationSync);
    doubleClick (p.ratioKnob);
    settle();
    EXPECT_EQ (p.ratioKnob.getValue(), 4.0);
    expectDoubleSetting (b.processor.tree, "ratio", 4.0);
    p.releaseKnob.setValue (900.0, juce::sendNotificationSync);
    altClick (p.releaseKnob);
    settle();
    EXPECT_EQ (p.releaseKnob.getValue(), 150.0);
    expectDoubleSetting (b.processor.tree, "release", 150.0);

    EXPECT_EQ (p.makeupKnob.arcMode, 1);
    // Value text uses two decimals followed by the unit, with no space before the percent sign.
    EXPECT_EQ (p.makeupKnob.getTextFromValue (6.0), "6.00 dB");
    EXPECT_EQ (p.mixKnob.getTextFromValue (50.0), "50.00%");
    EXPECT_EQ (p.holdKnob.getTextFromValue (2.0), "2.00 ms");
}

TEST (CompressorPanel, Layout)
{
    // A panel with no tree still lays out, so bounds depend only on its size.
    DrumComp p;
    p.setSize (571, 160);
    // The curve square fills the right part of the panel; the knobs stand in two columns at x 123
    // and 282, 34 pixels apart from y 14.
    EXPECT_EQ (p.curveArea, juce::Rectangle<int> (369, 4, 152, 152));
    const std::pair<VectorKnob*, juce::Point<int>> places[] = {
        { &p.thresholdKnob, { 123, 14 } }, { &p.ratioKnob, { 123, 48 } }, { &p.attackKnob, { 123, 82 } },
        { &p.releaseKnob, { 123, 116 } },  { &p.holdKnob, { 282, 14 } },  { &p.kneeKnob, { 282, 48 } },
        { &p.makeupKnob, { 282, 82 } },    { &p.mixKnob, { 282, 116 } },
    };
    for (auto [knob, at] : places)
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (at.x, at.y, 32, 36));
}

TEST (CompressorPanel, TransferCurve)
{
    // The same square as curveArea above.
    const juce::Rectangle<int> G (369, 4, 152, 152);
    auto curve = DrumComp::computeCurve (G, -60.0f, 4.0f, 1.0f);
    // 124 = 152 - 28, and x0 = 369 + 14, y0 = 4 + 14, so the plot is inset 14 pixels on each side
    // of the area.
    EXPECT_EQ (curve.columns, 124);
    EXPECT_EQ (curve.plotHeight, 124);
    EXPECT_EQ (curve.x0, 383);
    EXPECT_EQ (curve.y0, 18);
    // The marker stands at the first input above 10^(-30/20) (the threshold enters halved).
    EXPECT_EQ (curve.markerColumn, 4);
    // Column c stands for input c / 124: 3/124 = 0.0242 lies below 10^-1.5 = 0.0316 and 4/124 =
    // 0.0323 above it, so the marker's first column is 4.
    EXPECT_GT (4.0 / 124.0, std::pow (10.0, -1.5));
    EXPECT_LT (3.0 / 124.0, std::pow (10.0, -1.5));
    // Threshold 0 halves to 0 dB, level 1.0, but the last column's input is 123/124, so no column
    // crosses and the marker is -1.
    EXPECT_EQ (DrumComp::computeCurve (G, 0.0f, 4.0f, 1.0f).markerColumn, -1); // 1.0 is never reached

    // The end level: input a = 123/124 through a hard-knee static curve with threshold
    // T/2, reduced by (1 - 1/R) of the excess (the knee lies far below).
    struct Case { float T, R; };
    // Worked for T -20, R 4: the threshold is -10 dB, a is -0.07 dB, the excess 9.93 dB, so the
    // gain is 9.93 x (0.25 - 1) = -7.45 dB and the end level about 0.421.
    for (auto c : { Case { -20.0f, 4.0f }, Case { -40.0f, 10.0f }, Case { -60.0f, 2.0f }, Case { -6.0f, 100.0f } })
    {
        SCOPED_TRACE (c.T);
        const double a = 123.0 / 124.0;
        const double excess = 20.0 * std::log10 (a) - c.T / 2.0;
        const double expected = a * std::pow (10.0, excess * (1.0 / c.R - 1.0) / 20.0);
        EXPECT_NEAR (DrumComp::computeCurve (G, c.T, c.R, 1.0f).endLevel, expected, 1e-4);
    }

    // Ratio 1: a straight line from column 2; the end line at the last column's input.
    auto straight = DrumComp::computeCurve (G, -30.0f, 1.0f, 6.0f);
    EXPECT_NEAR (straight.endLevel, 123.0 / 124.0, 1e-6);
    const auto box = straight.path.getBounds();
    // The path starts at x0 + 2 = 385 (column 2) and ends at x0 + 123; y is 142 - level x 124, 142
    // being y0 + 124, the plot's bottom.
    EXPECT_NEAR (box.getX(), 385.0f, 1e-3f);
    EXPECT_NEAR (box.getRight(), 383.0f + 123.0f, 1e-3f);
    EXPECT_NEAR (box.getY(), 142.0f - 123.0f / 124.0f * 124.0f, 1e-3f);
    EXPECT_NEAR (box.getBottom(), 142.0f - 2.0f / 124.0f * 124.0f, 1e-3f);

    // Inside the knee: quadratic interpolation, (over + K/2)^2 (1/R - 1) / (2K) dB.
    {
        const float T = -12.0f, K = 20.0f, R = 4.0f;
        // Threshold -12 halves to -6 dB, so over = -0.07 + 6 = 5.93 dB, inside the knee's half
        // width of 10.
        const double a = 123.0 / 124.0, over = 20.0 * std::log10 (a) - T / 2.0; // 5.93 dB, inside +-10
        // (5.93 + 10)^2 = 253.8, times -0.75, over 40 gives about -4.76 dB of gain.
        const double gdB = (over + K / 2.0) * (over + K / 2.0) * (1.0 / R - 1.0) / (2.0 * K);
        EXPECT_NEAR (DrumComp::computeCurve (G, T, R, K).endLevel, a * std::pow (10.0, gdB / 20.0), 1e-4);
    }

    // Too small an area draws nothing.
    EXPECT_TRUE (DrumComp::computeCurve ({ 0, 0, 28, 28 }, -30.0f, 4.0f, 1.0f).path.isEmpty());
}

TEST (CompressorPanel, TheCurveFollowsTheKnobs)
{
    Bound<DrumComp, DrumCompProcessor> b;
    // Painting before and after a knob change must differ, so the drawn curve reads the knobs'
    // current values.
    const auto before = paintComponent (b.panel);
    b.panel.ratioKnob.setValue (1.0, juce::sendNotificationSync);
    b.panel.thresholdKnob.setValue (-60.0, juce::sendNotificationSync);
    EXPECT_FALSE (sameImages (before, paintComponent (b.panel)));
}

//==============================================================================
// Reverb

TEST (ReverbPanel, ControlsWriteTheirKeysWithinTheEnginesRanges)
{
    Bound<DrumVerb, DrumVerbProcessor> b;
    auto& p = b.panel;
    // HP below its range is raised to 22 and LP above it lowered to 22000; Tone, Size and Mix show
    // that negative values are kept where the range allows them.
    const std::pair<VectorKnob*, KnobCase> cases[] = {
        { &p.predelayKnob, { "Pre Delay", 30.0, "predelay", 30.0 } }, { &p.predelayKnob, { "Pre Delay", 150.0, "predelay", 100.0 } },
        { &p.toneKnob, { "Tone", -100.0, "tone", -100.0 } },         { &p.toneKnob, { "Tone", 140.0, "tone", 100.0 } },
        { &p.decayKnob, { "Decay", 80.0, "decay", 80.0 } },          { &p.sizeKnob, { "Size", -50.0, "size", -50.0 } },
        { &p.dampKnob, { "Damp", 120.0, "damp", 100.0 } },           { &p.hpKnob, { "HP", 10.0, "hp", 22.0 } },
        { &p.hpKnob, { "HP", 400.0, "hp", 400.0 } },                 { &p.lpKnob, { "LP", 30000.0, "lp", 22000.0 } },
        { &p.widthKnob, { "Width", 70.0, "width", 70.0 } },          { &p.mixKnob, { "Mix", 50.0, "mix", 50.0 } },
        { &p.mixKnob, { "Mix", -1.0, "mix", 0.0 } },
    };
    for (auto [knob, c] : cases)
    {
        SCOPED_TRACE (juce::String (c.label) + " " + juce::String (c.value));
        knob->setValue (c.value, juce::sendNotificationSync);
        expectDoubleSetting (b.processor.tree, c.key, c.stored);
    }

    // The stored mode is a number of its own, not the name's position in the list: "Ambience"
    // writes 0, "Springish" 11.
    const std::pair<const char*, int> modes[] = { { "Springish", 11 }, { "Ambience", 0 }, { "Warehouse", 12 }, { "Hall", 6 } };
    for (auto [text, mode] : modes)
    {
        SCOPED_TRACE (text);
        // Item ids are the name's index plus one, since a JUCE ComboBox uses id 0 for nothing
        // selected.
        p.modeBox.setSelectedId (p.reverbModeNames.indexOf (text) + 1, juce::sendNotificationSync);
        // isInt fails a double or string write even when its value is right.
        EXPECT_TRUE (b.processor.tree["mode"].isInt());
        EXPECT_EQ ((int) b.processor.tree["mode"], mode);
        EXPECT_EQ (p.modeBox.getShownName(), text);
    }
    EXPECT_FALSE ((bool) b.processor.tree["power"]);
    // A missing property converts to 0, so this holds whether "output" is absent or was written as
    // 0.
    EXPECT_EQ ((double) b.processor.tree["output"], 0.0);
}

TEST (ReverbPanel, StoredValuesOutsideTheRangesAndTheBox)
{
    Bound<DrumVerb, DrumVerbProcessor> b;
    auto& t = b.processor.tree;
    // The silent 300 is leftover state; setupValues must still replace it with the stored 10
    // limited to 22.
    b.panel.hpKnob.setValue (300.0, juce::dontSendNotification); // as left by another drum
    t.setProperty ("hp", 10.0, nullptr);
    // 13 names no item in the box, so nothing is selected and nothing is written back.
    t.setProperty ("mode", 13, nullptr);
    b.panel.setupValues();
    settle();
    EXPECT_EQ (b.panel.hpKnob.getValue(), 22.0);
    expectDoubleSetting (t, "hp", 22.0);
    // An empty box, the stored mode untouched.
    EXPECT_EQ (b.panel.modeBox.getSelectedId(), 0);
    EXPECT_EQ (b.panel.modeBox.getShownName(), "");
    EXPECT_EQ ((int) t["mode"], 13);

    // Negative, NaN and huge modes each leave an empty box and the stored var, type included,
    // untouched; NaN is compared with isnan because NaN never equals itself.
    for (auto stored : { juce::var (-1), juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var (1.0e12) })
    {
        t.setProperty ("mode", stored, nullptr);
        b.panel.setupValues();
        settle();
        EXPECT_EQ (b.panel.modeBox.getShownName(), "");
        EXPECT_TRUE (t["mode"].equalsWithSameType (stored) || (std::isnan ((double) stored) && std::isnan ((double) t["mode"])));
    }

    // A missing mode shows "Ambience" and is written as 0 a message later.
    t.removeProperty ("mode", nullptr);
    b.panel.setupValues();
    // The default name is shown at once, before settling, while the tree still has no mode.
    EXPECT_EQ (b.panel.modeBox.getShownName(), "Ambience");
    settle();
    EXPECT_TRUE (t["mode"].isInt());
    EXPECT_EQ ((int) t["mode"], 0);
}

TEST (ReverbPanel, ResetsSkewsAndLayout)
{
    Bound<DrumVerb, DrumVerbProcessor> b;
    auto& p = b.panel;
    const DrumVerbProcessor fresh;
    const std::pair<VectorKnob*, ResetCase> cases[] = {
        { &p.predelayKnob, { "predelay", 50.0 } }, { &p.toneKnob, { "tone", 0.0 } }, { &p.decayKnob, { "decay", 50.0 } },
        { &p.sizeKnob, { "size", 0.0 } },          { &p.dampKnob, { "damp", 50.0 } }, { &p.hpKnob, { "hp", 2000.0 } },
        { &p.lpKnob, { "lp", 10000.0 } },          { &p.widthKnob, { "width", 50.0 } }, { &p.mixKnob, { "mix", 50.0 } },
    };
    for (auto [knob, c] : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (knob->getDoubleClickReturnValue(), (double) fresh.tree[c.key]);
        EXPECT_NEAR (knob->proportionOfLengthToValue (0.5), c.midTravel, 1e-6);
    }

    // The reset is checked without settling, so the double-click write happens synchronously.
    p.decayKnob.setValue (10.0, juce::sendNotificationSync);
    doubleClick (p.decayKnob);
    expectDoubleSetting (b.processor.tree, "decay", 50.0);
    p.lpKnob.setValue (500.0, juce::sendNotificationSync);
    // Alt-click restores LP's default, the top of its range, 22000 Hz.
    altClick (p.lpKnob);
    expectDoubleSetting (b.processor.tree, "lp", 22000.0);

    // The mode box spans above the middle column; knobs stand in three columns at x 123, 283 and
    // 443.
    EXPECT_EQ (p.modeBox.getBounds(), juce::Rectangle<int> (193, 18, 185, 28));
    EXPECT_EQ (p.predelayKnob.getBounds(), juce::Rectangle<int> (123, 48, 32, 36));
    EXPECT_EQ (p.decayKnob.getBounds(), juce::Rectangle<int> (123, 116, 32, 36));
    EXPECT_EQ (p.hpKnob.getBounds(), juce::Rectangle<int> (283, 82, 32, 36));
    EXPECT_EQ (p.sizeKnob.getBounds(), juce::Rectangle<int> (443, 48, 32, 36));
    EXPECT_EQ (p.mixKnob.getBounds(), juce::Rectangle<int> (443, 116, 32, 36));
    // Thirteen modes can be chosen; stored numbers outside them show as the empty box above.
    EXPECT_EQ (p.modeBox.getNumItems(), 13);
    EXPECT_EQ (p.modeBox.justification, juce::Justification (juce::Justification::centred));
}

//==============================================================================
// Dynamics

TEST (DynamicsPanel, ControlsWriteTheirKeysWithinTheEnginesRanges)
{
    Bound<DrumDyn, DrumDynProcessor> b;
    auto& p = b.panel;
    // Limits at each end: Gain 40 stored 32, Trim -30 stored -24, Ceiling -50 stored -40, Release
    // 2000 stored 1000, Level -40 stored -32, Sustain -12 stored -10.
    const std::pair<VectorKnob*, KnobCase> cases[] = {
        { &p.gainKnob, { "Gain", 12.0, "gain", 12.0 } },         { &p.gainKnob, { "Gain", 40.0, "gain", 32.0 } },
        { &p.trimKnob, { "Trim", -30.0, "trim", -24.0 } },       { &p.biasKnob, { "Bias", 50.0, "bias", 50.0 } },
        { &p.inputKnob, { "Input", 20.0, "input", 20.0 } },     { &p.ceilingKnob, { "Celing", -50.0, "ceiling", -40.0 } },
        { &p.releaseKnob, { "Release", 2000.0, "release", 1000.0 } },
        { &p.sensitivityKnob, { "Sensitivity", 70.0, "sensitivity", 70.0 } },
        { &p.levelKnob, { "Level", -40.0, "level", -32.0 } },   { &p.levelKnob, { "Level", -6.0, "level", -6.0 } },
        { &p.attackKnob, { "Attack", 4.0, "attack", 4.0 } },    { &p.sustainKnob, { "Sustain", -12.0, "sustain", -10.0 } },
    };
    for (auto [knob, c] : cases)
    {
        SCOPED_TRACE (juce::String (c.label) + " " + juce::String (c.value));
        knob->setValue (c.value, juce::sendNotificationSync);
        expectDoubleSetting (b.processor.tree, c.key, c.stored);
    }
    // The transient shaper took the attack amount: v / 10 on both channels.
    EXPECT_NEAR (b.processor.transients[0].attackStage.amount.load(), 0.4, 1e-6);

    // Each button owns its own bool key; isBool catches a write as int.
    const std::pair<KelvaneGUI::Widgets::Button*, const char*> buttons[] = {
        { &p.tapeButton, "powerTape" }, { &p.limiterButton, "powerLimiter" },
        { &p.clipperButton, "powerClipper" }, { &p.transientButton, "powerTransient" },
    };
    for (auto [button, key] : buttons)
    {
        SCOPED_TRACE (key);
        // Two clicks per button leave every key false again, so the loop ends where it started.
        click (*button);
        EXPECT_TRUE (b.processor.tree[key].isBool());
        EXPECT_TRUE ((bool) b.processor.tree[key]);
        click (*button);
        EXPECT_FALSE ((bool) b.processor.tree[key]);
    }
    // A third click turns the limiter on, and the processor's own flag follows through its tree
    // listener.
    click (p.limiterButton);
    EXPECT_TRUE (b.processor.powerLimiter.load());

    // Speeds are stored as small numbers in the menu's numeric order (OFF 0, 7.5 1, 15 2, 30 3),
    // visited out of order so each write differs from the last.
    const std::pair<const char*, int> speeds[] = { { "OFF", 0 }, { "30", 3 }, { "7.5", 1 }, { "15", 2 } };
    for (auto [text, ips] : speeds)
    {
        SCOPED_TRACE (text);
        p.ipsBox.setSelectedId (p.tapeSpeedNames.indexOf (text) + 1, juce::sendNotificationSync);
        EXPECT_TRUE (b.processor.tree["ips"].isInt());
        EXPECT_EQ ((int) b.processor.tree["ips"], ips);
    }
    // Stricter than the other panels: no "power" key at all may appear in the dynamics tree.
    EXPECT_FALSE (b.processor.tree.hasProperty ("power"));
}

TEST (DynamicsPanel, StoredValuesOutsideTheRangesAndTheBox)
{
    Bound<DrumDyn, DrumDynProcessor> b;
    auto& t = b.processor.tree;
    // Level is out of range, ips names no speed, attack and sustain are in range and the limiter
    // is on.
    t.setProperty ("level", -40.0, nullptr);
    t.setProperty ("ips", 7, nullptr);
    t.setProperty ("attack", 4.0, nullptr);
    t.setProperty ("sustain", -2.0, nullptr);
    t.setProperty ("powerLimiter", true, nullptr);
    b.panel.setupValues();
    // Knobs and buttons show the tree at once, before settling: level limited to -32, limiter lit,
    // tape left off.
    EXPECT_EQ (b.panel.levelKnob.getValue(), -32.0);
    EXPECT_EQ (b.panel.attackKnob.getValue(), 4.0);
    EXPECT_EQ (b.panel.sustainKnob.getValue(), -2.0);
    EXPECT_TRUE (b.panel.limiterButton.getToggleState());
    EXPECT_FALSE (b.panel.tapeButton.getToggleState());
    // After settling only the limited level is written; the unknown speed 7 gives an empty box and
    // stays stored.
    settle();
    expectDoubleSetting (t, "level", -32.0);
    EXPECT_EQ (b.panel.ipsBox.getShownName(), "");
    EXPECT_EQ ((int) t["ips"], 7);

    t.removeProperty ("ips", nullptr);
    b.panel.setupValues();
    // A missing speed shows "OFF" and is stored as 0 after settling.
    EXPECT_EQ (b.panel.ipsBox.getShownName(), "OFF");
    settle();
    EXPECT_EQ ((int) t["ips"], 0);
}

TEST (DynamicsPanel, ResetsSkewsAndLayout)
{
    Bound<DrumDyn, DrumDynProcessor> b;
    auto& p = b.panel;
    const DrumDynProcessor fresh;
    const std::pair<VectorKnob*, ResetCase> cases[] = {
        { &p.gainKnob, { "gain", 16.0 } },       { &p.trimKnob, { "trim", 0.0 } },
        { &p.biasKnob, { "bias", 50.0 } },       { &p.inputKnob, { "input", 20.0 } },
        { &p.ceilingKnob, { "ceiling", -20.0 } }, { &p.releaseKnob, { "release", 100.0 } },
        { &p.sensitivityKnob, { "sensitivity", 50.0 } }, { &p.levelKnob, { "level", -16.0 } },
        { &p.attackKnob, { "attack", 0.0 } },    { &p.sustainKnob, { "sustain", 0.0 } },
    };
    for (auto [knob, c] : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (knob->getDoubleClickReturnValue(), (double) fresh.tree[c.key]);
        EXPECT_NEAR (knob->proportionOfLengthToValue (0.5), c.midTravel, 1e-6);
    }
    // A double click restores sensitivity's default 50 and Alt-click release's default 100, both
    // written without settling.
    p.sensitivityKnob.setValue (5.0, juce::sendNotificationSync);
    doubleClick (p.sensitivityKnob);
    expectDoubleSetting (b.processor.tree, "sensitivity", 50.0);
    p.releaseKnob.setValue (600.0, juce::sendNotificationSync);
    altClick (p.releaseKnob);
    expectDoubleSetting (b.processor.tree, "release", 100.0);

    // Each column starts with a button in its top corner; the knobs and box below it fill the
    // column.
    const std::pair<juce::Component*, juce::Rectangle<int>> places[] = {
        { &p.tapeButton, { 4, 4, 24, 28 } },       { &p.gainKnob, { 123, 30, 32, 36 } },
        { &p.ipsBox, { 119, 98, 40, 28 } },        { &p.biasKnob, { 123, 126, 32, 36 } },
        { &p.limiterButton, { 184, 4, 24, 28 } },  { &p.releaseKnob, { 303, 94, 32, 36 } },
        { &p.transientButton, { 364, 4, 24, 28 } }, { &p.sustainKnob, { 483, 62, 32, 36 } },
        { &p.clipperButton, { 364, 100, 24, 28 } }, { &p.levelKnob, { 483, 126, 32, 36 } },
    };
    for (auto [c, r] : places)
        EXPECT_EQ (c->getBounds(), r);
}

//==============================================================================
// EQ

namespace
{
/** An EQ panel whose graph is `graphWidth` x 144, bound to a processor's tree. */
struct BoundEQ
{
    // The processor is built first, so its tree with five band children exists before the panel
    // binds to it.
    DrumEQProcessor processor;
    DrumEQ panel;
    // The panel is 126 pixels wider than the graph, so the default of 445 gives the usual 571 wide
    // panel.
    explicit BoundEQ (int graphWidth = 445)
    {
        panel.setSize (graphWidth + 126, 160);
        processor.tree.addListener (&processor);
        panel.setDrumData (processor.tree);
        settle();
    }
    // Band numbers are 1-based, matching the handles' names; the tree's children follow the same
    // order.
    EQDragger& band (int n) { return *panel.graph.draggers[n - 1]; }
    juce::ValueTree tree (int n) { return processor.tree.getChild (n - 1); }
    // The inverse of the graph's mapping hz = 22 x 1000^(x / width); e.g. 500 Hz at width 445
    // gives 445 x ln(22.73) / ln(1000) = 201.2, column 201.
    int columnOf (double hz) const
    {
        return (int) std::lround (std::log (hz / 22.0) / std::log (1000.0) * panel.graph.getWidth());
    }
};
} // namespace

TEST (EQPanel, PositionsMapToFrequencyAndGain)
{
    juce::Component graph;
    // A plain 400 x 144 parent gives the handle a width and height to map into without a whole
    // panel.
    graph.setSize (400, 144);
    EQDragger d ({}, "3");
    graph.addAndMakeVisible (d);
    // U is the handle's vertical travel: the parent's height minus the 15 pixel handle.
    const double U = 144 - 15;

    struct Case { double hz, x; };
    // 1000 Hz: 400 x ln(45.45) / ln(1000) = 221.0; 220 and 2200 Hz are one and two decades above
    // 22 Hz, a third and two thirds of 400.
    for (auto c : { Case { 22.0, 0.0 }, Case { 1000.0, 221.0 }, Case { 22000.0, 400.0 }, Case { 220.0, 400.0 / 3.0 },
                    Case { 2200.0, 800.0 / 3.0 } })
    {
        SCOPED_TRACE (c.hz);
        d.setBoundsFromData (0, c.hz);
        EXPECT_NEAR (d.posX, c.x, 0.5);
        // The handle's left edge is the rounded position minus 7, so its centre sits on posX.
        EXPECT_EQ (d.getX(), (int) std::lround (d.posX) - 7);
        EXPECT_NEAR (d.frequency, c.hz, c.hz * 1e-5);
    }
    // Out of range: limited to the band's range.
    d.setBoundsFromData (0, 5.0);
    EXPECT_EQ (d.posX, 0.0);
    d.setBoundsFromData (0, 90000.0);
    EXPECT_EQ (d.posX, 400.0);

    struct GainCase { double dB, y; };
    // y = U x (18 - dB) / 36: 0 dB gives 64.5, 9 dB gives U / 4, and 40 dB is limited to 18, the
    // top.
    for (auto c : { GainCase { 0.0, U / 2 }, GainCase { 18.0, 0.0 }, GainCase { -18.0, U }, GainCase { 9.0, U / 4 },
                    GainCase { 40.0, 0.0 } })
    {
        SCOPED_TRACE (c.dB);
        d.setBoundsFromData (1, c.dB);
        EXPECT_NEAR (d.posY, c.y, 1e-9);
        // getY truncates posY, so 64.5 puts the handle's top at 64.
        EXPECT_EQ (d.getY(), (int) c.y);
        EXPECT_NEAR (d.gain, juce::jlimit (-18.0, 18.0, c.dB), 1e-4);
    }

    // A detached handle ignores data; unknown kinds of data do nothing.
    EQDragger loose ({}, "1");
    loose.setBoundsFromData (0, 1000.0);
    EXPECT_EQ (loose.posX, 0.0);
    const auto before = d.getBounds();
    // In these tests data index 0 sets frequency, 1 gain and 2 Q; index 3 changes nothing.
    d.setBoundsFromData (3, 5.0);
    EXPECT_EQ (d.getBounds(), before);
}

TEST (EQPanel, DefaultsGiveAFlatCurveAndTheBandsAtTheirFrequencies)
{
    BoundEQ eq;
    // Bands 1 and 5 default to kinds 7 and 8, which the kind menus show as the low and high
    // shelves; bands 2 to 4 are kind 6, Peak.
    const double hz[] = { 50, 200, 500, 3000, 10000 };
    const int kinds[] = { 7, 6, 6, 6, 8 };
    for (int n = 1; n <= 5; ++n)
    {
        SCOPED_TRACE (n);
        auto& d = eq.band (n);
        EXPECT_NEAR (d.frequency, hz[n - 1], hz[n - 1] * 1e-5);
        EXPECT_NEAR (d.gain, 0.0f, 1e-5f);
        EXPECT_EQ (d.q, 0.7f);
        EXPECT_EQ (d.kind, kinds[n - 1]);
        EXPECT_TRUE (d.powered);
        // At 0 dB the top is (144 - 15) / 2 = 64 after truncation.
        EXPECT_EQ (d.getY(), (eq.panel.graph.getHeight() - 15) / 2); // 0 dB: the top at U / 2
    }
    // All default gains are 0 dB, so every column of the summed curve is flat.
    for (int i = 0; i < eq.panel.graph.getWidth(); ++i)
        ASSERT_NEAR (eq.panel.graph.curveValueAt (i, eq.panel.graph.getWidth()), 0.0, 1e-5) << i;

    // The first band is selected and shown.
    EXPECT_EQ (eq.panel.selectedDragger, &eq.band (1));
    EXPECT_EQ (eq.panel.selectedBandName, "1");
    EXPECT_EQ (eq.panel.filterKindNames[eq.panel.selectedKind], "Low Shelf");
    EXPECT_NEAR (eq.panel.frequencyKnob.getValue(), 50.0, 1e-3);
    EXPECT_TRUE (eq.panel.powerButton.getToggleState());

    // Settling wrote nothing new: every band keeps its stored values.
    EXPECT_TRUE (eq.processor.tree.isEquivalentTo (DrumEQProcessor().tree));
}

TEST (EQPanel, AGainKnobBoostMovesTheHandleAndTheCurveAndLeavesOutBandsSwitchedOff)
{
    BoundEQ eq;
    auto& d3 = eq.band (3);
    // A press at the handle's centre selects band 3, so the shared knobs then edit its tree.
    d3.mouseDown (mouseEvent (d3, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 7, 7 }));
    settle();
    ASSERT_EQ (eq.panel.selectedBandName, "3");
    eq.panel.gainKnob.setValue (12.0, juce::sendNotificationSync);

    EXPECT_EQ ((double) eq.tree (3)["gain"], 12.0);
    EXPECT_NEAR (d3.gain, 12.0f, 1e-4f);
    // 12 dB is 30 of the 36 dB range above the bottom: (1 - 30/36) x 129 = 21.5, top at 21.
    EXPECT_EQ (d3.getY(), (int) ((1.0 - 30.0 / 36.0) * (144 - 15)));
    // At the centre a peaking filter gives exactly its gain: 12 dB, two thirds of the range.
    const int column = eq.columnOf (500.0);
    // Curve values are dB divided by the 18 dB gain range, so multiplying by 18 gives dB.
    EXPECT_NEAR (eq.panel.graph.curveValueAt (column, eq.panel.graph.getWidth()) * 18.0, 12.0, 0.1);
    // Column 0 is 22 Hz, far below the 500 Hz centre, where the peak adds almost nothing.
    EXPECT_NEAR (eq.panel.graph.curveValueAt (0, eq.panel.graph.getWidth()) * 18.0, 0.0, 0.2);

    // Band 3 off: the handle dims, the tree says so, the curve is flat again.
    auto innerAlpha = [&d3] { return paintComponent (d3).getPixelAt (3, 7).getAlpha(); };
    const auto lit = innerAlpha();
    // The power button acts on the selected band, and the processor's per-band flag follows the
    // tree.
    click (eq.panel.powerButton);
    EXPECT_FALSE ((bool) eq.tree (3)["power"]);
    EXPECT_FALSE (eq.processor.bandEnabled[2].load());
    EXPECT_FALSE (d3.powered);
    EXPECT_LT (innerAlpha(), lit);
    EXPECT_NEAR (eq.panel.graph.curveValueAt (column, eq.panel.graph.getWidth()), 0.0, 1e-5);
    // Switching back on restores the 12 dB peak, since gain stayed stored while the band was off.
    click (eq.panel.powerButton);
    EXPECT_NEAR (eq.panel.graph.curveValueAt (column, eq.panel.graph.getWidth()) * 18.0, 12.0, 0.1);

    // Frequency and Q through their knobs.
    eq.panel.frequencyKnob.setValue (1000.0, juce::sendNotificationSync);
    eq.panel.qKnob.setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ ((double) eq.tree (3)["frequency"], 1000.0);
    EXPECT_EQ ((double) eq.tree (3)["q"], 2.0);
    EXPECT_NEAR (d3.frequency, 1000.0f, 0.05f);
    // The peak moves with its frequency and still gives exactly 12 dB at the new centre.
    EXPECT_NEAR (eq.panel.graph.curveValueAt (eq.columnOf (1000.0), eq.panel.graph.getWidth()) * 18.0, 12.0, 0.1);
    // The other bands were not touched.
    for (int n : { 1, 2, 4, 5 })
        EXPECT_TRUE (eq.tree (n).isEquivalentTo (DrumEQProcessor().tree.getChild (n - 1))) << n;
}

TEST (EQPanel, KindMenusOfTheOuterBands)
{
    // Created before the panel, so menus that handles open are recorded instead of shown on
    // screen.
    RecordedMenus menus;
    BoundEQ eq;
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

    struct Case { int band; const char* items; const char* ticked; const char* choose; int kind; const char* shown; };
    // Each row opens a band's menu, checks its items and tick, chooses one item and checks the
    // stored kind and the name shown; rows 3 and 4 start from the kinds rows 1 and 2 chose, so the
    // tick moves too.
    const Case cases[] = {
        { 1, "Low Shelf|High Pass|---|Peak", "Low Shelf", "High Pass", 1, "Highpass" },
        { 5, "High Shelf|Low Pass|---|Peak", "High Shelf", "Low Pass", 0, "Lowpass" },
        { 1, "Low Shelf|High Pass|---|Peak", "High Pass", "Peak", 6, "Peak" },
        { 5, "High Shelf|Low Pass|---|Peak", "Low Pass", "High Shelf", 8, "Hi Shelf" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.band) + " " + c.choose);
        auto& d = eq.band (c.band);
        menus.shown.clear();
        d.mouseDown (mouseEvent (d, right, { 7, 7 }));
        // Exactly one menu is recorded by the press itself, with no modal loop.
        ASSERT_EQ (menus.shown.size(), 1u); // shown asynchronously, nothing modal
        auto& menu = menus.shown.back().menu;
        EXPECT_EQ (RecordedMenus::describe (menu), c.items);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            EXPECT_EQ (it.getItem().isTicked, it.getItem().text == c.ticked) << it.getItem().text;

        // Choosing writes the kind as an int, updates the handle and selects the band whose menu
        // was used.
        ASSERT_TRUE (chooseItem (menu, c.choose));
        EXPECT_TRUE (eq.tree (c.band)["kind"].isInt());
        EXPECT_EQ ((int) eq.tree (c.band)["kind"], c.kind);
        EXPECT_EQ (d.kind, c.kind);
        EXPECT_EQ (eq.panel.selectedBandName, juce::String (c.band));
        EXPECT_EQ (eq.panel.filterKindNames[eq.panel.selectedKind], c.shown);
    }

    // Bands 2 to 4 have no menu: a right press drags.
    menus.shown.clear();
    // Band 2 gets no menu on a right press; a 20 pixel right drag moves it 20 pixels.
    auto& d2 = eq.band (2);
    d2.mouseDown (mouseEvent (d2, right, { 7, 7 }));
    EXPECT_TRUE (menus.shown.empty());
    const int x = d2.getX();
    d2.mouseDrag (mouseEvent (d2, right, { 27, 7 }));
    EXPECT_EQ (d2.getX(), x + 20);

    // A menu chosen after the panel was bound again does nothing.
    auto& d1 = eq.band (1);
    d1.mouseDown (mouseEvent (d1, right, { 7, 7 }));
    ASSERT_EQ (menus.shown.size(), 1u);
    DrumEQProcessor other;
    eq.panel.setDrumData (other.tree);
    const auto kindBefore = other.tree.getChild (0)["kind"];
    EXPECT_TRUE (chooseItem (menus.shown.back().menu, "High Pass"));
    // The stale choice writes nothing to the new tree, and band 1 still shows its default 7 rather
    // than High Pass.
    EXPECT_EQ (other.tree.getChild (0)["kind"], kindBefore);
    EXPECT_EQ (eq.band (1).kind, 7);
}

TEST (EQPanel, WheelSetsQ)
{
    BoundEQ eq;
    auto& d = eq.band (2);
    // The step is 0.15 of the 3.9 wide Q travel per wheel unit, never less than 0.03 in size and
    // zero at the end it points past; e.g. 0.7 + 0.2 x 0.585 = 0.817.
    struct Case { float q, deltaY, expected; };
    const Case cases[] = {
        { 4.0f, 0.5f, 4.0f },          // at the top: the step is 0, nothing moves
        { 0.1f, -0.5f, 0.1f },         // at the bottom likewise
        { 0.7f, 0.001f, 0.73f },       // a tiny step still moves by 0.03
        { 0.7f, -0.001f, 0.67f },
        { 0.7f, 0.2f, 0.7f + 3.9f * 0.2f * 0.15f }, // 0.15 of the travel per unit
        { 1.0f, -1.0f, 1.0f - 3.9f * 0.15f },
        { 1.0f, -2.0f, 0.1f },         // limited to the range's end
    };
    // Each event is stamped 10 ms after the last, because a repeated timestamp is ignored, as
    // checked at the end.
    auto time = juce::Time::getCurrentTime();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.q) + " " + juce::String (c.deltaY));
        // setBoundsFromData with index 2 sets the handle's Q directly, without the tree.
        d.setBoundsFromData (2, c.q);
        time = time + juce::RelativeTime::milliseconds (10);
        d.mouseWheelMove (timedEvent (d, { 7, 7 }, time), wheelOf (c.deltaY));
        EXPECT_NEAR (d.q, c.expected, 1e-4f);
        EXPECT_NEAR ((double) d.qValue.getValue(), c.expected, 1e-4);
    }

    // The knob takes it and writes it, limited to 0.1..4.0.
    d.setBoundsFromData (2, 3.99f);
    time = time + juce::RelativeTime::milliseconds (10);
    d.mouseWheelMove (timedEvent (d, { 7, 7 }, time), wheelOf (0.001f));
    EXPECT_NEAR (d.q, 4.02f, 1e-4f);
    settle();
    EXPECT_EQ (eq.panel.selectedDragger, &d);
    EXPECT_EQ ((double) eq.tree (2)["q"], 4.0);
    EXPECT_NEAR (d.q, 4.0f, 1e-6f);

    // A second event with the same time, or with a button held, is ignored.
    d.setBoundsFromData (2, 1.0f);
    // Same timestamp as the previous event: ignored, Q stays 1.0.
    d.mouseWheelMove (timedEvent (d, { 7, 7 }, time), wheelOf (0.5f));
    EXPECT_EQ (d.q, 1.0f);
    time = time + juce::RelativeTime::milliseconds (10);
    // A new time, but the left button is held: ignored as well.
    d.mouseWheelMove (timedEvent (d, { 7, 7 }, time, juce::ModifierKeys::leftButtonModifier), wheelOf (0.5f));
    EXPECT_EQ (d.q, 1.0f);
}

TEST (EQPanel, DraggingAHandle)
{
    BoundEQ eq;
    auto& d = eq.band (3);
    auto& graph = eq.panel.graph;
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // The press at the centre anchors the drag; drag positions are in the handle's own
    // coordinates.
    d.mouseDown (mouseEvent (d, left, { 7, 7 }));

    // Up and to the left: frequency and gain follow the handle's centre.
    d.mouseDrag (mouseEvent (d, left, { -40, -20 }));
    settle();
    // Frequency maps from the handle's centre x + 7, and gain from its top y over the 129 pixel
    // travel, the inverses of setBoundsFromData.
    const double expectedHz = 22.0 * std::pow (1000.0, (d.getX() + 7) / (double) graph.getWidth());
    const double expectedDb = -18.0 + 36.0 * (1.0 - d.getY() / (double) (graph.getHeight() - 15));
    EXPECT_NEAR ((double) eq.tree (3)["frequency"], expectedHz, expectedHz * 1e-5);
    EXPECT_NEAR ((double) eq.tree (3)["gain"], expectedDb, 1e-4);
    EXPECT_GT ((double) eq.tree (3)["gain"], 0.0);

    // Past the right edge: the value pins to 22000 Hz while the handle stays inside;
    // once written, the handle is centred on the edge like every value.
    d.mouseDrag (mouseEvent (d, left, { (float) (graph.getWidth() + 50 - d.getX()), 7 }));
    EXPECT_EQ (d.posX, graph.getWidth());
    EXPECT_TRUE (graph.getLocalBounds().contains (d.getBounds()));
    EXPECT_EQ (d.frequency, 22000.0f);
    settle();
    EXPECT_EQ ((double) eq.tree (3)["frequency"], 22000.0);
    EXPECT_EQ (d.getX() + 7, graph.getWidth());
    // A new press anchors the next drag at the handle's new place.
    d.mouseDown (mouseEvent (d, left, { 7, 7 }));

    // Past the bottom: -18 dB.
    d.mouseDrag (mouseEvent (d, left, { 7, (float) (graph.getHeight() + 40 - d.getY()) }));
    settle();
    EXPECT_EQ ((double) eq.tree (3)["gain"], -18.0);
    EXPECT_EQ (d.getBottom(), graph.getHeight());
}

TEST (EQPanel, BindingAnotherTreeShowsItsBandsAndKeepsTheSelectedBand)
{
    BoundEQ eq;
    auto& d4 = eq.band (4);
    // Band 4 is selected before rebinding, so the check below sees whether the selection survives.
    d4.mouseDown (mouseEvent (d4, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 7, 7 }));
    settle();

    DrumEQProcessor other;
    auto band4 = other.tree.getChild (3);
    band4.setProperty ("frequency", 6000.0, nullptr);
    band4.setProperty ("gain", -9.0, nullptr);
    band4.setProperty ("q", 2.5, nullptr);
    band4.setProperty ("power", false, nullptr);
    other.tree.getChild (0).setProperty ("kind", 1, nullptr);
    // 3 Hz lies below the 22 Hz end of the frequency range.
    other.tree.getChild (1).setProperty ("frequency", 3.0, nullptr); // below the range
    eq.panel.setDrumData (other.tree);

    // The selection is kept by band, and the shared knobs and power button show the new tree's
    // band 4.
    EXPECT_EQ (eq.panel.selectedBandName, "4");
    EXPECT_NEAR (eq.panel.frequencyKnob.getValue(), 6000.0, 0.5);
    EXPECT_NEAR (eq.panel.gainKnob.getValue(), -9.0, 1e-4);
    EXPECT_NEAR (eq.panel.qKnob.getValue(), 2.5, 1e-6);
    EXPECT_FALSE (eq.panel.powerButton.getToggleState());
    EXPECT_EQ (eq.band (1).kind, 1);
    // The out-of-range 3 Hz is drawn at the 22 Hz edge.
    EXPECT_NEAR (eq.band (2).frequency, 22.0f, 1e-3f);
    settle();
    // Shown values go back limited to the range; the first tree is left alone.
    EXPECT_EQ ((double) other.tree.getChild (1)["frequency"], 3.0); // band 2 is not the selected one
    EXPECT_EQ ((double) eq.tree (4)["frequency"], 3000.0);

    // A tree without bands: the handles read zeros, writes go nowhere.
    eq.panel.setDrumData (juce::ValueTree ("EQData"));
    eq.panel.gainKnob.setValue (5.0, juce::sendNotificationSync);
    EXPECT_FALSE (eq.panel.powerButton.getToggleState());
}

TEST (EQPanel, Layout)
{
    DrumEQ p;
    p.setSize (571, 160);
    // The graph is inset 4 pixels inside graphArea: 453 - 8 = 445 wide, 152 - 8 = 144 high.
    EXPECT_EQ (p.graphArea, juce::Rectangle<int> (114, 4, 453, 152));
    EXPECT_EQ (p.graph.getBounds(), juce::Rectangle<int> (118, 8, 445, 144));
    EXPECT_EQ (p.powerButton.getBounds(), juce::Rectangle<int> (8, 8, 22, 26));
    EXPECT_EQ (p.labelArea, juce::Rectangle<int> (28, 8, 82, 22));
    EXPECT_EQ (p.frequencyKnob.getBounds(), juce::Rectangle<int> (76, 42, 32, 36));
    EXPECT_EQ (p.qKnob.getBounds(), juce::Rectangle<int> (76, 78, 32, 36));
    EXPECT_EQ (p.gainKnob.getBounds(), juce::Rectangle<int> (76, 114, 32, 36));
    // Before any data the handles stand evenly spread on the middle line.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (p.graph.draggers[k]->getBounds(), juce::Rectangle<int> (k * 89 + 44 - 7, 65, 15, 15));

    EXPECT_EQ (p.frequencyKnob.getTextFromValue (1000.0), "1000.00 Hz");
    // Frequency has no double-click reset, while Q returns to 0.7 as a float, compared widened to
    // double.
    EXPECT_FALSE (p.frequencyKnob.isDoubleClickReturnEnabled());
    EXPECT_EQ (p.qKnob.getDoubleClickReturnValue(), (double) 0.7f);
    // The skews put 1000 Hz and Q 0.7 at the middle of their knobs' travel.
    EXPECT_NEAR (p.frequencyKnob.proportionOfLengthToValue (0.5), 1000.0, 1e-6);
    EXPECT_NEAR (p.qKnob.proportionOfLengthToValue (0.5), 0.7, 1e-6);
    EXPECT_EQ (p.gainKnob.arcMode, 1);
}

TEST (EQPanel, DisplayCoefficientsAreTheCookbooks)
{
    // Independent checks of the responses: a peak or shelf at 0 dB is flat; a peak gives
    // its gain at its centre; shelves reach their gain far inside their band; a low-pass
    // is -3.01 dB at its corner with Q 1/sqrt 2; a notch is deep at its centre.
    EQDragger d ({}, "1");
    // The handle's rate is set directly here, so no panel or processor is needed.
    d.sampleRate = 96000.0;
    // Designs coefficients for one kind and setting, stores them on the handle and returns its dB
    // at a frequency.
    auto levelAt = [&] (int kind, float hz, float q, float gain, double at)
    {
        d.kind = kind;
        d.coefficients = EQDragger::designCoefficients (kind, hz, q, gain, d.sampleRate);
        return d.magnitudeDbAt (at);
    };
    // Kinds 6, 7 and 8 (peak and the two shelves) must be flat at 0 dB gain, far from and near
    // their frequency.
    for (int kind : { 6, 7, 8 })
        for (double at : { 30.0, 500.0, 15000.0 })
            EXPECT_NEAR (levelAt (kind, 1000.0f, 0.7f, 0.0f, at), 0.0, 1e-4) << kind << " " << at;
    EXPECT_NEAR (levelAt (6, 1000.0f, 0.7f, 12.0f, 1000.0), 12.0, 0.01);
    // The low shelf at 200 Hz is checked at 22 Hz and the high shelf at 2000 Hz at 20000 Hz, deep
    // inside their bands.
    EXPECT_NEAR (levelAt (7, 200.0f, 0.7f, 9.0f, 22.0), 9.0, 0.2);
    EXPECT_NEAR (levelAt (8, 2000.0f, 0.7f, -9.0f, 20000.0), -9.0, 0.3);
    // Kind 0 is the low-pass shown as "Lowpass" in the band 5 menu.
    EXPECT_NEAR (levelAt (0, 1000.0f, (float) juce::MathConstants<double>::sqrt2 / 2.0f, 0.0f, 1000.0), -3.01, 0.01);
    EXPECT_LT (levelAt (4, 1000.0f, 0.7f, 0.0f, 1000.0), -60.0);
    EXPECT_NEAR (levelAt (5, 1000.0f, 0.7f, 0.0f, 300.0), 0.0, 1e-3);
    EXPECT_NEAR (levelAt (3, 1000.0f, 2.0f, 0.0f, 1000.0), 0.0, 0.01);
    // Kinds outside 0..8 are drawn as the engine plays them: limited to the range.
    EXPECT_EQ (EQDragger::designCoefficients (13, 1000.0f, 1.0f, 6.0f, d.sampleRate),
               EQDragger::designCoefficients (8, 1000.0f, 1.0f, 6.0f, d.sampleRate));
    EXPECT_EQ (EQDragger::designCoefficients (-3, 1000.0f, 1.0f, 6.0f, d.sampleRate),
               EQDragger::designCoefficients (0, 1000.0f, 1.0f, 6.0f, d.sampleRate));
}

namespace
{
/** One band of the engine's EQ as the audio path runs it, in dB at a frequency: its handed-over
    coefficients evaluated on the unit circle, H = (b0 + b1/z + b2/z^2) / (1 + a1/z + a2/z^2),
    held at Nyquist above it and floored at the display's -100 dB. */
double eqEngineBandDb (DrumEQProcessor& processor, int band, double hz, double fs)
{
    // Reads the coefficients the first filter of the given band holds, the design the audio path
    // uses.
    const auto& k = processor.bands[band]->processors.getFirst()->rbj.readDesign().k;
    // Frequencies above Nyquist are held at fs / 2; e.g. 22000 Hz at fs 32000 is read at 16000 Hz,
    // w = pi.
    const auto w = 2.0 * juce::MathConstants<double>::pi * std::min (hz, fs / 2.0) / fs;
    // z^-1 on the unit circle is e^(-jw).
    const auto zInv = std::polar (1.0, -w);
    const auto h = (k.b0 + k.b1 * zInv + k.b2 * zInv * zInv) / (1.0 + k.a1 * zInv + k.a2 * zInv * zInv);
    // The -100 dB floor matches the display's and keeps log10 of a zero magnitude out of the
    // result.
    return std::max (-100.0, 20.0 * std::log10 (std::abs (h)));
}

/** The engine's EQ (all bands that are on) processing a sine, in dB: the output's amplitude by a
    least-squares fit of a sine and a cosine at hz, after the bands have settled. */
double eqMeasuredEngineDb (DrumEQProcessor& processor, double hz, double fs)
{
    // 131072 samples let the filters settle before 32768 are fitted; both are multiples of the 512
    // sample block.
    const int settleSamples = 1 << 17, fitSamples = 1 << 15, block = 512;
    juce::AudioBuffer<float> buffer (1, block);
    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;
    for (int start = 0; start < settleSamples + fitSamples; start += block)
    {
        for (int i = 0; i < block; ++i)
            buffer.setSample (0, i, (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (start + i) / fs)));
        juce::dsp::AudioBlock<float> audio (buffer);
        processor.process (juce::dsp::ProcessContextReplacing<float> (audio));
        // Only blocks after the settling span are fitted; as every span is a block multiple, a
        // block is fitted whole or not at all.
        for (int i = 0; i < block && start >= settleSamples; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * hz * (start + i) / fs;
            const double sn = std::sin (phase), cs = std::cos (phase), y = buffer.getSample (0, i);
            ss += sn * sn;
            sc += sn * cs;
            cc += cs * cs;
            ys += y * sn;
            yc += y * cs;
        }
    }
    // The 2 x 2 normal equations of the least-squares fit y = a sin + b cos; the fitted amplitude
    // hypot(a, b) over the input's 0.25 gives the gain in dB.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return 20.0 * std::log10 (std::hypot (a, b) / 0.25);
}

/** One band's settings as stored in its tree. */
struct EQBandSetting
{
    int band, kind;
    double hz, q, gain;
};

// Writes the four stored settings of one band through the bound tree, leaving its power alone.
void writeEQBand (BoundEQ& eq, const EQBandSetting& s)
{
    auto tree = eq.tree (s.band);
    tree.setProperty ("kind", s.kind, nullptr);
    tree.setProperty ("frequency", s.hz, nullptr);
    tree.setProperty ("q", s.q, nullptr);
    tree.setProperty ("gain", s.gain, nullptr);
}
} // namespace

TEST (EQPanel, DrawnCurveIsTheEnginesResponse)
{
    // Every kind on one band at a time, at the ends of the frequency range, with small and large Q
    // and gains, then all five bands at once (one of them switched off): at each of the graph's
    // pixel columns the curve (in dB: its value times the gain range) lies within 0.1 dB of the
    // response the engine's EQ filters with at its own sample rate.
    const std::vector<EQBandSetting> single {
        { 1, 0, 22.0, 0.1, -18.0 },
        { 2, 0, 22000.0, 4.0, 0.0 },
        { 3, 1, 25.0, 4.0, 6.0 },
        { 4, 1, 20000.0, 0.7, 0.0 },
        { 5, 2, 40.0, 0.7, 0.0 },
        { 1, 2, 15000.0, 4.0, 0.0 },
        { 2, 3, 22.0, 2.0, 0.0 },
        { 3, 3, 21000.0, 0.1, 0.0 },
        { 4, 4, 1000.0, 0.7, 0.0 },
        { 5, 4, 22000.0, 4.0, 0.0 },
        { 1, 5, 300.0, 0.7, 0.0 },
        { 2, 5, 18000.0, 2.0, 0.0 },
        { 3, 6, 22.0, 0.1, 18.0 },
        { 4, 6, 1000.0, 4.0, -18.0 },
        { 5, 6, 16000.0, 0.7, 12.0 },
        { 1, 6, 22000.0, 2.0, -6.0 },
        { 2, 7, 22.0, 4.0, 18.0 },
        { 3, 7, 5000.0, 0.7, -12.0 },
        { 4, 7, 22000.0, 0.1, 6.0 },
        { 5, 8, 22.0, 0.7, -18.0 },
        { 1, 8, 12000.0, 4.0, 18.0 },
        { 2, 8, 22000.0, 0.7, -9.0 },
    };
    const std::vector<EQBandSetting> allBands {
        { 1, 7, 40.0, 0.7, 9.0 },
        { 2, 6, 300.0, 4.0, -12.0 },
        { 3, 3, 2000.0, 0.5, 0.0 },
        { 4, 6, 9000.0, 2.0, 6.0 },
        { 5, 8, 18000.0, 0.7, -18.0 },
    };

    // 32000 Hz puts the top of the graph above Nyquist, which eqEngineBandDb holds at fs / 2.
    for (const double fs : { 44100.0, 48000.0, 96000.0, 192000.0, 32000.0 })
    {
        BoundEQ eq;
        // The spec is sample rate, largest block and channel count; the panel then takes its rate
        // from the processor.
        eq.processor.reset ({ fs, 512, 2 });
        eq.panel.setSampleRate (eq.processor.getSampleRate());
        const int width = eq.panel.graph.getWidth();
        // gainRange converts a curve value to dB, as 18 did above.
        const double range = eq.band (1).gainRange;

        auto expectCurveIsTheEngines = [&] (const juce::String& what)
        {
            for (int column = 0; column < width; ++column)
            {
                const double hz = std::max (22.0, 22.0 * std::pow (1000.0, (double) column / width));
                double engineDb = 0.0;
                // Cascaded filters multiply their magnitudes, so the enabled bands' dB values add.
                for (int b = 0; b < 5; ++b)
                    if (eq.processor.bandEnabled[(size_t) b].load())
                        engineDb += eqEngineBandDb (eq.processor, b, hz, fs);
                ASSERT_NEAR (eq.panel.graph.curveValueAt (column, width) * range, engineDb, 0.1)
                    << what << " at " << fs << " Hz, column " << column << " (" << hz << " Hz)";
            }
        };

        for (const auto& s : single)
        {
            // Every band back to its default, by property writes the engine hears.
            const DrumEQProcessor defaults;
            for (int n = 1; n <= 5; ++n)
                for (int i = 0; i < defaults.tree.getChild (n - 1).getNumProperties(); ++i)
                {
                    const auto key = defaults.tree.getChild (n - 1).getPropertyName (i);
                    eq.tree (n).setProperty (key, defaults.tree.getChild (n - 1)[key], nullptr);
                }
            writeEQBand (eq, s);
            // Rebinding makes the panel read the new settings into its handles.
            eq.panel.setDrumData (eq.processor.tree);
            expectCurveIsTheEngines ("band " + juce::String (s.band) + ", kind " + juce::String (s.kind) + ", "
                                     + juce::String (s.hz) + " Hz, Q " + juce::String (s.q) + ", "
                                     + juce::String (s.gain) + " dB");
        }

        for (const auto& s : allBands)
            writeEQBand (eq, s);
        eq.panel.setDrumData (eq.processor.tree);
        expectCurveIsTheEngines ("all bands");
        // Band 3 off must drop out of both the curve and the engine's enabled bands.
        eq.tree (3).setProperty ("power", false, nullptr);
        eq.panel.setDrumData (eq.processor.tree);
        expectCurveIsTheEngines ("all bands but band 3");

        // The same response measured in the engine's output: what the curve shows is what plays.
        eq.processor.power = true;
        for (const double hz : { 30.0, 150.0, 700.0, 3000.0, 12000.0 })
        {
            double shownDb = 0.0;
            // The handles' own dB at a frequency, summed over the powered bands, stands for what
            // the curve shows.
            for (auto* d : eq.panel.graph.draggers)
                if (d->powered)
                    shownDb += d->magnitudeDbAt (hz);
            EXPECT_NEAR (shownDb, eqMeasuredEngineDb (eq.processor, hz, fs), 0.1) << hz << " Hz at " << fs;
        }
    }
}

TEST (EQPanel, ARateThatIsNotAPositiveNumberLeavesTheCurve)
{
    BoundEQ eq;
    eq.tree (3).setProperty ("gain", 9.0, nullptr);
    eq.panel.setDrumData (eq.processor.tree);
    // A valid rate first, so the curve has a known state to compare against.
    eq.panel.setSampleRate (48000.0);
    const int column = eq.columnOf (500.0), width = eq.panel.graph.getWidth();
    const double at48k = eq.panel.graph.curveValueAt (column, width);
    // 9 dB on band 3 at its 500 Hz centre is half the 18 dB range.
    EXPECT_NEAR (at48k * 18.0, 9.0, 0.01);

    // Zero, negative, NaN and infinite rates are each passed in turn.
    for (const double bad : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity() })
    {
        eq.panel.setSampleRate (bad);
        for (auto* d : eq.panel.graph.draggers)
            EXPECT_EQ (d->sampleRate, 48000.0) << bad;
        // Each handle keeps 48000 and the curve value stays exactly equal, so a bad rate changes
        // nothing.
        EXPECT_EQ (eq.panel.graph.curveValueAt (column, width), at48k) << bad;
    }
}
