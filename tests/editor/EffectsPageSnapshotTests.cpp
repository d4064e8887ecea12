// Pictures of page 1 for a person to look at: each effect panel at its default values,
// the EQ with +12 dB on band 3, and the whole window with meters lit and one drum
// routed to "Stereo 3".
#include "EffectsPageFixture.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
/** The factory kit on page 1, every picture in the cache. */
struct PageOne
{
    EditorRig rig { std::vector<TestRecord> {}, false };

    PageOne()
    {
        rig.processor->currentView = 1;
        rig.openEditor();
        rig.editor->setSize (820, 542);
        EXPECT_TRUE (pumpUntil ([this] { return main().drumFXControl.image.isValid(); }, 10000));
        settle();
    }

    MainComponent& main() { return rig.main(); }

    /** The top row of the window: the rack and the panel beside it. */
    juce::Image topRow()
    {
        pumpMessages (50);
        return rig.editor->createComponentSnapshot ({ 0, 40, 820, 166 }, true, 1.0f);
    }

    juce::Image window()
    {
        pumpMessages (50);
        return rig.editor->createComponentSnapshot (rig.editor->getLocalBounds(), true, 1.0f);
    }
};
} // namespace

TEST (EffectsPageSnapshots, EachPanelAtItsDefaults)
{
    PageOne page;
    auto& m = page.main();
    ASSERT_EQ (m.drumFXControl.drumName, "Kick");
    for (auto [kind, file] : { std::pair { "COMP", "effects-compressor.png" }, std::pair { "EQ", "effects-eq.png" },
                               std::pair { "VERB", "effects-reverb.png" }, std::pair { "DYN", "effects-dynamics.png" } })
    {
        SCOPED_TRACE (kind);
        auto* slot = m.drumFXControl.slotFor (kind);
        click (slot->nameButton);
        click (slot->powerButton); // on, so the panel is drawn at full opacity
        ASSERT_TRUE (slot->powerButton.getToggleState());
        const auto picture = page.topRow();
        EXPECT_GT (maxAlpha (picture), 0);
        writeSnapshot (picture, file);
    }

    // The rack as the window opens: every panel dimmed, the compressor shown.
    PageOne fresh;
    writeSnapshot (fresh.topRow(), "effects-rack-at-start.png");
}

TEST (EffectsPageSnapshots, EQWithTwelveDecibelsOnBandThree)
{
    PageOne page;
    auto& m = page.main();
    auto* slot = m.drumFXControl.slotFor ("EQ");
    click (slot->nameButton);
    click (slot->powerButton);
    auto& eq = m.drumFXHolder.eqPanel;
    auto& band3 = *eq.graph.draggers[2];
    band3.mouseDown (mouseEvent (band3, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 7, 7 }));
    settle();
    eq.gainKnob.setValue (12.0, juce::sendNotificationSync);
    settle();
    ASSERT_EQ ((double) page.rig.drum ("Kick")->channelStrip.eqProcessor.tree.getChild (2)["gain"], 12.0);
    writeSnapshot (page.topRow(), "effects-eq-band3-plus12.png");

    // Band 3 switched off: dimmed handle, flat curve.
    click (eq.powerButton);
    writeSnapshot (page.topRow(), "effects-eq-band3-off.png");
}

TEST (EffectsPageSnapshots, MixerPageWithMetersLitAndARoutedDrum)
{
    PageOne page;
    auto& m = page.main();
    auto& p = *page.rig.processor;
    ASSERT_TRUE (p.getBus (false, 3)->enable (true));
    p.prepareToPlay (44100.0, 512);

    auto* snare = stripNamed (m, "Snare");
    ASSERT_NE (snare, nullptr);
    clickOutputBox (*snare);
    ASSERT_FALSE (page.rig.menus.shown.empty());
    ASSERT_TRUE (chooseItem (page.rig.menus.shown.back().menu, "Stereo 3"));
    snare->outputMenuClosed();
    ASSERT_EQ (page.rig.drum ("Snare")->channelStrip.outputChannel.load(), 3);

    // Some faders, pans and widths away from their defaults.
    auto* kick = stripNamed (m, "Kick");
    kick->fader.setValue (-4.5, juce::sendNotificationSync);
    snare->panKnob.setValue (-35.0, juce::sendNotificationSync);
    m.mixerView.strips[2]->widthKnob.setValue (160.0, juce::sendNotificationSync);
    click (m.mixerView.strips[3]->muteButton);

    // A hit on every drum at different strengths, then the meters are read.
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
    const int notes[] = { 35, 38, 45, 43, 42, 49, 51 };
    for (int block = 0; block < 6; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (block == 0)
            for (int i = 0; i < 7; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, notes[i], 0.35f + 0.1f * (float) i), i);
        p.processBlock (buffer, midi);
    }
    for (auto* s : m.mixerView.strips)
        s->readBack();
    int lit = 0;
    for (auto* s : m.mixerView.strips)
        lit += s->meterLevel > 0.05f ? 1 : 0;
    EXPECT_GE (lit, 6);

    clickStrip (*snare);
    settle();
    const auto picture = page.rig.editor->createComponentSnapshot (page.rig.editor->getLocalBounds(), true, 1.0f);
    writeSnapshot (picture, "editor-mixer-page.png");

    // Scrolled to the end: "Master" last.
    m.mixerView.viewport.setViewPosition (m.mixerView.stripHolder.getWidth(), 0);
    writeSnapshot (page.window(), "editor-mixer-page-scrolled.png");
}
