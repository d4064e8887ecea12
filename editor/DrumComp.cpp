/*
 * Builds a compressor panel of eight knobs in two columns of four, attached to settings through
 * EffectPanelSupport, and draws a transfer curve beside them from the threshold, ratio and knee
 * knobs. Every knob change repaints the panel, so paint recomputes the curve each time from the
 * current values. resized fixes the knob positions and makes curveArea a square; setupValues binds
 * the attachments to tree.
 */
#include "DrumComp.h"
#include "EffectPanelSupport.h"
#include "PanelPainting.h"
#include "widgets/NativeGUI/NativeTheme.h"

#include <cmath>

using NativeGUI::NativeTheme;

using namespace EffectSettingRanges;
using namespace EffectPanelSupport;

namespace
{
constexpr float linear = std::numeric_limits<float>::quiet_NaN(); // no mid-point skew
} // namespace

DrumComp::DrumComp()
{
    using Setting = EffectPanelSupport::KnobSetting;
    const Setting settings[] = {
        { thresholdKnob, "threshold", compThreshold, -12.0, 0.0, " dB" },
        { ratioKnob, "ratio", compRatio, 5.0, 4.0, "" },
        { attackKnob, "attack", compAttack, 20.0, 10.0, " ms" },
        { releaseKnob, "release", compRelease, 100.0, 150.0, " ms" },
        { holdKnob, "hold", compHold, linear, 0.0, " ms" },
        { kneeKnob, "knee", compKnee, 4.0, 1.0, " dB" },
        { makeupKnob, "makeup", compMakeup, 0.0, 0.0, " dB" },
        { mixKnob, "mix", compMix, linear, 100.0, "%" },
    };

    for (const auto& s : settings)
        addAndMakeVisible (s.knob);

    attachKnobs (settings, attachments, writeGate);
    for (const auto& s : settings)
        s.knob.onValueChange = [this]
        { repaint(); }; // the curve follows
    makeupKnob.arcMode = 1;
}

DrumComp::~DrumComp() = default;

void DrumComp::setupValues()
{
    bindAll (attachments, tree);
}

DrumComp::Curve DrumComp::computeCurve (juce::Rectangle<int> g, float thresholdDb, float ratio, float kneeDb)
{
    Curve c;
    const int iw = juce::jmax (g.getWidth() - 8, 0);
    // A 120 by 120 area gives iw 112, columns 92 and plotHeight 92, inset 14 pixels from its
    // top-left.
    c.columns = iw > 20 ? iw - 20 : 0;
    c.plotHeight = g.getHeight() - 8 > 20 ? g.getHeight() - 28 : 0;
    c.x0 = g.getX() + 14;
    c.y0 = g.getY() + 14;
    // With fewer than 21 inner pixels no column remains, and the curve comes back without a path.
    if (iw < 21)
        return c;

    // The knob values are clamped to their setting ranges before the maths.
    const float T = clampTo (thresholdDb, compThreshold);
    const float R = clampTo (ratio, compRatio);
    const float K = clampTo (kneeDb, compKnee);

    // The static curve of a soft-knee compressor over a linear input axis 0..1.
    const float t = T * 0.5f;
    const float halfK = K * 0.5f;
    // The gain change per dB over the threshold: ratio 4 gives -0.75.
    const float slope = 1.0f / R - 1.0f;
    // The first column whose input level exceeds this becomes the vertical marker.
    const float thresholdLevel = decibelsToGain (t);
    const int N = c.columns;
    const float bottom = (float) (c.y0 + c.plotHeight);
    const float height = (float) c.plotHeight;

    for (int i = 0; i < N; ++i)
    {
        const float x = (float) (c.x0 + i);
        const float a = (float) i / (float) N;
        if (c.markerColumn < 0 && a > thresholdLevel)
            c.markerColumn = i;

        // A zero input would make the log infinite, so it is floored at -100 dB.
        const float dB = a == 0.0f ? -100.0f : juce::jmax (20.0f * std::log10 (std::abs (a)), -100.0f);
        const float over = dB - t;
        float gain = 1.0f;
        if (over > -halfK)
        {
            // Inside the knee the reduction grows quadratically, and above it linearly: with K 4
            // and slope -0.75, over 0 gives -0.375 dB and over 6 gives -4.5 dB. With K 0 the
            // quadratic branch would need over to be both above and at most 0, so it is never
            // reached and nothing divides by zero.
            const float gdB = over <= halfK ? (over + halfK) * (over + halfK) * (slope * 0.5f) / K : over * slope;
            gain = decibelsToGain (gdB);
        }

        const float v = a * gain;
        // The path starts at column 2, so columns 0 and 1 are not drawn.
        if (i == 2)
            c.path.startNewSubPath (x, bottom - v * height);
        else if (i > 2)
            c.path.lineTo (x, bottom - std::abs (v) * height);

        // The output of the last column sets the height of the horizontal level line in paint.
        if (i == N - 1)
            c.endLevel = std::abs (v);
    }
    return c;
}

