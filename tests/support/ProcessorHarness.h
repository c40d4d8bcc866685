#pragma once

#include "MidiEvents.h"
#include "ParameterSet.h"
#include "PluginProcessor.h"

#include <vector>

/** A processor with a clock the test moves, driven block by block like a host does. */
class ProcessorHarness
{
public:
    ProcessorHarness();

    enum class Bypass
    {
        none,
        byHost
    };

    std::vector<Event> process (const std::vector<Event>& input = {}, Bypass hostBypass = Bypass::none);

    void setPlain (const char* parameterId, float plainValue);
    float getPlain (const char* parameterId) const;

    void advanceMs (juce::uint64 milliseconds) { nowMs += milliseconds; }

    /** The number of samples each block holds from now on; none unless set. */
    void setBlockLength (int numSamples) { audio.setSize (0, numSamples); }

    juce::uint64 nowMs = 1000;
    PitchStrumProcessor processor { [this] { return nowMs; } };
    juce::MidiBuffer midiBuffer;

private:
    juce::AudioBuffer<float> audio;
};
