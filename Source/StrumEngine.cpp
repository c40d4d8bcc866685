#include "StrumEngine.h"
#include "ParameterSet.h"

namespace
{
    constexpr juce::uint8 noteOnStatus = 0x90;
    constexpr juce::uint8 noteOffStatus = 0x80;

    bool isOn (float value) noexcept
    {
        return value >= 0.5f;
    }

    // Truncates a live value toward zero, kept within its range: a value from outside
    // must never reach the index arithmetic.
    juce::int64 truncateWithin (float value, const ParameterSet::Definition& definition) noexcept
    {
        if (! (value >= definition.minimum))
            return (juce::int64) definition.minimum;

        if (value >= definition.maximum)
            return (juce::int64) definition.maximum;

        return (juce::int64) value;
    }
}

//==============================================================================
StrumEngine::StrumEngine()
{
    heldNotes.reserve (heldNotesCapacity);
    activeNotes.reserve (activeNotesCapacity);

    for (auto* list : { &noteOffsFirst, &strummedEvents })
        list->reserve (generatedCapacity);

    outputEvents.reserve (eventsCapacity + generatedCapacity);
}

void StrumEngine::reset()
{
    // Notes still sounding are forgotten, but the next block still ends them: a note-on
    // without its note-off would hang on every synth downstream.
    for (const auto& note : activeNotes)
        if (numNotesOwedOff < notesOwedOff.size())
            notesOwedOff[numNotesOwedOff++] = note.noteNumber;

    heldNotes.clear();
    activeNotes.clear();
    lastNoteIndex = -1;
    lastHeldCount = 0;
}

//==============================================================================
void StrumEngine::process (const juce::MidiBuffer& input, LiveValues values, const MillisecondClock& clock, ParameterWriter& writer)
{
    numGenerated = 0;
    noteOffsFirst.clear();
    strummedEvents.clear();
    outputEvents.clear();

    // Note-offs go first, unless the input has events before sample 0: then they wait for them.
    noteOffsPlaced = input.isEmpty() || input.getFirstEventTime() >= 0;
    noteOffTarget = noteOffsPlaced ? &outputEvents : &noteOffsFirst;

    sendOwedNoteOffs();

    // The clock is read only when a note may be due.
    if (! activeNotes.empty())
        sendExpiredNoteOffs (clock());

    passingThrough = ! isOn (values.engineOn);

    if (passingThrough)
    {
        placeNoteOffs();
        return;
    }

    for (const auto event : input)
        handleInputEvent (event, values, writer);

    placeNoteOffs();
    evaluatePlate (values, clock);
    placeStrummedNote();
}

// The order a time-sorted buffer gives: whatever the input had before sample 0, the note-offs,
// the input's events at sample 0, the strummed note, then the rest of the input.
void StrumEngine::copyToOutput (const juce::MidiMessageMetadata& event)
{
    if (event.samplePosition >= 0)
        placeNoteOffs();

    outputEvents.push_back (event);
}

void StrumEngine::placeNoteOffs()
{
    if (noteOffsPlaced)
        return;

    noteOffsPlaced = true;
    outputEvents.insert (outputEvents.end(), noteOffsFirst.begin(), noteOffsFirst.end());
}

void StrumEngine::placeStrummedNote()
{
    if (strummedEvents.empty())
        return;

    if (outputEvents.empty() || outputEvents.back().samplePosition <= 0)
    {
        outputEvents.insert (outputEvents.end(), strummedEvents.begin(), strummedEvents.end());
        return;
    }

    const auto firstAfterZero = std::partition_point (outputEvents.begin(), outputEvents.end(),
                                                      [] (const auto& e) { return e.samplePosition <= 0; });
    outputEvents.insert (firstAfterZero, strummedEvents.begin(), strummedEvents.end());
}

void StrumEngine::addGenerated (EventList& list, juce::uint8 status, int noteNumber, juce::uint8 velocity)
{
    jassert (numGenerated < generatedBytes.size());

    auto& bytes = generatedBytes[numGenerated++];
    bytes = { status, (juce::uint8) noteNumber, velocity };
    list.push_back ({ bytes.data(), (int) bytes.size(), 0 });
}

void StrumEngine::sendOwedNoteOffs()
{
    for (size_t i = 0; i < numNotesOwedOff; ++i)
        addGenerated (*noteOffTarget, noteOffStatus, notesOwedOff[i], 0);

    numNotesOwedOff = 0;
}

