#pragma once

#include "HeldNoteList.h"
#include "ParameterDefinitions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace kestrix
{
//==============================================================================
/**
    The strum engine: it holds the chord the player presses, lays it out as a row of notes over
    a few octaves and plays one note each time the plate position picks a new place in that row,
    switching each off again after the note length.

    It knows nothing of plug-ins: it takes a block's MIDI, the five parameter values as plain
    numbers and a clock, and leaves in storage of its own, reserved up front, the block's output
    and the parameter changes that the wheels ask for, for its owner to make.

    Thread: the audio thread owns it. process() and reset() must never run at the same time.
*/
class StrumEngine final
{
public:
    /** Milliseconds on a clock that never wraps. */
    using MillisecondClock = std::function<juce::uint64()>;

    /** The parameters' live values, read once per block. */
    struct LiveValues
    {
        float noteLengthMs = ParameterSet::noteLength.defaultValue;
        float octaveRange = ParameterSet::octaveRange.defaultValue;
        float strumOnly = ParameterSet::strumOnly.defaultValue;
        float platePosition = ParameterSet::plate.defaultValue;
        float engineOn = ParameterSet::power.defaultValue;
    };

    /** A change that the mod wheel (the note length) or the pitch wheel (the plate) asks for,
        as a plain value. The rest of the block already goes on with it. */
    struct ParameterChange
    {
        const ParameterSet::Definition* parameter = nullptr;
        float plainValue = 0.0f;
    };

    /** A strummed note that still owes its note-off. */
    struct ActiveNote
    {
        int noteNumber = 0;
        juce::uint64 offTimeMs = 0;
    };

    /** Room reserved up front: every key on every channel held at once, one sounding note per
        note number, and the events of a block up to which the engine never allocates. */
    static constexpr size_t heldNotesCapacity = HeldNoteList::capacity;
    static constexpr size_t activeNotesCapacity = 128;
    static constexpr size_t eventsCapacity = 16384;

    /** Owed and expired note-offs, one strummed note with the note-off before it. */
    static constexpr size_t generatedCapacity = 2 * activeNotesCapacity + 2;

    /** The most events a block's output holds without the engine allocating. */
    static constexpr size_t outputEventsCapacity = eventsCapacity + generatedCapacity;

    /** What an event asks of the engine, read from its status byte alone (the channel bits
        aside). An event too short for its status is dropped, except a note-on or note-off that
        carries its key but no velocity: that releases the key, as a velocity of 0 would. */
    enum class EventKind
    {
        keyPress,
        keyRelease,
        modWheel,
        pitchWheel,
        incomplete,
        other
    };

    static EventKind classify (const juce::uint8* data, int numBytes) noexcept;

    /** How many bytes a message with this status byte needs; 1 for system exclusive, whose
        length its bytes tell. */
    static int bytesNeeded (juce::uint8 status) noexcept;

    /** The complete note-off that a key release goes out as: the event itself when it has its
        velocity, otherwise a note-off for the same channel and key with velocity 0. */
    static juce::MidiMessageMetadata completeKeyRelease (const juce::MidiMessageMetadata& release) noexcept;

    StrumEngine();

    /** Forgets held keys and sounding notes; the notes still get their note-offs in the next
        block, and the keys let out still get theirs when they are released. */
    void reset();

    /** Fills the buffer, at sample 0, with every note-off still owed: one for each strummed note
        sounding or forgotten by reset(), and one for each note-on of a key let through (at most
        maximumNoteOffsForOneKey), then forgets them and the held keys. For a shell that stops
        without another block; not on the audio thread, as the buffer grows. */
    void takeOwedNoteOffs (juce::MidiBuffer& noteOffs);

    /** Note-offs enough for any stack of voices one key builds on a synth: a key pressed more
        often without a release gets no more, so a flood of presses costs no more. */
    static constexpr juce::uint64 maximumNoteOffsForOneKey = 16;

    /** Runs one block. The input must stay unchanged while output() is read. */
    void process (const juce::MidiBuffer& input, LiveValues values, const MillisecondClock& clock);

    /** Runs one block while the host bypasses the plug-in: as though the engine were switched off. */
    void processBypassed (const juce::MidiBuffer& input, const MillisecondClock& clock);

    /** The block's output events in time order. While the engine is switched off it holds only
        the note-offs that are due, and the input's events from sample 0 on follow them unchanged,
        unless a release had to be completed or let out before sample 0: then it holds them all. */
    const std::vector<juce::MidiMessageMetadata>& output() const noexcept { return outputEvents; }

    /** Every change the block's wheels asked for, in the order of their events: each one is for
        the host to hear of, and the last of each parameter is the value the block went on with. */
    const std::vector<ParameterChange>& parameterChanges() const noexcept { return changes; }

    /** True when no key is held, no note sounds and no note-off is owed: a block without input
        then changes nothing and sends nothing, whatever the parameters say. */
    bool isQuiet() const noexcept { return heldNotes.empty() && activeNotes.empty() && numNotesOwedOff == 0; }

    /** True when the block ran switched off and the input passes through unchanged after output(). */
    bool passesInputThrough() const noexcept { return passingThrough; }

private:
    //==============================================================================
    using EventList = std::vector<juce::MidiMessageMetadata>;

    void startBlock (const juce::MidiBuffer& input, const MillisecondClock& clock);
    void passThrough (const juce::MidiBuffer& input);
    bool hasReleaseToRewrite (const juce::MidiBuffer& input) const noexcept;
    void sendOwedNoteOffs();
    void sendExpiredNoteOffs (juce::uint64 now);
    void handleInputEvent (const juce::MidiMessageMetadata& event, LiveValues& values);
    float askFor (const ParameterSet::Definition& parameter, float plainValue);
    void letKeyThrough (const juce::MidiMessageMetadata& press) noexcept;
    bool endKeyLetThrough (const juce::MidiMessageMetadata& release) noexcept;
    void evaluatePlate (const LiveValues& values, const MillisecondClock& clock);
    void startStrummedNote (int noteNumber, juce::uint8 velocity, const LiveValues& values, const MillisecondClock& clock);
    void addGenerated (EventList& list, juce::uint8 status, int noteNumber, juce::uint8 velocity);
    void copyToOutput (const juce::MidiMessageMetadata& event);
    void placeNoteOffs();
    void placeStrummedNote();

    HeldNoteList heldNotes;
    std::vector<ActiveNote> activeNotes;

    // How many note-ons each key of each channel has let out without their note-offs yet:
    // those note-offs go out whatever is switched meanwhile. A 64-bit count never fills.
    std::array<juce::uint64, 16 * 256> keysLetThrough {};

    std::array<int, activeNotesCapacity> notesOwedOff {};
    size_t numNotesOwedOff = 0;
    int lastNoteIndex = -1;
    int lastHeldCount = 0;

    // The generated events' bytes live here for the block, so the output can point at them.
    std::array<std::array<juce::uint8, 3>, generatedCapacity> generatedBytes {};
    size_t numGenerated = 0;

    EventList noteOffsFirst, strummedEvents, outputEvents;
    std::vector<ParameterChange> changes;
    EventList* noteOffTarget = &outputEvents;
    bool noteOffsPlaced = false, passingThrough = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StrumEngine)
};
}
