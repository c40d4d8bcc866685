// A chunk of any type, size and content handed to the AAX shell's setChunk, as a host does
// when it loads a session or a preset. The input's first byte picks the chunk type ("juce",
// the host's controls chunk, one named by the next four bytes, or "juce" with no data and a
// size read from the next four bytes); the rest is the chunk.
//
// The instance must survive it: answer the call, keep every host-facing value within 0 to 1,
// go on processing, and save a state that restores to the same parameter values and saves to
// the same bytes again.

#include "AAXInstance.h"
#include "FuzzSupport.h"
#include "KestrixAAXProcessor.h"

#include <string>

using namespace kestrix;

using namespace aaxstandin;
using host::packet;
using kestrix::KestrixAAXProcessor;

namespace
{
constexpr auto stateChunk = KestrixAAXProcessor::stateChunkType;
constexpr auto controlsChunk = EffectParameters::controlsChunkType;
constexpr std::int32_t numSamples = 256;

/** One instance of the shell with the processing context and MIDI nodes a host gives it. */
struct HostedInstance final : host::Instance
{
    HostedInstance() : host::Instance ({ KestrixAAXProcessor::create, KestrixAAXProcessor::process }) {}

    std::vector<std::uint8_t> saveChunk (std::uint32_t type)
    {
        auto saved = saveChunkWithAnswers (type);
        FUZZ_CHECK (saved.sizeAnswer == result::ok, "the chunk size was refused");
        FUZZ_CHECK (saved.dataAnswer == result::ok, "the chunk was refused");
        FUZZ_CHECK (saved.data.size() == saved.announcedSize, "the chunk differs in size from what was announced");
        return std::move (saved.data);
    }
};

void checkHostValues (const HostedInstance& instance)
{
    auto& parameters = instance.parameters();

    for (std::int32_t i = 0; i < parameters.getNumParameters(); ++i)
    {
        ParameterInfo info;
        double value = -1.0;
        FUZZ_CHECK (parameters.getParameterInfo (i, info) == result::ok, "a parameter has no description");
        FUZZ_CHECK (parameters.getParameterValue (info.id, value) == result::ok, "a parameter has no value");
        FUZZ_CHECK (value >= 0.0 && value <= 1.0, juce::String (info.id) + " shows the host " + juce::String (value) + ", outside 0 to 1");
    }
}

/** The processor's own parameter values, which the state carries; the host's copies may
    keep more digits than the parameters hold, and its bypass is no part of the state. */
std::vector<float> stateValues (const HostedInstance& instance)
{
    auto& processor = dynamic_cast<KestrixAAXProcessor&> (instance.parameters()).getProcessor();
    std::vector<float> values;

    for (const auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

void checkProcessing (HostedInstance& instance)
{
    const auto output = instance.process ({ packet (0, { 0x90, 60, 100 }), packet (10, { 0x91, 64, 90 }),
                                            packet (20, { 0xe0, 0x00, 0x00 }), packet (200, { 0xe0, 0x7f, 0x7f }),
                                            packet (255, { 0x80, 60, 0 }) },
                                          numSamples);

    for (const auto& p : output)
        FUZZ_CHECK (p.timestamp < (std::uint32_t) numSamples, "a posted packet lies outside its block");
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    fuzzing::initialiseJuce();

    fuzzing::Input input (data, size);
    const auto selector = input.byte() % 4;
    auto type = stateChunk;
    std::uint32_t nullDataSize = 0;

    if (selector == 1)
        type = controlsChunk;
    else if (selector == 2)
        type = input.u32();
    else if (selector == 3)
        nullDataSize = input.u32();

    auto bytes = input.rest();
    const Chunk chunk { type, selector == 3 ? nullDataSize : (std::uint32_t) bytes.size(), selector == 3 ? nullptr : bytes.data() };

    HostedInstance instance;
    const auto answer = instance.parameters().setChunk (type, chunk);
    const auto isKnownType = type == stateChunk || type == controlsChunk;

    FUZZ_CHECK (answer == (isKnownType ? result::ok : result::invalidChunkType), "setChunk gave an unexpected answer");
    checkHostValues (instance);
    checkProcessing (instance);
    checkHostValues (instance);

    auto state = instance.saveChunk (stateChunk);
    HostedInstance restored;
    FUZZ_CHECK (restored.parameters().setChunk (stateChunk, { stateChunk, (std::uint32_t) state.size(), state.data() }) == result::ok,
                "the saved state was refused");
    FUZZ_CHECK (stateValues (restored) == stateValues (instance), "the saved state restores to other values");
    FUZZ_CHECK (restored.saveChunk (stateChunk) == state, "the saved state restores to other bytes");
    return 0;
}
