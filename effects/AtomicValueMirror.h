#pragma once

#include "modelling/DspMaths.h"

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>

/** Keeps a float copy of a juce::Value that the audio thread can read at any time.

    The Value is edited on the message thread (and may be made to refer to a tree
    property); every change, including a referTo, is copied into an atomic by the
    listener. The audio thread only ever calls get(). */
class AtomicValueMirror : private juce::Value::Listener
{
public:
    explicit AtomicValueMirror (juce::Value& v) : value (v)
    {
        refresh();
        value.addListener (this);
    }

    ~AtomicValueMirror() override { value.removeListener (this); }

    /** [audio] the last value seen, lock-free. */
    float get() const noexcept { return mirrored.load (std::memory_order_relaxed); }

    /** [message or loader] copies the Value now, without waiting for its change message. */
    void refresh() { mirrored.store (DeruvivurIZE::KelvaneDSP::DspMaths::asFloat (value.getValue()), std::memory_order_relaxed); }

private:
    void valueChanged (juce::Value&) override { refresh(); }

    juce::Value& value;
    std::atomic<float> mirrored { 0.0f };
};
