/*
 * Mixer is one channel strip. Its fader and pan write the drum's "FaderData" tree through the
 * controller's locked gate. Width, solo, mute and output channel write a private stripData tree
 * and, through drumGate, the live DrumBrain's channelStrip, found by drum name on each access.
 * readBack polls that drum for the meter, output, solo and mute states and repaints only what
 * changed. MixerView builds one strip per child of the tree in a horizontal scroller and keeps
 * exactly one selected. A mouse up on a strip selects it and hands its data to the DrumFXControl.
 */
#include "MixerView.h"
#include "PanelPainting.h"
#include "EditorSeams.h"
#include "EffectsPage.h"

#include "engine/EditorController.h"
#include "engine/Sampler.h"
#include "widgets/NativeGUI/NativeTheme.h"

#include <cmath>

using NativeGUI::NativeTheme;
using namespace EffectSettingRanges;

namespace
{
// 26 px of name band plus 30 px of knob space; getTickY, getMeterArea and paint all measure the
// scale from here.
constexpr int faderTop = 26 + 30; // the top of the fader band's scale
} // namespace

//==============================================================================
Mixer::Mixer (juce::ValueTree data, Sampler* s, std::function<void (Mixer*, int)> callback)
    : eventCallback (std::move (callback)), sampler (s)
{
    // Fader and pan writes go through this gate. With no sampler it stays default-constructed.
    if (sampler != nullptr)
        writeGate = sampler->getEditorController().lockedGate();

    mainData = data;
    faderData = mainData.getChildWithName ("FaderData");
    // Besides labelling the strip, the name finds the drum in withDrum, and "Master" hides solo,
    // mute and the output box.
    name = mainData.getChildWithName ("DrumData")["drumName"].toString();

    addAndMakeVisible (fader);
    addAndMakeVisible (panKnob);
    addAndMakeVisible (widthKnob);

    fader.setRange (mixerVolume.low, mixerVolume.high, 0.0);
    // Puts 0 at the middle of the travel, which lines up with tick 6, the 0 dB tick.
    fader.setSkewFactorFromMidPoint (0.0);
    fader.setNumDecimalPlacesToDisplay (1);
    fader.setDoubleClickReturnValue (true, 0.0);
    fader.bubbleWidthScale = 0.5f;
    fader.menuWithoutTarget = true;

    panKnob.setRange (mixerPan.low, mixerPan.high, 0.0);
    panKnob.setNumDecimalPlacesToDisplay (1);
    panKnob.setDoubleClickReturnValue (true, 0.0);
    panKnob.bubbleWidthScale = 0.7f;

    widthKnob.setRange (mixerWidth.low, mixerWidth.high, 0.0);
    widthKnob.setNumDecimalPlacesToDisplay (1);
    widthKnob.setDoubleClickReturnValue (true, 100.0);

    widthKnob.onValueChange = [this]
    { repaint(); };
    fader.onValueChange = [this]
    {
        // A proportion from 0 (bottom) to 1 (top); getFaderCapCentre places the cap from it.
        faderPosition = (float) fader.valueToProportionOfLength (fader.getValue());
        repaint();
    };
    panKnob.onValueChange = [this]
    { repaint(); };
    soloButton.onStateChange = [this]
    {
        paintToggle (soloButton, NativeTheme::findThemeColour (*this, NativeTheme::soloOnColourId));
        soloState = soloButton.getToggleState();
    };
    muteButton.onStateChange = [this]
    {
        paintToggle (muteButton, NativeTheme::findThemeColour (*this, NativeTheme::muteOnColourId));
        muteState = muteButton.getToggleState();
    };
    panKnob.arcMode = 1;
    widthKnob.arcMode = 1;

    if (name != "Master")
    {
        addAndMakeVisible (soloButton);
        addAndMakeVisible (muteButton);
    }

    // Defaults used when no drum is found (no sampler, or no drum of this name).
    stripData.setProperty ("width", 100.0, nullptr);
    stripData.setProperty ("solo", false, nullptr);
    stripData.setProperty ("mute", false, nullptr);
    stripData.setProperty ("channel", 0, nullptr);
    auto fromDrum = [this] (DrumBrain& drum)
    {
        const auto& strip = drum.channelStrip;
        stripData.setProperty ("width", (double) strip.width.load(), nullptr);
        stripData.setProperty ("solo", strip.solo.load(), nullptr);
        stripData.setProperty ("mute", strip.mute.load(), nullptr);
        stripData.setProperty ("channel", strip.outputChannel.load(), nullptr);
    };
    withDrum (fromDrum);

    attachments.add (new TreeAttachment (fader, faderData, "faderVol", mixerVolume, writeGate));
    attachments.add (new TreeAttachment (panKnob, faderData, "faderPan", mixerPan, writeGate));
    attachments.add (new TreeAttachment (
        widthKnob, stripData, "width", mixerWidth,
        drumGate ("width", [] (DrumBrain& d, const juce::var& v)
                  { d.channelStrip.width.store ((float) (double) v); })));
    attachments.add (new TreeAttachment (
        soloButton, stripData, "solo", drumGate ("solo", [] (DrumBrain& d, const juce::var& v)
                                                 { d.channelStrip.solo.store ((bool) v); })));
    attachments.add (new TreeAttachment (
        muteButton, stripData, "mute", drumGate ("mute", [] (DrumBrain& d, const juce::var& v)
                                                 { d.channelStrip.mute.store ((bool) v); })));
    // Kept so onOutputChosen can write a choice from the popup menu, which is not a control the
    // attachment is bound to.
    outputAttachment = attachments.add (new TreeAttachment (
        [this] (int index)
        {
            outputChannel = index;
            repaint();
        },
        outputNames.size(), stripData, "channel", mixerOutput,
        drumGate ("channel", [] (DrumBrain& d, const juce::var& v)
                  { d.channelStrip.outputChannel.exchange ((int) v); })));

    // Shown without writing them back: a write a message later would undo any change
    // made to the tree or the drum in between (a restored state, another view). A value
    // that is not a number leaves the control as it is.
    for (auto* a : attachments)
        a->refresh();
    // Set here because refresh may move the fader before any value change could have set it.
    faderPosition = (float) fader.valueToProportionOfLength (fader.getValue());

    // All three controls share the strip's one value bubble.
    for (auto* knob : { &fader, (KelvaneGUI::Widgets::Knob*) &panKnob, (KelvaneGUI::Widgets::Knob*) &widthKnob })
        knob->valueBubble = &valueBubble;
    addAndMakeVisible (valueBubble);
    valueBubble.setBounds (1, 1, 1, 1);
    valueBubble.offsetY = 40.0f;
}

