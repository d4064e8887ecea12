// The editor's one clock: each tick updates the shown page (meters, pad glow, map rows,
// the loader's flags), hidden pages do no work, and a component asks for a repaint only
// when what it shows changed. Repaint requests are counted, not timed.
#include "EffectsPageFixture.h"
#include "editor/MidiMapScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

using namespace vantrel::test;

namespace
{
/** Records every repaint request in a component tree. A request reaches the cached
    image of the component asked and then, moved into each parent's space, those of
    its parents; it is the component's own when the request before it was not its
    child's moved up. [message] */
class RepaintRecorder
{
public:
    struct Request
    {
        juce::Component* component;
        juce::Rectangle<int> area;
        bool own;
    };

    explicit RepaintRecorder (juce::Component& rootToWatch) : root (rootToWatch)
    {
        install (root);
        requests.clear(); // a new cached image repaints its component
    }
    ~RepaintRecorder() { uninstall (root); }

    std::vector<Request> own() const
    {
        std::vector<Request> result;
        for (const auto& r : requests)
            if (r.own)
                result.push_back (r);
        return result;
    }

    /** Own requests per component. */
    std::map<juce::Component*, int> ownCounts() const
    {
        std::map<juce::Component*, int> counts;
        for (const auto& r : own())
            ++counts[r.component];
        return counts;
    }

    std::vector<Request> requests;

private:
    class Hook final : public juce::CachedComponentImage
    {
    public:
        Hook (RepaintRecorder& r, juce::Component& c) : recorder (r), owner (c) {}
        void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
        bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            recorder.record (owner, area);
            return true;
        }
        void releaseResources() override {}

    private:
        RepaintRecorder& recorder;
        juce::Component& owner;
    };

    void install (juce::Component& c)
    {
        c.setCachedComponentImage (new Hook (*this, c));
        for (auto* child : c.getChildren())
            install (*child);
    }

    void uninstall (juce::Component& c)
    {
        if (dynamic_cast<Hook*> (c.getCachedComponentImage()) != nullptr)
            c.setCachedComponentImage (nullptr);
        for (auto* child : c.getChildren())
            uninstall (*child);
    }

    void record (juce::Component& c, juce::Rectangle<int> area)
    {
        bool fromChild = false;
        if (! requests.empty())
        {
            const auto& last = requests.back();
            fromChild = last.component->getParentComponent() == &c
                && c.getLocalBounds().getIntersection (last.area + last.component->getPosition()) == area;
        }
        requests.push_back ({ &c, area, ! fromChild });
    }

    juce::Component& root;
};

const std::vector<std::pair<juce::String, int>> clockDrums { { "Kick", 35 }, { "Snare", 38 }, { "Tom", 45 }, { "Hat", 42 } };

/** An editor on four short tone drums (a hit rings for about 4 blocks, then the meter
    falls), shown (so repaints travel up), on one page. */
struct ClockRig
{
    EditorRig rig { toneDrums (clockDrums, 500.0, 0.5, 2048) };

    explicit ClockRig (int page)
    {
        rig.editor->setVisible (true);
        rig.main().setView (page);
    }

    MainComponent& main() { return rig.main(); }

    /** Blocks of 512 frames with note-ons at the start of the first one. */
    void play (int blocks, std::initializer_list<int> notes = {})
    {
        auto& p = *rig.processor;
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                for (int note : notes)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0);
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    }

    /** Every meter at rest, and the page has seen it. */
    void silence()
    {
        for (const auto& d : clockDrums)
            rig.drum (d.first)->channelStrip.meterLevel = 0.0f;
        rig.drum ("Master")->channelStrip.meterLevel = 0.0f;
        main().timerCallback();
    }

    void tick (int ticks = 1)
    {
        for (int t = 0; t < ticks; ++t)
            main().timerCallback();
    }
};

juce::String describeRequest (const RepaintRecorder::Request& r)
{
    return juce::String (typeid (*r.component).name()) + " '" + r.component->getName() + "' "
        + r.area.toString();
}
} // namespace

//==============================================================================
TEST (EditorClock, WithAudioRunningTheMixerPageRepaintsTheMetersAndNothingElse)
{
    ClockRig c (1);
    auto& strips = c.main().mixerView.strips;
    ASSERT_EQ (strips.size(), 5);
    c.silence();

    RepaintRecorder recorder (*c.rig.editor);
    // About three blocks per tick, as a device at 44.1 kHz with 512 frames between 30 Hz ticks.
    for (int t = 0; t < 40; ++t)
    {
        c.play (3, t % 12 == 0 ? std::initializer_list<int> { 35, 38 } : std::initializer_list<int> {});
        c.tick();
    }

    const auto counts = recorder.ownCounts();
    for (const auto& r : recorder.own())
    {
        auto* strip = dynamic_cast<Mixer*> (r.component);
        ASSERT_NE (strip, nullptr) << describeRequest (r);
        // The meter's track: 2 pixels wide at x 23, along the fader band.
        const juce::Rectangle<int> track (23, 56, 2, strip->getHeight() - 112);
        EXPECT_TRUE (track.contains (r.area)) << strip->name << " " << r.area.toString();
    }
    for (auto* strip : strips)
    {
        SCOPED_TRACE (strip->name);
        const int n = counts.count (strip) != 0 ? counts.at (strip) : 0;
        if (strip->name == "Kick" || strip->name == "Snare" || strip->name == "Master")
            EXPECT_GE (n, 20) << "its meter moves on most ticks";
        else
            EXPECT_EQ (n, 0) << "a silent drum's meter stays still";
        EXPECT_LE (n, 40) << "at most one request per tick";
    }
    // Every request that reached the window came from a meter.
    for (const auto& r : recorder.requests)
        if (r.component == c.rig.editor.get())
        {
            bool inMeter = false;
            for (auto* strip : strips)
                inMeter = inMeter
                    || c.rig.editor->getLocalArea (strip, juce::Rectangle<int> (23, 56, 2, strip->getHeight() - 112))
                           .contains (r.area);
            EXPECT_TRUE (inMeter) << r.area.toString();
        }
}

