/*
 * Checks the embedded pictures against their expected size, pixel format and look, then checks how
 * ArtworkImage decodes them. The framework's own reader, called through decode, is the reference:
 * fromMemory has to give the same pixels. Where the embedded files are not varied enough, small
 * PNGs are built chunk by chunk in memory. Decoded pictures end up in the framework's image cache,
 * which the whole process shares, so the tests release unused images before a decode they want to
 * observe.
 */
#include "ArtworkImage.h"

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrix;

namespace
{
struct PngHeader
{
    int width = 0, height = 0, bitDepth = 0, colourType = 0;
};

// The header is read from the embedded bytes, because decoding to a juce::Image hides the bit depth.
PngHeader readPngHeader (const char* data, int size)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);

    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 for its length, 4 for its
    // type, 13 of data and 4 of checksum. The type therefore starts at byte 12. Anything else
    // gives an all-zero header, which matches no case.
    if (size < 33 || memcmp (bytes + 12, "IHDR", 4) != 0)
        return {};

    // The IHDR data starts at byte 16 with the width and height as big-endian 32-bit numbers,
    // followed by one byte each for bit depth and colour type.
    return { (int) juce::ByteOrder::bigEndianInt (bytes + 16), (int) juce::ByteOrder::bigEndianInt (bytes + 20), bytes[24], bytes[25] };
}

// Colour type codes as the PNG header stores them, used by the table below and by the PNG builder
// further down.
constexpr int rgb = 2, rgba = 6;

struct PngCase
{
    const char* name;
    const char* data;
    int size;
    int width, height, bitDepth, colourType;
};

// The knob strip's height is 128 frames of 75 rows, which is 9600.
const PngCase pngCases[] {
    { "buttonup", BinaryData::buttonup_png, BinaryData::buttonup_pngSize, 96, 60, 16, rgba },
    { "buttondown", BinaryData::buttondown_png, BinaryData::buttondown_pngSize, 96, 60, 16, rgba },
    { "knob strip", BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize, 75, 9600, 8, rgba },
    { "background", BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize, 1344, 768, 8, rgb },
    { "icon", BinaryData::kestrix_icon_png, BinaryData::kestrix_icon_pngSize, 1638, 1641, 8, rgba },
};

// Goes straight to the framework's reader and bypasses the image cache, so each call decodes
// afresh and can serve as the reference for ArtworkImage.
juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
}

TEST (Artwork, EachPictureHasItsSizeAndPixelFormat)
{
    for (const auto& c : pngCases)
    {
        SCOPED_TRACE (c.name);
        const auto header = readPngHeader (c.data, c.size);

        EXPECT_EQ (header.width, c.width);
        EXPECT_EQ (header.height, c.height);
        EXPECT_EQ (header.bitDepth, c.bitDepth);
        EXPECT_EQ (header.colourType, c.colourType);
        EXPECT_TRUE (decode (c.data, c.size).isValid());
    }
}

