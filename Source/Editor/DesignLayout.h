#pragma once

//==============================================================================
/**
    The window's geometry in design pixels, the background picture's own: the editor scales
    these to the window, and tools/make_artwork.py draws the picture to match them (a test
    lays the editor out at design size and compares the two).
*/
namespace kestrix::DesignLayout
{
struct Box
{
    int x, y, width, height;
};

/** The background picture's size; the layout falls back to it when the picture cannot be decoded. */
inline constexpr int width = 1344;
inline constexpr int height = 768;

inline constexpr Box plate { 257, 544, 836, 102 };
inline constexpr Box logo { 593, 100, 180, 90 };
inline constexpr Box helpButton { 90, 90, 66, 66 };
inline constexpr Box bypassButton { 1176, 90, 100, 60 };

/** The row of three columns holding the two knobs and the strum-only toggle. */
inline constexpr Box controlRow { 200, 250, 966, 250 };
inline constexpr int columnMargin = 20;
inline constexpr int knobInset = 40;
inline constexpr float knobShare = 0.69f;
inline constexpr int strumOnlyWidth = 200;
inline constexpr int strumOnlyHeight = 65;
}
