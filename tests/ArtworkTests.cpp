#include "ArtworkImage.h"

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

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

        if (size < 33 || memcmp (bytes + 12, "IHDR", 4) != 0)
            return {};

        return { (int) juce::ByteOrder::bigEndianInt (bytes + 16), (int) juce::ByteOrder::bigEndianInt (bytes + 20), bytes[24], bytes[25] };
    }

    constexpr int rgb = 2, rgba = 6;

    struct PngCase
    {
        const char* name;
        const char* data;
        int size;
        int width, height, bitDepth, colourType;
    };

    const PngCase pngCases[] {
        { "buttonup",   BinaryData::buttonup_png,              BinaryData::buttonup_pngSize,              96,   60,   16, rgba },
        { "buttondown", BinaryData::buttondown_png,            BinaryData::buttondown_pngSize,            96,   60,   16, rgba },
        { "knob strip", BinaryData::knob_strip_vertical_png,   BinaryData::knob_strip_vertical_pngSize,   75,   9600, 8,  rgba },
        { "background", BinaryData::Kestrix_Blank_Gui_v2_png,  BinaryData::Kestrix_Blank_Gui_v2_pngSize,  1344, 768,  8,  rgb },
        { "icon",       BinaryData::kestrix_icon_png,          BinaryData::kestrix_icon_pngSize,          1638, 1641, 8,  rgba },
    };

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
        for (int y = 0; y < face.getHeight(); ++y)
            for (auto x : { 0, 1, face.getWidth() - 2, face.getWidth() - 1 })
                ASSERT_EQ (face.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;

        const auto bodyAlpha = face.getPixelAt (48, 30).getFloatAlpha();
        EXPECT_GE (bodyAlpha, 0.74f);
        EXPECT_LE (bodyAlpha, 0.88f);
    }
}

TEST (Artwork, KnobStripHas128SquareFramesWithTransparentCorners)
{
    const auto strip = decode (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);
    const auto side = strip.getWidth();

    ASSERT_EQ (strip.getHeight() / side, 128);

    for (int frame = 0; frame < 128; ++frame)
    {
        const auto top = frame * side;

        for (auto corner : { juce::Point<int> (0, top), { side - 1, top }, { 0, top + side - 1 }, { side - 1, top + side - 1 } })
            ASSERT_EQ (strip.getPixelAt (corner.x, corner.y).getAlpha(), 0) << "frame " << frame;

        ASSERT_EQ (strip.getPixelAt (side / 2, top + side / 2).getAlpha(), 255) << "frame " << frame;
    }
}

TEST (Artwork, BackgroundIsOpaque)
{
    const auto background = decode (BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize);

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
    for (auto* element = svg->getFirstChildElement(); element != nullptr; element = element->getNextElement())
    {
        ASSERT_TRUE (element->hasTagName ("path")) << element->getTagName();
        EXPECT_EQ (element->getStringAttribute ("fill"), "#ffffff");
        EXPECT_TRUE (! element->hasAttribute ("stroke") || element->getStringAttribute ("stroke") == "none");
        ++paths;
    }

    EXPECT_EQ (paths, 1);
    EXPECT_NE (juce::Drawable::createFromSVG (*svg), nullptr);
}

//==============================================================================
namespace
{
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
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
    const auto first = ArtworkImage::fromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);
    const auto again = ArtworkImage::fromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);
    const auto fromCache = juce::ImageCache::getFromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);

    EXPECT_EQ (first.getPixelData(), again.getPixelData());
    EXPECT_EQ (first.getPixelData(), fromCache.getPixelData());
}

TEST (ArtworkImage, BrokenPicturesGiveNothing)
{
    // The framework's reader, built on the system's libpng, crashes on some of these.
    const auto* background = BinaryData::Kestrix_Blank_Gui_v2_png;
    const auto size = BinaryData::Kestrix_Blank_Gui_v2_pngSize;

    juce::MemoryBlock truncated (background, (size_t) size / 2);
    juce::MemoryBlock corrupted (background, (size_t) size);
    for (size_t i = 100; i < corrupted.getSize(); i += 997)
        corrupted[i] = (char) ~corrupted[i];
    juce::MemoryBlock headerOnly (background, 33);
    juce::MemoryBlock noise ((size_t) size);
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
    juce::MemoryBlock broken (BinaryData::Kestrix_Blank_Gui_v2_png, (size_t) BinaryData::Kestrix_Blank_Gui_v2_pngSize / 2);

    ArtworkImage::decodeAhead ({ { BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize },
                                 { BinaryData::buttonup_png, BinaryData::buttonup_pngSize },
                                 { broken.getData(), (int) broken.getSize() } });

    const auto strip = ArtworkImage::fromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize);
    EXPECT_TRUE (samePixels (strip, decode (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize)));
    EXPECT_EQ (strip.getPixelData(),
               ArtworkImage::fromMemory (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize).getPixelData());
    EXPECT_TRUE (samePixels (ArtworkImage::fromMemory (BinaryData::buttonup_png, BinaryData::buttonup_pngSize),
                             decode (BinaryData::buttonup_png, BinaryData::buttonup_pngSize)));
    EXPECT_FALSE (ArtworkImage::fromMemory (broken.getData(), (int) broken.getSize()).isValid());
}

TEST (ArtworkImage, PicturesDecodedAheadButNeverTakenAreLetGo)
{
    juce::ImageCache::releaseUnusedImages();
    ArtworkImage::decodeAhead ({ { BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize },
                                 { BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize } });
    ArtworkImage::forgetDecodedAhead();

    const auto background = ArtworkImage::fromMemory (BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize);
    EXPECT_TRUE (samePixels (background, decode (BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize)));
}
