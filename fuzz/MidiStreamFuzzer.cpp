// A stream of MIDI blocks, with parameter writes and clock steps between them. The input
// decodes into a sequence of steps, each chosen by one byte:
//   block:     block size, event count, then per event its sample position and its raw bytes
//              (any bytes at all: short, malformed, system exclusive, meta events)
//   parameter: which parameter, then either a normalised value or any float at all
//   clock:     milliseconds to move the clock on
//   prepare:   the host prepares the processor again, as it does when its settings change
//   bypass:    the host's bypass goes on or off
//
// Every output event must lie inside its block. Played note events on channel 1 are moved to
// channel 2, so every note event the output carries on channel 1 is one the engine made: those
// must be well formed, never start a note that still sounds nor end one that does not, and
// once the longest note length has passed every strummed note must have been ended. Once every
// key played is released and the longest note has passed, every note-on that left on any
// channel must have had its note-off. And every block's output must match, byte for byte, the
// reference model given the same input, the parameters' live values and the clock.

#include "FuzzSupport.h"
#include "ParameterSet.h"
#include "PluginProcessor.h"
#include "support/StrumModel.h"

#include <array>
#include <limits>

using namespace kestrix;

namespace
{
constexpr int maximumBlockSize = 2048;
constexpr int maximumEventsPerBlock = 24;
constexpr int maximumEventBytes = 6;
constexpr juce::uint64 longestNoteMs = 1500;

class StreamChecker
{
public:
    void check (const juce::MidiBuffer& output, int numSamples)
    {
        for (const auto event : output)
        {
            FUZZ_CHECK (event.samplePosition >= 0 && event.samplePosition < numSamples, "an output event lies outside its block");
            FUZZ_CHECK (event.numBytes > 0, "an output event has no bytes");

            const auto status = event.data[0];

            if (status != 0x90 && status != 0x80)
                continue;

            FUZZ_CHECK (event.numBytes == 3, "a strummed note event is not three bytes long");
            FUZZ_CHECK (event.data[1] < 0x80 && event.data[2] < 0x80, "a strummed note event has a data byte over 127");

            auto& isSounding = sounding[event.data[1]];

            if (status == 0x90 && event.data[2] != 0)
            {
                FUZZ_CHECK (! isSounding, "a strummed note starts again while it still sounds");
                isSounding = true;
            }
            else
            {
                FUZZ_CHECK (isSounding, "a note-off ends a strummed note that does not sound");
                isSounding = false;
            }
        }
    }

    void checkNothingSounds() const
    {
        for (const auto isSounding : sounding)
            FUZZ_CHECK (! isSounding, "a strummed note is left sounding after its length has passed");
    }

private:
    std::array<bool, 128> sounding {};
};

struct Stream
{
    Stream()
    {
        midi.ensureSize (4096);
        processor.prepareToPlay (48000.0, maximumBlockSize);
    }

    void processBlock (int numSamples)
    {
        const auto input = eventsOf (midi);
        const auto expected = hostBypassed ? model.processBypassed (input, nowMs) : model.process (input, nowMs);

        if (hostBypassed)
            processor.processBlockBypassed (audio, midi);
        else
            processor.processBlock (audio, midi);

        checker.check (midi, numSamples);
        FUZZ_CHECK (eventsOf (midi) == expected, "the output differs from the reference model's");
        played.take (input);
        sounding.take (eventsOf (midi));
        midi.clear();
    }

    void releaseEveryKey()
    {
        fill (midi, played.releases (0));
    }

    void prepare()
    {
        processor.prepareToPlay (48000.0, maximumBlockSize);
        model.prepare();
    }

    // The model takes the values the parameters hold, whatever wrote them.
    void updateModelValues()
    {
        const auto live = [this] (const ParameterSet::Definition& definition) { return processor.parameters.getRawParameterValue (definition.id)->load(); };
        model.values = { live (ParameterSet::noteLength), live (ParameterSet::octaveRange), live (ParameterSet::strumOnly),
                         live (ParameterSet::plate), live (ParameterSet::power) };
    }

    static std::vector<Event> eventsOf (const juce::MidiBuffer& buffer)
    {
        std::vector<Event> events;
        for (const auto e : buffer)
            events.push_back ({ { e.data, e.data + e.numBytes }, e.samplePosition });
        return events;
    }

    juce::uint64 nowMs = 1000;
    PitchStrumProcessor processor { [this] { return nowMs; } };
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    StreamChecker checker;
    StrumModel model;
    OpenNotes played, sounding;
    bool hostBypassed = false;
};

void addEvent (Stream& stream, fuzzing::Input& input, int numSamples)
{
    const auto position = (int) (input.u16() % numSamples);
    auto bytes = input.bytes ((size_t) (1 + input.byte() % maximumEventBytes));

    if (bytes.empty())
        return;

    // A played note on channel 1 goes to channel 2, out of the way of the strummed notes.
    if ((bytes[0] & 0xe0) == 0x80 && (bytes[0] & 0x0f) == 0)
        bytes[0] = (std::uint8_t) (bytes[0] | 1);

    stream.midi.addEvent (bytes.data(), (int) bytes.size(), position);
}

void writeParameter (Stream& stream, fuzzing::Input& input)
{
    const auto& parameters = stream.processor.getParameters();
    auto* parameter = parameters[input.byte() % parameters.size()];
    const auto value = (input.byte() & 1) != 0 ? (float) input.u16() / (float) std::numeric_limits<std::uint16_t>::max()
                                               : input.anyFloat();
    parameter->setValueNotifyingHost (value);
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    fuzzing::initialiseJuce();

    fuzzing::Input input (data, size);
    Stream stream;

    while (! input.isEmpty())
    {
        switch (input.byte() % 5)
        {
            case 0:
            {
                const auto numSamples = 1 + input.u16() % maximumBlockSize;
                const auto numEvents = input.byte() % (maximumEventsPerBlock + 1);

                for (int i = 0; i < numEvents; ++i)
                    addEvent (stream, input, numSamples);

                stream.updateModelValues();
                stream.processBlock (numSamples);
                break;
            }

            case 1:
                writeParameter (stream, input);
                break;

            case 2:
                stream.nowMs += input.u16();
                break;

            case 3:
                stream.prepare();
                break;

            default:
                stream.hostBypassed = ! stream.hostBypassed;
                break;
        }
    }

    // A block takes up what the last writes changed and releases every key; once the longest
    // note has run out, the next ends it.
    stream.updateModelValues();
    stream.releaseEveryKey();
    stream.processBlock (maximumBlockSize);
    stream.nowMs += longestNoteMs;
    stream.processBlock (maximumBlockSize);
    stream.checker.checkNothingSounds();
    FUZZ_CHECK (stream.sounding.describe().empty(), "a note-on that left has no note-off:" + stream.sounding.describe());
    return 0;
}