TEST (Artwork, ButtonFacesHaveTransparentEdgesAndATranslucentBody)
{
    for (const auto& face : { decode (BinaryData::buttonup_png, BinaryData::buttonup_pngSize),
                              decode (BinaryData::buttondown_png, BinaryData::buttondown_pngSize) })
    {
        // The two outermost columns on each side must be fully transparent in every row; at a
        // width of 96 these are columns 0, 1, 94 and 95.
        for (int y = 0; y < face.getHeight(); ++y)
            for (auto x : { 0, 1, face.getWidth() - 2, face.getWidth() - 1 })
                ASSERT_EQ (face.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;

        // (48, 30) is the middle of a 96 by 60 face. The limits let 8-bit alpha values from 189 to
        // 224 pass.
        const auto bodyAlpha = face.getPixelAt (48, 30).getFloatAlpha();
        EXPECT_GE (bodyAlpha, 0.74f);
        EXPECT_LE (bodyAlpha, 0.88f);
    }
}

TEST (Artwork, KnobStripHas128SquareFramesWithTransparentCorners)
{
    const auto strip = decode (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);
    // Frames are square and stacked from top to bottom, so the strip's width is also the height of
    // one frame.
    const auto side = strip.getWidth();

    // The division drops any remainder; the exact height of 9600 is checked by the header test
    // above.
    ASSERT_EQ (strip.getHeight() / side, 128);

    for (int frame = 0; frame < 128; ++frame)
    {
        // With a side of 75, frame 5 covers rows 375 to 449 and its centre pixel is (37, 412).
        const auto top = frame * side;

        for (auto corner : { juce::Point<int> (0, top), { side - 1, top }, { 0, top + side - 1 }, { side - 1, top + side - 1 } })
            ASSERT_EQ (strip.getPixelAt (corner.x, corner.y).getAlpha(), 0) << "frame " << frame;

        ASSERT_EQ (strip.getPixelAt (side / 2, top + side / 2).getAlpha(), 255) << "frame " << frame;
    }
}

TEST (Artwork, BackgroundIsOpaque)
{
    const auto background = decode (BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize);

    // This looks at the decoded image's format and not at its pixels: a picture with an alpha
    // channel fails even if every pixel is opaque.
    EXPECT_FALSE (background.hasAlphaChannel());
}

TEST (Artwork, LogoIsOneWhitePathInItsViewBox)
{
    const auto svg = juce::XmlDocument::parse (juce::String::fromUTF8 (BinaryData::marovane_logo_svg, BinaryData::marovane_logo_svgSize));
    ASSERT_NE (svg, nullptr);

    EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 164.68758 177.04251");
    EXPECT_EQ (svg->getStringAttribute ("width"), "164.68758mm");
    EXPECT_EQ (svg->getStringAttribute ("height"), "177.04251mm");

    int paths = 0;
    // Only direct children are visited, and one that is not a path ends the test, so a group
    // around the path would fail too. A missing fill reads as an empty string and fails, while a
    // missing stroke is accepted.
    for (auto* element = svg->getFirstChildElement(); element != nullptr; element = element->getNextElement())
    {
        ASSERT_TRUE (element->hasTagName ("path")) << element->getTagName();
        EXPECT_EQ (element->getStringAttribute ("fill"), "#ffffff");
        EXPECT_TRUE (! element->hasAttribute ("stroke") || element->getStringAttribute ("stroke") == "none");
        ++paths;
    }

    EXPECT_EQ (paths, 1);
    // Matching attributes do not prove that the path data can be read, so the framework has to
    // build a drawable from it as well.
    EXPECT_NE (juce::Drawable::createFromSVG (*svg), nullptr);
}

//==============================================================================
namespace
{
// Two invalid images have the same format and the same empty bounds and so compare equal. Where
// both sides could fail to decode, validity has to be checked separately.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Format is compared first because an opaque ARGB picture and an RGB one can have equal
    // colours at every pixel.
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
}

TEST (ArtworkImage, GivesTheFrameworkReadersPixelsForEveryPicture)
{
    for (const auto& c : pngCases)
    {
        SCOPED_TRACE (c.name);
        juce::ImageCache::releaseUnusedImages();

        EXPECT_TRUE (samePixels (ArtworkImage::fromMemory (c.data, c.size), decode (c.data, c.size)));
    }
}

TEST (ArtworkImage, IsDecodedOnceAndSharedWithTheFrameworksCache)
{
    juce::ImageCache::releaseUnusedImages();
    // Keeping this image alive keeps the picture in use, so the later calls have something to
    // share.
    const auto first = ArtworkImage::fromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);
    const auto again = ArtworkImage::fromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);
    const auto fromCache = juce::ImageCache::getFromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);

    // Equal pointers show that there was a single decode; equal pixels would also result from
    // decoding twice.
    EXPECT_EQ (first.getPixelData(), again.getPixelData());
    EXPECT_EQ (first.getPixelData(), fromCache.getPixelData());
}

