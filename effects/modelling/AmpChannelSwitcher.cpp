/*
 * Switches between amp channel processors with a gain fade. A request from parameterChanged or
 * setChannel stores the clamped index and a fade flag in atomics, and the next process call ramps
 * the gain to zero. Once the ramp reaches silence, process makes the requested channel active and
 * ramps back to one, so the change never happens at full level. Other parameters are routed to
 * channels by name, and getNewGUI rewrites quoted identifiers in the GUI text with the requested
 * channel's prefix.
 */
#include "AmpChannelSwitcher.h"

namespace DeruvivurIZE
{
AmpChannelSwitcher::AmpChannelSwitcher (juce::String text,
                                        juce::StringArray names,
                                        juce::StringArray ids,
                                        juce::String selection,
                                        Processors processors,
                                        std::atomic<int>* channelFlag)
    : guiText (std::move (text)),
      channelNames (std::move (names)),
      identifiers (std::move (ids)),
      selectionParameter (std::move (selection)),
      channels (std::move (processors)),
      flag (channelFlag)
{
    // Until prepareToPlay sets a rate-based length, fades take 4410 steps; the gain starts at full
    // level.
    gain.reset (4410);
    gain.setCurrentAndTargetValue (1.0f);
}

int AmpChannelSwitcher::clampChannel (int index) const noexcept
{
    // The upper bound is held at zero or more, so with no channels every index maps to 0.
    return juce::jlimit (0, std::max (0, (int) channels.size() - 1), index);
}

void AmpChannelSwitcher::requestChannel (int index) noexcept
{
    // Each request sets the flag, so the gain fades out and back in even when the active channel
    // is asked for again.
    requestedChannel.store (clampChannel (index), std::memory_order_relaxed);
    fadeRequested.store (true, std::memory_order_relaxed);
}

void AmpChannelSwitcher::prepareToPlay (const juce::dsp::ProcessSpec& spec)
{
    // 100 ms of samples, e.g. 4800 at 48 kHz; the 1e8 cap keeps the int cast in range, and a rate
    // that is zero, negative or not finite gives 0 steps, so the gain jumps instead of ramping.
    const auto steps = (spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate))
                           ? (int) std::min (std::floor (spec.sampleRate * 0.1), 1.0e8)
                           : 0;
    gain.reset (steps);

    for (auto& c : channels)
        if (c != nullptr)
            c->prepareToPlay (spec);
}

void AmpChannelSwitcher::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    // The exchange clears the flag, so one request starts one fade-out; a request during a fade-in
    // turns it back toward zero.
    if (fadeRequested.exchange (false, std::memory_order_relaxed))
        gain.setTargetValue (0.0f);

    // An out-of-range index or an empty slot leaves the block as it came in, still scaled by the
    // gain below.
    if (juce::isPositiveAndBelow (activeChannel, (int) channels.size()) && channels[(size_t) activeChannel] != nullptr)
        channels[(size_t) activeChannel]->process (context);

    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const auto g = gain.getNextValue();

        for (size_t ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer (ch)[i] *= g;
    }

    // One more step; at silence the requested channel takes over and fades in.
    if (gain.getNextValue() == 0.0f)
    {
        // The index is read only now, so a request that arrives during the fade-out is the one
        // that takes over.
        activeChannel = requestedChannel.load (std::memory_order_relaxed);
        gain.setTargetValue (1.0f);
    }
}

void AmpChannelSwitcher::parameterChanged (const juce::String& name, float value)
{
    if (name == selectionParameter)
    {
        // The flag is raised for every selection message, NaN included, before the value is
        // checked.
        if (flag != nullptr)
            flag->store (1, std::memory_order_relaxed);

        if (std::isnan (value))
            return;

        // Truncated toward zero like the int cast, but without overflowing it.
        const auto limited = juce::jlimit (-1.0f, (float) channels.size(), value);
        // With three channels, 2.7 becomes 2, -0.5 becomes 0, and 7 is limited to 3 and then to 2
        // by clampChannel.
        requestChannel ((int) limited);
        return;
    }

    const auto numNamed = std::min ((int) channels.size(), channelNames.size());

    for (int i = 0; i < numNamed; ++i)
    {
        const auto& channelName = channelNames[i];

        // A channel with an empty name receives every other parameter unchanged; a named one gets
        // only names containing its name, so several channels may receive the same parameter.
        if (channels[(size_t) i] == nullptr || ! (channelName.isEmpty() || name.contains (channelName)))
            continue;

        // replace drops every occurrence of the channel name, not only a leading one.
        const auto rest = channelName.isEmpty() ? name : name.replace (channelName, {});
        channels[(size_t) i]->parameterChanged (rest, value);
    }
}

void AmpChannelSwitcher::setChannel (int index)
{
    requestChannel (index);
}

void AmpChannelSwitcher::setOversampling (int factor)
{
    for (auto& c : channels)
        if (c != nullptr)
            c->setOversampling (factor);
}

juce::String AmpChannelSwitcher::getNewGUI() const
{
    const auto requested = getRequestedChannel();
    const auto prefix = juce::isPositiveAndBelow (requested, channelNames.size()) ? channelNames[requested]
                                                                                  : juce::String();

    // One pass over the original text, so a prefixed identifier is never prefixed again.
    juce::String result;
    // The extra 64 bytes leave room for the inserted prefixes.
    result.preallocateBytes (guiText.getNumBytesAsUTF8() + 64);

    auto p = guiText.getCharPointer();

    while (! p.isEmpty())
    {
        if (*p == '"')
        {
            int bestLength = -1;

            for (const auto& id : identifiers)
            {
                const auto len = id.length();

                // A match needs the identifier right after the quote and a closing quote right
                // after it; the longest such identifier wins.
                if (len > 0 && len > bestLength
                    && (p + 1).compareUpTo (id.getCharPointer(), len) == 0
                    && *(p + 1 + len) == '"')
                    bestLength = len;
            }

            if (bestLength >= 0)
            {
                result << '"' << prefix << juce::String (p + 1, (size_t) bestLength) << '"';
                // Skips the identifier and both quotes, e.g. 4 + 2 = 6 characters for a quoted
                // "gain".
                p += bestLength + 2;
                continue;
            }
        }

        result += juce::String::charToString (*p);
        ++p;
    }

    return result;
}
} // namespace DeruvivurIZE
