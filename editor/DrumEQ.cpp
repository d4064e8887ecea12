/*
 * Implements the EQ panel in three layers. Each EQDragger turns its position in the graph into a
 * frequency and gain, and its wheel into Q, designs display coefficients from them, and reports
 * press, move, Q and kind events. EQGraph relays those events to the panel and marks the reporting
 * handle as selected. DrumEQ writes kinds to the band trees and points its knob and power
 * attachments at the selected band. Values flow both ways: a knob change moves the selected
 * handle, and selecting a handle sets the knobs. setDrumData reloads every handle and advances its
 * binding count, which open kind menus check.
 */
#include "DrumEQ.h"
#include "EditorSeams.h"
#include "EffectPanelSupport.h"
#include "PanelPainting.h"
#include "effects/modelling/BiquadDesign.h"
#include "widgets/NativeGUI/NativeTheme.h"

#include <cmath>
#include <complex>

using NativeGUI::NativeTheme;

using namespace EffectSettingRanges;
using namespace EffectPanelSupport;

namespace
{
// Used by the position mapping x = W * ln(f / 22) / ln 1000. With W = 300, about 696 Hz (22 times
// the square root of 1000) lands at x = 150.
constexpr double lnOf1000 = 6.907755278982137; // the display spans 22 Hz to 22 kHz: a factor of 1000

/** A whole number without a decimal point, others as they come. */
juce::String plainNumber (float v)
{
    // Truncates to int only when nothing is lost: 50.0 gives "50", while 2.5 stays "2.5".
    return v == std::floor (v) ? juce::String ((int) v) : juce::String (v);
}
} // namespace

//==============================================================================
EQDragger::EQDragger (std::function<void (EQDragger*, int)> callback, juce::String bandName)
    : name (std::move (bandName)), eventCallback (std::move (callback))
{
    // Other code relies on the 15 px size: the -7 offsets that centre a handle, and the 15 px
    // taken from the graph's height for vertical travel.
    setSize (15, 15);
}

EQDragger::~EQDragger() = default;

std::array<double, 5> EQDragger::designCoefficients (int kindIn, float f, float qIn, float gainDb, double rate)
{
    // The kind goes through the float range clamp and is then truncated, so any out-of-range kind
    // becomes the nearest valid one.
    const int k = (int) clampTo ((float) kindIn, eqKind);
    const auto band = DeruvivurIZE::KelvaneDSP::BiquadDesign::matchedBand (k, clampTo (f, eqFrequency), rate, clampTo (qIn, eqQ),
                                                                           clampTo (gainDb, eqGain));
    // Dividing by a0 leaves five values in the order magnitudeDbAt reads them: b0 to b2 for the
    // numerator, then a1 and a2.
    const auto c = band.raw.normalised();
    return { { c.b0, c.b1, c.b2, c.a1, c.a2 } };
}

double EQDragger::magnitudeDbAt (double f) const
{
    // Frequencies above Nyquist are evaluated at Nyquist; w is the angle in radians per sample.
    const double w = 2.0 * juce::MathConstants<double>::pi * juce::jmin (f, sampleRate / 2.0) / sampleRate;
    const std::complex<double> z = std::polar (1.0, w);
    const auto& k = coefficients;
    // H(z) multiplied through by z squared, so only positive powers of z appear on the unit
    // circle.
    const auto h = (k[0] * z * z + k[1] * z + k[2]) / (z * z + k[3] * z + k[4]);
    const double magnitude = std::abs (h);
    // Also catches a NaN magnitude, because NaN > 0 is false; both cases give the -100 dB floor.
    if (! (magnitude > 0.0))
        return -100.0;
    return juce::jmax (20.0 * std::log10 (magnitude), -100.0);
}

