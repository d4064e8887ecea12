/*
 * Ties one control (a slider, toggle button or combo box, or a custom show function) to one
 * property of a ValueTree in both directions. Control edits go through write, which sets updating
 * and writes through the panel write gate. Tree changes arrive as listener callbacks and are shown
 * with notifications sent while updating is set, so the attachment's own listeners write nothing
 * back. refreshAndWriteBack binds: it shows the stored value with a missing one read as 0, and if
 * the control then shows something different, posts a write of that value. followed and
 * shownBeforeFollowing keep what the control showed before passive refreshes, for the next
 * binding's comparison.
 */
#include "TreeAttachment.h"

#include <cmath>
#include <limits>

using EffectSettingRanges::asFloat;
using EffectSettingRanges::clampTo;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** The index a stored number chooses among count items (its integer part), or -1. */
int choiceIndexOf (float v, int count)
{
    // With count 4: 2.7 gives 2, -0.5 gives 0, while -1.0, 4.0, NaN and infinities give -1.
    if (! std::isfinite (v) || v <= -1.0f || v >= (float) count)
        return -1;
    return (int) v; // truncation toward zero: -0.5 reads as 0
}

/** Whether a stored value answers on or off: missing values and NaN do not. */
bool isSwitchValue (const juce::var& stored)
{
    // A stored false or 0 still answers, so a plain refresh can switch a button off.
    return ! stored.isVoid() && ! (stored.isDouble() && std::isnan ((double) stored));
}
} // namespace

TreeAttachment::TreeAttachment (Kind k, juce::Component* c, juce::ValueTree t, const juce::Identifier& id, Range r,
                                PanelWriteGate g)
    : kind (k), control (c), tree (std::move (t)), key (id), range (r), gate (std::move (g))
{
    tree.addListener (this);
}

TreeAttachment::TreeAttachment (juce::Slider& slider, juce::ValueTree t, const juce::Identifier& id, Range r,
                                PanelWriteGate g)
    : TreeAttachment (Kind::slider, &slider, std::move (t), id, r, std::move (g))
{
    slider.addListener (this);
}

TreeAttachment::TreeAttachment (juce::Button& button, juce::ValueTree t, const juce::Identifier& id, PanelWriteGate g)
    : TreeAttachment (Kind::button, &button, std::move (t), id, { 0.0f, 1.0f }, std::move (g))
{
    // Replaces any onClick the button had; the destructor clears it again.
    button.onClick = [this, &button]
    { write (button.getToggleState()); };
}

TreeAttachment::TreeAttachment (juce::ComboBox& box, juce::ValueTree t, const juce::Identifier& id, Range r,
                                PanelWriteGate g)
    : TreeAttachment (Kind::box, &box, std::move (t), id, r, std::move (g))
{
    box.addListener (this);
}

TreeAttachment::TreeAttachment (std::function<void (int)> showFn, int count, juce::ValueTree t,
                                const juce::Identifier& id, Range r, PanelWriteGate g)
    : TreeAttachment (Kind::custom, nullptr, std::move (t), id, r, std::move (g))
{
    showChoice = std::move (showFn);
    // With no component, only show reaches showChoice; the owner writes through writeChoice.
    choiceCount = count;
}

TreeAttachment::~TreeAttachment()
{
    tree.removeListener (this);
    if (auto* c = control.getComponent())
    {
        if (kind == Kind::slider)
            static_cast<juce::Slider*> (c)->removeListener (this);
        else if (kind == Kind::button)
            static_cast<juce::Button*> (c)->onClick = nullptr;
        else if (kind == Kind::box)
            static_cast<juce::ComboBox*> (c)->removeListener (this);
    }
}

PanelWriteGate TreeAttachment::forwardingTo (const PanelWriteGate& g)
{
    // g is captured by reference and consulted on each call, so it must outlive the returned gate.
    // An empty g lets the write through and reports true.
    return [&g] (const std::function<void()>& write)
    {
        if (g)
            return g (write);
        write();
        return true;
    };
}

void TreeAttachment::setTree (juce::ValueTree t)
{
    // Off first: assigning a tree this attachment listens to would redirect the listener.
    tree.removeListener (this);
    tree = std::move (t);
    tree.addListener (this);
}

void TreeAttachment::refresh()
{
    show (tree[key], false);
}

void TreeAttachment::refreshAndWriteBack()
{
    show (tree[key], true);
}

void TreeAttachment::writeChoice (int index)
{
    // The index is clamped to range: with 0..3, an index of 7 writes 3.
    write ((int) clampTo ((float) index, range));
}

