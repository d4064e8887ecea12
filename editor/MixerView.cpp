#include "MixerView.h"
#include "PanelPainting.h"
#include "EditorSeams.h"
#include "EffectsPage.h"

#include "engine/Sampler.h"

#include <cmath>

namespace
{
const juce::Colour accent { 0xFF76A1EA };
constexpr int faderTop = 26 + 30; // the top of the fader band's scale
} // namespace

//==============================================================================
Mixer::Mixer (juce::ValueTree data, Sampler* s, std::function<void (Mixer*, int)> callback)
    : eventCallback (std::move (callback)), sampler (s)
{
    mainData = data;
    faderData = mainData.getChildWithName ("FaderData");
    name = mainData.getChildWithName ("DrumData")["drumName"].toString();

    addAndMakeVisible (fader);
    addAndMakeVisible (panKnob);
    addAndMakeVisible (widthKnob);

    fader.setRange (-100.0, 12.0, 0.0);
    fader.setSkewFactorFromMidPoint (0.0);
    fader.setNumDecimalPlacesToDisplay (1);
    fader.setDoubleClickReturnValue (true, 0.0);
    fader.bubbleWidthScale = 0.5f;
    fader.menuWithoutTarget = true;

    panKnob.setRange (-100.0, 100.0, 0.0);
    panKnob.setNumDecimalPlacesToDisplay (1);
    panKnob.setDoubleClickReturnValue (true, 0.0);
    panKnob.bubbleWidthScale = 0.7f;

    widthKnob.setRange (0.0, 200.0, 0.0);
    widthKnob.setNumDecimalPlacesToDisplay (1);
    widthKnob.setDoubleClickReturnValue (true, 100.0);

    widthKnob.onValueChange = [this]
    {
        const float w = (float) widthKnob.getValue();
        withDrum ([w] (DrumBrain& drum) { drum.channelStrip.width.store (w); });
        repaint();
    };
    fader.onValueChange = [this]
    {
        faderPosition = (float) fader.valueToProportionOfLength (fader.getValue());
        faderData.setProperty ("faderVol", fader.getValue(), nullptr);
        repaint();
    };
    panKnob.onValueChange = [this]
    {
        faderData.setProperty ("faderPan", panKnob.getValue(), nullptr);
        repaint();
    };
    soloButton.onStateChange = [this]
    {
        const bool on = soloButton.getToggleState();
        paintToggle (soloButton, juce::Colour (0xFFB89D5E));
        soloState = on;
        withDrum ([on] (DrumBrain& drum) { drum.channelStrip.solo.store (on); });
    };
    muteButton.onStateChange = [this]
    {
        const bool on = muteButton.getToggleState();
        paintToggle (muteButton, juce::Colour (0xFF804242));
        muteState = on;
        withDrum ([on] (DrumBrain& drum) { drum.channelStrip.mute.store (on); });
    };
    panKnob.arcMode = 1;
    widthKnob.arcMode = 1;

    if (name != "Master")
    {
        addAndMakeVisible (soloButton);
        addAndMakeVisible (muteButton);
    }

    float width = 100.0f;
    if (withDrum ([&] (DrumBrain& drum)
                  {
                      soloState = drum.channelStrip.solo.load();
                      muteState = drum.channelStrip.mute.load();
                      width = drum.channelStrip.width.load();
                  }))
        widthKnob.setValue (width, juce::dontSendNotification);

    soloButton.setToggleState (soloState, juce::sendNotificationSync);
    muteButton.setToggleState (muteState, juce::sendNotificationSync);

    auto stored = [this] (const char* key)
    {
        const double v = faderData[key];
        return std::isfinite (v) ? v : 0.0;
    };
    // Shown without writing them back: a write a message later would undo any change
    // made to the tree or the drum in between (a restored state, another view).
    fader.setValue (stored ("faderVol"), juce::dontSendNotification);
    faderPosition = (float) fader.valueToProportionOfLength (fader.getValue());
    panKnob.setValue (stored ("faderPan"), juce::dontSendNotification);

    for (auto* knob : { &fader, (KelvaneGUI::Widgets::Knob*) &panKnob, (KelvaneGUI::Widgets::Knob*) &widthKnob })
        knob->valueBubble = &valueBubble;
    addAndMakeVisible (valueBubble);
    valueBubble.setBounds (1, 1, 1, 1);
    valueBubble.offsetY = 40.0f;
}

Mixer::~Mixer() = default;

template <typename Fn>
bool Mixer::withDrum (Fn&& fn)
{
    if (sampler == nullptr)
        return false;
    // No drum pointer outlives this walk: a load may retire the drum at any time.
    const juce::ScopedLock sl (sampler->drumListLock);
    for (auto* drum : sampler->drums)
        if (drum->name == name)
        {
            fn (*drum);
            return true;
        }
    return false;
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
    outputMenuOpen = false;
}

void Mixer::mouseEnter (const juce::MouseEvent&)
{
    outputHover = false;
}

void Mixer::mouseExit (const juce::MouseEvent&)
{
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

    if (eventCallback)
        eventCallback (this, 0);
}

void Mixer::onOutputChosen (int index)
{
    outputChannel = index;
    withDrum ([index] (DrumBrain& drum) { drum.channelStrip.outputChannel.exchange (index); });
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
    const int S = juce::jmax ((getHeight() - 68) - 44, 0);
    const int s = S / 13;
    return faderTop + s / 2 + j * s;
}

int Mixer::getFaderCapCentre() const
{
    const int top = getTickY (0), bottom = getTickY (12);
    return (int) ((1.0f - faderPosition) * (float) (bottom - top + 1) + (float) top);
}

