#include "OwedNoteOffs.h"
#include "PluginProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace kestrix
{
juce::MidiBuffer stopPlayingAndTakeOwedNoteOffs (juce::StandalonePluginHolder& holder)
{
    // Once the player lets go of the processor under its lock, no block can run beside this.
    holder.stopPlaying();

    juce::MidiBuffer noteOffs;

    if (auto* processor = dynamic_cast<PitchStrumProcessor*> (holder.processor.get()))
        processor->takeOwedNoteOffs (noteOffs);

    return noteOffs;
}

void stopPlayingAndEndOwedNotes (juce::StandalonePluginHolder& holder)
{
    const auto noteOffs = stopPlayingAndTakeOwedNoteOffs (holder);

    // At once, from here: the player that sends the output of blocks has let go of the processor.
    if (auto* output = holder.deviceManager.getDefaultMidiOutput(); output != nullptr && ! noteOffs.isEmpty())
        output->sendBlockOfMessagesNow (noteOffs);
}
}