void TreeAttachment::write (const juce::var& value)
{
    // Drops writes caused by showing a tree value, and writes to an invalid tree.
    if (updating || ! tree.isValid())
        return;
    // A user edit ends following, so the next binding compares against what the control shows
    // then.
    followed = false;
    // Still set while the tree notifies, so valueTreePropertyChanged ignores this write's own
    // change.
    const juce::ScopedValueSetter<bool> writing (updating, true);
    writeThroughGate (gate, tree, key, value);
}

double TreeAttachment::shownNow() const
{
    if (auto* c = control.getComponent())
    {
        if (kind == Kind::slider)
            return static_cast<juce::Slider*> (c)->getValue();
        if (kind == Kind::box)
            return static_cast<juce::ComboBox*> (c)->getSelectedId();
    }
    // Buttons and custom attachments read as 0, so a binding never writes them back.
    return 0.0;
}

void TreeAttachment::setShown (double value)
{
    // The owner's callbacks run; this attachment's own notifications write nothing.
    const juce::ScopedValueSetter<bool> fromTree (updating, true);
    if (auto* c = control.getComponent())
    {
        if (kind == Kind::slider)
            static_cast<juce::Slider*> (c)->setValue (value, juce::sendNotificationSync);
        else if (kind == Kind::box)
            static_cast<juce::ComboBox*> (c)->setSelectedId ((int) value, juce::sendNotificationSync);
        else if (kind == Kind::button)
            static_cast<juce::Button*> (c)->setToggleState (value != 0.0, juce::sendNotificationSync);
    }
}

void TreeAttachment::show (const juce::var& stored, bool bind)
{
    if (kind == Kind::custom)
    {
        // A missing or unreadable value leaves the choice alone; an out-of-range one shows -1.
        const float v = asFloat (stored, notANumber);
        if (! std::isnan (v) && showChoice)
            showChoice (choiceIndexOf (v, choiceCount));
        return;
    }

    auto* c = control.getComponent();
    if (c == nullptr)
        return;

    if (kind == Kind::button)
    {
        // Binding always sets the button, and a missing value shows as off.
        if (bind || isSwitchValue (stored))
            setShown ((bool) stored ? 1.0 : 0.0);
        return;
    }

    // Only a binding reads a missing value as 0; a plain refresh leaves the control unchanged.
    float v = asFloat (stored, bind ? 0.0f : notANumber);
    if (bind && kind == Kind::slider && ! std::isfinite (v))
        v = 0.0f; // a knob shows a damaged number as 0; a box shows none
    if (std::isnan (v))
        return;
    const double target = kind == Kind::slider
        ? (double) clampTo (v, range)
        : (double) (choiceIndexOf (v, static_cast<juce::ComboBox*> (c)->getNumItems()) + 1);

    if (! bind)
    {
        // Only the first of consecutive passive refreshes records the earlier shown value.
        if (! followed)
            shownBeforeFollowing = shownNow();
        followed = true;
        setShown (target);
        return;
    }

    // Comparing with the value from before following means a change that passive refreshes already
    // showed is still written back.
    const double before = followed ? shownBeforeFollowing : shownNow();
    followed = false;
    setShown (target);
    if (shownNow() != before)
        triggerAsyncUpdate();
}

void TreeAttachment::handleAsyncUpdate()
{
    // The write-back of a binding: what the control shows now.
    if (auto* c = control.getComponent())
    {
        if (kind == Kind::slider)
            sliderValueChanged (static_cast<juce::Slider*> (c));
        else if (kind == Kind::box)
            comboBoxChanged (static_cast<juce::ComboBox*> (c));
    }
}

void TreeAttachment::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // Only the watched key of this very tree counts.
    if (updating || property != key || changed != tree)
        return;
    valueTreeRedirected (changed);
}

void TreeAttachment::valueTreeRedirected (juce::ValueTree&)
{
    // Bound trees change only on the message thread (see Sampler); nothing else may follow them.
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    jassert (onMessageThread);
    // Debug builds assert; otherwise a change off the message thread is ignored.
    if (onMessageThread)
        refresh();
}

void TreeAttachment::sliderValueChanged (juce::Slider* slider)
{
    // The slider's value is clamped to range before it is stored.
    write ((double) clampTo ((float) slider->getValue(), range));
}

void TreeAttachment::comboBoxChanged (juce::ComboBox* box)
{
    const int id = box->getSelectedId();
    // ID 0, meaning no selection, writes nothing; ID n writes n - 1, clamped.
    if (id > 0)
        write ((int) clampTo ((float) (id - 1), range));
}
