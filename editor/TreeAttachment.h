// Binds one control to one key of a value tree.
#pragma once

#include "PanelWriteGate.h"
#include "effects/EffectSettingRanges.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Keeps a control and one key of a tree in step, on the message thread.

    - The user moves the control: the key is written through the gate (a number limited to
      the range, a button's state, a choice's index limited to the range); nothing is
      written when the gate refuses or the tree is invalid.
    - The key changes from outside (undo, a preset, a restored state): the control shows the
      value without writing it back. Numbers outside the range show limited; NaN and a
      missing value are ignored (text is read as a number, 0 when it holds none); a choice
      outside the items shows none. The tree changes only on the message thread (the engine
      touches a live drum's trees nowhere else, see Sampler): a change on another thread is
      a fault (an assertion) and is not shown.
    - The control or the tree may go first: the binding then does nothing.

    Sliders notify through their listeners (their onValueChange stays the owner's, and runs
    after the write, also when the tree moved the slider); buttons through onClick (their
    onStateChange stays the owner's); combo boxes through their listeners. [message] */
class TreeAttachment : private juce::ValueTree::Listener,
                       private juce::Slider::Listener,
                       private juce::ComboBox::Listener,
                       private juce::AsyncUpdater
{
public:
    using Range = EffectSettingRanges::Range;

    /** A knob or slider: the key holds a number. [message] */
    TreeAttachment (juce::Slider& slider, juce::ValueTree tree, const juce::Identifier& key, Range range,
                    PanelWriteGate gate = {});
    /** A toggle button: the key holds a bool. [message] */
    TreeAttachment (juce::Button& button, juce::ValueTree tree, const juce::Identifier& key, PanelWriteGate gate = {});
    /** A combo box whose item ids are index + 1: the key holds the index. [message] */
    TreeAttachment (juce::ComboBox& box, juce::ValueTree tree, const juce::Identifier& key, Range range,
                    PanelWriteGate gate = {});
    /** A choice among `count` items shown some other way: show receives the stored index,
        or -1 when it is outside the items; the owner reports a choice with writeChoice. [message] */
    TreeAttachment (std::function<void (int index)> show, int count, juce::ValueTree tree, const juce::Identifier& key,
                    Range range, PanelWriteGate gate = {});
    ~TreeAttachment() override;

    /** Binds another tree (the control shows nothing new until refresh). [message] */
    void setTree (juce::ValueTree tree);
    /** The bound tree. [message] */
    const juce::ValueTree& getTree() const { return tree; }

    /** Shows the stored value without writing anything. [message] */
    void refresh();

    /** Shows the stored value as the control can (not a number reads as 0; a missing choice
        as the first item), and a message later writes back what the control shows when
        that differs from what it showed at the last binding or move of the user (what it
        showed by following the tree does not count), so a damaged value is stored limited.
        Buttons only show. [message] */
    void refreshAndWriteBack();

    /** The owner's control chose an index (the kind shown some other way). [message] */
    void writeChoice (int index);

    /** A gate that asks whatever `gate` holds at the time of each write (a holder may set
        it after the attachment was made). [message] */
    static PanelWriteGate forwardingTo (const PanelWriteGate& gate);

private:
    enum class Kind
    {
        slider,
        button,
        box,
        custom
    };

    TreeAttachment (Kind, juce::Component*, juce::ValueTree, const juce::Identifier&, Range, PanelWriteGate);

    void write (const juce::var& value);
    void show (const juce::var& stored, bool bind);
    double shownNow() const;
    void setShown (double value);
    void handleAsyncUpdate() override;

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& changed) override;
    void sliderValueChanged (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    const Kind kind;
    juce::Component::SafePointer<juce::Component> control;
    juce::ValueTree tree;
    const juce::Identifier key;
    const Range range;
    const PanelWriteGate gate;
    std::function<void (int)> showChoice;
    int choiceCount = 0;
    bool updating = false; // the control is being set from the tree, or the tree from the control
    bool followed = false; // the control followed the tree since the last binding or user move
    double shownBeforeFollowing = 0.0;

    JUCE_DECLARE_NON_COPYABLE (TreeAttachment)
};