TEST (ArtworkImage, BrokenPicturesGiveNothing)
{
    // The framework's reader, built on the system's libpng, crashes on some of these.
    const auto* background = BinaryData::Kestrix_Blank_Gui_v2_png;
    const auto size = BinaryData::Kestrix_Blank_Gui_v2_pngSize;

    // Half of the file keeps a valid header but breaks off before the end of the picture.
    juce::MemoryBlock truncated (background, (size_t) size / 2);
    juce::MemoryBlock corrupted (background, (size_t) size);
    // Inverts every 997th byte from byte 100 on. The first 33 bytes stay intact, so the header
    // still reads correctly and the damage lies in what follows.
    for (size_t i = 100; i < corrupted.getSize(); i += 997)
        corrupted[i] = (char) ~corrupted[i];
    // The signature and the IHDR chunk alone, with no pixel data after them.
    juce::MemoryBlock headerOnly (background, 33);
    juce::MemoryBlock noise ((size_t) size);
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());

    for (const auto* block : { &truncated, &corrupted, &headerOnly, &noise })
    {
        juce::ImageCache::releaseUnusedImages();
        EXPECT_FALSE (ArtworkImage::fromMemory (block->getData(), (int) block->getSize()).isValid()) << block->getSize();
    }

    EXPECT_FALSE (ArtworkImage::fromMemory (nullptr, 100).isValid());
    EXPECT_FALSE (ArtworkImage::fromMemory (background, 0).isValid());
}

TEST (ArtworkImage, PicturesDecodedAheadAreTakenOnceWithTheirPixels)
{
    juce::ImageCache::releaseUnusedImages();
    // Lives until the end of the test, because the last check asks for the same address that was
    // handed to decodeAhead.
    juce::MemoryBlock broken (BinaryData::Kestrix_Blank_Gui_v2_png, (size_t) BinaryData::Kestrix_Blank_Gui_v2_pngSize / 2);

    ArtworkImage::decodeAhead ({ { BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize },
                                 { BinaryData::buttonup_png, BinaryData::buttonup_pngSize },
                                 { broken.getData(), (int) broken.getSize() } });

    const auto strip = ArtworkImage::fromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);
    EXPECT_TRUE (samePixels (strip, decode (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize)));
    // The second request must find the picture that strip still holds, and not a second decode or
    // another copy from the pictures decoded ahead.
    EXPECT_EQ (strip.getPixelData(),
               ArtworkImage::fromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize).getPixelData());
    EXPECT_TRUE (samePixels (ArtworkImage::fromMemory (BinaryData::buttonup_png, BinaryData::buttonup_pngSize),
                             decode (BinaryData::buttonup_png, BinaryData::buttonup_pngSize)));
    // A picture that failed to decode ahead must give an invalid image when it is asked for, just
    // as without decodeAhead.
    EXPECT_FALSE (ArtworkImage::fromMemory (broken.getData(), (int) broken.getSize()).isValid());
}

TEST (ArtworkImage, PicturesDecodedAheadButNeverTakenAreLetGo)
{
    juce::ImageCache::releaseUnusedImages();
    // The same picture is listed twice and neither entry is taken, so forgetDecodedAhead has both
    // to drop. The later request must still give the right pixels.
    ArtworkImage::decodeAhead ({ { BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize },
                                 { BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize } });
    ArtworkImage::forgetDecodedAhead();

    const auto background = ArtworkImage::fromMemory (BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize);
    EXPECT_TRUE (samePixels (background, decode (BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize)));
}

TEST (ArtworkImage, ForgettingPicturesDecodedAheadEndsTheThreadAndKeepsNoCopy)
{
    // Linux lists each thread of the process as a directory under /proc/self/task, so counting the
    // directories counts the threads.
    const auto threads = [] {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    };

    // The framework's image cache starts its timer thread on first use; that one stays.
    juce::ignoreUnused (ArtworkImage::fromMemory (BinaryData::buttonup_png, BinaryData::buttonup_pngSize));

    // A few rounds, because a thread left to finish on its own usually outlives the call by microseconds only.
    for (int round = 0; round < 8; ++round)
    {
        juce::ImageCache::releaseUnusedImages();
        const auto threadsBefore = threads();

        ArtworkImage::decodeAhead ({ { BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize },
                                     { BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize } });
        // Only the strip is taken; the background is left for forgetDecodedAhead to deal with,
        // whether it is finished or not.
        const auto strip = ArtworkImage::fromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);
        ArtworkImage::forgetDecodedAhead();

        EXPECT_EQ (threads(), threadsBefore) << "round " << round;
        // A copy left behind among the pictures decoded ahead would make this count 3.
        EXPECT_EQ (strip.getReferenceCount(), 2) << "round " << round;  // this one and the cache's
    }
}

