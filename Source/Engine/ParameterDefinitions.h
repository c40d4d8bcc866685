#pragma once

#include <array>

//==============================================================================
/**
    Every fact about Kestrix's five parameters, declared once as plain data: the parameter set
    builds the framework's parameters from here, and the engine, the editor, the tests, the
    fuzzers and the benchmarks read them here. Nothing in it knows of plug-ins.
*/
namespace kestrix::ParameterSet
{
enum class Kind
{
    continuous,
    integer,
    toggle
};

struct Definition
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum;
    float maximum;
    float defaultValue;
    float step;
};

// The IDs, names, ranges and defaults are what hosts automate and saved projects hold, so none
// of them ever changes. Two IDs keep names from before the code's: the plate position is
// "KESTRIX", and the engine's power switch is "BYPASS", whose 1 means the engine runs, the
// opposite of a host's bypass. The code calls them plate and power; only here are the IDs.
inline constexpr Definition noteLength { "NOTE_LENGTH", "Note Length", Kind::continuous, 20.0f, 1500.0f, 200.0f, 0.01f };
inline constexpr Definition octaveRange { "OCTAVE_RANGE", "Octave Range", Kind::integer, 1.0f, 8.0f, 6.0f, 1.0f };
inline constexpr Definition strumOnly { "STRUM_ONLY", "Strum Only", Kind::toggle, 0.0f, 1.0f, 0.0f, 1.0f };
inline constexpr Definition plate { "KESTRIX", "Kestrix", Kind::continuous, 0.0f, 16383.0f, 8192.0f, 0.01f };
inline constexpr Definition power { "BYPASS", "Bypass", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f };

/** In the order the processor creates them and hosts list them. */
inline constexpr std::array<const Definition*, 5> all { &noteLength, &octaveRange, &strumOnly, &plate, &power };

/** The parameter tree's type, and the root tag of a saved state. */
inline constexpr char treeType[] = "Parameters";

/** The plate's scale is the pitch wheel's: 0 to 16383, centre 8192. */
inline constexpr int plateMaximum = (int) plate.maximum;

/** Controller 1 (the mod wheel) sets the note length: 0 gives 20 ms, 127 gives 1500 ms. */
constexpr float noteLengthForModWheel (int controllerValue) noexcept
{
    return (float) (controllerValue * 1480) / 127.0f + 20.0f;
}

/** The pitch wheel's 14-bit position is the plate position. */
constexpr float platePositionForPitchWheel (int leastSignificant, int mostSignificant) noexcept
{
    return (float) (mostSignificant * 128 + leastSignificant);
}
}
