// The application's plug-in holder, which the framework resets and deletes without a last
// block: every note the processor still owes is ended first.

#include "OwedNoteOffs.h"
#include "ParameterSet.h"
#include "PluginProcessor.h"
#include "support/SilentDevice.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrix;

namespace
{
using Bytes = std::vector<juce::uint8>;

/** The application's holder, its player driven block by block by the test rather than a device. */
struct Holder : ::testing::Test
{
    Holder()
    {
        // Whatever device the holder found, it stops: the test runs the player's blocks itself.
        holder.deviceManager.closeAudioDevice();
        holder.player.audioDeviceAboutToStart (&device);
    }

    ~Holder() override
    {
        holder.player.audioDeviceStopped();
    }

    PitchStrumProcessor& processor() const { return dynamic_cast<PitchStrumProcessor&> (*holder.processor); }

    void setPlain (const char* id, float value) const
    {
        auto* parameter = processor().parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void runBlock (const std::vector<juce::MidiMessage>& messages = {})
    {
        for (const auto& message : messages)
            holder.player.getMidiMessageCollector().handleIncomingMidiMessage (nullptr, message);

        holder.player.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, SilentDevice::blockSize, {});
    }

    /** Key 60 let through on channel 2 and strummed at the plate's far end as note 120 on channel 1. */
    void strumAndHoldAKey()
    {
        setPlain (ParameterSet::noteLength.id, ParameterSet::noteLength.maximum);
        runBlock ({ juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) });
        setPlain (ParameterSet::plate.id, ParameterSet::plateMaximum);
        runBlock();
    }

    static std::vector<Bytes> bytesOf (const juce::MidiBuffer& buffer)
    {
        std::vector<Bytes> events;
        for (const auto event : buffer)
            events.push_back ({ event.data, event.data + event.numBytes });
        std::sort (events.begin(), events.end());
        return events;
    }

    juce::StandalonePluginHolder holder { nullptr, false };
    SilentDevice device;
};
}

TEST_F (Holder, TheStrummedNoteAndTheKeyLetThroughGetTheirNoteOffs)
{
    strumAndHoldAKey();

    EXPECT_EQ (bytesOf (stopPlayingAndTakeOwedNoteOffs (holder)), (std::vector<Bytes> { { 0x80, 120, 0 }, { 0x81, 60, 0 } }));
    EXPECT_EQ (holder.player.getCurrentProcessor(), nullptr) << "no block may run beside it";
}

TEST_F (Holder, NoteOffsAreTakenOnceAndForgotten)
{
    strumAndHoldAKey();
    stopPlayingAndTakeOwedNoteOffs (holder);

    EXPECT_TRUE (stopPlayingAndTakeOwedNoteOffs (holder).isEmpty());

    // Its next block owes nothing: no note-off goes out twice.
    juce::MidiBuffer block;
    juce::AudioBuffer<float> audio;
    processor().processBlock (audio, block);
    EXPECT_TRUE (block.isEmpty());
}

TEST_F (Holder, NothingOwedNothingSent)
{
    runBlock ({ juce::MidiMessage::controllerEvent (1, 7, 100) });

    EXPECT_TRUE (stopPlayingAndTakeOwedNoteOffs (holder).isEmpty());
}
