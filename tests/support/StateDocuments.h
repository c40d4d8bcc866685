#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <string>

/** A state blob around the given XML text, byte for byte as a processor writes one: magic
    number, length, text and a closing zero. */
juce::MemoryBlock blobOf (const std::string& xmlText);

/** The XML text of a state blob, without its header and closing zero. */
juce::String textOf (const juce::MemoryBlock& blob);

/** What the processor saves, as a host asks for it. */
juce::MemoryBlock savedState (juce::AudioProcessor& processor);

/** Hands the blob to the processor as a host restores a saved state. With the environment
    variable KESTRIX_KEEP_RESTORED_STATES naming a folder, each blob is also kept there, named by
    its contents, so that tools/state-hashes.sh can restore and save the tests' states again. */
void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& blob);
void restoreState (juce::AudioProcessor& processor, const void* data, size_t sizeInBytes);

/** A document that the framework's lenient parser read in quadratic time: the value of an
    attribute opened by an unknown entity whose name runs past its closing quote, then entities
    up to the given size in bytes. It is not XML. */
std::string unknownEntityDocument (size_t numBytes);

/** The same cost behind a comment inside a tag whose text holds a quote. Not XML either. */
std::string quoteInCommentDocument (size_t numBytes);

/** The framework's own text of a state that holds every parameter and a note, exactly numBytes
    long. Its values are as long as any value saving writes, so it weighs as much once saved. */
std::string stateDocumentOfSize (size_t numBytes);

/** A document like that, far shorter, that the framework's writer puts out as exactly numBytes:
    its note holds characters that saving writes as entities. */
std::string stateDocumentThatSavesAs (size_t numBytes);
