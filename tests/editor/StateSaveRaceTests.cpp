// A host saving the state on its own thread while the effect panels and the mixer edit
// every key they own on the message thread (run under ThreadSanitizer too).
#include "EffectsPageFixture.h"
#include "engine/StateBlob.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace vantrel::test;

namespace
{
/** Every slider and combo box below c, depth first. */
void collectControls (juce::Component& c, juce::Array<juce::Slider*>& sliders, juce::Array<juce::ComboBox*>& boxes)
{
    for (auto* child : c.getChildren())
    {
        if (auto* s = dynamic_cast<juce::Slider*> (child))
            sliders.add (s);
        else if (auto* b = dynamic_cast<juce::ComboBox*> (child))
            boxes.add (b);
        else
            collectControls (*child, sliders, boxes);
    }
}

/** A toggle's click, delivered at once. */
void flip (juce::Button& b)
{
    b.setToggleState (! b.getToggleState(), juce::sendNotificationSync);
}

/** Records the keys written to a tree and its children. [message] */
struct KeysWritten : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& key) override
    {
        keys.insert (t.getType().toString() + "." + key.toString());
    }
    std::set<juce::String> keys;
};

/** Every key of an effect tree and its children that a panel edits, as KeysWritten names
    them: not the tree's own "power" (the rack's switch sets the strip's flag instead), nor
    the reverb's "output", which no control shows. */
void allKeys (const juce::ValueTree& t, std::set<juce::String>& keys, bool top = true)
{
    for (int i = 0; i < t.getNumProperties(); ++i)
    {
        const auto key = t.getType().toString() + "." + t.getPropertyName (i).toString();
        if (key != "ReverbData.output" && (! top || t.getPropertyName (i) != juce::Identifier ("power")))
            keys.insert (key);
    }
    for (auto child : t)
        allKeys (child, keys, false);
}

/** A decoded save holds the whole state of `drums` drums: four effect trees per drum
    (the EQ with its five bands) and finite mixer values. */
bool isWholeSave (const juce::ValueTree& t, int drums)
{
    if (! t.hasType ("VT_PRESET") || ! ((double) t["bv"] >= 1.2))
        return false;
    const auto fx = t.getChildWithName ("FXDATA"), mixer = t.getChildWithName ("MIXERDATA");
    if (fx.getNumChildren() != drums || mixer.getNumChildren() != drums)
        return false;
    for (auto drum : fx)
    {
        int found = 0;
        for (auto type : { "CompressorData", "EQData", "ReverbData", "dynamicsData" })
            found += drum.getChildWithName (type).isValid() ? 1 : 0;
        if (found != 4 || drum.getChildWithName ("EQData").getNumChildren() != 5)
            return false;
    }
    for (auto strip : mixer)
        for (auto key : { "faderVol", "faderPan", "width" })
            if (! strip.hasProperty (key) || ! std::isfinite ((double) strip[key]))
                return false;
    return true;
}
} // namespace

