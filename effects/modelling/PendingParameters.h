// Indexed settings written on the message thread and applied on the audio thread.
#pragma once

#include "ParameterHandover.h"

#include <cstddef>
#include <cstdint>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    The latest requested value of each of N indexed settings, handed to the audio thread whole.

    Who writes: the thread that changes settings (message thread or kit loader, one at a time):
    `set` stores the value, bumps the index's change stamp and publishes the whole table through a
    ParameterHandover. Who reads: the audio thread (or prepare, while no audio runs): `apply` calls
    the owner's setter for every index whose stamp moved since the last `apply`, in index order.
    Several changes of one index between two reads collapse into the last one. Nothing allocates.

    Owners keep every processing field on the audio side this way: a setting that touches several
    fields (a time and its coefficient, a smoother's target and step) is applied there whole.
*/
template <int N>
class PendingParameters
{
public:
    static constexpr int size = N;
    static_assert (N > 0, "at least one setting");

    /** Requests a value for one index; indices outside 0..N-1 are ignored. [message or loader] wait-free. */
    void set (int index, float value) noexcept
    {
        if (index < 0 || index >= N)
            return;

        requested.values[(size_t) index] = value;
        ++requested.stamps[(size_t) index];
        handover.publish (requested);
    }

    /** True when a request is waiting. [any] */
    bool hasPending() const noexcept { return handover.hasPending(); }

    /** Calls apply (index, value) for every index changed since the last call. [audio] */
    template <typename Fn>
    void apply (Fn&& applyOne) noexcept
    {
        if (! handover.hasPending())
            return;

        const auto& table = handover.read();

        for (size_t i = 0; i < count; ++i)
        {
            if (table.stamps[i] != appliedStamps[i])
            {
                appliedStamps[i] = table.stamps[i];
                applyOne ((int) i, table.values[i]);
            }
        }
    }

private:
    static constexpr size_t count = (size_t) N;

    struct Table
    {
        float values[count] {};
        std::uint32_t stamps[count] {};
    };

    Table requested;                     // writer side
    ParameterHandover<Table> handover;
    std::uint32_t appliedStamps[count] {};   // reader side
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