Mixer::~Mixer() = default;

PanelWriteGate Mixer::drumGate (const juce::Identifier& key, std::function<void (DrumBrain&, const juce::var&)> apply)
{
    // The gate always runs the tree write, then applies the value now in stripData to the drum if
    // it is found. It returns true even when no drum is found.
    return [this, key, apply] (const std::function<void()>& write)
    {
        write(); // the strip's own tree follows its control even without the drum
        const auto value = stripData[key];
        withDrum ([&] (DrumBrain& drum)
                  { apply (drum, value); });
        return true;
    };
}

template <typename Fn>
bool Mixer::withDrum (Fn&& fn)
{
    // With no sampler, fn never runs and the result is false.
    if (sampler == nullptr)
        return false;
    // No drum pointer outlives the call: a load may retire the drum at any time.
    return ! sampler->getEditorController().withDrumNamed (name, std::forward<Fn> (fn)).isEmpty();
}

void Mixer::paintToggle (KelvaneGUI::Widgets::Button& button, juce::Colour onColour)
{
    if (button.getToggleState())
    {
        button.textColour = juce::Colours::white;
        button.backgroundColour = onColour;
    }
    else
    {
        button.textColour = juce::Colours::white.withAlpha (0.7f);
        button.backgroundColour = juce::Colours::white.withAlpha (0.16f);
    }
    button.repaint();
}

void Mixer::mouseMove (const juce::MouseEvent& e)
{
    const bool hover = outputArea.contains (e.getPosition());
    if (hover != outputHover)
        repaint();
    outputHover = hover;
    // Any move over the strip means the output menu is no longer open.
    outputMenuOpen = false;
}

void Mixer::mouseEnter (const juce::MouseEvent&)
{
    outputHover = false;
}

void Mixer::mouseExit (const juce::MouseEvent&)
{
    // Keeps the output box lit while its menu is open, as the pointer has left for the menu.
    outputHover = outputMenuOpen;
    repaint();
}

