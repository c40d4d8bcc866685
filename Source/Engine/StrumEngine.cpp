#include "StrumEngine.h"
#include "MidiBufferWriter.h"
#include "ParameterDefinitions.h"

namespace kestrix
{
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

    size_t keyIndex (const juce::uint8* data) noexcept
    {
        return ((size_t) (data[0] & 0x0f) << 8) | data[1];
    }

    // A complete note-off for every channel and key byte, for releases that come without velocity.
    constexpr auto completeNoteOffs = [] {
        std::array<std::array<juce::uint8, 3>, 16 * 256> table {};

        for (size_t i = 0; i < table.size(); ++i)
            table[i] = { (juce::uint8) (noteOffStatus | (i >> 8)), (juce::uint8) (i & 0xff), 0 };

        return table;
    }();
}

//==============================================================================
int StrumEngine::bytesNeeded (juce::uint8 status) noexcept
{
    // clang-format off
        switch (status >> 4)
        {
            case 0x8: case 0x9: case 0xa: case 0xb: case 0xe: return 3;
            case 0xc: case 0xd:                               return 2;
            case 0xf:                                         return status == 0xf2 ? 3 : (status == 0xf1 || status == 0xf3 ? 2 : 1);
            default:                                          return 1;
        }
    // clang-format on
}

StrumEngine::EventKind StrumEngine::classify (const juce::uint8* data, int numBytes) noexcept
{
    if (numBytes <= 0)
        return EventKind::incomplete;

    const auto status = data[0];
    const auto kind = status >> 4;

    if (status < 0x80 || status == 0xf0 || status == 0xf7)
        return EventKind::other;

    if (numBytes < bytesNeeded (status))
        return (numBytes == 2 && (kind == 0x8 || kind == 0x9)) ? EventKind::keyRelease : EventKind::incomplete;

    if (kind == 0x9)
        return data[2] != 0 ? EventKind::keyPress : EventKind::keyRelease;

    if (kind == 0x8)
        return EventKind::keyRelease;

    if (kind == 0xb && data[1] == 1)
        return EventKind::modWheel;

    return kind == 0xe ? EventKind::pitchWheel : EventKind::other;
}

juce::MidiMessageMetadata StrumEngine::completeKeyRelease (const juce::MidiMessageMetadata& release) noexcept
{
    if (release.numBytes >= 3)
        return release;

    return { completeNoteOffs[keyIndex (release.data)].data(), 3, release.samplePosition };
}

//==============================================================================
StrumEngine::StrumEngine()
{
    activeNotes.reserve (activeNotesCapacity);

    for (auto* list : { &noteOffsFirst, &strummedEvents })
        list->reserve (generatedCapacity);

    outputEvents.reserve (eventsCapacity + generatedCapacity);
    changes.reserve (eventsCapacity);
}

void StrumEngine::reset()
{
    // Notes still sounding are forgotten, but the next block still ends them: a note-on
    // without its note-off would hang on every synth downstream. For the same reason the keys
    // let through are remembered, so that their note-offs still pass.
    for (const auto& note : activeNotes)
        if (numNotesOwedOff < notesOwedOff.size())
            notesOwedOff[numNotesOwedOff++] = note.noteNumber;

    heldNotes.clear();
    activeNotes.clear();
    lastNoteIndex = -1;
    lastHeldCount = 0;
}

void StrumEngine::takeOwedNoteOffs (juce::MidiBuffer& noteOffs)
{
    // Tens of thousands may be owed, all at sample 0: the writer appends each at constant cost.
    MidiBufferWriter writer (noteOffs);

    // Strummed notes leave on channel 1, whose note-offs lead the table.
    for (size_t i = 0; i < numNotesOwedOff; ++i)
        writer.append (completeNoteOffs[(size_t) notesOwedOff[i]].data(), 3, 0);

    for (const auto& note : activeNotes)
        writer.append (completeNoteOffs[(size_t) note.noteNumber].data(), 3, 0);

    for (size_t key = 0; key < keysLetThrough.size(); ++key)
        for (auto i = juce::jmin (keysLetThrough[key], maximumNoteOffsForOneKey); i > 0; --i)
            writer.append (completeNoteOffs[key].data(), 3, 0);

    numNotesOwedOff = 0;
    activeNotes.clear();
    keysLetThrough.fill (0);
    heldNotes.clear();
    lastNoteIndex = -1;
    lastHeldCount = 0;
}

