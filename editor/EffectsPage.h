// Page 1's effects rack: the panels of the selected drum's effects.
#pragma once

#include "widgets/Background.h"

/** Holds the effect panels of the selected drum. [message] */
class DrumFXHolder : public KelvaneGUI::Widgets::Background
{
public:
    ~DrumFXHolder() override = default;
};

/** The effect slots of the selected drum. [message] */
class DrumFXControl : public KelvaneGUI::Widgets::Background
{
public:
    explicit DrumFXControl (DrumFXHolder& h) : holder (h) {}
    ~DrumFXControl() override = default;

    DrumFXHolder& holder;
};