juce::PopupMenu Mixer::createOutputMenu()
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<Mixer> safe (this);
    for (int i = 0; i < outputNames.size(); ++i)
    {
        juce::PopupMenu::Item item (outputNames[i]);
        // IDs start at 1, because a menu result of 0 means dismissed.
        item.itemID = i + 1;
        item.isEnabled = true;
        item.isTicked = i == outputChannel;
        if (isOutputEnabled && ! isOutputEnabled (i))
        {
            // The drum would be silent there until the host enables the bus.
            item.shortcutKeyDescription = "not enabled";
            item.colour = juce::Colours::white.withAlpha (0.45f);
        }
        item.action = [safe, i]
        {
            if (auto* strip = safe.getComponent())
                strip->onOutputChosen (i);
        };
        menu.addItem (std::move (item));
    }
    return menu;
}

void Mixer::mouseUp (const juce::MouseEvent& e)
{
    // The Master strip has no output box, so a click there opens no menu.
    if (outputArea.contains (e.getPosition()) && name != "Master")
    {
        outputHover = true;
        outputMenuOpen = true;
        repaint();
        juce::Component::SafePointer<Mixer> safe (this);
        EditorSeams::showMenu (createOutputMenu(),
                               juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (outputArea)),
                               [safe] (int)
                               {
                                   if (auto* strip = safe.getComponent())
                                       strip->outputMenuClosed();
                               });
    }
    else
    {
        outputHover = false;
        repaint();
    }

    // Every mouse up reports event 0, which MixerView::callback treats as selecting this strip.
    if (eventCallback)
        eventCallback (this, 0);
}

void Mixer::onOutputChosen (int index)
{
    outputChannel = index;
    // Goes through the attachment, so stripData and, by drumGate, the drum both get the new
    // channel.
    outputAttachment->writeChoice (index);
    outputHover = false;
    repaint();
}

void Mixer::outputMenuClosed()
{
    outputHover = false;
    outputMenuOpen = false;
    repaint();
}

void Mixer::readBack()
{
    // The old area is kept so the repaint covers both where the meter was and where it is.
    const auto meterBefore = getMeterArea();
    const int outputBefore = outputChannel;
    withDrum ([this] (DrumBrain& drum)
    {
        auto& strip = drum.channelStrip;
        meterLevel = strip.meterLevel.load();
        outputChannel = strip.outputChannel.load();
        muteState = strip.mute.load();
        soloState = strip.solo.load();
    });

    // Solo and mute are shown by their buttons, which are not re-synchronised.
    if (const auto meter = getMeterArea(); meter != meterBefore)
        repaint (meter.getUnion (meterBefore));
    if (outputChannel != outputBefore)
        repaint (outputArea);
}

int Mixer::getTickY (int j) const
{
    // S is the band's height and s the spacing of the 13 ticks. With H = 400: S = 288, s = 22,
    // tick 0 at y 67 and tick 12 at 331.
    const int S = juce::jmax ((getHeight() - 68) - 44, 0);
    const int s = S / 13;
    return faderTop + s / 2 + j * s;
}

int Mixer::getFaderCapCentre() const
{
    const int top = getTickY (0), bottom = getTickY (12);
    // Position 1 puts the cap on tick 0, and 0 one pixel below tick 12. With ticks 67 and 331,
    // position 0.5 gives 0.5 * 265 + 67 = 199.5, truncated to 199.
    return (int) ((1.0f - faderPosition) * (float) (bottom - top + 1) + (float) top);
}

juce::Rectangle<int> Mixer::getMeterArea() const
{
    const int S = juce::jmax ((getHeight() - 68) - 44, 0);
    // A non-finite level shows as 0, and a level's magnitude is capped at 1. With m = 0.25 and S =
    // 288, top = 0.75 * 288 + 56 = 272 and the height is 56 + 288 - 272 = 72.
    const float m = std::isfinite (meterLevel) ? juce::jmin (std::abs (meterLevel), 1.0f) : 0.0f;
    const int top = (int) ((1.0f - m) * (float) S + (float) faderTop);
    return { 23, top, 2, juce::jmax (faderTop + S - top, 0) };
}

