// A chunk of any type, size and content handed to the AAX shell's setChunk, as a host does
// when it loads a session or a preset. The input's first byte picks the chunk type ("juce",
// the host's controls chunk, one named by the next four bytes, or "juce" with no data and a
// size read from the next four bytes); the rest is the chunk.
//
// The instance must survive it: answer the call, keep every host-facing value within 0 to 1,
// go on processing, and save a state that restores to the same parameter values and saves to
// the same bytes again.

#include "FuzzSupport.h"
#include "KestrixAAXProcessor.h"
#include "ParameterSet.h"

#include <string>

using namespace kestrix;

using namespace aaxstandin;

namespace
{
    constexpr auto stateChunk = KestrixAAXProcessor::stateChunkType;
    constexpr auto controlsChunk = EffectParameters::controlsChunkType;
    constexpr std::int32_t numSamples = 256;

    /** One instance with the processing context and MIDI nodes a host gives it. */
    class HostedInstance final : private HostController
    {
    public:
        HostedInstance()
        {
            using Field = KestrixAAXProcessor::Field;
            fields[Field::audioInputs] = &noAudio;
            fields[Field::audioOutputs] = &noAudio;
            fields[Field::bufferLength] = &bufferLength;
            fields[Field::bypass] = &bypass;
            fields[Field::midiInput] = static_cast<MidiNode*> (&midiIn);
            fields[Field::midiOutput] = static_cast<MidiNode*> (&midiOut);

            FUZZ_CHECK (parameters->initialize (this) == result::ok, "the instance did not initialise");

            for (int i = Field::instance; i <= Field::sideChain; ++i)
            {
                fields[i] = &privateData[i - Field::instance];
                parameters->resetFieldData (i, fields[i], i == Field::preparedFlag ? 4 : 8);
            }
        }

        ~HostedInstance() override
        {
            parameters->uninitialize();
        }

        EffectParametersInterface& get() const noexcept  { return *parameters; }

        std::vector<MidiPacket> process (std::vector<MidiPacket> input)
        {
            midiIn.packets = std::move (input);
            midiIn.stream = { (std::uint32_t) midiIn.packets.size(), midiIn.packets.data() };
            midiOut.posted.clear();
            bufferLength = numSamples;

            const ContextFields context = fields;
            KestrixAAXProcessor::process (&context, 1);
            return midiOut.posted;
        }

        std::vector<std::uint8_t> saveChunk (std::uint32_t type)
        {
            std::uint32_t size = 0;
            FUZZ_CHECK (parameters->getChunkSize (type, size) == result::ok, "the chunk size was refused");

            std::vector<std::uint8_t> data (size);
            Chunk chunk { type, size, data.data() };
            FUZZ_CHECK (parameters->getChunk (type, chunk) == result::ok, "the chunk was refused");
            FUZZ_CHECK (chunk.size == size, "the chunk differs in size from what was announced");
            return data;
        }

    private:
        double getSampleRate() const override  { return 48000.0; }
        void postPacket (std::int32_t, const void*, std::uint32_t) override {}
        void touchParameter (const char*) override {}
        void releaseParameter (const char*) override {}
        void parameterValuePublished (const char*, double) override {}

        struct Node final : MidiNode
        {
            const MidiStream& getIncoming() const noexcept override  { return stream; }
            Result postPacket (const MidiPacket& p) noexcept override { posted.push_back (p); return result::ok; }

            std::vector<MidiPacket> packets, posted;
            MidiStream stream;
        };

        std::unique_ptr<EffectParametersInterface> parameters { KestrixAAXProcessor::create() };
        float* const* noAudio = nullptr;
        std::int32_t bufferLength = 0, bypass = 0;
        Node midiIn, midiOut;
        std::uint64_t privateData[4] {};
        void* fields[10] {};
    };

    MidiPacket packet (std::uint32_t timestamp, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        MidiPacket p;
        p.timestamp = timestamp;
        p.length = 3;
        p.data[0] = status;
        p.data[1] = data1;
        p.data[2] = data2;
        return p;
    }

    void checkHostValues (const HostedInstance& instance)
    {
        auto& parameters = instance.get();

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
        auto& processor = dynamic_cast<KestrixAAXProcessor&> (instance.get()).getProcessor();
        std::vector<float> values;

        for (const auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());

        return values;
    }

    void checkProcessing (HostedInstance& instance)
    {
        const auto output = instance.process ({ packet (0, 0x90, 60, 100), packet (10, 0x91, 64, 90),
                                                packet (20, 0xe0, 0x00, 0x00), packet (200, 0xe0, 0x7f, 0x7f),
                                                packet (255, 0x80, 60, 0) });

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
    const auto answer = instance.get().setChunk (type, chunk);
    const auto isKnownType = type == stateChunk || type == controlsChunk;

    FUZZ_CHECK (answer == (isKnownType ? result::ok : result::invalidChunkType), "setChunk gave an unexpected answer");
    checkHostValues (instance);
    checkProcessing (instance);
    checkHostValues (instance);

    auto state = instance.saveChunk (stateChunk);
    HostedInstance restored;
    FUZZ_CHECK (restored.get().setChunk (stateChunk, { stateChunk, (std::uint32_t) state.size(), state.data() }) == result::ok,
                "the saved state was refused");
    FUZZ_CHECK (stateValues (restored) == stateValues (instance), "the saved state restores to other values");
    FUZZ_CHECK (restored.saveChunk (stateChunk) == state, "the saved state restores to other bytes");
    return 0;
}
