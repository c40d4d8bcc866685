#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

//==============================================================================
/**
    Embedded artwork as an image, shared through the framework's image cache under the address
    of its data, as juce::ImageCache::getFromMemory shares it.

    An 8-bit PNG is decoded by libpng straight into the image's own pixels. The framework's reader
    decodes into a buffer of its own and converts it pixel by pixel into the image: at the
    application's start that buffer, its page faults and its release cost more than the decoding,
    and raise the peak memory by the largest picture's size again. Anything else (16-bit files,
    files naming a gamma or colour space, which the framework does not apply, other formats,
    platforms other than Linux and the BSDs, a build without the system's libpng) goes through
    the framework's reader.

    Thread: any; the cache locks for itself.
*/
namespace kestrix::ArtworkImage
{
/** The image, or a null one if the data does not decode (a damaged PNG among them). */
juce::Image fromMemory (const void* data, int size);

struct Picture
{
    const void* data;
    int size;
};

/** Starts decoding the pictures on a thread of their own, for an application that has other
    work to do before its window needs them; fromMemory then takes each from there, waiting
    for it if need be, rather than decoding it a second time. Where no thread can be started,
    or libpng does not decode a picture, fromMemory decodes it when asked. */
void decodeAhead (const std::vector<Picture>& pictures);

/** Waits for the thread decoding ahead to end and lets go of the pictures not taken. */
void forgetDecodedAhead();
}