void Mixer::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int T = faderTop;
    const int S = juce::jmax ((H - 68) - 44, 0);

    const auto accent = NativeTheme::findThemeColour (*this, NativeTheme::accentColourId);
    const auto stripBoxColour = NativeTheme::findThemeColour (*this, NativeTheme::stripBoxColourId);
    const auto stripColour = NativeTheme::findThemeColour (*this, NativeTheme::stripColourId)
                                 .withMultipliedBrightness (selected ? 0.95f : 0.85f);
    g.setColour (stripColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    if (selected)
    {
        g.setColour (accent.darker (0.4f));
        g.drawRoundedRectangle (juce::Rectangle<int> (1, 1, juce::jmax (W - 2, 0), juce::jmax (H - 2, 0)).toFloat(),
                                3.0f, 2.0f);
    }

    const juce::Rectangle<int> nameBox (4, 4, juce::jmax (W - 8, 0), 22);
    g.setColour (stripBoxColour);
    g.fillRoundedRectangle (nameBox.toFloat(), 3.0f);

    const bool master = name == "Master";
    if (! master)
    {
        g.setColour (outputHover ? accent.darker (0.4f) : stripBoxColour);
        g.fillRoundedRectangle (outputArea.toFloat(), 3.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (14.0f);
    g.drawText (name, nameBox, juce::Justification::centred, true);
    if (! master)
        g.drawText (juce::isPositiveAndBelow (outputChannel, outputNames.size()) ? outputNames[outputChannel]
                                                                                : juce::String(),
                    outputArea, juce::Justification::centred, true);

    // The scale: tick 6, the middle one, is 0 dB.
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::faderScaleColourId));
    for (int j = 0; j < 13; ++j)
    {
        // The end ticks and the 0 dB tick are 4 px longer than the rest.
        const int width = (j == 0 || j == 6 || j == 12) ? 32 : 28;
        g.fillRect (24 - width / 2, getTickY (j), width, 1);
    }

    g.setColour (stripColour);
    g.fillRect (19, T, 10, S);
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::faderTrackColourId));
    g.fillRoundedRectangle (juce::Rectangle<int> (23, T, 2, S).toFloat(), 2.0f);

    g.setColour (accent);
    g.fillRoundedRectangle (getMeterArea().toFloat(), 2.0f);

    const int c = getFaderCapCentre();
    g.setColour (accent.withAlpha (0.5f).withMultipliedBrightness (1.5f));
    // The lit track runs from the cap's top down to the bottom of the band.
    g.fillRoundedRectangle (juce::Rectangle<int> (23, c - 21, 2, juce::jmax (T + S - (c - 21), 0)).toFloat(), 2.0f);
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::faderCapShadowColourId));
    g.fillRoundedRectangle (juce::Rectangle<int> (13, c - 20, 24, 44).toFloat(), 2.0f);
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::faderCapColourId));
    g.fillRoundedRectangle (juce::Rectangle<int> (13, c - 21, 22, 42).toFloat(), 2.0f);
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::faderCapGripColourId));
    g.fillRoundedRectangle (juce::Rectangle<int> (14, c - 19, 20, 2).toFloat(), 2.0f);
    g.fillRoundedRectangle (juce::Rectangle<int> (14, c + 17, 20, 2).toFloat(), 2.0f);
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::faderCapLineColourId));
    g.fillRoundedRectangle (juce::Rectangle<int> (15, c - 1, 18, 2).toFloat(), 2.0f);

    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.drawText ("PAN", juce::Rectangle<int> (panKnob.getX(), panKnob.getY() - 28, panKnob.getWidth(), 32),
                juce::Justification::centred, true);
    g.drawText ("WIDTH",
                juce::Rectangle<int> (widthKnob.getX() - 6, widthKnob.getY() - 28, widthKnob.getWidth() + 12, 32),
                juce::Justification::centred, true);
}

