// The views' model of the loaded drums: "MainTree" with one "MainData" node per drum.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

class DrumBrain;

/** A new default "EQData" tree: power off, five bands (kinds 7, 6, 6, 6, 8 at
    50, 200, 500, 3000 and 10000 Hz). [message] */
juce::ValueTree getEQData();

/** The "MainData" node of one drum: "id" and the children "DrumData" (with a copy of
    the drum's articulations), "VelocityData", "ASDRData", "FaderData" (volume and pan
    as they are now) and "EQData". Binds nothing. [message] */
juce::ValueTree createMainData (DrumBrain& drum);
