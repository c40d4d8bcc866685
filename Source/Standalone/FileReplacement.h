#pragma once

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <string>
#endif

namespace kestrix
{
/**
    The one way the standalone application writes a file. The contents go to a new file beside
    the target, which is flushed to the disk, given the target's mode (on Windows its access
    list) and only then renamed over it, each step checked: on any failure the target is as it
    was and the result says why. A symbolic link at the target is followed to the file it
    names, which is replaced; the link stays as it is, and a link that cannot be followed is
    not written at all. Thread: any, one write per target at a time.
*/
juce::Result replaceFileContents (const juce::File& target, const void* data, size_t numBytes);

/** Removes the files that writes to the target left beside it when the process ended before
    their rename, but only while the target is there: without it, a leftover may be all that is
    left of it. Only while no other write to the target can be under way. */
void removeHalfWrittenFiles (const juce::File& target);

/** The files that writes to the target left beside it, whole or not, the newest first; on
    Windows one may be the old file, which the system moves aside while it replaces it. */
juce::Array<juce::File> halfWrittenFilesOf (const juce::File& target);

/** The file a path names once every symbolic link on its last part is followed; it need not
    exist. Fails when a link is there and the file it names cannot be found out. */
juce::Result resolveSymbolicLinks (const juce::File& path, juce::File& resolved);

#if JUCE_WINDOWS
/** The path as the system's wide calls take it at any length: \\?\C:\... or \\?\UNC\server\share\... */
std::wstring systemPathOf (const juce::File&);

/** A path as the system gives it back, with \\?\ before it, as a file; none for a volume
    without a drive letter. */
juce::File fileFromSystemPath (const juce::String& systemPath);

/** The system's own words for one of its error codes. */
juce::String systemErrorText (unsigned long error);

/** A handle of the system's, closed when this goes. */
class ScopedSystemHandle final
{
public:
    explicit ScopedSystemHandle (void* handle) noexcept : value (handle) {}
    ~ScopedSystemHandle() { close(); }

    void* get() const noexcept { return value; }
    bool isOpen() const noexcept;
    void reset (void* handle) noexcept;

    /** False when the system could not close it, as when what was written cannot reach the disk. */
    bool close() noexcept;

private:
    void* value;

    JUCE_DECLARE_NON_COPYABLE (ScopedSystemHandle)
};
#endif
}
