// The framework's own standalone player drives the processor with its own MIDI buffer, which
// it never sizes up front: no block may allocate, from the first one on, even when a block's
// output is far larger than any input the player has seen.

#include "support/RealtimeChecker.h"
#include "support/ProcessorHarness.h"
#include "support/SilentDevice.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

using namespace kestrix;

namespace
{
/** Hands every call to the processor and counts what its blocks allocate, apart from the player's own work. */
class CheckedProcessor final : public juce::AudioProcessor
{
public:
    explicit CheckedProcessor (juce::AudioProcessor& processorToCheck)
        : AudioProcessor (BusesProperties()), inner (processorToCheck) {}

    const juce::String getName() const override { return inner.getName(); }
    void prepareToPlay (double rate, int size) override { inner.prepareToPlay (rate, size); }
    void releaseResources() override { inner.releaseResources(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    using AudioProcessor::processBlock;

    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        const realtime::ScopedRealtimeCheck check;
        inner.processBlock (audio, midi);
        allocations += check.violations().count (realtime::Kind::allocation);
        largestOutput = juce::jmax (largestOutput, midi.getNumEvents());
    }

    std::size_t allocations = 0;
    int largestOutput = 0;

private:
    juce::AudioProcessor& inner;
};

struct PlayerFixture : ::testing::Test
{
    PlayerFixture()
    {
        player.setProcessor (&checked);
        player.audioDeviceAboutToStart (&device);
    }

    ~PlayerFixture() override
    {
        player.audioDeviceStopped();
        player.setProcessor (nullptr);
    }

    void runBlock (const std::vector<juce::MidiMessage>& messages = {})
    {
        for (const auto& message : messages)
            player.getMidiMessageCollector().handleIncomingMidiMessage (nullptr, message);

        player.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, SilentDevice::blockSize, {});
    }

    void setPlain (const char* id, float value)
    {
        auto* parameter = host.processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    ProcessorHarness host;
    CheckedProcessor checked { host.processor };
    SilentDevice device;
    juce::AudioProcessorPlayer player;
};
}

TEST_F (PlayerFixture, NoBlockAllocatesWhenTheOutputOutgrowsEveryInput)
{
    setPlain (ParameterSet::octaveRange.id, 8.0f);
    setPlain (ParameterSet::noteLength.id, 1500.0f);
    setPlain (ParameterSet::plate.id, 0.0f);

    // Twelve keys over eight octaves: a row of 96 different notes.
    std::vector<juce::MidiMessage> chord;
    for (int key = 0; key < 12; ++key)
        chord.push_back (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100));

    runBlock (chord);

    // Runs of strummed notes, one a block, of both parities, then all of them ending in one block
    // with no input at all.
    for (const auto runLength : { 95, 94, 95 })
    {
        for (int step = 1; step <= runLength; ++step)
        {
            setPlain (ParameterSet::plate.id, (float) step * 16383.0f / (float) runLength);
            runBlock();
        }

        host.advanceMs (1600);
        runBlock();
        setPlain (ParameterSet::plate.id, 0.0f);
        runBlock();
    }

    EXPECT_GT (checked.largestOutput, 90);
    EXPECT_EQ (checked.allocations, 0u);
}
