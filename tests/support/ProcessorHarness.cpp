#include "ProcessorHarness.h"

ProcessorHarness::ProcessorHarness()
{
    // Hosts keep one MIDI buffer per instance with room reserved up front.
    hostBuffer.ensureSize (4096);
    processor.prepareToPlay (48000.0, 512);
}

std::vector<Event> ProcessorHarness::process (const std::vector<Event>& input, Bypass hostBypass)
{
    fill (hostBuffer, input);

    if (hostBypass == Bypass::byHost)
        processor.processBlockBypassed (audio, hostBuffer);
    else
        processor.processBlock (audio, hostBuffer);

    std::vector<Event> output;

    for (const auto metadata : hostBuffer)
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
    return processor.parameters.getRawParameterValue (parameterId)->load();
}
