#pragma once

#include "ParameterSet.h"
#include "PluginProcessor.h"

#include <ostream>
#include <vector>

/** One MIDI event as the engine sees it: its bytes and its sample position. */
struct Event
{
    std::vector<juce::uint8> bytes;
    int position = 0;

    bool operator== (const Event& other) const { return bytes == other.bytes && position == other.position; }
};

std::ostream& operator<< (std::ostream& out, const Event& event);

Event noteOn (int note, int velocity = 100, int channel = 1, int position = 0);
Event noteOff (int note, int channel = 1, int position = 0);
Event controller (int number, int value, int channel = 1, int position = 0);
Event pitchWheel (int value, int channel = 1, int position = 0);

/** A state blob around the given XML text: magic number, length, text and a closing zero. */
juce::MemoryBlock blobOf (const std::string& xmlText);

/** Replaces the buffer's contents with the events, as a host fills its buffer for a block. */
void fill (juce::MidiBuffer& buffer, const std::vector<Event>& events);

/** A processor with a clock the test moves, driven block by block like a host does. */
class ProcessorHarness
{
public:
    ProcessorHarness();

    enum class Bypass { none, byHost };

    std::vector<Event> process (const std::vector<Event>& input = {}, Bypass hostBypass = Bypass::none);

    void setPlain (const char* parameterId, float plainValue);
    float getPlain (const char* parameterId) const;

    void advanceMs (juce::uint64 milliseconds) { nowMs += milliseconds; }

    juce::uint64 nowMs = 1000;
    PitchStrumProcessor processor { [this] { return nowMs; } };
    juce::MidiBuffer hostBuffer;

private:
    juce::AudioBuffer<float> audio;
};