void EQDragger::setBoundsFromData (int which, double value)
{
    auto* graph = getParentComponent();
    if (graph == nullptr || which < 0 || which > 2)
        return;

    const double W = graph->getWidth();
    // Vertical travel is the graph's height less the handle's 15 px.
    const double U = juce::jmax (graph->getHeight() - 15, 0);
    const double R = gainRange;

    if (which == 0)
    {
        const double f = clampTo ((float) value, eqFrequency);
        posX = W * std::log (f / 22.0) / lnOf1000;
        setTopLeftPosition ((int) std::nearbyint (posX) - 7, getY()); // ties to even
        // With no width, calc cannot derive the frequency from posX, so it is stored directly. The
        // gain branch does the same when there is no travel.
        if (W <= 0.0)
            frequency = (float) f;
    }
    else if (which == 1)
    {
        const double g = clampTo ((float) value, eqGain);
        // +18 dB maps to 0 (top), -18 dB to U, and 0 dB to U / 2. With U = 100, +9 dB gives (1 -
        // 27/36) * 100 = 25.
        posY = (1.0 - (g + R) / (2.0 * R)) * U;
        setTopLeftPosition (getX(), (int) posY);
        if (U <= 0.0)
            gain = (float) g;
    }
    else
    {
        q = clampTo ((float) value, eqQ);
        qValue = (double) q;
    }
    calc (graph);
}

void EQDragger::calc (juce::Component* graph)
{
    if (graph != nullptr)
    {
        const double W = graph->getWidth();
        const double U = juce::jmax (graph->getHeight() - 15, 0);
        const double R = gainRange;
        if (W > 0.0)
            frequency = (float) (22.0 * std::pow (1000.0, posX / W));
        if (U > 0.0)
            gain = (float) (-R + 2.0 * R * (1.0 - posY / U));
    }
    coefficients = designCoefficients (kind, frequency, q, gain, sampleRate);
    if (graph != nullptr)
        graph->repaint();
}

double EQDragger::getMouseWheelDelta (double value, double wheelAmount)
{
    const float clamped = qRange.getRange().clipValue ((float) value);
    // Shifts the normalised position by 0.15 per wheel unit and pins it to 0..1. From Q 0.7 (about
    // 0.154), a wheel of 0.1 reaches about 0.169, which is Q 0.7585, a delta of about 0.059.
    const float proportion = juce::jlimit (0.0f, 1.0f, qRange.convertTo0to1 (clamped) + (float) (wheelAmount * 0.15));
    return (double) qRange.convertFrom0to1 (proportion) - (double) clamped;
}

void EQDragger::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Ignores a repeated event with the same timestamp, a range with no span, and wheeling while a
    // mouse button is held.
    if (e.eventTime == lastWheelTime || ! (qRange.end > qRange.start) || e.mods.isAnyMouseButtonDown())
        return;
    lastWheelTime = e.eventTime;

    const float value = (float) (double) qValue.getValue();
    // Whichever wheel axis moved more wins; a horizontal scroll counts with its sign flipped.
    float amount = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        amount = -amount;

    const double delta = getMouseWheelDelta (value, amount);
    // Zero when Q is already pinned at that end of the range.
    if (delta == 0.0)
        return;

    // Each event moves at least 0.03, the range's interval, in the delta's direction.
    const double step = juce::jmax (0.03, std::abs (delta));
    qValue = (double) value + (delta < 0.0 ? -step : step);
    q = (float) (double) qValue.getValue();
    // No recompute happens here. The panel sets its Q knob from q, and once this handle has been
    // selected, the knob's handler applies Q to it.
    if (eventCallback)
        eventCallback (this, qChanged);
}

juce::PopupMenu EQDragger::createKindMenu()
{
    juce::PopupMenu menu;
    if (kindMenu != 1 && kindMenu != 2)
        return menu;

    // The safe pointer and the binding number captured here make a late choice do nothing if the
    // handle is gone or the panel has been bound to new data since.
    juce::Component::SafePointer<EQDragger> safe (this);
    const int openedIn = binding;
    auto add = [&] (int id, const char* text, int itemKind)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = id;
        // The current kind is ticked; ids start at 1 because popup menu items need a non-zero id.
        item.isTicked = kind == itemKind;
        item.action = [safe, openedIn, itemKind]
        {
            if (auto* d = safe.getComponent(); d != nullptr && d->binding == openedIn)
                d->chooseKind (itemKind);
        };
        menu.addItem (std::move (item));
    };

    // Kind numbers index filterKindNames: 0 lowpass, 1 highpass, 6 peak, 7 low shelf, 8 high
    // shelf. Band 5 (kindMenu 2) gets the high-end kinds and band 1 the low-end ones.
    if (kindMenu == 2)
    {
        add (1, "High Shelf", 8);
        add (2, "Low Pass", 0);
    }
    else
    {
        add (1, "Low Shelf", 7);
        add (2, "High Pass", 1);
    }
    menu.addSeparator();
    add (3, "Peak", 6);
    return menu;
}