TEST (StateSaveRace, SavesOnAnotherThreadWhilePanelsAndMixerEditEveryKey)
{
    EditorRig rig (threeDrums (4000));
    auto& p = *rig.processor;
    auto& m = rig.main();
    auto& h = m.drumFXHolder;
    const int drums = m.mixerView.strips.size();
    ASSERT_EQ (drums, 4);

    // At least 1,000 saves, and on until the panels went once through every key.
    constexpr int minimumSaves = 1000;
    std::atomic<bool> go { false }, edited { false }, done { false };
    std::atomic<int> saves { 0 }, whole { 0 };
    std::thread host ([&]
                      {
        while (! go.load())
            std::this_thread::yield();
        while (saves.load() < minimumSaves || ! edited.load())
        {
            juce::MemoryBlock block;
            p.getStateInformation (block);
            if (isWholeSave (StateBlob::decode (block.getData(), block.getSize()), drums))
                ++whole;
            ++saves;
        }
        done = true; });

    juce::Component* panels[] = { &h.compPanel, &h.eqPanel, &h.verbPanel, &h.dynPanel };
    juce::Button* toggles[] = { &h.dynPanel.tapeButton, &h.dynPanel.limiterButton, &h.dynPanel.clipperButton,
                                &h.dynPanel.transientButton, &h.eqPanel.powerButton };
    juce::Random r (5);
    auto within = [&r] (const juce::Slider& s)
    { return s.getMinimum() + r.nextDouble() * (s.getMaximum() - s.getMinimum()); };

    // Every effect key of every drum, and those the panels wrote.
    std::map<juce::String, KeysWritten> written;
    std::map<juce::String, std::set<juce::String>> expected;
    int passes = 0;

    go = true;
    while (! done.load())
    {
        for (int s = 0; s < drums; ++s)
        {
            auto& strip = *m.mixerView.strips[s];
            clickStrip (strip); // binds the rack and the panels to this drum
            auto* drum = rig.drum (strip.name);
            ASSERT_NE (drum, nullptr);
            auto& cs = drum->channelStrip;
            for (auto* tree : { &cs.compProcessor.tree, &cs.eqProcessor.tree, &cs.verbProcessor.tree, &cs.dynProcessor.tree })
            {
                tree->addListener (&written[strip.name]);
                allKeys (*tree, expected[strip.name]);
            }

            for (auto* panel : panels)
            {
                juce::Array<juce::Slider*> sliders;
                juce::Array<juce::ComboBox*> boxes;
                collectControls (*panel, sliders, boxes);
                // The EQ's knobs edit the selected band: each band in turn.
                const int bands = panel == &h.eqPanel ? h.eqPanel.graph.draggers.size() : 1;
                for (int b = 0; b < bands; ++b)
                {
                    if (panel == &h.eqPanel)
                    {
                        auto& band = *h.eqPanel.graph.draggers[b];
                        band.mouseDown (mouseEvent (band, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 7, 7 }));
                        band.chooseKind (r.nextBool() ? 6 : 7);
                    }
                    for (auto* slider : sliders)
                        slider->setValue (within (*slider), juce::sendNotificationSync);
                    for (auto* box : boxes)
                        box->setSelectedItemIndex (r.nextInt (juce::jmax (1, box->getNumItems())), juce::sendNotificationSync);
                    if (panel == &h.eqPanel)
                        flip (h.eqPanel.powerButton);
                }
            }
            for (auto* button : toggles)
                flip (*button);

            strip.fader.setValue (within (strip.fader), juce::sendNotificationSync);
            strip.panKnob.setValue (within (strip.panKnob), juce::sendNotificationSync);
            strip.widthKnob.setValue (within (strip.widthKnob), juce::sendNotificationSync);
            flip (strip.soloButton);
            flip (strip.muteButton);
            strip.onOutputChosen (r.nextInt (3));
            p.presetName = "Race " + juce::String (s); // as a preset load or save names the state
            for (auto* slot : m.drumFXControl.fxLists)
                flip (slot->powerButton);
            pumpMessages (1);

            for (auto* tree : { &cs.compProcessor.tree, &cs.eqProcessor.tree, &cs.verbProcessor.tree, &cs.dynProcessor.tree })
                tree->removeListener (&written[strip.name]);
        }
        ++passes;
        edited = true;
    }
    host.join();

    EXPECT_GE (saves.load(), minimumSaves);
    EXPECT_EQ (whole.load(), saves.load());
    EXPECT_GE (passes, 1);
    std::cout << "[ race ] " << saves.load() << " saves during " << passes << " passes over every control\n";
    // Every key of every effect tree was written by a panel at least once.
    for (auto& [name, keys] : expected)
    {
        SCOPED_TRACE (name);
        std::set<juce::String> missing;
        for (auto& key : keys)
            if (written[name].keys.count (key) == 0)
                missing.insert (key);
        EXPECT_TRUE (missing.empty()) << *missing.begin() << " and " << missing.size() - 1 << " more not written";
    }
}
