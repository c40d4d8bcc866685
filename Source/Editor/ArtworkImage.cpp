#include "ArtworkImage.h"

// Only where the system's libpng is the one the build links, and the framework's software images
// keep their pixels blue, green, red (and alpha) in memory.
#if KESTRIX_SYSTEM_LIBPNG && (JUCE_LINUX || JUCE_BSD) && JUCE_LITTLE_ENDIAN
 #define KESTRIX_DECODES_WITH_LIBPNG 1
 #include <png.h>
#else
 #define KESTRIX_DECODES_WITH_LIBPNG 0
#endif

#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace kestrix
{
namespace
{
#if KESTRIX_DECODES_WITH_LIBPNG
    /** libpng's simplified reader converts colours by these; the framework's reader ignores them.
        Each step moves on by at least a chunk's frame, so the look costs linear time in the size. */
    bool hasColourSpaceChunks (const juce::uint8* bytes, int size)
    {
        constexpr juce::int64 signatureSize = 8, lengthAndTypeSize = 8, crcSize = 4;

        for (auto offset = signatureSize; offset + lengthAndTypeSize <= size;)
        {
            const auto* type = bytes + offset + 4;

            if (memcmp (type, "IDAT", 4) == 0)
                return false;

            for (const auto* colourChunk : { "gAMA", "iCCP", "cHRM", "sRGB" })
                if (memcmp (type, colourChunk, 4) == 0)
                    return true;

            offset += lengthAndTypeSize + (juce::int64) juce::ByteOrder::bigEndianInt (bytes + offset) + crcSize;
        }

        return false;
    }
#endif

    /** Whether libpng takes the data, or it goes to the framework's reader: every PNG, where this
        build decodes with libpng, but the 16-bit ones, whose samples libpng's simplified reader
        takes as linear light and re-encodes where the framework keeps their top bytes, and those
        that name a gamma or colour space. */
    bool decodesDirectly (const void* data, int size)
    {
#if KESTRIX_DECODES_WITH_LIBPNG
        constexpr unsigned char signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        constexpr int bitDepthOffset = 24;
        const auto* bytes = static_cast<const juce::uint8*> (data);

        return size > bitDepthOffset && memcmp (data, signature, sizeof (signature)) == 0
            && bytes[bitDepthOffset] != 16 && ! hasColourSpaceChunks (bytes, size);
#else
        juce::ignoreUnused (data, size);
        return false;
#endif
    }

#if KESTRIX_DECODES_WITH_LIBPNG
    /** A null image if the data does not decode; libpng reports the damage to its own reader. */
    juce::Image decodeIntoImage (const void* data, int size)
    {
        png_image png {};
        png.version = PNG_IMAGE_VERSION;

        if (! png_image_begin_read_from_memory (&png, data, (size_t) size))
            return {};

        const auto hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) png.width, (int) png.height, false,
                           juce::SoftwareImageType());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        png.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;

        if (! png_image_finish_read (&png, nullptr, pixels.data, (png_int_32) pixels.lineStride, nullptr))
            return {};

        if (hasAlpha)
            for (int y = 0; y < pixels.height; ++y)
                // clang-format off
                    for (auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y)), *end = pixel + pixels.width; pixel != end; ++pixel)
                        pixel->premultiply();
        // clang-format on

        return image;
    }
#else
    juce::Image decodeIntoImage (const void*, int)
    {
        return {};
    }
#endif
}

namespace
{
    /** The pictures being decoded ahead, by the address of their data, until taken. */
    struct DecodingAhead
    {
        ~DecodingAhead()
        {
            for (auto& thread : threads)
                thread.join();
        }

        std::mutex lock;
        std::map<const void*, std::shared_future<juce::Image>> pictures;
        std::vector<std::thread> threads;
    };

    DecodingAhead& decodingAhead()
    {
        static DecodingAhead instance;
        return instance;
    }

    std::optional<juce::Image> takeDecodedAhead (const void* data)
    {
        std::shared_future<juce::Image> picture;

        {
            std::lock_guard<std::mutex> guard (decodingAhead().lock);
            const auto found = decodingAhead().pictures.find (data);

            if (found == decodingAhead().pictures.end())
                return {};

            picture = found->second;
            decodingAhead().pictures.erase (found);
        }

        return picture.get();
    }
}

void ArtworkImage::decodeAhead (const std::vector<Picture>& pictures)
{
    auto work = std::make_shared<std::vector<std::pair<Picture, std::promise<juce::Image>>>>();

    {
        std::lock_guard<std::mutex> guard (decodingAhead().lock);

        for (const auto& picture : pictures)
        {
            if (picture.data == nullptr || ! decodesDirectly (picture.data, picture.size)
                || decodingAhead().pictures.count (picture.data) != 0)
                continue;

            work->emplace_back (picture, std::promise<juce::Image>());
            decodingAhead().pictures.emplace (picture.data, work->back().second.get_future().share());
        }
    }

    if (work->empty())
        return;

    // The thread touches nothing but libpng and the images it makes; the cache is filled by
    // whoever takes them.
    try
    {
        std::lock_guard<std::mutex> guard (decodingAhead().lock);
        auto& threads = decodingAhead().threads;
        threads.reserve (threads.size() + 1);
        threads.emplace_back ([work] {
            for (auto& [picture, result] : *work)
                result.set_value (decodeIntoImage (picture.data, picture.size));
        });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: each picture is decoded when it is asked for.
        std::lock_guard<std::mutex> guard (decodingAhead().lock);

        for (const auto& item : *work)
            decodingAhead().pictures.erase (item.first.data);
    }
}

void ArtworkImage::forgetDecodedAhead()
{
    std::map<const void*, std::shared_future<juce::Image>> pictures;
    std::vector<std::thread> threads;

    {
        std::lock_guard<std::mutex> guard (decodingAhead().lock);
        pictures.swap (decodingAhead().pictures);
        threads.swap (decodingAhead().threads);
    }

    // Joined, so that no copy of a picture outlives this call on a thread still letting go of it.
    for (auto& thread : threads)
        thread.join();
}

juce::Image ArtworkImage::fromMemory (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    if (! decodesDirectly (data, size))
        return juce::ImageCache::getFromMemory (data, size);

    // The key juce::ImageCache::getFromMemory uses, so either way finds what the other decoded.
    const auto key = (juce::int64) (juce::pointer_sized_int) data;

    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
        return cached;

    const auto decodedAhead = takeDecodedAhead (data);
    auto image = decodedAhead.has_value() ? *decodedAhead : decodeIntoImage (data, size);

    juce::ImageCache::addImageToCache (image, key);
    return image;
}
}
