/*
 * Prepares a processor once, then runs it one block per process call, with midiBuffer carrying the
 * events in and the results back out.
 */
#include "ProcessorHarness.h"

ProcessorHarness::ProcessorHarness()
{
    // Hosts keep one MIDI buffer per instance with room reserved up front.
    midiBuffer.ensureSize (4096);
    processor.prepareToPlay (48000.0, 512);
}

std::vector<Event> ProcessorHarness::process (const std::vector<Event>& input, Bypass hostBypass)
{
    fill (midiBuffer, input);

    if (hostBypass == Bypass::byHost)
        processor.processBlockBypassed (audio, midiBuffer);
    else
        processor.processBlock (audio, midiBuffer);

    std::vector<Event> output;

    // Copies each event's bytes, as the metadata only points into a buffer that the next call
    // refills.
    for (const auto metadata : midiBuffer)
        output.push_back ({ { metadata.data, metadata.data + metadata.numBytes }, metadata.samplePosition });

    return output;
}

void ProcessorHarness::setPlain (const char* parameterId, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (parameterId);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float ProcessorHarness::getPlain (const char* parameterId) const
{
    // The raw value is already in plain units, so it needs no conversion, unlike the write in
    // setPlain.
    return processor.parameters.getRawParameterValue (parameterId)->load();
}