juce::Rectangle<int> Mixer::getMeterArea() const
{
    const int S = juce::jmax ((getHeight() - 68) - 44, 0);
    const float m = std::isfinite (meterLevel) ? juce::jmin (std::abs (meterLevel), 1.0f) : 0.0f;
    const int top = (int) ((1.0f - m) * (float) S + (float) faderTop);
    return { 23, top, 2, juce::jmax (faderTop + S - top, 0) };
}

void Mixer::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int T = faderTop;
    const int S = juce::jmax ((H - 68) - 44, 0);

    const auto stripColour = juce::Colour (0xFF303030).withMultipliedBrightness (selected ? 0.95f : 0.85f);
    g.setColour (stripColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    if (selected)
    {
        g.setColour (accent.darker (0.4f));
        g.drawRoundedRectangle (juce::Rectangle<int> (1, 1, juce::jmax (W - 2, 0), juce::jmax (H - 2, 0)).toFloat(),
                                3.0f, 2.0f);
    }

    const juce::Rectangle<int> nameBox (4, 4, juce::jmax (W - 8, 0), 22);
    g.setColour (juce::Colour (0xFF171717));
    g.fillRoundedRectangle (nameBox.toFloat(), 3.0f);

    const bool master = name == "Master";
    if (! master)
    {
        g.setColour (outputHover ? accent.darker (0.4f) : juce::Colour (0xFF171717));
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
    g.setColour (juce::Colour (0xFF6A6A6A));
    for (int j = 0; j < 13; ++j)
    {
        const int width = (j == 0 || j == 6 || j == 12) ? 32 : 28;
        g.fillRect (24 - width / 2, getTickY (j), width, 1);
    }

    g.setColour (stripColour);
    g.fillRect (19, T, 10, S);
    g.setColour (juce::Colour (0xFF161616));
    g.fillRoundedRectangle (juce::Rectangle<int> (23, T, 2, S).toFloat(), 2.0f);

    g.setColour (accent);
    g.fillRoundedRectangle (getMeterArea().toFloat(), 2.0f);

    const int c = getFaderCapCentre();
    g.setColour (accent.withAlpha (0.5f).withMultipliedBrightness (1.5f));
    g.fillRoundedRectangle (juce::Rectangle<int> (23, c - 21, 2, juce::jmax (T + S - (c - 21), 0)).toFloat(), 2.0f);
    g.setColour (juce::Colour (0x2D000000));
    g.fillRoundedRectangle (juce::Rectangle<int> (13, c - 20, 24, 44).toFloat(), 2.0f);
    g.setColour (juce::Colour (0xFF8E8A8A));
    g.fillRoundedRectangle (juce::Rectangle<int> (13, c - 21, 22, 42).toFloat(), 2.0f);
    g.setColour (juce::Colour (0xFFADAAAA));
    g.fillRoundedRectangle (juce::Rectangle<int> (14, c - 19, 20, 2).toFloat(), 2.0f);
    g.fillRoundedRectangle (juce::Rectangle<int> (14, c + 17, 20, 2).toFloat(), 2.0f);
    g.setColour (juce::Colour (0xFF4D6081));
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
    outputArea = { 4, H - 26, juce::jmax (W - 8, 0), 22 };

    const int f = juce::jmax (H - 60, 0);
    fader.setBounds (4, 30, 40, f);
    fader.setMouseDragSensitivity (juce::jmax (1, (int) (0.75 * f)));

    const int half = f / 2;
    const int k = (half - 44) / 2;
    widthKnob.setBounds (W / 2, 27 + k, 40, 44);
    panKnob.setBounds (W / 2, 92 + k, 40, 44);

    // "S" and "M" sit between the pan knob and the output box, the same on every layout.
    const int F = fader.getY();
    const int t = f - f / 2 + 16;
    const int a = t / 2;
    const int top = F + f / 2 - 16 + (t - a) / 2 + (a - 30) / 2 + 3;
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
    strips.clear (true); // the last first
    strips.minimiseStorageOverheads();
    sampler = s;
    mainTree = tree;

    for (auto child : mainTree)
    {
        auto* strip = strips.add (new Mixer (child, sampler, [this] (Mixer* m, int event) { callback (m, event); }));
        strip->isOutputEnabled = [this] (int bus) { return ! isOutputEnabled || isOutputEnabled (bus); };
        stripHolder.addAndMakeVisible (strip);
    }

    if (! strips.isEmpty())
    {
        strips.getFirst()->selected = true;
        callback (strips.getFirst(), 0);
        resized();
    }
}

void MixerView::callback (Mixer* strip, int event)
{
    if (event != 0 || strip == nullptr)
        return;

    for (auto* s : strips)
    {
        s->selected = s == strip;
        s->repaint();
    }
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
    return juce::isPositiveAndBelow (index, strips.size()) ? strips.getUnchecked (index)->meterLevel : 0.0f;
}

void MixerView::paint (juce::Graphics& g)
{
    PanelPainting::paintPageBackground (g, getLocalBounds());
}

void MixerView::resized()
{
    const int w = getWidth(), h = getHeight();
    for (int k = 0; k < strips.size(); ++k)
        strips.getUnchecked (k)->setBounds (4 + 105 * k, juce::jmin (4, h - 40), 101, juce::jmax (h, 44) - 44);
    stripHolder.setBounds (0, juce::jmin (h - 40, 0), 105 * strips.size() + 4, juce::jmax (h - 40, 0));
    // The strips scroll inside the dark panel (inset 8 on each side), not out to the window's edge.
    viewport.setBounds (10, 18, juce::jmax (w - 20, 0), h - 20 <= 8 ? 0 : h - 28);
}