//==============================================================================
namespace
{
// The CRC-32 that PNG uses, worked out bit by bit: it starts with all ones, shifts right with the
// reflected polynomial and is inverted at the end. For the four letters IEND with no data it gives
// 0xae426082.
juce::uint32 pngCrc (const juce::MemoryBlock& typeAndData)
{
    juce::uint32 crc = 0xffffffff;

    for (size_t i = 0; i < typeAndData.getSize(); ++i)
    {
        crc ^= (juce::uint8) typeAndData[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xedb88320 : 0);
    }

    return ~crc;
}

// The type must have four characters. The length field counts the data alone, while the checksum
// covers type and data. IHDR with 13 bytes of data thus takes 4 + 4 + 13 + 4 = 25 bytes.
void writeChunk (juce::MemoryOutputStream& png, const char* type, const juce::MemoryBlock& data)
{
    juce::MemoryBlock typeAndData (type, 4);
    typeAndData.append (data.getData(), data.getSize());

    png.writeIntBigEndian ((int) data.getSize());
    png << typeAndData;
    png.writeIntBigEndian ((int) pngCrc (typeAndData));
}

// Appends the first byte of each int as it lies in memory, which is the low byte on a
// little-endian machine. Values should be from 0 to 255.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto value : values)
        block.append (&value, 1);
    return block;
}

juce::MemoryBlock zlibCompressed (const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream compressed;
    {
        // The inner scope matters: the compressor writes the end of its stream when it is
        // destroyed, so the result may only be read after that.
        juce::GZIPCompressorOutputStream zlib (compressed);
        zlib << data;
    }
    return compressed.getMemoryBlock();
}

constexpr int grey = 0, palette = 3, greyAlpha = 4;

// Also the number of bytes per pixel, as samples have 8 bits here. A palette picture stores one
// index per pixel, and the default covers rgba.
int channels (int colourType)
{
    switch (colourType)
    {
        case grey: return 1;
        case rgb: return 3;
        case palette: return 1;
        case greyAlpha: return 2;
        default: return 4;
    }
}

struct GeneratedPng
{
    const char* name;
    int colourType;
    bool interlaced;
    // The type of an extra chunk to place after the header, or null for none.
    const char* colourChunk;
    juce::MemoryBlock colourChunkData;
};

