#pragma once

// Helpers shared by the fuzz targets: reading structure out of the fuzzer's bytes and
// failing loudly, in the libFuzzer build and in the replay build alike.

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

/** The entry point that libFuzzer, or the replay driver, calls with each input. */
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// clang-format off
#define FUZZ_CHECK(condition, message) \
    do { if (! (condition)) fuzzing::fail (message, __FILE__, __LINE__); } while (false)
// clang-format on

namespace fuzzing
{
[[noreturn]] inline void fail (const juce::String& message, const char* file, int line)
{
    std::fprintf (stderr, "fuzz check failed: %s (%s:%d)\n", message.toRawUTF8(), file, line);
    std::fflush (stderr);
    std::abort();
}

/** The framework's message manager and singletons, set up once for the whole run. Never shut
    down: from a static destructor that would run after the framework's own statics are gone. */
inline void initialiseJuce()
{
    [[maybe_unused]] static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
}

/** Reads numbers and byte runs from the front of the input; past its end every read gives zeros. */
class Input
{
public:
    Input (const std::uint8_t* dataToRead, std::size_t sizeOfData) : data (dataToRead), size (sizeOfData) {}

    bool isEmpty() const noexcept { return position >= size; }
    std::size_t remaining() const noexcept { return isEmpty() ? 0 : size - position; }

    std::uint8_t byte() noexcept { return isEmpty() ? 0 : data[position++]; }

    std::uint16_t u16() noexcept
    {
        const auto low = byte();
        return (std::uint16_t) (low | (byte() << 8));
    }

    std::uint32_t u32() noexcept
    {
        const auto low = u16();
        return (std::uint32_t) low | ((std::uint32_t) u16() << 16);
    }

    float anyFloat() noexcept
    {
        const auto bits = u32();
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    std::vector<std::uint8_t> bytes (std::size_t count)
    {
        count = count < remaining() ? count : remaining();
        std::vector<std::uint8_t> run (data + position, data + position + count);
        position += count;
        return run;
    }

    std::vector<std::uint8_t> rest() { return bytes (remaining()); }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};
}
