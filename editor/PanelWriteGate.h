// How an effect panel's edits reach the effect tree it is bound to.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** Runs a panel's write only while the drum that owns the panel's tree is still in the
    live drum list (the effects rack installs one); returns whether it ran. [message] */
using PanelWriteGate = std::function<bool (const std::function<void()>& write)>;

/** tree[key] := value, without undo, through gate (directly when there is none). [message] */
inline void writeThroughGate (const PanelWriteGate& gate, juce::ValueTree& tree, const juce::Identifier& key,
                              const juce::var& value)
{
    auto write = [&] { tree.setProperty (key, value, nullptr); };
    if (gate)
        gate (write);
    else
        write();
}