void EQDragger::chooseKind (int newKind)
{
    kind = newKind;
    juce::Component::SafePointer<EQDragger> safe (this);
    // The callback writes the kind and selects the band; calc runs only if this handle still
    // exists afterwards.
    if (eventCallback)
        eventCallback (this, kindChanged);
    if (safe != nullptr)
        calc (getParentComponent());
}

void EQDragger::mouseDown (const juce::MouseEvent& e)
{
    if (eventCallback)
        eventCallback (this, pressed);

    // A right click on an outer band opens the menu instead of starting a drag, so mouseDownWithin
    // is left unchanged.
    if (e.mods.isRightButtonDown() && kindMenu > 0)
    {
        // Never modal: the choice arrives through the item's action.
        EditorSeams::showMenu (createKindMenu(), juce::PopupMenu::Options().withTargetComponent (this));
        return;
    }
    mouseDownWithin = e.getMouseDownPosition();
}

void EQDragger::mouseDrag (const juce::MouseEvent& e)
{
    auto* graph = getParentComponent();
    if (graph == nullptr || (e.mods.isRightButtonDown() && kindMenu > 0))
        return;

    const auto remembered = getBounds();
    // Keeps the grabbed point under the mouse, rather than snapping the handle's corner to it.
    setTopLeftPosition (e.getEventRelativeTo (graph).getPosition() - mouseDownWithin);

    const int centreX = getX() + getWidth() / 2;
    // posX is the centre limited to 0..W, and posY the top limited to the vertical travel. These
    // values, not the bounds, drive calc, so a drag past an edge pins the value there.
    posX = juce::jlimit (0, graph->getWidth(), centreX);
    posY = juce::jlimit (0, juce::jmax (graph->getHeight() - getHeight(), 0), getY());
    setTopLeftPosition (centreX - getWidth() / 2, getY());

    // Past an edge the value pins to the edge while the handle stays inside.
    if (! graph->getLocalBounds().contains (getBounds()))
        setBounds (remembered);

    calc (graph);
    if (eventCallback)
        eventCallback (this, moved);
}

void EQDragger::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const auto accent = NativeTheme::findThemeColour (*this, NativeTheme::accentColourId);
    // The rim shows selection with the theme accent, and power by opacity: a band that is switched
    // off is dimmed.
    if (selected)
        g.setColour (powered ? accent : accent.withAlpha (0.5f));
    else
        g.setColour (juce::Colours::white.withAlpha (powered ? 0.6f : 0.3f));
    g.fillEllipse (area);

    g.setColour (juce::Colours::white.withMultipliedBrightness (0.2f).withAlpha (powered ? 1.0f : 0.5f));
    g.fillEllipse (area.reduced (1.0f));

    g.setColour (juce::Colours::white);
    g.setFont (10.0f);
    g.drawText (name, getLocalBounds(), juce::Justification::centred, false);
}

void EQDragger::resized() {}

//==============================================================================
EQGraph::EQGraph()
{
    for (int band = 1; band <= 5; ++band)
    {
        // Named "1" to "5"; the panel maps each name back to its band tree by that number.
        auto* d = draggers.add (new EQDragger ([this] (EQDragger* dragger, int event) { callback (dragger, event); },
                                               juce::String (band)));
        addAndMakeVisible (d);
    }
    // Band 1 starts as a low shelf with the low-end menu, bands 2 to 4 as peaks without a menu,
    // and band 5 as a high shelf with the high-end menu.
    draggers[0]->kind = 7;
    draggers[0]->kindMenu = 1;
    for (int k = 1; k <= 3; ++k)
        draggers[k]->kind = 6;
    draggers[4]->kind = 8;
    draggers[4]->kindMenu = 2;
}

EQGraph::~EQGraph() = default;

void EQGraph::callback (EQDragger* dragger, int event)
{
    // The selection pass below runs only if this graph survives the panel's handler.
    juce::Component::SafePointer<EQGraph> safe (this);
    if (holderCallback)
    {
        // Q and kind events pass unchanged and a move passes as 0. A press is not forwarded here,
        // since the call below selects the band in every case.
        if (event == EQDragger::qChanged || event == EQDragger::kindChanged)
            holderCallback (dragger, event);
        else if (event == EQDragger::moved)
            holderCallback (dragger, 0);
    }
    if (safe == nullptr)
        return;

    for (auto* d : draggers)
    {
        d->selected = d == dragger;
        d->repaint();
    }
    if (holderCallback && dragger != nullptr)
        holderCallback (dragger, 1);
}

