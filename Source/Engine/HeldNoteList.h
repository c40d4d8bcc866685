#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace kestrix
{
//==============================================================================
/**
    The keys the player holds, in press order, in storage fixed up front. Pressing a key,
    releasing one and pushing out the oldest at the cap each cost the same at any fill: the
    records form one chain in press order, and the records of each note number a second chain,
    so a release finds the first matching record without walking the others.

    Thread: owned by the strum engine, on the audio thread.
*/
class HeldNoteList final
{
public:
    struct Note
    {
        int noteNumber = 0;
        juce::uint8 velocity = 0;
    };

    /** Every key of every channel; a further press pushes out the oldest record. */
    static constexpr size_t capacity = 16 * 128;

    HeldNoteList();

    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    void clear() noexcept;

    /** Appends a record, pushing out the oldest when the list is full. */
    void append (Note note) noexcept;

    /** Removes the first record, in press order, with this note number, if there is one. */
    void releaseFirst (int noteNumber) noexcept;

    /** The record at this place in press order; walks from the nearer end. */
    const Note& at (size_t index) const noexcept;

private:
    using SlotIndex = juce::uint16;
    static constexpr SlotIndex none = 0xffff;
    static constexpr size_t numNoteNumbers = 256;

    struct Slot
    {
        Note note;
        SlotIndex previous = none, next = none, nextSameNote = none;
    };

    static size_t queueOf (int noteNumber) noexcept { return (size_t) noteNumber & (numNoteNumbers - 1); }

    std::array<Slot, capacity> slots;
    std::array<SlotIndex, capacity> freeSlots;
    std::array<SlotIndex, numNoteNumbers> firstOfNote, lastOfNote;
    SlotIndex oldest = none, newest = none;
    size_t count = 0;

    JUCE_DECLARE_NON_COPYABLE (HeldNoteList)
};
}
