/*
 * Builds the default view-model nodes for one drum. getEQData makes a fresh "EQData" tree, and
 * createMainData gathers under one "MainData" node, whose "id" is the drum's name, these parts:
 * the drum's name, kit, note and a copy of its articulations; fixed starting values for velocity
 * and envelope; the drum's current volume and pan; and a new EQ tree. No listener is attached to
 * any of these trees here.
 */
#include "ViewTree.h"

#include "engine/DrumBrain.h"
#include "effects/DrumEQProcessor.h"

juce::ValueTree getEQData()
{
    juce::ValueTree eq ("EQData");
    eq.setProperty ("power", false, nullptr);
    // Both arrays are read in step with the band loop, so each must hold five entries; the band
    // numbers given to getBandData start at 1, not 0.
    constexpr int kinds[] = { 7, 6, 6, 6, 8 };
    constexpr float frequencies[] = { 50.0f, 200.0f, 500.0f, 3000.0f, 10000.0f };
    for (int band = 0; band < 5; ++band)
        eq.appendChild (DrumEQProcessor::getBandData (band + 1, kinds[band], frequencies[band]), nullptr);
    return eq;
}

juce::ValueTree createMainData (DrumBrain& drum)
{
    // Only a drum named exactly "Master" gets the fixed image key; any other joins name and kit,
    // so "Snare" in kit "KitA" gives "SnareKitA".
    const bool isMaster = drum.name == "Master";

    juce::ValueTree drumData ("DrumData");
    drumData.setProperty ("drumName", drum.name, nullptr);
    drumData.setProperty ("drumImage", isMaster ? juce::String ("Master") : drum.name + drum.kitName, nullptr);
    drumData.setProperty ("drumPack", drum.kitName, nullptr);
    drumData.setProperty ("note", drum.note, nullptr);
    drumData.setProperty ("level", 0.0, nullptr);
    drumData.setProperty ("shift", 0.0, nullptr);
    // createCopy gives the node its own articulations tree, so edits made through the view do not
    // reach drum.articulations.
    drumData.appendChild (drum.articulations.createCopy(), nullptr);

    juce::ValueTree velocity ("VelocityData");
    velocity.setProperty ("dynamic", 50.0, nullptr);
    velocity.setProperty ("rangeMin", 0.0, nullptr);
    velocity.setProperty ("rangeMax", 127.0, nullptr);

    juce::ValueTree envelope ("ASDRData");
    envelope.setProperty ("attack", 0.0, nullptr);
    envelope.setProperty ("sustain", 0.0, nullptr);
    envelope.setProperty ("decay", 100.0, nullptr);
    envelope.setProperty ("release", 0.0, nullptr);
    envelope.setProperty ("attackCurve", 50.0, nullptr);
    envelope.setProperty ("decayCurve", 50.0, nullptr);
    envelope.setProperty ("releaseCurve", 50.0, nullptr);

    // The current levels become the node's initial values, so a rebuild keeps them.
    juce::ValueTree fader ("FaderData");
    fader.setProperty ("faderVol", (double) drum.volume.getValue(), nullptr);
    fader.setProperty ("faderLevel", 0.0, nullptr);
    fader.setProperty ("faderPan", (double) drum.channelStrip.pan.getValue(), nullptr);
    fader.setProperty ("solo", false, nullptr);
    fader.setProperty ("mute", false, nullptr);

    juce::ValueTree mainData ("MainData");
    mainData.setProperty ("id", drum.name, nullptr);
    mainData.appendChild (drumData, nullptr);
    mainData.appendChild (velocity, nullptr);
    mainData.appendChild (envelope, nullptr);
    mainData.appendChild (fader, nullptr);
    // Each call builds a new EQ tree, so no two drums share an EQ node.
    mainData.appendChild (getEQData(), nullptr);
    return mainData;
}