double EQGraph::curveValueAt (int column, int width) const
{
    // The handles' scale read backwards: column 0 is 22 Hz, and column W / 2 is about 696 Hz.
    const double f = juce::jmax (22.0, 22.0 * std::pow (1000.0, (double) column / (double) juce::jmax (width, 1)));
    double sum = 0.0;
    for (auto* d : draggers)
        if (d->powered)
            sum += d->magnitudeDbAt (f) / (double) d->gainRange;
    return sum;
}

void EQGraph::setSampleRate (double rate)
{
    // An invalid rate leaves every handle's rate and coefficients as they were.
    if (! DeruvivurIZE::KelvaneDSP::DesignLimits::isValidRate (rate))
        return;

    for (auto* d : draggers)
    {
        d->sampleRate = rate;
        d->calc (this);
    }
    repaint();
}

void EQGraph::drawGain (juce::Graphics& g, float gainDb, float alpha)
{
    const int W = getWidth(), H = getHeight();
    // Pixels per dB place 18 dB at the edge. With H = 100, 6 dB is about 16.7 px, giving lines at
    // y 33 and 66.
    const float step = (float) H * 0.5f / 18.0f * gainDb;
    const int upper = (int) ((float) (H / 2) - step);
    const int lower = (int) ((float) (H / 2) + step);

    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillRect (0, upper, W, 1);
    g.fillRect (0, lower, W, 1);

    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.setFont (10.0f);
    const auto up = juce::String ((int) gainDb) + " dB";
    const auto down = juce::String (-(int) gainDb) + " dB";
    for (int x : { 0, W - 30 })
    {
        g.drawText (up, x, upper - 6, 30, 12, juce::Justification::centred, false);
        g.drawText (down, x, lower - 6, 30, 12, juce::Justification::centred, false);
    }
}

void EQGraph::drawFreq (juce::Graphics& g, float f, float alpha)
{
    const int W = getWidth(), H = getHeight();
    // The same logarithmic scale as the handles; 6.9077554 is ln 1000.
    const int x = (int) (std::log (f / 22.0f) / 6.9077554f * (float) W);
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillRect (x, 0, 1, H);

    // Lines near the ends get no label: 50 Hz reads "50" and 2000 Hz "2K", but 20000 Hz is not
    // labelled.
    if (f > 30.0f && f < 19000.0f)
    {
        const auto text = f < 1000.0f ? plainNumber (f) : plainNumber (f / 1000.0f) + "K";
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.setFont (10.0f);
        g.drawText (text, x - 15, H - 12, 30, 12, juce::Justification::centred, false);
        g.drawText (text, x - 15, 0, 30, 12, juce::Justification::centred, false);
    }
}

void EQGraph::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    g.setColour (juce::Colours::white.withAlpha (0.385f));
    g.drawRect (juce::Rectangle<float> (0.0f, (float) H * 0.5f, (float) W, 0.5f), 1.0f);
    drawGain (g, 3.0f, 0.03f);
    drawGain (g, 6.0f, 0.04f);
    drawGain (g, 12.0f, 0.08f);
    // Opacity rises with frequency, from about 0.010 at 50 Hz to about 0.074 at 20 kHz.
    for (auto f : gridFrequencies)
        drawFreq (g, f, f / 22000.0f * 0.07f + 0.01f);

    // The summed response of the bands that are switched on.
    const int h2 = H / 2;
    juce::Path curve;
    for (int i = 0; i < W; ++i)
    {
        // A sum of 0 lies on the centre line; with H = 100, a sum of 0.5 gives y = 25.
        const auto y = (float) ((double) h2 - (double) h2 * curveValueAt (i, W));
        if (i == 0)
            curve.startNewSubPath ((float) i, y);
        else
            curve.lineTo ((float) i, y);
    }
    if (! curve.isEmpty())
    {
        g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::accentColourId).brighter (0.4f));
        // A wide accent stroke, with a thin white one drawn over it.
        g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (juce::Colours::white);
        g.strokePath (curve, juce::PathStrokeType (1.0f));
    }
}

