// A string that one thread writes while others read it.
#pragma once

#include <juce_core/juce_core.h>

/** A juce::String behind a short lock: every read returns a whole copy, every write
    replaces it whole. Not for the audio thread. [any] */
class GuardedString
{
public:
    /** [any] */
    GuardedString (const juce::String& initial = {}) : text (initial) {}
    /** [any] */
    GuardedString (const char* initial) : text (initial) {}

    /** Replaces the text. [any] */
    GuardedString& operator= (const juce::String& newText)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        text = newText;
        return *this;
    }

    /** Replaces the text. [any] */
    GuardedString& operator= (const char* newText) { return operator= (juce::String (newText)); }

    /** A copy of the text. [any] */
    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return text;
    }

    /** A copy of the text. [any] */
    operator juce::String() const { return get(); }

    /** Compares a copy of the text. [any] */
    bool operator== (const juce::String& other) const { return get() == other; }
    bool operator!= (const juce::String& other) const { return get() != other; }
    bool operator== (const char* other) const { return get() == other; }
    bool operator!= (const char* other) const { return get() != other; }

private:
    mutable juce::SpinLock lock;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (GuardedString)
};

inline std::ostream& operator<< (std::ostream& out, const GuardedString& s)
{
    return out << s.get().toStdString();
}
