/*
 * Converts values read from a stored state into text, whole numbers, floats and booleans, giving
 * the caller's fallback for types or values that cannot be converted. leadingInt is the text
 * parser that both asInt and asBool use on string values. asFloat leaves the conversion to
 * DspMaths::asFloat and only adds the finiteness check.
 */
#include "StateValues.h"
#include "effects/modelling/DspMaths.h"

#include <cmath>

namespace StateValues
{
int leadingInt (const juce::String& text)
{
    // Leading whitespace is skipped and one sign is consumed, so "  -42abc" gives -42, while "+"
    // or "abc" give 0 because no digit follows.
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';

    // Accumulated as a magnitude up to just past the int range, so it never overflows.
    const juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 magnitude = 0;
    // The limit is 2^31, which lets "-2147483648" reach exactly INT_MIN after negation.
    // "99999999999" sticks at 2^31 and is then clamped to INT_MAX.
    while (*p >= '0' && *p <= '9')
        magnitude = juce::jmin (limit, magnitude * 10 + (juce::int64) (p.getAndAdvance() - '0'));

    const auto value = negative ? -magnitude : magnitude;
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), value);
}

juce::String asString (const juce::var& v, const juce::String& fallback)
{
    if (v.isString())
        return v.toString();
    if (v.isInt() || v.isInt64() || v.isBool())
        return v.toString();
    if (v.isDouble() && std::isfinite ((double) v))
        return v.toString();
    return fallback;
}

int asInt (const juce::var& v, int fallback, int low, int high)
{
    juce::int64 value = 0;
    // A bool counts as 0 or 1 here.
    if (v.isInt() || v.isBool())
        value = (int) v;
    else if (v.isInt64())
        value = (juce::int64) v;
    else if (v.isDouble())
    {
        const double d = v;
        if (std::isnan (d))
            return fallback;
        // Clamping before the cast keeps infinities and huge doubles inside int range. The cast
        // then truncates toward zero, so 3.9 gives 3 and -2.7 gives -2.
        value = (juce::int64) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                            (double) std::numeric_limits<int>::max(), d);
    }
    else if (v.isString())
        value = leadingInt (v.toString());
    else
        return fallback;
    return (int) juce::jlimit ((juce::int64) low, (juce::int64) high, value);
}

float asFloat (const juce::var& v, float fallback)
{
    // Beyond float's range the conversion gives an infinity, which falls back too.
    const float f = DeruvivurIZE::KelvaneDSP::DspMaths::asFloat (v, fallback);
    return std::isfinite (f) ? f : fallback;
}

bool asBool (const juce::var& v, bool fallback)
{
    if (v.isBool() || v.isInt() || v.isInt64())
        return (bool) v;
    if (v.isDouble())
        return (double) v != 0.0;
    if (v.isString())
    {
        const auto text = v.toString().trim();
        // A string never gives the fallback: "no", "" or "0" give false, and only a non-zero
        // leading integer or the words true or yes (in any case) give true.
        return leadingInt (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }
    return fallback;
}
} // namespace StateValues
