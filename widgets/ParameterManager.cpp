/*
 * Upserts assignments by linear scan: a matching name is overwritten in place, keeping its
 * position; otherwise appended.
 */
#include "ParameterManager.h"

namespace KelvaneGUI
{
void ParameterManager::setAutomationParameter (AutomationParameter parameter)
{
    for (auto& entry : parameters)
    {
        if (entry.name == parameter.name)
        {
            entry = parameter;
            return;
        }
    }
    parameters.add (parameter);
}
} // namespace KelvaneGUI
