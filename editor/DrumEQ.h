// The EQ panel of the effects rack: a response graph with five band handles, and the
// selected band's power, kind and knobs.
#pragma once

#include "PanelWriteGate.h"
#include "TreeAttachment.h"
#include "widgets/Button.h"
#include "widgets/VectorKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** One band's handle, 15 x 15: across is frequency (22 Hz to 22 kHz, logarithmic), up
    is gain (-18 to +18 dB), the wheel sets Q, and a right click on the outer bands
    offers their filter kinds. It keeps its own copy of the band's values and the
    display coefficients of its filter: the engine's band design at the engine's rate. [message] */
class EQDragger : public juce::Component
{
public:
    /** Events sent to the callback. */
    enum Event
    {
        pressed = 0,
        moved = 1,
        kindChanged = 10,
        qChanged = 99
    };

    /** `name` is the band number "1" to "5". [message] */
    EQDragger (std::function<void (EQDragger*, int)> callback, juce::String name);
    ~EQDragger() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Places the handle for a value (0 frequency in Hz, 1 gain in dB, 2 Q), limited to
        the band's range, and recomputes; other `which` do nothing, and so does a handle
        without a parent. [message] */
    void setBoundsFromData (int which, double value);

    /** Frequency and gain from the position in the graph, then the display coefficients;
        repaints the graph. [message] */
    void calc (juce::Component* graph);

    /** The Q step of one wheel event: the framework slider's wheel rule over `qRange`. [any] */
    double getMouseWheelDelta (double value, double wheelAmount);

    /** The kind menu of an outer band (empty for bands 2 to 4); a choice made after the
        panel was bound again does nothing. [message] */
    juce::PopupMenu createKindMenu();

    /** Sets the kind as chosen in the menu, tells the graph and recomputes. [message] */
    void chooseKind (int newKind);

    /** The magnitude in dB (at least -100) of the display filter at a frequency; above
        Nyquist, its magnitude at Nyquist. [any] */
    double magnitudeDbAt (double frequency) const;

    /** The display filter's coefficients for a kind, frequency, Q and gain, each limited
        to its knob's range as the engine limits the band's settings, at a sample rate:
        the engine's band design (BiquadDesign::matchedBand), as b0, b1, b2, a1, a2 over
        a0. [any] */
    static std::array<double, 5> designCoefficients (int kind, float frequency, float q, float gainDb,
                                                     double sampleRate);

    juce::String name;
    std::function<void (EQDragger*, int)> eventCallback;
    bool selected = false;
    int kindMenu = 0;
    double posX = 0.0, posY = 0.0;
    bool powered = true;
    float frequency = 1000.0f;
    float q = 0.7f;
    float gain = 0.0f;
    juce::NormalisableRange<float> qRange { 0.1f, 4.0f, 0.03f, 1.0f, false };
    juce::Value qValue { juce::var ((double) 0.7f) };
    juce::Time lastWheelTime { 0 };
    float gainRange = 18.0f;
    int kind = 6;
    /** The rate the display designs for: the engine EQ's, 44100 Hz until told. */
    double sampleRate = 44100.0;
    std::array<double, 5> coefficients { { 1.0, 0.0, 0.0, 0.0, 0.0 } };

    /** Counts the panel's bindings; a kind menu acts only within the binding it opened in. */
    int binding = 0;

private:
    juce::Point<int> mouseDownWithin;

    JUCE_DECLARE_NON_COPYABLE (EQDragger)
};

/** The response display: a frequency and gain grid, the summed response of the
    powered bands, and the five handles. [message] */
class EQGraph : public juce::Component
{
public:
    /** [message] */
    EQGraph();
    ~EQGraph() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** A handle's event: forwarded to the panel, then its band becomes the selected one. [message] */
    void callback (EQDragger* dragger, int event);

    /** The two lines at +-gainDb with their labels. [message] */
    void drawGain (juce::Graphics& g, float gainDb, float alpha);
    /** The line at a frequency with its labels. [message] */
    void drawFreq (juce::Graphics& g, float frequency, float alpha);

    /** The curve's height at pixel column i in a graph of width w: the sum over the
        powered bands of their level in dB, as a share of the gain range. [message] */
    double curveValueAt (int column, int width) const;

    /** Every handle designs for this rate from now on (a rate that is not a positive
        number is ignored); redraws. [message] */
    void setSampleRate (double sampleRate);

    std::function<void (EQDragger*, int)> holderCallback;
    juce::Array<float> gridFrequencies { 50.0f, 100.0f, 200.0f, 300.0f, 500.0f, 1000.0f,
                                         2000.0f, 3000.0f, 5000.0f, 10000.0f, 20000.0f };
    juce::OwnedArray<EQDragger> draggers;

private:
    JUCE_DECLARE_NON_COPYABLE (EQGraph)
};

/** Edits the five bands of one drum's "EQData" tree. Handles and knobs stay in step:
    moving a handle sets the knobs, which are bound to the selected band's tree (and so
    follow it, moving the handle, when it changes from outside). [message] */
class DrumEQ : public juce::Component
{
public:
    /** [message] */
    DrumEQ();
    ~DrumEQ() override;

    /** Binds the panel to an "EQData" tree: every handle takes its band's values; the
        selected band stays selected (band 1 at the first binding). [message] */
    void setDrumData (juce::ValueTree eqData);

    /** The rate of the engine's EQ, which the curve is drawn for. [message] */
    void setSampleRate (double sampleRate) { graph.setSampleRate (sampleRate); }

    /** The graph's events: 10 writes the band's kind, 99 shows the new Q, any other
        selects the band and shows its values. [message] */
    void updateHolder (EQDragger* dragger, int event);

    void paint (juce::Graphics&) override;
    void resized() override;

    EQDragger* selectedDragger = nullptr;
    juce::String selectedBandName;
    int selectedKind = 6;
    juce::StringArray filterKindNames { "Lowpass", "Highpass", "Bandpass", "Bandpass B", "Notch",
                                        "Allpass", "Peak",     "Low Shelf", "Hi Shelf" };
    juce::Array<juce::ValueTree> bandTrees;
    KelvaneGUI::Widgets::Button powerButton { "PowerIconOff.png", 1, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::VectorKnob frequencyKnob, qKnob, gainKnob;
    int sideWidth = 110;
    juce::Rectangle<int> graphArea, labelArea;
    EQGraph graph;
    juce::ValueTree eqData;

    /** Lets writes through only while the bound drum is live; set by the panel holder. */
    PanelWriteGate writeGate;

private:
    /** The tree of band `bandName` ("1" to "5"); invalid for other names. */
    juce::ValueTree bandTree (const juce::String& bandName) const;
    void writeBand (const juce::String& bandName, const juce::Identifier& key, const juce::var& value);

    juce::OwnedArray<TreeAttachment> bandAttachments; // the knobs and the power button; go first

    JUCE_DECLARE_NON_COPYABLE (DrumEQ)
};
