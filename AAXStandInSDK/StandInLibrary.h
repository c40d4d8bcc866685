#pragma once

// Library-wide bookkeeping shared by the stand-in's own sources.

namespace aaxstandin::library
{
    /** Counts the plug-in objects the host still holds, for ACFCanUnloadNow. */
    void objectCreated() noexcept;
    void objectDeleted() noexcept;
}
