#pragma once

#include "ParameterSet.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrix
{
//==============================================================================
/**
    The saved state of Kestrix's parameter tree: what a state blob holds when it is written, and
    which blobs are taken back. A blob is the framework's binary wrapping of the tree's one-line
    XML document; a blob is taken only if its document reads strictly within the state budget,
    and what is taken stays within it once saved again. A restore reads the document once,
    settles the values the parameters take from it, and weighs the result as it would be saved.

    Thread: the caller's, normally the message thread. The parameter tree's lock keeps saves and
    restores apart; the audio thread never takes it and reads the live values, which a restore
    sets one at a time.
*/
class StateDocument final
{
public:
    /** The tree gives the document and its lock; the typed parameters give the live values. */
    StateDocument (juce::AudioProcessorValueTreeState& tree, const Parameters& parametersByName);

    /** Replaces the block's contents with the blob of the parameters' state and values now. */
    void save (juce::MemoryBlock& destination) const;

    /** Makes the blob's document the parameters' state if it is one to take; otherwise nothing
        changes. Parameters that the document leaves out keep their values. */
    void restore (const void* data, size_t sizeInBytes);

private:
    void writeCurrentValues (juce::ValueTree& state) const;
    void sanitiseBoundValues (juce::ValueTree& state) const;
    void appendMissingParameters (juce::ValueTree& state) const;
    float currentValue (const ParameterSet::Definition&) const;

    juce::AudioProcessorValueTreeState& parameters;
    const Parameters& params;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateDocument)
};
}