TEST (EditorClock, WithNothingChangingNoPageRepaintsAnything)
{
    for (int page = 0; page < 4; ++page)
    {
        SCOPED_TRACE (page);
        ClockRig c (page);
        pumpMessages (100); // what the editor posted while it was built
        c.silence();
        c.tick (2);

        RepaintRecorder recorder (*c.rig.editor);
        c.tick (60);
        pumpMessages (300); // the real clock and any other timer
        for (const auto& r : recorder.requests)
            ADD_FAILURE() << describeRequest (r);
    }
}

TEST (EditorClock, AChangedValueShowsAfterOneTickOfTheShownPage)
{
    struct Case
    {
        const char* what;
        int page;
        std::function<void (ClockRig&)> change;
        std::function<bool (ClockRig&)> shown;
        std::function<juce::Component*(ClockRig&)> repainted; // null: no repaint to check
    };
    const auto pad = [] (ClockRig& c) -> DrumButton*
    { return c.main().drumView.buttons[2]; };
    const auto tomStrip = [] (ClockRig& c) -> Mixer*
    { return c.main().mixerView.strips[2]; };
    const auto row = [] (ClockRig& c) -> MidiMapControl*
    { return c.main().midiMapScreen.rows[60]; };
    const Case cases[] = {
        { "pad glow", 0, [] (ClockRig& c)
          { c.rig.drum ("Tom")->channelStrip.meterLevel = 0.4f; },
          [pad] (ClockRig& c)
          { return std::abs (pad (c)->glow - 1.12f) < 1e-6f; },
          [pad] (ClockRig& c) -> juce::Component*
          { return pad (c); } },
        { "meter", 1, [] (ClockRig& c)
          { c.rig.drum ("Tom")->channelStrip.meterLevel = 0.4f; },
          [tomStrip] (ClockRig& c)
          { return tomStrip (c)->getMeterArea().getHeight() > 0; },
          [tomStrip] (ClockRig& c) -> juce::Component*
          { return tomStrip (c); } },
        { "output bus", 1, [] (ClockRig& c)
          { c.rig.drum ("Tom")->channelStrip.outputChannel = 7; },
          [tomStrip] (ClockRig& c)
          { return tomStrip (c)->outputChannel == 7; },
          [tomStrip] (ClockRig& c) -> juce::Component*
          { return tomStrip (c); } },
        { "map row", 2, [] (ClockRig& c)
          { c.rig.sampler().midiMap[60]->remappedNote = 99; },
          [row] (ClockRig& c)
          { return row (c)->noteEditor.label.getText() == "99"; },
          [row] (ClockRig& c) -> juce::Component*
          { return row (c); } },
        { "kit list flag", 0,
          [] (ClockRig& c)
          {
              KitFileBuilder::write (juce::File (getDrumkitsFolder()).getChildFile ("Other Kit.drm"),
                                     KitFileBuilder::body ("Other", toneDrums ({ { "Ride", 51 } })));
              c.rig.sampler().findKits();
          },
          [] (ClockRig& c)
          {
              for (const auto& kit : c.main().drumVelocityControl.kitList.kits)
                  if (kit.file.getFileName() == "Other Kit.drm")
                      return true;
              return false;
          },
          nullptr },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        ClockRig c (k.page);
        c.silence();
        RepaintRecorder recorder (*c.rig.editor);
        k.change (c);
        EXPECT_FALSE (k.shown (c)) << "not before the tick";
        c.tick();
        EXPECT_TRUE (k.shown (c));
        if (k.repainted)
        {
            EXPECT_EQ (recorder.ownCounts()[k.repainted (c)], 1);
        }
    }
}

TEST (EditorClock, HiddenPagesDoNoWorkAndShowCurrentValuesWhenShown)
{
    ClockRig c (3);
    c.silence();
    RepaintRecorder recorder (*c.rig.editor);
    c.rig.sampler().midiMap[60]->remappedNote = 99;
    c.rig.drum ("Tom")->channelStrip.meterLevel = 0.4f;
    c.tick (3);
    for (const auto& r : recorder.requests)
        ADD_FAILURE() << describeRequest (r);
    auto& row = *c.main().midiMapScreen.rows[60];
    EXPECT_EQ (row.noteEditor.label.getText(), "60");
    EXPECT_EQ (c.main().drumView.buttons[2]->glow, 1.0f);

    // Shown again, each page is current before its first paint.
    c.main().setView (2);
    EXPECT_EQ (row.noteEditor.label.getText(), "99");
    c.main().setView (0);
    EXPECT_NEAR (c.main().drumView.buttons[2]->glow, 1.12f, 1e-6f);
}

TEST (EditorClock, OpaqueComponentsPaintTheSamePictures)
{
    ClockRig c (0);
    auto& editor = *c.rig.editor;
    const auto paintAll = [&]
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        return image;
    };

    for (int page = 0; page < 4; ++page)
    {
        SCOPED_TRACE (page);
        c.main().setView (page);
        ASSERT_TRUE (editor.isOpaque());
        ASSERT_TRUE (c.main().isOpaque());
        const auto opaque = paintAll();
        editor.setOpaque (false);
        c.main().setOpaque (false);
        const auto transparent = paintAll();
        editor.setOpaque (true);
        c.main().setOpaque (true);
        EXPECT_TRUE (sameImages (opaque, transparent));
        if (page == 1)
            writeSnapshot (opaque, "editor-clock-opaque-mixer.png");
    }
}
