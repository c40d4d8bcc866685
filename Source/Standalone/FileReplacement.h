#pragma once

#include <juce_core/juce_core.h>

namespace kestrix
{
/**
    The one way the standalone application writes a file. The contents go to a new file beside
    the target, which is flushed to the disk, given the target's mode and only then renamed
    over it, each step checked: on any failure the target is as it was and the result says
    why. A symbolic link at the target is followed to the file it names, which is replaced;
    the link stays as it is. Thread: any, one write per target at a time.
*/
juce::Result replaceFileContents (const juce::File& target, const void* data, size_t numBytes);

/** Removes the files that writes to the target left beside it when the process ended before
    their rename. Only while no other write to the target can be under way. */
void removeHalfWrittenFiles (const juce::File& target);

/** The file a path names once every symbolic link on its last part is followed; it need not exist. */
juce::Result resolveSymbolicLinks (const juce::File& path, juce::File& resolved);
}
