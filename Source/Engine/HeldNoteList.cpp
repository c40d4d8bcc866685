/*
 * Keeps the held keys in a fixed pool of slots linked by index, so nothing is allocated once the
 * list is built. append takes a slot from the free stack and links it at the end of both chains;
 * releaseFirst unlinks it from both and puts it back. The count is also the stack's position, so
 * the two must change together.
 */
#include "HeldNoteList.h"

namespace kestrix
{
HeldNoteList::HeldNoteList()
{
    clear();
}

void HeldNoteList::clear() noexcept
{
    for (size_t i = 0; i < capacity; ++i)
        freeSlots[i] = (SlotIndex) (capacity - 1 - i);

    firstOfNote.fill (none);
    lastOfNote.fill (none);
    oldest = newest = none;
    count = 0;
}

void HeldNoteList::append (Note note) noexcept
{
    if (count == capacity)
        releaseFirst (slots[oldest].note.noteNumber);

    // The free slots fill entries 0 to capacity - 1 - count: with 3 keys held, the next slot comes
    // from entry 2044.
    const auto index = freeSlots[capacity - 1 - count];
    auto& slot = slots[index];
    slot = { note, newest, none, none };

    if (newest != none)
        slots[newest].next = index;
    else
        oldest = index;

    newest = index;

    const auto queue = queueOf (note.noteNumber);

    if (lastOfNote[queue] != none)
        slots[lastOfNote[queue]].nextSameNote = index;
    else
        firstOfNote[queue] = index;

    lastOfNote[queue] = index;
    ++count;
}

void HeldNoteList::releaseFirst (int noteNumber) noexcept
{
    // The chain of a note number runs in press order, so its first record is the first one
    // in the whole list with that number.
    const auto queue = queueOf (noteNumber);
    const auto index = firstOfNote[queue];

    // queueOf keeps only the low 8 bits, so 300 shares queue 44; the comparison stops a release of
    // 300 from removing a held 44.
    if (index == none || slots[index].note.noteNumber != noteNumber)
        return;

    const auto& slot = slots[index];
    firstOfNote[queue] = slot.nextSameNote;

    if (slot.nextSameNote == none)
        lastOfNote[queue] = none;

    (slot.previous != none ? slots[slot.previous].next : oldest) = slot.next;
    (slot.next != none ? slots[slot.next].previous : newest) = slot.previous;

    --count;
    freeSlots[capacity - 1 - count] = index;
}

const HeldNoteList::Note& HeldNoteList::at (size_t index) const noexcept
{
    jassert (index < count);

    // With 5 records, index 1 is one step from oldest and index 3 is one step from newest.
    if (index < count / 2)
    {
        auto slot = oldest;
        for (size_t i = 0; i < index; ++i)
            slot = slots[slot].next;
        return slots[slot].note;
    }

    auto slot = newest;
    for (auto i = count - 1; i > index; --i)
        slot = slots[slot].previous;
    return slots[slot].note;
}
}