void EQGraph::resized()
{
    const int n = draggers.size();
    // Spreads the handles evenly at 0 dB: width 500 puts centres at x 50, 150, 250, 350 and 450.
    // setDrumData then places them from the data.
    const int S = n > 0 ? juce::jmax (getWidth() / n, 0) : 0;
    for (int k = 0; k < n; ++k)
        draggers[k]->setBounds (k * S + S / 2 - 7, getHeight() / 2 - 7, 15, 15);
}

//==============================================================================
DrumEQ::DrumEQ()
{
    powerButton.setAltImage ("PowerIconBlue.png", {});

    const float nan = std::numeric_limits<float>::quiet_NaN();
    setUpKnob (frequencyKnob, eqFrequency, 1000.0, nan, " Hz");
    setUpKnob (qKnob, eqQ, (double) 0.7f, (double) 0.7f, "");
    setUpKnob (gainKnob, eqGain, nan, 0.0, " dB");
    gainKnob.arcMode = 1;

    addAndMakeVisible (powerButton);
    for (auto* knob : { &frequencyKnob, &qKnob, &gainKnob })
        addAndMakeVisible (knob);
    addAndMakeVisible (graph);

    graph.holderCallback = [this] (EQDragger* d, int event) { updateHolder (d, event); };

    // Each knob moves the selected band's handle along its axis and writes the band's setting.
    struct BandKnob
    {
        KelvaneGUI::Widgets::VectorKnob* knob;
        int axis;
        const char* key;
        Range range;
    };
    const BandKnob bandKnobs[] = { { &frequencyKnob, 0, "frequency", eqFrequency },
                                   { &gainKnob, 1, "gain", eqGain },
                                   { &qKnob, 2, "q", eqQ } };
    for (const auto& b : bandKnobs)
    {
        // Created with an empty tree; updateHolder points each at the selected band's tree.
        bandAttachments.add (new TreeAttachment (*b.knob, {}, b.key, b.range, TreeAttachment::forwardingTo (writeGate)));
        // A knob change moves only the selected handle, along the knob's axis (0 frequency, 1
        // gain, 2 Q), which limits the value and recomputes. With no selection it has no effect on
        // the graph.
        b.knob->onValueChange = [this, b]
        {
            if (selectedDragger != nullptr)
                selectedDragger->setBoundsFromData (b.axis, b.knob->getValue());
        };
    }
    bandAttachments.add (new TreeAttachment (powerButton, {}, "power", TreeAttachment::forwardingTo (writeGate)));
    powerButton.onStateChange = [this]
    {
        if (selectedDragger == nullptr)
            return;
        // Only changes what the curve sums and how the handle is drawn; the tree value is left to
        // the power attachment.
        selectedDragger->powered = powerButton.getToggleState();
        selectedDragger->repaint();
        graph.repaint();
    };
}

DrumEQ::~DrumEQ()
{
    // Cleared first, so the graph cannot call into this panel once its destruction has begun.
    graph.holderCallback = nullptr;
}

juce::ValueTree DrumEQ::bandTree (const juce::String& bandName) const
{
    const int index = bandName.getIntValue() - 1;
    // The name must be digits only, then its number minus one is the index: "3" gives tree 2,
    // while "1a", "0" or "6" give an invalid tree.
    return bandName.containsOnly ("0123456789") && juce::isPositiveAndBelow (index, bandTrees.size())
               ? bandTrees.getReference (index)
               : juce::ValueTree();
}

void DrumEQ::writeBand (const juce::String& bandName, const juce::Identifier& key, const juce::var& value)
{
    auto tree = bandTree (bandName);
    if (tree.isValid())
        writeThroughGate (writeGate, tree, key, value);
}