void Mixer::resized()
{
    const int W = getWidth(), H = getHeight();
    // The output box fills the bottom 26 px; mouseMove and mouseUp hit-test this same rectangle.
    outputArea = { 4, H - 26, juce::jmax (W - 8, 0), 22 };

    const int f = juce::jmax (H - 60, 0);
    fader.setBounds (4, 30, 40, f);
    // Dragging three quarters of the fader's height covers its whole range; the value is at least
    // 1.
    fader.setMouseDragSensitivity (juce::jmax (1, (int) (0.75 * f)));

    const int half = f / 2;
    // k centres the two knobs in the upper half of the fader. With H = 400: f = 340, k = 63, the
    // width knob at y 90 and the pan knob at 155.
    const int k = (half - 44) / 2;
    widthKnob.setBounds (W / 2, 27 + k, 40, 44);
    panKnob.setBounds (W / 2, 92 + k, 40, 44);

    // "S" and "M" sit between the pan knob and the output box, the same on every layout.
    const int F = fader.getY();
    const int t = f - f / 2 + 16;
    const int a = t / 2;
    // With H = 400 (f = 340, F = 30): t = 186, a = 93, top = 184 + 46 + 31 + 3 = 264. Solo spans
    // 264 to 294 and mute 298 to 328, between the pan knob's bottom at 199 and the output box at
    // 374.
    const int top = F + f / 2 - 16 + (t - a) / 2 + (a - 30) / 2 + 3;
    // (40 - 26) / 2 = 7 centres the 26 px button under the 40 px pan knob.
    soloButton.setBounds (panKnob.getX() + (40 - 26) / 2, top, 26, 30);
    muteButton.setBounds (soloButton.getX(), soloButton.getBottom() + 4, 26, 30);
}

//==============================================================================
MixerView::MixerView (DrumFXControl& fx) : fxControl (&fx)
{
    viewport.setViewedComponent (&stripHolder, false);
    viewport.setScrollBarsShown (false, true, false, false);
    addAndMakeVisible (viewport);
}

MixerView::~MixerView()
{
    viewport.setViewedComponent (nullptr, false);
}

void MixerView::setDrumData (juce::ValueTree tree, Sampler* s)
{
    // The old strips go before the new ones are built, so no two strips for one drum coexist.
    strips.clear (true); // the last first
    strips.minimiseStorageOverheads();
    sampler = s;
    mainTree = tree;

    for (auto child : mainTree)
    {
        auto* strip = strips.add (new Mixer (child, sampler, [this] (Mixer* m, int event) { callback (m, event); }));
        // With no predicate set, every output counts as enabled.
        strip->isOutputEnabled = [this] (int bus) { return ! isOutputEnabled || isOutputEnabled (bus); };
        stripHolder.addAndMakeVisible (strip);
    }

    if (! strips.isEmpty())
    {
        strips.getFirst()->selected = true;
        // A fresh set starts with its first strip selected and its data in the effects panel, as
        // after a click on it.
        callback (strips.getFirst(), 0);
        resized();
    }
}

void MixerView::callback (Mixer* strip, int event)
{
    // Only event 0 selects; other events and a null strip change nothing.
    if (event != 0 || strip == nullptr)
        return;

    for (auto* s : strips)
    {
        s->selected = s == strip;
        s->repaint();
    }
    // The effects panel gets the current sampler before the data, so its writes go to the same
    // sampler as the strips'.
    fxControl->holder.sampler = sampler;
    fxControl->setDrumData (strip->mainData);
    fxControl->repaint();
}

void MixerView::readBack()
{
    for (auto* strip : strips)
        strip->readBack();
}

float MixerView::getStripLevel (int index) const
{
    // An index outside the strips gives 0.
    return juce::isPositiveAndBelow (index, strips.size()) ? strips.getUnchecked (index)->meterLevel : 0.0f;
}

void MixerView::paint (juce::Graphics& g)
{
    PanelPainting::paintPageBackground (*this, g, getLocalBounds());
}

void MixerView::resized()
{
    const int w = getWidth(), h = getHeight();
    for (int k = 0; k < strips.size(); ++k)
        strips.getUnchecked (k)->setBounds (4 + 105 * k, juce::jmin (4, h - 40), 101, juce::jmax (h, 44) - 44);
    // The holder is as wide as all strips plus a 4 px margin, so the viewport scrolls once they
    // exceed its width.
    stripHolder.setBounds (0, juce::jmin (h - 40, 0), 105 * strips.size() + 4, juce::jmax (h - 40, 0));
    // The strips scroll inside the dark panel (inset 8 on each side), not out to the window's edge.
    viewport.setBounds (10, 18, juce::jmax (w - 20, 0), h - 20 <= 8 ? 0 : h - 28);
}
