// A host's saved state, of any shape, handed to setStateInformation. Whatever it holds, every
// parameter must stay within its range, a later save must restore to the same values and save
// to the same bytes again, and the processor must go on processing.

#include "FuzzSupport.h"
#include "ParameterSet.h"
#include "PluginProcessor.h"
#include "support/StateDocuments.h"

#include <limits>

using namespace kestrix;

namespace
{
// Gives the values in the order of getParameters(), which describeDifferences relies on to match
// an index to a parameter. The plain value and the normalised one are read through separate calls,
// so each is checked against its own range.
std::vector<float> plainValues (PitchStrumProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto plain = processor.parameters.getRawParameterValue (ranged.paramID)->load();
        const auto& range = ranged.getNormalisableRange();
        const auto normalised = ranged.getValue();

        // Written as "inside the range" so that a NaN fails too: every ordered comparison with it
        // is false.
        FUZZ_CHECK (plain >= range.start && plain <= range.end,
                    ranged.paramID + " was restored to " + juce::String (plain) + ", outside its range");
        FUZZ_CHECK (normalised >= 0.0f && normalised <= 1.0f,
                    ranged.paramID + " reports " + juce::String (normalised) + ", outside 0 to 1");
        values.push_back (plain);
    }

    return values;
}

juce::String describeDifferences (PitchStrumProcessor& processor, const std::vector<float>& expected, const std::vector<float>& actual)
{
    juce::String differences;
    const auto& parameters = processor.getParameters();

    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
        if (std::memcmp (&expected[i], &actual[i], sizeof (float)) != 0)
            differences << dynamic_cast<juce::RangedAudioParameter&> (*parameters[(int) i]).paramID << " "
                        << juce::String (expected[i], 9) << " became " << juce::String (actual[i], 9) << "; ";

    return differences;
}

// The size is tested first, so an empty or short input is rejected before any byte is read.
bool hasBinaryXmlHeader (const std::uint8_t* data, size_t size)
{
    // The framework's binary XML blob starts with this magic number, little-endian.
    return size > 8 && data[0] == 0x56 && data[1] == 0x43 && data[2] == 0x32 && data[3] == 0x21;
}

void processAChord (PitchStrumProcessor& processor)
{
    constexpr int numSamples = 256;
    const juce::uint8 chord[][3] { { 0x90, 60, 100 }, { 0x90, 64, 90 }, { 0x90, 67, 80 } };
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    for (const auto& note : chord)
        midi.addEvent (note, 3, 0);

    processor.processBlock (audio, midi);

    // Sweep the plate from one end to the other with the pitch wheel.
    for (const auto position : { 0, 4000, 9000, ParameterSet::plateMaximum })
    {
        // The buffer carries events in and out, so without this the last block's output would be
        // fed back as input.
        midi.clear();
        // A wheel position travels as two 7-bit halves, low half first: 9000 is 70 * 128 + 40,
        // sent as 40 then 70.
        const juce::uint8 wheel[] { 0xe0, (juce::uint8) (position & 0x7f), (juce::uint8) (position >> 7) };
        midi.addEvent (wheel, 3, numSamples / 2);
        processor.processBlock (audio, midi);

        for (const auto event : midi)
            FUZZ_CHECK (event.samplePosition >= 0 && event.samplePosition < numSamples, "an output event lies outside its block");
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    fuzzing::initialiseJuce();

    // setStateInformation takes its size as an int, which a larger count would not fit.
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    juce::uint64 nowMs = 1000;
    PitchStrumProcessor processor { [&nowMs] { return nowMs; } };
    processor.prepareToPlay (48000.0, 512);
    // Taken before the input is applied, as the baseline for data that must leave the state alone.
    const auto defaults = savedState (processor);

    processor.setStateInformation (data, (int) size);

    const auto values = plainValues (processor);
    const auto saved = savedState (processor);

    // Tested one way only: a blob with the right header may still leave the defaults in place.
    if (! hasBinaryXmlHeader (data, size))
        FUZZ_CHECK (saved == defaults, "data that is no state blob changed the state");

    PitchStrumProcessor restored { [&nowMs] { return nowMs; } };
    restoreState (restored, saved);

    // Reading the restored values also runs the range checks on the second processor.
    const auto differences = describeDifferences (processor, values, plainValues (restored));
    FUZZ_CHECK (differences.isEmpty(), "restoring a saved state gives other values: " + differences);
    FUZZ_CHECK (savedState (restored) == saved, "save, restore and save again gives other bytes");

    processAChord (processor);
    // Both processors read this variable by reference. The step exceeds the 1500 ms that the MIDI
    // stream target takes as the longest note, so the second chord arrives after the first one's
    // notes have run their length.
    nowMs += 2000;
    processAChord (processor);
    return 0;
}
