#pragma once

#include "EngineHarness.h"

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

    /** What prepareToPlay does. */
    void prepare();

    Values values;

private:
    struct Held { int note; int velocity; };
    struct Sounding { int note; juce::uint64 offTime; };

    void add (std::vector<Event>& output, const Event& event) const;
    void handle (const Event& event, std::vector<Event>& output);
    void evaluatePlate (std::vector<Event>& output, juce::uint64 nowMs);

    std::vector<Held> held;
    std::vector<Sounding> sounding;
    std::vector<int> owedNoteOffs;
    int lastIndex = -1;
    int lastCount = 0;
};
