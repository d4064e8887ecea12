#pragma once

#include <juce_core/juce_core.h>
#include <limits>

/** Values read from a stored state, converted with range checks: a crafted state may hold
    any type where a number or a text is expected, NaN, or numbers far outside int range,
    and the framework's own conversions are undefined for some of those. [any] */
namespace StateValues
{
/** Text as it is; whole numbers and booleans in decimal; a finite double in the
    framework's form; anything else (NaN, arrays, binary, absent) gives fallback. */
juce::String asString (const juce::var& v, const juce::String& fallback = {});

/** A number limited to [low, high]: doubles are truncated, text is read as its leading
    decimal integer; NaN and other types give fallback. */
int asInt (const juce::var& v, int fallback, int low = std::numeric_limits<int>::min(),
           int high = std::numeric_limits<int>::max());

/** A finite float, or fallback (also for NaN, infinities and values beyond float range). */
float asFloat (const juce::var& v, float fallback);

/** Numbers are true when not 0; text when its leading integer is not 0 or it reads
    "true" or "yes"; anything else gives fallback. */
bool asBool (const juce::var& v, bool fallback = false);

/** The leading decimal integer of text (optional sign, then digits) saturated to the int
    range; 0 when there are no digits. */
int leadingInt (const juce::String& text);
} // namespace StateValues