void DrumComp::paint (juce::Graphics& g)
{
    const auto& G = curveArea;
    PanelPainting::paintWell (*this, g, G);

    const auto c = computeCurve (G, (float) thresholdKnob.getValue(), (float) ratioKnob.getValue(),
                                 (float) kneeKnob.getValue());
    const int N = c.columns, Hc = c.plotHeight;
    const int bottom = c.y0 + Hc;

    g.setColour (juce::Colours::white.withAlpha (0.15f));
    if (c.markerColumn >= 0)
        g.drawRect (juce::Rectangle<float> ((float) (c.x0 + c.markerColumn - 1), (float) c.y0, 1.0f, (float) Hc), 1.0f);
    if (N > 0)
        g.drawRect (juce::Rectangle<float> ((float) c.x0, (float) (bottom + 1 - (int) (c.endLevel * (float) Hc)),
                                            (float) N, 1.0f),
                    1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.1f));
    // The grid spacing for 92 columns is int(89 / 10) + 1 = 9, giving ten lines nine pixels apart.
    const int dx = (int) ((float) (N - 3) / 10.0f) + 1;
    const int dy = (int) ((float) (Hc - 3) / 10.0f) + 1;
    for (int k = 0; k < 10; ++k)
    {
        g.drawRect (juce::Rectangle<float> ((float) (G.getX() + 17 + k * dx), (float) c.y0, 1.0f, (float) Hc), 1.0f);
        g.drawRect (juce::Rectangle<float> ((float) c.x0, (float) (G.getY() + 17 + k * dy), (float) N, 1.0f), 1.0f);
    }

    if (! c.path.isEmpty())
    {
        // A wide, brighter stroke under a one-pixel accent stroke.
        const auto accent = NativeTheme::findThemeColour (*this, NativeTheme::accentColourId);
        g.setColour (accent.brighter (0.4f));
        g.strokePath (c.path, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (accent);
        g.strokePath (c.path, juce::PathStrokeType (1.0f));
    }

    const std::pair<juce::Component*, const char*> labels[] = {
        { &thresholdKnob, "Threshold" }, { &ratioKnob, "Ratio" }, { &attackKnob, "Attack" }, { &releaseKnob, "Release" },
        { &holdKnob, "Hold" },           { &kneeKnob, "Knee" },   { &makeupKnob, "Master" }, { &mixKnob, "Mix" },
    };
    for (auto [knob, text] : labels)
        drawLabelLeftOf (g, *knob, text);
}

void DrumComp::resized()
{
    KelvaneGUI::Widgets::VectorKnob* columns[2][4] = { { &thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob },
                                                       { &holdKnob, &kneeKnob, &makeupKnob, &mixKnob } };
    const int xs[] = { 123, 282 };
    const int ys[] = { 14, 48, 82, 116 };
    for (int col = 0; col < 2; ++col)
        for (int row = 0; row < 4; ++row)
            columns[col][row]->setBounds (xs[col], ys[row], 32, 36);

    const int w = getWidth(), h = getHeight();
    // A square of side h - 8, at x = h - h/2 + w/2 + 4: for w 400 and h 150 this gives x 279 and a
    // 142 by 142 square.
    curveArea = { h - h / 2 + w / 2 + 4, 4, juce::jmax (h - 8, 0), juce::jmax (h - 8, 0) };
}