void StrumEngine::sendExpiredNoteOffs (juce::uint64 now)
{
    // Newest first; the notes still sounding keep their order.
    for (auto i = activeNotes.size(); i-- > 0;)
    {
        if (activeNotes[i].offTimeMs <= now)
        {
            addGenerated (*noteOffTarget, noteOffStatus, activeNotes[i].noteNumber, 0);
            activeNotes.erase (activeNotes.begin() + (std::ptrdiff_t) i);
        }
    }
}

//==============================================================================
void StrumEngine::handleInputEvent (const juce::MidiMessageMetadata& event, LiveValues& values, ParameterWriter& writer)
{
    // Short events cannot carry a note, controller or wheel position: pass them on untouched.
    if (event.numBytes < 3)
    {
        copyToOutput (event);
        return;
    }

    const auto kind = event.data[0] >> 4;
    const auto data1 = event.data[1];
    const auto data2 = event.data[2];
    const auto passesPlayedKeys = ! isOn (values.strumOnly);

    if (kind == 0x9 && data2 != 0)
    {
        addHeldNote ({ data1, data2 });

        if (passesPlayedKeys)
            copyToOutput (event);
    }
    else if (kind == 0x8 || kind == 0x9)
    {
        releaseHeldNote (data1);

        if (passesPlayedKeys)
            copyToOutput (event);
    }
    else if (kind == 0xB && data1 == 1)
    {
        values.noteLengthMs = writer.setNoteLength (ParameterSet::noteLengthForModWheel (data2));
    }
    else if (kind == 0xE)
    {
        values.platePosition = writer.setPlatePosition (ParameterSet::platePositionForPitchWheel (data1, data2));
    }
    else
    {
        copyToOutput (event);
    }
}

void StrumEngine::addHeldNote (HeldNoteInfo note)
{
    // Every key of every channel fits; beyond that only repeated never-released note-ons
    // arrive, and the oldest of them goes so that memory and per-event cost stay bounded.
    if (heldNotes.size() >= heldNotesCapacity)
        heldNotes.erase (heldNotes.begin());

    heldNotes.push_back (note);
}

void StrumEngine::releaseHeldNote (int noteNumber)
{
    const auto held = std::find_if (heldNotes.begin(), heldNotes.end(),
                                    [noteNumber] (const HeldNoteInfo& note) { return note.noteNumber == noteNumber; });

    if (held != heldNotes.end())
        heldNotes.erase (held);
}

//==============================================================================
void StrumEngine::evaluatePlate (const LiveValues& values, const MillisecondClock& clock)
{
    const auto count = (juce::int64) heldNotes.size();

    if (count == 0)
    {
        lastNoteIndex = -1;
        lastHeldCount = 0;
        return;
    }

    // 64 bits keep the product exact for any number of held keys.
    const auto position = truncateWithin (values.platePosition, ParameterSet::plate);
    const auto octaves = truncateWithin (values.octaveRange, ParameterSet::octaveRange);
    const auto index = position * (count * octaves - 1) / ParameterSet::plateMaximum;

    if (count != lastHeldCount)
    {
        // A key pressed or released only re-bases the index; it never strums by itself.
        lastNoteIndex = (int) index;
        lastHeldCount = (int) count;
        return;
    }

    if (index == lastNoteIndex)
        return;

    lastNoteIndex = (int) index;

    const auto& source = heldNotes[(size_t) (index % count)];
    const auto noteNumber = (juce::int64) source.noteNumber + 12 * (index / count);

    if (noteNumber > 127)
        return;

    startStrummedNote ((int) noteNumber, source.velocity, values, clock);
}

void StrumEngine::startStrummedNote (int noteNumber, juce::uint8 velocity, const LiveValues& values, const MillisecondClock& clock)
{
    const auto sounding = std::find_if (activeNotes.begin(), activeNotes.end(),
                                        [noteNumber] (const ActiveNote& note) { return note.noteNumber == noteNumber; });

    if (sounding != activeNotes.end())
    {
        addGenerated (strummedEvents, noteOffStatus, noteNumber, 0);
        activeNotes.erase (sounding);
    }

    addGenerated (strummedEvents, noteOnStatus, noteNumber, juce::jmin (velocity, (juce::uint8) 127));

    const auto lengthMs = (juce::uint64) truncateWithin (values.noteLengthMs, ParameterSet::noteLength);
    activeNotes.push_back ({ noteNumber, clock() + lengthMs });
}