/** 8 bits a sample, every sample different; interlaced in Adam7's seven passes. */
juce::MemoryBlock makePng (const GeneratedPng& c)
{
    constexpr int width = 11, height = 7;
    // The sum wraps at 256: x 2, y 1, channel 1 gives 106 + 97 + 71 + 17 = 291, stored as 35.
    const auto sample = [] (int x, int y, int channel) { return (x * 53 + y * 97 + channel * 71 + 17) % 256; };

    juce::MemoryOutputStream png;
    png << bytes ({ 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' });

    juce::MemoryOutputStream header;
    header.writeIntBigEndian (width);
    header.writeIntBigEndian (height);
    // Bit depth 8, the colour type, then compression and filter method 0, the only ones PNG
    // defines, and the interlace flag.
    header << bytes ({ 8, c.colourType, 0, 0, c.interlaced ? 1 : 0 });
    writeChunk (png, "IHDR", header.getMemoryBlock());

    // PNG wants its colour space chunks before the palette and the pixel data, so this has to be
    // written first.
    if (c.colourChunk != nullptr)
        writeChunk (png, c.colourChunk, c.colourChunkData);

    if (c.colourType == palette)
    {
        juce::MemoryBlock entries;
        // All 256 entries are filled, because sample can give any byte as an index. Entry 0 is 17,
        // 185, 97.
        for (int i = 0; i < 256; ++i)
            entries.append (bytes ({ sample (i, 0, 0), sample (i, 1, 1), sample (i, 2, 2) }).getData(), 3);
        writeChunk (png, "PLTE", entries);
    }

    // The first pixel of a pass and the steps to its next column and row. The plain picture is a
    // single pass with steps of 1.
    struct Pass
    {
        int x, y, dx, dy;
    };

    // clang-format off
        const std::vector<Pass> passes = c.interlaced ? std::vector<Pass> { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                                                                             { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } }
                                                      : std::vector<Pass> { { 0, 0, 1, 1 } };
    // clang-format on
    juce::MemoryBlock rows;
    for (const auto& pass : passes)
    {
        // A pass without pixels adds nothing to the data, not even a filter byte. At 11 by 7 no
        // pass is empty, as none starts beyond column 4 or row 4.
        if (pass.x >= width || pass.y >= height)
            continue;

        for (int y = pass.y; y < height; y += pass.dy)
        {
            // Each row begins with its filter type; 0 means that the samples follow unchanged. The
            // first interlaced pass of an rgb picture has one row with columns 0 and 8, so it
            // takes 1 + 2 * 3 = 7 bytes.
            rows.append (bytes ({ 0 }).getData(), 1);

            for (int x = pass.x; x < width; x += pass.dx)
                for (int channel = 0; channel < channels (c.colourType); ++channel)
                    rows.append (bytes ({ sample (x, y, channel) }).getData(), 1);
        }
    }

    writeChunk (png, "IDAT", zlibCompressed (rows));
    writeChunk (png, "IEND", {});
    return png.getMemoryBlock();
}

juce::MemoryBlock bigEndian (std::initializer_list<int> values)
{
    juce::MemoryOutputStream data;
    for (auto value : values)
        data.writeIntBigEndian (value);
    return data.getMemoryBlock();
}

juce::MemoryBlock iccProfile()
{
    // An iCCP chunk holds the profile's name, a zero that ends it, a zero for the compression
    // method and then the compressed profile.
    auto profile = bytes ({ 'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0 });
    const auto compressed = zlibCompressed (juce::MemoryBlock (132, true));
    profile.append (compressed.getData(), compressed.getSize());
    return profile;
}
}

TEST (ArtworkImage, GivesTheFrameworkReadersPixelsForEveryKindOfPng)
{
    // PNG stores gamma and chromaticities as integers scaled by 100000, so 100000 is gamma 1 and
    // 31270 is 0.3127.
    const auto gammaOne = bigEndian ({ 100000 });
    const auto chromaticities = bigEndian ({ 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000 });

    const GeneratedPng cases[] {
        { "rgb", rgb, false, nullptr, {} },
        { "rgba", rgba, false, nullptr, {} },
        { "grey", grey, false, nullptr, {} },
        { "grey and alpha", greyAlpha, false, nullptr, {} },
        { "palette", palette, false, nullptr, {} },
        { "interlaced rgb", rgb, true, nullptr, {} },
        { "interlaced rgba", rgba, true, nullptr, {} },
        { "rgb with gamma 1", rgb, false, "gAMA", gammaOne },
        { "rgba with gamma 1", rgba, false, "gAMA", gammaOne },
        { "grey with gamma 1", grey, false, "gAMA", gammaOne },
        { "palette with gamma 1", palette, false, "gAMA", gammaOne },
        { "interlaced with gamma 1", rgb, true, "gAMA", gammaOne },
        { "rgb with sRGB", rgb, false, "sRGB", bytes ({ 0 }) },
        { "rgb with chromaticities", rgb, false, "cHRM", chromaticities },
        { "rgba with an ICC profile", rgba, false, "iCCP", iccProfile() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cache finds pictures by their address in memory, and a new PNG may be allocated
        // where the one from the round before was. Without this, that older picture could be
        // returned.
        juce::ImageCache::releaseUnusedImages();
        const auto png = makePng (c);
        const auto expected = decode (static_cast<const char*> (png.getData()), (int) png.getSize());

        // Needed because samePixels accepts two invalid images as equal.
        ASSERT_TRUE (expected.isValid());
        EXPECT_TRUE (samePixels (ArtworkImage::fromMemory (png.getData(), (int) png.getSize()), expected));
    }
}

TEST (ArtworkImage, AChunkRunningPastTheEndGivesNothing)
{
    // The chunk after the header claims almost 4 GB and is not the pixel data, so a look for
    // colour chunks would jump past the end.
    auto png = makePng ({ "rgb", rgb, false, nullptr, {} });
    const auto lengthAndType = bytes ({ 0xff, 0xff, 0xff, 0xf0, 't', 'E', 'X', 't' });
    // Byte 33 is the first after the IHDR chunk. With no colour chunk the IDAT chunk starts there,
    // and its length and type are overwritten; the length becomes 0xfffffff0, or 4294967280 bytes.
    png.copyFrom (lengthAndType.getData(), 33, lengthAndType.getSize());

    juce::ImageCache::releaseUnusedImages();
    EXPECT_FALSE (ArtworkImage::fromMemory (png.getData(), (int) png.getSize()).isValid());
}
