// Receiver of the widgets' automation assignments.
#pragma once

#include "AutomationParameter.h"

namespace KelvaneGUI
{
/** Ordered list of automation assignments, at most one entry per (case-sensitive) name. */
class ParameterManager
{
public:
    /** Replaces the entry of the same name, or appends a new one. [message] */
    void setAutomationParameter (AutomationParameter parameter);

    juce::Array<AutomationParameter> parameters;
};
} // namespace KelvaneGUI
