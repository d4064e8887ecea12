// Lock-free hand-over of multi-value parameter sets (filter coefficients, engine settings) from the
// thread that designs them to the audio thread.
#pragma once

#include <atomic>
#include <type_traits>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    A triple buffer for one parameter set.

    Who writes: one designing thread at a time (the message thread or the kit loader's thread; the
    owners never design on two threads at once). `publish` copies the whole set into the writer's own
    slot, then swaps that slot with the shared middle slot in one atomic exchange, marked fresh.

    Who reads: the audio thread. `read` checks the fresh mark with one relaxed load; when set, it swaps
    its own slot with the middle slot (one atomic exchange) and from then on reads only its own slot,
    which no writer touches. A set is therefore always seen whole, either the old one or the newest
    one, never half-written; intermediate sets published between two reads are skipped.

    Who frees: nobody; the three slots live inside the object and nothing is allocated. Both sides are
    wait-free. `setAll` (construction, prepare) fills all three slots while no reader runs.
*/
template <typename Set>
class ParameterHandover
{
public:
    static_assert (std::is_trivially_copyable<Set>::value, "parameter sets are copied as plain values");

    ParameterHandover() = default;
    explicit ParameterHandover (const Set& initial) { setAll (initial); }

    /** Makes the set current on every side. [any] only while no reader or writer runs. */
    void setAll (const Set& value) noexcept
    {
        slots[0] = slots[1] = slots[2] = value;
        writeSlot = 0;
        readSlot = 1;
        middle.store (2, std::memory_order_release);
    }

    /** Hands a complete set to the reader.
        [message or loader] one writer at a time; wait-free, no allocation. */
    void publish (const Set& value) noexcept
    {
        slots[writeSlot] = value;
        const auto previous = middle.exchange (writeSlot | freshMark, std::memory_order_acq_rel);
        writeSlot = previous & slotMask;
    }

    /** The newest complete set. [audio] wait-free, no allocation. */
    const Set& read() noexcept
    {
        bool changed;
        return read (changed);
    }

    /** The newest complete set; `changed` tells whether it was taken up by this call. [audio] */
    const Set& read (bool& changed) noexcept
    {
        changed = (middle.load (std::memory_order_relaxed) & freshMark) != 0;

        if (changed)
        {
            const auto previous = middle.exchange (readSlot, std::memory_order_acq_rel);
            readSlot = previous & slotMask;
        }

        return slots[readSlot];
    }

    /** True when a set was published that the reader has not taken yet. [any] */
    bool hasPending() const noexcept { return (middle.load (std::memory_order_relaxed) & freshMark) != 0; }

private:
    static constexpr int slotMask = 3;
    static constexpr int freshMark = 4;

    Set slots[3] {};
    int writeSlot = 0;              // owned by the writer
    int readSlot = 1;               // owned by the reader
    std::atomic<int> middle { 2 };  // the slot in between, with the fresh mark
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