void DrumEQ::setDrumData (juce::ValueTree data)
{
    eqData = data;
    bandTrees.clearQuick();
    // Bands missing from the data stay in the list as invalid trees, so indexes stay aligned with
    // band numbers.
    for (int n = 1; n <= 5; ++n)
        bandTrees.add (eqData.getChildWithName ("BandData" + juce::String (n)));

    for (int k = 0; k < graph.draggers.size(); ++k)
    {
        auto* d = graph.draggers[k];
        const auto band = juce::isPositiveAndBelow (k, bandTrees.size()) ? bandTrees[k] : juce::ValueTree();
        // Makes kind menus opened before this binding ignore their choice.
        ++d->binding;
        // Limited to -1..9 here; designCoefficients limits it again to the knob's range for the
        // curve.
        d->kind = (int) juce::jlimit (-1.0f, 9.0f, readSetting (band, "kind"));
        d->setBoundsFromData (0, readSetting (band, "frequency"));
        d->setBoundsFromData (1, readSetting (band, "gain"));
        d->setBoundsFromData (2, readSetting (band, "q"));
        d->powered = (bool) band["power"];
        d->repaint();
    }
    graph.repaint();

    // A band selected before keeps its selection and shows the new data; at the first binding,
    // band 1 is selected.
    if (selectedDragger != nullptr)
        updateHolder (selectedDragger, EQDragger::moved);
    else if (! graph.draggers.isEmpty())
        updateHolder (graph.draggers.getFirst(), EQDragger::pressed);
}

void DrumEQ::updateHolder (EQDragger* dragger, int event)
{
    if (dragger == nullptr)
        return;

    // A kind change only writes the kind; the graph's follow-up event 1 then reselects the band
    // and refreshes the knobs.
    if (event == EQDragger::kindChanged)
    {
        // The handle's own band: the one whose menu was used.
        selectedKind = dragger->kind;
        writeBand (dragger->name, "kind", (int) clampTo ((float) dragger->kind, eqKind));
        repaint();
        return;
    }
    if (event == EQDragger::qChanged)
    {
        // Only the Q knob follows here; the graph's follow-up event selects the band and sets all
        // the knobs.
        qKnob.setValue (dragger->q, juce::sendNotificationAsync);
        return;
    }

    selectedDragger = dragger;
    selectedBandName = dragger->name;
    // The attachments move to the new band's tree before the knobs take the handle's copy of its
    // values.
    for (auto* a : bandAttachments)
        a->setTree (bandTree (selectedBandName));
    // With async notification the knobs' handlers run later, setting the same values back on the
    // selected handle.
    frequencyKnob.setValue (dragger->frequency, juce::sendNotificationAsync);
    qKnob.setValue (dragger->q, juce::sendNotificationAsync);
    gainKnob.setValue (dragger->gain, juce::sendNotificationAsync);
    powerButton.setToggleState (dragger->powered, juce::dontSendNotification);
    selectedKind = dragger->kind;
    repaint();
}

void DrumEQ::paint (juce::Graphics& g)
{
    const auto& a = graphArea;
    PanelPainting::paintWell (*this, g, a);

    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (14.0f);
    // Reads for example "1 ) Low Shelf". A kind outside 0 to 8, such as -1, shows no kind name,
    // because the array returns an empty string out of range.
    if (selectedBandName.isNotEmpty())
        g.drawText (selectedBandName + " ) " + filterKindNames[selectedKind], labelArea, juce::Justification::centred,
                    true);

    const std::pair<juce::Component*, const char*> labels[] = {
        { &frequencyKnob, "Frequency" }, { &qKnob, "Q Factor" }, { &gainKnob, "Gain dB" }
    };
    for (auto [knob, text] : labels)
        g.drawText (text, juce::Rectangle<int> (4, knob->getY(), juce::jmax (knob->getX() - 4, 0), knob->getHeight()),
                    juce::Justification::centred, true);
}

void DrumEQ::resized()
{
    const int s = sideWidth, w = getWidth(), h = getHeight();
    // The sideWidth strip on the left holds the controls. The well is inset 4 px from the panel
    // and the graph another 4 px: width 600 and height 160 give a well at (114, 4, 482, 152) and a
    // graph at (118, 8, 474, 144).
    graphArea = { s + 4, 4, juce::jmax (w - s - 8, 0), juce::jmax (h - 8, 0) };
    graph.setBounds (s + 8, 8, juce::jmax (graphArea.getWidth() - 8, 0),
                     graphArea.getHeight() > 8 ? graphArea.getHeight() - 8 : 0);

    powerButton.setBounds (8, 8, 22, 26);
    labelArea = { 28, 8, s - 28, 22 };
    // Knobs stacked 36 px apart at the strip's right edge, with their labels to their left.
    frequencyKnob.setBounds (s - 34, 42, 32, 36);
    qKnob.setBounds (s - 34, 78, 32, 36);
    gainKnob.setBounds (s - 34, 114, 32, 36);
}
