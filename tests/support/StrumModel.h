#pragma once

#include "ProcessorHarness.h"

#include <map>

//==============================================================================
/**
    Kestrix's strum rules written for a reader, not for speed: plain vectors, no reserved room,
    no shortcuts. The randomised tests run it beside the processor and compare every byte.
*/
class StrumModel
{
public:
    struct Values
    {
        float noteLength = 200.0f;
        float octaveRange = 6.0f;
        float strumOnly = 0.0f;
        float plate = 8192.0f;
        float bypass = 1.0f;
    };

    /** One block: the output for this input, given the parameters' values when the block starts
        and the clock's reading during it. The mod wheel and pitch wheel change values. */
    std::vector<Event> process (const std::vector<Event>& input, juce::uint64 nowMs);

    /** One block while the host bypasses the plug-in. */
    std::vector<Event> processBypassed (const std::vector<Event>& input, juce::uint64 nowMs);

    /** What prepareToPlay does. */
    void prepare();

    /** What an event asks for, by its status byte. */
    enum class Kind
    {
        press,
        release,
        modWheel,
        pitchWheel,
        dropped,
        other
    };
    static Kind kindOf (const Event& event);

    Values values;

private:
    struct Held
    {
        int note;
        int velocity;
    };
    struct Sounding
    {
        int note;
        juce::uint64 offTime;
    };

    static Event completed (const Event& release);

    std::vector<Event> endNotesDue (juce::uint64 nowMs);
    std::vector<Event> passThrough (const std::vector<Event>& input, juce::uint64 nowMs);
    void add (std::vector<Event>& output, const Event& event) const;
    void handle (const Event& event, std::vector<Event>& output);
    void evaluatePlate (std::vector<Event>& output, juce::uint64 nowMs);

    std::vector<Held> held;
    std::vector<Sounding> sounding;
    std::vector<int> owedNoteOffs;
    std::map<std::pair<int, int>, int> letThrough;  // note-ons out without note-offs, by channel and key
    int lastIndex = -1;
    int lastCount = 0;
};

//==============================================================================
/** Note-ons without their note-offs yet, by channel and key byte, read by the model's rules:
    what a synth downstream would still sound, or which keys a player still holds. */
class OpenNotes
{
public:
    void take (const std::vector<Event>& events);

    /** A note-off for every note-on still open, at the given position. */
    std::vector<Event> releases (int position) const;

    /** The open notes, described; empty when there are none. */
    std::string describe() const;

private:
    std::map<std::pair<int, int>, int> counts;
};
