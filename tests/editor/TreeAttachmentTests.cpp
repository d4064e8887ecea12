// The binding of one control to one key of a tree: writes through the gate (none when it
// refuses), follows outside changes without writing back, limits damaged values, survives
// a control or tree that goes first; and every control the effect panels and the mixer
// bind, bound to the key it should be.
#include "EffectsPageFixture.h"
#include "editor/TreeAttachment.h"
#include "effects/DrumCompProcessor.h"
#include "effects/DrumDynProcessor.h"
#include "effects/DrumEQProcessor.h"
#include "effects/DrumVerbProcessor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using namespace vantrel::test;

namespace
{
const juce::Identifier attachedKey ("k");
constexpr EffectSettingRanges::Range attachedRange { 0.0f, 10.0f };
constexpr double damagedNan = std::numeric_limits<double>::quiet_NaN();
constexpr double damagedInf = std::numeric_limits<double>::infinity();

/** Counts the property changes of a tree. */
struct AttachedTreeChanges : juce::ValueTree::Listener
{
    explicit AttachedTreeChanges (juce::ValueTree t) : tree (std::move (t)) { tree.addListener (this); }
    ~AttachedTreeChanges() override { tree.removeListener (this); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
    juce::ValueTree tree;
    int count = 0;
};

/** A gate that counts its calls and lets writes through while open. */
struct CountingGate
{
    bool open = true;
    int asked = 0;
    PanelWriteGate gate()
    {
        return [this] (const std::function<void()>& write)
        {
            ++asked;
            if (open)
                write();
            return open;
        };
    }
};

enum class ControlKind
{
    slider,
    button,
    box,
    custom
};

const char* nameOf (ControlKind k)
{
    const char* names[] = { "slider", "button", "box", "custom" };
    return names[(int) k];
}

/** One control of each kind, bound to `tree`'s key "k" (range 0..10; a box of four items). */
struct AttachedControl
{
    ControlKind kind;
    std::unique_ptr<juce::Component> control;
    std::unique_ptr<TreeAttachment> attachment;
    int shownIndex = -2;  // what the custom kind last showed
    int ownCallbacks = 0; // the owner's own slider and button callbacks

    AttachedControl (ControlKind k, juce::ValueTree tree, PanelWriteGate gate) : kind (k)
    {
        if (k == ControlKind::slider)
        {
            auto* s = new juce::Slider();
            s->setRange (0.0, 20.0, 0.0); // wider than the key's range
            s->onValueChange = [this]
            { ++ownCallbacks; };
            control.reset (s);
            attachment = std::make_unique<TreeAttachment> (*s, tree, attachedKey, attachedRange, std::move (gate));
        }
        else if (k == ControlKind::button)
        {
            auto* b = new juce::ToggleButton();
            b->onStateChange = [this]
            { ++ownCallbacks; };
            control.reset (b);
            attachment = std::make_unique<TreeAttachment> (*b, tree, attachedKey, std::move (gate));
        }
        else if (k == ControlKind::box)
        {
            auto* b = new juce::ComboBox();
            b->addItemList ({ "A", "B", "C", "D" }, 1);
            control.reset (b);
            attachment = std::make_unique<TreeAttachment> (*b, tree, attachedKey, EffectSettingRanges::Range { 0.0f, 2.0f },
                                                           std::move (gate));
        }
        else
        {
            attachment = std::make_unique<TreeAttachment> ([this] (int i)
                                                           { shownIndex = i; },
                                                           4, tree, attachedKey,
                                                           EffectSettingRanges::Range { 0.0f, 2.0f }, std::move (gate));
        }
    }

    /** The user moves the control to v (a button: on when v is not 0). */
    void move (double v)
    {
        if (auto* s = dynamic_cast<juce::Slider*> (control.get()))
            s->setValue (v, juce::sendNotificationSync);
        else if (auto* b = dynamic_cast<juce::Button*> (control.get()))
        {
            if (b->getToggleState() != (v != 0.0))
            {
                b->triggerClick();
                pumpMessages (20);
            }
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (control.get()))
            box->setSelectedId ((int) v + 1, juce::sendNotificationSync);
        else
            attachment->writeChoice ((int) v);
    }