//==============================================================================
void StrumEngine::process (const juce::MidiBuffer& input, LiveValues values, const MillisecondClock& clock)
{
    startBlock (input, clock);

    if (! isOn (values.engineOn))
    {
        passThrough (input);
        return;
    }

    for (const auto event : input)
        handleInputEvent (event, values);

    placeNoteOffs();
    evaluatePlate (values, clock);
    placeStrummedNote();
}

void StrumEngine::processBypassed (const juce::MidiBuffer& input, const MillisecondClock& clock)
{
    startBlock (input, clock);
    passThrough (input);
}

void StrumEngine::startBlock (const juce::MidiBuffer& input, const MillisecondClock& clock)
{
    numGenerated = 0;
    noteOffsFirst.clear();
    strummedEvents.clear();
    outputEvents.clear();
    changes.clear();

    // Note-offs go first, unless the input has events before sample 0: then they wait for them.
    noteOffsPlaced = input.isEmpty() || input.getFirstEventTime() >= 0;
    noteOffTarget = noteOffsPlaced ? &outputEvents : &noteOffsFirst;
    passingThrough = false;

    sendOwedNoteOffs();

    // The clock is read only when a note may be due.
    if (! activeNotes.empty())
        sendExpiredNoteOffs (clock());
}

void StrumEngine::passThrough (const juce::MidiBuffer& input)
{
    // The keys are not tracked, but the note-ons that leave are counted, so that their
    // note-offs pass whatever is switched later. The input passes from sample 0 on, unless a
    // release needs completing or ends a key let through before sample 0: then it is copied
    // event by event, and such releases go out.
    passingThrough = ! hasReleaseToRewrite (input);

    for (const auto event : input)
    {
        const auto kind = classify (event.data, event.numBytes);
        const auto endsKeyLetThrough = kind == EventKind::keyRelease && endKeyLetThrough (event);

        if (event.samplePosition < 0)
        {
            if (endsKeyLetThrough)
                copyToOutput (completeKeyRelease (event));

            continue;
        }

        if (kind == EventKind::keyPress)
            letKeyThrough (event);

        if (! passingThrough)
            copyToOutput (kind == EventKind::keyRelease ? completeKeyRelease (event) : event);
    }

    placeNoteOffs();
}

bool StrumEngine::hasReleaseToRewrite (const juce::MidiBuffer& input) const noexcept
{
    for (const auto event : input)
        if (classify (event.data, event.numBytes) == EventKind::keyRelease)
            if (event.samplePosition < 0 ? keysLetThrough[keyIndex (event.data)] > 0 : event.numBytes < 3)
                return true;

    return false;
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

void StrumEngine::letKeyThrough (const juce::MidiMessageMetadata& press) noexcept
{
    ++keysLetThrough[keyIndex (press.data)];
}

bool StrumEngine::endKeyLetThrough (const juce::MidiMessageMetadata& release) noexcept
{
    auto& count = keysLetThrough[keyIndex (release.data)];

    if (count == 0)
        return false;

    --count;
    return true;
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
void StrumEngine::handleInputEvent (const juce::MidiMessageMetadata& event, LiveValues& values)
{
    const auto passesPlayedKeys = ! isOn (values.strumOnly);

    switch (classify (event.data, event.numBytes))
    {
        case EventKind::keyPress:
            heldNotes.append ({ event.data[1], event.data[2] });

            if (passesPlayedKeys)
            {
                letKeyThrough (event);
                copyToOutput (event);
            }
            break;

        case EventKind::keyRelease:
            heldNotes.releaseFirst (event.data[1]);

            // A key whose note-on went out gets its note-off, strum-only or not.
            if (endKeyLetThrough (event) || passesPlayedKeys)
                copyToOutput (completeKeyRelease (event));
            break;

        case EventKind::modWheel:
            values.noteLengthMs = askFor (ParameterSet::noteLength, ParameterSet::noteLengthForModWheel (event.data[2]));
            break;

        case EventKind::pitchWheel:
            values.platePosition = askFor (ParameterSet::plate, ParameterSet::platePositionForPitchWheel (event.data[1], event.data[2]));
            break;

        case EventKind::incomplete:
            break;

        case EventKind::other:
            copyToOutput (event);
            break;
    }
}

// The parameter then holds the value asked for, up to a snap to its step that never moves the
// whole number the engine reads, so the block goes on with it.
float StrumEngine::askFor (const ParameterSet::Definition& parameter, float plainValue)
{
    changes.push_back ({ &parameter, plainValue });
    return plainValue;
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

    const auto& source = heldNotes.at ((size_t) (index % count));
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
}
