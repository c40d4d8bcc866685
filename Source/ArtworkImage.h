#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    Embedded artwork as an image, shared through the framework's image cache under the address
    of its data, as juce::ImageCache::getFromMemory shares it.

    An 8-bit PNG is decoded by libpng straight into the image's own pixels. The framework's reader
    decodes into a buffer of its own and converts it pixel by pixel into the image: at the
    application's start that buffer, its page faults and its release cost more than the decoding,
    and raise the peak memory by the largest picture's size again. Anything else (16-bit files,
    other formats, other platforms, a build without the system's libpng) goes through the
    framework's reader.

    Thread: any; the cache locks for itself.
*/
namespace ArtworkImage
{
    /** The image, or a null one if the data does not decode (a damaged PNG among them). */
    juce::Image fromMemory (const void* data, int size);
}