    /** What the control shows: a number, 1/0 for a button, the index (-1 none) for choices. */
    double shown() const
    {
        if (auto* s = dynamic_cast<juce::Slider*> (control.get()))
            return s->getValue();
        if (auto* b = dynamic_cast<juce::Button*> (control.get()))
            return b->getToggleState() ? 1.0 : 0.0;
        if (auto* box = dynamic_cast<juce::ComboBox*> (control.get()))
            return box->getSelectedId() - 1;
        return shownIndex;
    }
};

constexpr ControlKind everyKind[] = { ControlKind::slider, ControlKind::button, ControlKind::box, ControlKind::custom };
} // namespace

TEST (TreeAttachment, WritesThroughTheGateLimitedToItsRangeAndNothingWhenRefused)
{
    struct Case
    {
        ControlKind kind;
        double moved, stored, refused;
    };
    const Case cases[] = {
        { ControlKind::slider, 4.0, 4.0, 6.0 },
        { ControlKind::slider, 15.0, 10.0, 2.0 }, // 15 is past the key's range
        { ControlKind::button, 1.0, 1.0, 0.0 },
        { ControlKind::box, 1.0, 1.0, 2.0 },
        { ControlKind::box, 3.0, 2.0, 0.0 },
        { ControlKind::custom, 2.0, 2.0, 1.0 },
        { ControlKind::custom, 7.0, 2.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (nameOf (c.kind)) + " " + juce::String (c.moved));
        juce::ValueTree tree ("T");
        CountingGate gate;
        AttachedControl a (c.kind, tree, gate.gate());

        a.move (c.moved);
        EXPECT_EQ (gate.asked, 1);
        EXPECT_EQ ((double) tree[attachedKey], c.stored);
        EXPECT_EQ (tree[attachedKey].isBool(), c.kind == ControlKind::button);
        EXPECT_EQ (tree[attachedKey].isInt(), c.kind == ControlKind::box || c.kind == ControlKind::custom);

        gate.open = false;
        a.move (c.refused);
        EXPECT_EQ (gate.asked, 2);
        EXPECT_EQ ((double) tree[attachedKey], c.stored);

        // Bound to no tree: the gate is not even asked.
        gate.open = true;
        a.attachment->setTree ({});
        a.move (c.moved);
        EXPECT_EQ (gate.asked, 2);
    }

    // Without a gate the write goes straight to the tree.
    juce::ValueTree tree ("T");
    AttachedControl plain (ControlKind::slider, tree, {});
    plain.move (3.0);
    EXPECT_EQ ((double) tree[attachedKey], 3.0);
}

TEST (TreeAttachment, FollowsOutsideChangesWithoutWritingBack)
{
    for (auto kind : everyKind)
    {
        SCOPED_TRACE (nameOf (kind));
        juce::ValueTree tree ("T");
        tree.setProperty (attachedKey, 1, nullptr);
        tree.setProperty ("other", 5, nullptr);
        CountingGate gate;
        AttachedControl a (kind, tree, gate.gate());
        a.attachment->refresh();
        EXPECT_EQ (a.shown(), 1.0);

        AttachedTreeChanges changes (tree);
        juce::UndoManager undo;
        const double outside = kind == ControlKind::button ? 0.0 : 2.0;
        const int callbacksBefore = a.ownCallbacks;
        tree.setProperty (attachedKey, outside, &undo);
        EXPECT_EQ (a.shown(), outside);
        // The owner's own callbacks run, so what depends on the control follows too.
        if (kind == ControlKind::slider || kind == ControlKind::button)
        {
            EXPECT_GT (a.ownCallbacks, callbacksBefore);
        }

        undo.undo();
        EXPECT_EQ (a.shown(), 1.0);
        tree.setProperty ("other", 6, nullptr); // another key: nothing moves
        EXPECT_EQ (a.shown(), 1.0);
        settle();
        EXPECT_EQ (changes.count, 3); // only the outside writes
        EXPECT_EQ (gate.asked, 0);

        // A preset or a restored state: another tree bound and shown.
        juce::ValueTree restored ("T");
        restored.setProperty (attachedKey, outside, nullptr);
        a.attachment->setTree (restored);
        a.attachment->refresh();
        EXPECT_EQ (a.shown(), outside);
        tree.setProperty (attachedKey, 1, nullptr); // the old tree is not followed any more
        EXPECT_EQ (a.shown(), outside);
        settle();
        EXPECT_EQ ((double) restored[attachedKey], outside);
        EXPECT_EQ (gate.asked, 0);
    }
}

TEST (TreeAttachment, AChangeMadeOnAnotherThreadIsNotFollowed)
{
    // Bound trees change only on the message thread; a change elsewhere is a fault (it
    // asserts in debug builds) that shows nothing, now or later, and writes nothing.
    for (auto kind : everyKind)
    {
        SCOPED_TRACE (nameOf (kind));
        juce::ValueTree tree ("T");
        tree.setProperty (attachedKey, 0, nullptr);
        CountingGate gate;
        AttachedControl a (kind, tree, gate.gate());
        a.attachment->refresh();

        std::thread writer ([tree]() mutable
                            { tree.setProperty (attachedKey, 1, nullptr); });
        writer.join();
        pumpMessages (20);
        EXPECT_EQ (a.shown(), 0.0);
        EXPECT_EQ (gate.asked, 0);

        // The binding still follows changes made on the message thread.
        tree.setProperty (attachedKey, 2, nullptr);
        EXPECT_EQ (a.shown(), kind == ControlKind::button ? 1.0 : 2.0);
        EXPECT_EQ (gate.asked, 0);
    }
}

TEST (TreeAttachment, DamagedValuesFromOutsideAreLimitedOrIgnored)
{
    // Each control shows 1 first, then the damaged value arrives.
    struct Case
    {
        ControlKind kind;
        juce::var stored;
        double shown;
    };
    const Case cases[] = {
        { ControlKind::slider, 50.0, 10.0 },
        { ControlKind::slider, -3, 0.0 },
        { ControlKind::slider, damagedInf, 10.0 },
        { ControlKind::slider, -damagedInf, 0.0 },
        { ControlKind::slider, damagedNan, 1.0 },
        { ControlKind::slider, juce::var(), 1.0 },
        { ControlKind::slider, "7", 7.0 },
        { ControlKind::slider, 1.0e300, 10.0 },
        { ControlKind::button, damagedNan, 1.0 },
        { ControlKind::button, juce::var(), 1.0 },
        { ControlKind::button, 0, 0.0 },
        { ControlKind::box, 7, -1.0 },
        { ControlKind::box, -3, -1.0 },
        { ControlKind::box, damagedNan, 1.0 },
        { ControlKind::box, 2.5, 2.0 },
        { ControlKind::box, damagedInf, -1.0 },
        { ControlKind::custom, 9, -1.0 },
        { ControlKind::custom, damagedNan, 1.0 },
        { ControlKind::custom, 3, 3.0 },
    };
    for (const auto& c : cases)
    {
        // The framework's own text of NaN is undefined behaviour.
        const auto text = c.stored.isDouble() ? juce::String (std::to_string ((double) c.stored)) : c.stored.toString();
        SCOPED_TRACE (juce::String (nameOf (c.kind)) + " " + text);
        juce::ValueTree tree ("T");
        tree.setProperty (attachedKey, 1, nullptr);
        CountingGate gate;
        AttachedControl a (c.kind, tree, gate.gate());
        a.attachment->refresh();
        ASSERT_EQ (a.shown(), 1.0);

        if (c.stored.isVoid())
            tree.removeProperty (attachedKey, nullptr);
        else
            tree.setProperty (attachedKey, c.stored, nullptr);
        settle();
        EXPECT_EQ (a.shown(), c.shown);
        // The damaged value stays as stored: showing writes nothing.
        EXPECT_EQ (gate.asked, 0);
        const auto now = tree[attachedKey];
        if (c.stored.isDouble())
        {
            EXPECT_TRUE (now.isDouble());
            const double kept = now, damaged = c.stored;
            EXPECT_TRUE (kept == damaged || (std::isnan (kept) && std::isnan (damaged)));
        }
        else
        {
            EXPECT_TRUE (now.equalsWithSameType (c.stored));
        }
    }
}

TEST (TreeAttachment, BindingWritesBackWhatTheControlCannotShowAMessageLater)
{
    juce::ValueTree tree ("T");
    tree.setProperty (attachedKey, 50.0, nullptr);
    AttachedControl a (ControlKind::slider, tree, {});
    a.attachment->refreshAndWriteBack();
    EXPECT_EQ (a.shown(), 10.0);
    EXPECT_EQ ((double) tree[attachedKey], 50.0);
    settle();
    EXPECT_EQ ((double) tree[attachedKey], 10.0);

    // What the control already shows is not written again.
    AttachedTreeChanges changes (tree);
    a.attachment->refreshAndWriteBack();
    settle();
    EXPECT_EQ (changes.count, 0);

    // A missing choice shows and stores the first item; one outside the items shows none and stays.
    juce::ValueTree boxTree ("T");
    AttachedControl box (ControlKind::box, boxTree, {});
    box.attachment->refreshAndWriteBack();
    settle();
    EXPECT_EQ (box.shown(), 0.0);
    EXPECT_TRUE (boxTree[attachedKey].isInt());
    boxTree.setProperty (attachedKey, 9, nullptr);
    box.attachment->refreshAndWriteBack();
    settle();
    EXPECT_EQ (box.shown(), -1.0);
    EXPECT_EQ ((int) boxTree[attachedKey], 9);
}

TEST (TreeAttachment, AControlOrATreeThatGoesFirst)
{
    for (auto kind : { ControlKind::slider, ControlKind::button, ControlKind::box })
    {
        SCOPED_TRACE (nameOf (kind));
        {
            // The control goes first: later changes of the tree and the attachment's end are safe.
            juce::ValueTree tree ("T");
            AttachedControl a (kind, tree, {});
            a.control.reset();
            tree.setProperty (attachedKey, 1, nullptr);
            a.attachment->refresh();
            a.attachment->refreshAndWriteBack();
            settle();
            a.attachment.reset();
        }
        {
            // The attachment goes first: the control moves and writes nothing.
            juce::ValueTree tree ("T");
            AttachedControl a (kind, tree, {});
            a.attachment.reset();
            a.move (1.0);
            EXPECT_FALSE (tree.hasProperty (attachedKey));
            tree.setProperty (attachedKey, 2, nullptr);
            EXPECT_NE (a.shown(), 2.0);
        }
        {
            // Every other holder of the tree lets go: the binding keeps working on its own copy.
            AttachedControl a (kind, juce::ValueTree ("T"), {});
            a.move (1.0);
            EXPECT_EQ ((double) a.attachment->getTree()[attachedKey], 1.0);
        }
    }
}

//==============================================================================
// Every control the panels bind, bound to its key.

namespace
{
struct PanelBinding
{
    const char* name;
    juce::Component* control;
    juce::ValueTree tree;
    const char* key;
};

/** Two values the control can show that differ from what it shows now. */
std::pair<double, double> twoValuesFor (juce::Component& c)
{
    if (auto* s = dynamic_cast<juce::Slider*> (&c))
    {
        const double low = s->getMinimum(), high = s->getMaximum();
        auto pick = [&] (double share)
        {
            const double v = low + share * (high - low);
            return high - low > 8.0 ? std::round (v) : v;
        };
        return { pick (0.25), pick (0.75) };
    }
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        return { b->getToggleState() ? 0.0 : 1.0, b->getToggleState() ? 1.0 : 0.0 };
    auto& box = dynamic_cast<juce::ComboBox&> (c);
    return { (double) box.getNumItems() - 1.0, 1.0 };
}

void moveBoundControl (juce::Component& c, double v)
{
    if (auto* s = dynamic_cast<juce::Slider*> (&c))
        s->setValue (v, juce::sendNotificationSync);
    else if (auto* b = dynamic_cast<juce::Button*> (&c))
        click (*b);
    else
        dynamic_cast<juce::ComboBox&> (c).setSelectedId ((int) v + 1, juce::sendNotificationSync);
}

double shownByBoundControl (juce::Component& c)
{
    if (auto* s = dynamic_cast<juce::Slider*> (&c))
        return s->getValue();
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        return b->getToggleState() ? 1.0 : 0.0;
    return dynamic_cast<juce::ComboBox&> (c).getSelectedId() - 1;
}

/** Moving the control changes its key and no other; changing the key moves the control
    and writes nothing back. */
void expectBoundToItsKey (const PanelBinding& b)
{
    SCOPED_TRACE (juce::String (b.name) + " " + b.key);
    auto& c = *b.control;
    auto tree = b.tree;
    const auto [moved, outside] = twoValuesFor (c);
    const auto before = tree.createCopy();

    moveBoundControl (c, moved);
    EXPECT_NEAR ((double) tree[b.key], moved, 1e-4 * juce::jmax (1.0, std::abs (moved)));
    for (int i = 0; i < before.getNumProperties(); ++i)
    {
        const auto name = before.getPropertyName (i);
        if (name.toString() != b.key)
        {
            EXPECT_TRUE (tree[name].equalsWithSameType (before[name])) << name.toString();
        }
    }

    AttachedTreeChanges changes (tree);
    tree.setProperty (b.key, dynamic_cast<juce::Button*> (&c) != nullptr ? juce::var (outside != 0.0) : juce::var (outside),
                      nullptr);
    EXPECT_NEAR (shownByBoundControl (c), outside, 1e-4 * juce::jmax (1.0, std::abs (outside)));
    settle();
    EXPECT_EQ (changes.count, 1);
}
} // namespace

TEST (TreeAttachment, EveryEffectPanelControlIsBoundToItsKey)
{
    DrumCompProcessor compProcessor;
    DrumComp comp;
    comp.tree = compProcessor.tree;
    comp.setupValues();
    DrumVerbProcessor verbProcessor;
    DrumVerb verb;
    verb.tree = verbProcessor.tree;
    verb.setupValues();
    DrumDynProcessor dynProcessor;
    DrumDyn dyn;
    dyn.tree = dynProcessor.tree;
    dyn.setupValues();
    DrumEQProcessor eqProcessor;
    DrumEQ eq;
    eq.setSize (571, 160);
    eq.setDrumData (eqProcessor.tree);
    eq.updateHolder (eq.graph.draggers[2], EQDragger::pressed); // band 3
    settle();

    const auto c = compProcessor.tree, v = verbProcessor.tree, d = dynProcessor.tree;
    auto band3 = eqProcessor.tree.getChild (2);
    const PanelBinding bindings[] = {
        { "comp", &comp.thresholdKnob, c, "threshold" },
        { "comp", &comp.ratioKnob, c, "ratio" },
        { "comp", &comp.attackKnob, c, "attack" },
        { "comp", &comp.releaseKnob, c, "release" },
        { "comp", &comp.holdKnob, c, "hold" },
        { "comp", &comp.kneeKnob, c, "knee" },
        { "comp", &comp.makeupKnob, c, "makeup" },
        { "comp", &comp.mixKnob, c, "mix" },
        { "verb", &verb.modeBox, v, "mode" },
        { "verb", &verb.predelayKnob, v, "predelay" },
        { "verb", &verb.toneKnob, v, "tone" },
        { "verb", &verb.decayKnob, v, "decay" },
        { "verb", &verb.sizeKnob, v, "size" },
        { "verb", &verb.dampKnob, v, "damp" },
        { "verb", &verb.hpKnob, v, "hp" },
        { "verb", &verb.lpKnob, v, "lp" },
        { "verb", &verb.widthKnob, v, "width" },
        { "verb", &verb.mixKnob, v, "mix" },
        { "dyn", &dyn.gainKnob, d, "gain" },
        { "dyn", &dyn.trimKnob, d, "trim" },
        { "dyn", &dyn.ipsBox, d, "ips" },
        { "dyn", &dyn.biasKnob, d, "bias" },
        { "dyn", &dyn.inputKnob, d, "input" },
        { "dyn", &dyn.ceilingKnob, d, "ceiling" },
        { "dyn", &dyn.releaseKnob, d, "release" },
        { "dyn", &dyn.sensitivityKnob, d, "sensitivity" },
        { "dyn", &dyn.levelKnob, d, "level" },
        { "dyn", &dyn.attackKnob, d, "attack" },
        { "dyn", &dyn.sustainKnob, d, "sustain" },
        { "dyn", &dyn.tapeButton, d, "powerTape" },
        { "dyn", &dyn.limiterButton, d, "powerLimiter" },
        { "dyn", &dyn.clipperButton, d, "powerClipper" },
        { "dyn", &dyn.transientButton, d, "powerTransient" },
        { "eq band 3", &eq.frequencyKnob, band3, "frequency" },
        { "eq band 3", &eq.gainKnob, band3, "gain" },
        { "eq band 3", &eq.qKnob, band3, "q" },
        { "eq band 3", &eq.powerButton, band3, "power" },
    };
    for (const auto& b : bindings)
        expectBoundToItsKey (b);

    // The EQ's handle follows its band's knobs, also when the band changes from outside.
    band3.setProperty ("gain", -6.0, nullptr);
    EXPECT_NEAR (eq.graph.draggers[2]->gain, -6.0f, 1e-3f);
    band3.setProperty ("power", false, nullptr);
    EXPECT_FALSE (eq.graph.draggers[2]->powered);
}

TEST (TreeAttachment, EveryMixerControlIsBoundToItsKeyAndReachesTheDrum)
{
    EditorRig rig (toneDrums ({ { "Kick", 35 }, { "Snare", 38 } }));
    auto& s = *stripNamed (rig.main(), "Snare");
    auto* snare = rig.drum ("Snare");
    auto& strip = snare->channelStrip;

    const PanelBinding bindings[] = {
        { "mixer", &s.fader, s.faderData, "faderVol" },
        { "mixer", &s.panKnob, s.faderData, "faderPan" },
        { "mixer", &s.widthKnob, s.stripData, "width" },
        { "mixer", &s.soloButton, s.stripData, "solo" },
        { "mixer", &s.muteButton, s.stripData, "mute" },
    };
    for (const auto& b : bindings)
        expectBoundToItsKey (b);

    // The drum follows "FaderData" itself, so it has the outside values (-16 dB, pan 50);
    // width, solo and mute reach it only through the strip's moves (width 50, both on),
    // not through outside changes of the strip's own tree (width 150, both off).
    EXPECT_EQ ((double) snare->volume.getValue(), -16.0);
    EXPECT_EQ ((double) strip.pan.getValue(), 50.0);
    EXPECT_EQ (strip.width.load(), 50.0f);
    EXPECT_TRUE (strip.solo.load());
    EXPECT_TRUE (strip.mute.load());
    EXPECT_FALSE (s.soloButton.getToggleState());
    EXPECT_EQ (rig.drum ("Kick")->channelStrip.width.load(), 100.0f);

    // The fader follows its key, the cap with it.
    s.faderData.setProperty ("faderVol", 12.0, nullptr);
    EXPECT_EQ (s.fader.getValue(), 12.0);
    EXPECT_EQ (s.getFaderCapCentre(), s.getTickY (0));

    // The output box: a choice writes "channel" and routes the drum; the key shows in the box.
    s.onOutputChosen (3);
    EXPECT_EQ ((int) s.stripData["channel"], 3);
    EXPECT_EQ (strip.outputChannel.load(), 3);
    s.stripData.setProperty ("channel", 5, nullptr);
    EXPECT_EQ (s.outputChannel, 5);
    s.stripData.setProperty ("channel", 40, nullptr);
    EXPECT_EQ (s.outputChannel, -1); // none of the sixteen: an empty box
    EXPECT_EQ (strip.outputChannel.load(), 3);
}
