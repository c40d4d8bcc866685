#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ostream>
#include <vector>

/** One MIDI event as a MIDI buffer holds it: its bytes and its sample position. */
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

/** Replaces the buffer's contents with the events, as a host fills its buffer for a block. */
void fill (juce::MidiBuffer& buffer, const std::vector<Event>& events);
