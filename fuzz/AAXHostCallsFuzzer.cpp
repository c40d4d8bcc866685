// A host that calls the AAX shell in any order: parameters objects and windows created,
// initialised, uninitialised and deleted in any order (a window may outlive its instance),
// chunks asked for and handed over with buffers smaller or larger than the data (each a heap
// block of exactly the announced size, so that the sanitizers see any overrun), parameter
// values of any kind (NaN, infinities, out of range) and blocks processed between any of them.
//
// The input is a sequence of steps, each chosen by one byte and read as the step needs it.
//
// Whatever the order, the shell must answer every call, never copy more than the room a host
// announced, never show the host a value outside 0 to 1, keep one set of six parameters, and
// leave nothing alive once the host has deleted everything.

#include "AAXInstance.h"
#include "FuzzSupport.h"
#include "ParameterSet.h"
#include "KestrixAAXGUI.h"
#include "KestrixAAXProcessor.h"
#include "StandInLibrary.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>

using namespace kestrix;

using namespace aaxstandin;
using kestrix::KestrixAAXGUI;
using kestrix::KestrixAAXProcessor;

namespace
{
constexpr int maximumSteps = 256;
constexpr int maximumBlockSize = 8192;
constexpr int maximumPacketsPerBlock = 16;
constexpr std::uint32_t maximumChunkRoom = 1u << 16;

constexpr std::array<const char*, 9> parameterIds { ParameterSet::noteLength.id, ParameterSet::octaveRange.id,
                                                    ParameterSet::strumOnly.id, ParameterSet::plate.id, ParameterSet::power.id,
                                                    "MasterBypassID", "UNKNOWN", "", nullptr };

constexpr std::array<std::uint32_t, 3> knownChunkTypes { KestrixAAXProcessor::stateChunkType,
                                                         EffectParameters::controlsChunkType,
                                                         fourCharCode ("abcd") };

constexpr std::array<double, 8> hostileValues { std::numeric_limits<double>::quiet_NaN(),
                                                std::numeric_limits<double>::infinity(),
                                                -std::numeric_limits<double>::infinity(),
                                                -1.0, 2.0, 1.0e300, -0.0,
                                                std::numeric_limits<double>::denorm_min() };

/** A heap block of exactly the size a host announces, so an overrun is an overrun. */
struct HostBuffer
{
    explicit HostBuffer (std::uint32_t sizeToUse)
        : size (sizeToUse), data (new std::uint8_t[sizeToUse]) {}

    std::uint32_t size;
    std::unique_ptr<std::uint8_t[]> data;
};

//==============================================================================
/** The host side of one instance, checking everything the plug-in tells it. */
class CheckingInstance final : public host::Instance
{
public:
    CheckingInstance()
        : host::Instance ({ KestrixAAXProcessor::create, KestrixAAXProcessor::process },
                          Start::uninitialised, End::deleteOnly, 44100.0)
    {
    }

    ~CheckingInstance() override { deleteInstance(); }

    void process (std::vector<MidiPacket> input, std::int32_t numSamples)
    {
        for (const auto& p : host::Instance::process (std::move (input), numSamples))
            FUZZ_CHECK (numSamples <= 0 || p.timestamp < (std::uint32_t) numSamples, "a posted packet lies outside its block");
    }

private:
    void postPacket (std::int32_t fieldIndex, const void* data, std::uint32_t size) override
    {
        FUZZ_CHECK (fieldIndex == KestrixAAXProcessor::bypass && size == sizeof (std::int32_t), "a packet went to the wrong field");
        host::Instance::postPacket (fieldIndex, data, size);
    }

    void touchParameter (const char* id) override { checkKnown (id); }
    void releaseParameter (const char* id) override { checkKnown (id); }

    void parameterValuePublished (const char* id, double value) override
    {
        checkKnown (id);
        FUZZ_CHECK (value >= 0.0 && value <= 1.0, juce::String (id) + " was published as " + juce::String (value));
    }

    static void checkKnown (const char* id)
    {
        const auto known = parameterIds.begin(), end = parameterIds.begin() + 6;
        const auto isThisOne = [id] (auto* knownId) { return std::strcmp (knownId, id) == 0; };
        FUZZ_CHECK (id != nullptr && std::find_if (known, end, isThisOne) != end, "the host heard of a parameter it does not know");
    }
};

/** Where the host keeps one instance: made, deleted without being uninitialised, and made again in any order. */
class InstanceSlot
{
public:
    bool exists() const noexcept { return instance != nullptr; }
    EffectParametersInterface* get() const { return exists() ? &instance->parameters() : nullptr; }
    HostController* controller() noexcept { return exists() ? &instance->controller() : nullptr; }

    // The new instance is made before the old one goes, as a host that replaces one does.
    void create() { instance = std::make_unique<CheckingInstance>(); }
    void destroy() { instance.reset(); }

    void process (std::vector<MidiPacket> input, std::int32_t numSamples) { instance->process (std::move (input), numSamples); }

private:
    std::unique_ptr<CheckingInstance> instance;
};

/** The host's frame for a window: no native window, as on a machine without a display. */
struct HeadlessFrame final : ViewContainer
{
    void* getNativeWindow() const override { return nullptr; }
    Result setViewSize (float, float) override { return result::ok; }
};

//==============================================================================
class HostCalls
{
public:
    explicit HostCalls (fuzzing::Input& in) : input (in) {}

    void run()
    {
        for (int step = 0; step < maximumSteps && ! input.isEmpty(); ++step)
            takeStep (input.byte());

        // The host deletes what is left, windows first or instances first.
        if (input.byte() % 2 == 0)
            deleteWindows();

        for (auto& slot : instances)
            slot.destroy();

        deleteWindows();
        FUZZ_CHECK (ACFCanUnloadNow() == 0, "objects of the library outlived the host's deletion of them");
    }

private:
    void deleteWindows()
    {
        for (auto& window : guis)
            window.reset();
    }

    void takeStep (std::uint8_t choice)
    {
        // clang-format off
            switch (choice % 20)
            {
                case 0:  instance().create(); break;
                case 1:  instance().destroy(); break;
                case 2:  initialize(); break;
                case 3:  if (auto* p = parameters()) p->uninitialize(); break;
                case 4:  gui().reset (KestrixAAXGUI::create()); break;
                case 5:  gui().reset(); break;
                case 6:  initializeGui(); break;
                case 7:  if (auto* g = gui().get()) g->uninitialize(); break;
                case 8:  if (auto* g = gui().get()) g->createViewContents(); break;
                case 9:  if (auto* g = gui().get()) g->attachToNativeWindow(); break;
                case 10: if (auto* g = gui().get()) g->detachFromNativeWindow(); break;
                case 11: askTheWindow(); break;
                case 12: askChunkSize(); break;
                case 13: askChunk(); break;
                case 14: handOverChunk(); break;
                case 15: compareChunk(); break;
                case 16: setParameterValue(); break;
                case 17: process(); break;
                case 18: resetFieldData(); break;
                default: askAboutParameters(); break;
            }
        // clang-format on

        checkHostValues();
    }

    InstanceSlot& instance() { return instances[input.byte() % instances.size()]; }
    std::unique_ptr<EffectGUIInterface>& gui() { return guis[input.byte() % guis.size()]; }
    EffectParametersInterface* parameters() { return instance().get(); }
    std::uint32_t chunkType()
    {
        const auto choice = input.byte();
        return choice < 240 ? knownChunkTypes[choice % knownChunkTypes.size()] : input.u32();
    }

    const char* parameterId() { return parameterIds[input.byte() % parameterIds.size()]; }

    // Each step reads all it needs before it looks at what exists, so one input always
    // decodes into the same steps.
    void initialize()
    {
        auto& slot = instance();
        auto* controller = input.byte() % 8 == 0 ? nullptr : slot.controller();

        if (slot.exists())
            slot.get()->initialize (controller);
    }

    void initializeGui()
    {
        auto& window = gui();
        auto* parameters = instance().get();
        auto* container = input.byte() % 8 == 0 ? nullptr : &frame;

        if (window != nullptr)
            window->initialize (container, parameters);
    }

    void askTheWindow()
    {
        auto* window = gui().get();
        const auto* id = parameterId();
        const auto highlighted = input.byte() % 2 == 0;
        const auto colour = (std::int32_t) input.u32();

        if (window == nullptr)
            return;

        float width = -1.0f, height = -1.0f;

        if (window->getViewSize (width, height) == result::ok)
            FUZZ_CHECK (width >= 0.0f && height >= 0.0f, "the view has a negative size");

        window->setControlHighlight (id, highlighted, colour);
    }

    //==============================================================================
    void askChunkSize()
    {
        auto* p = parameters();
        const auto type = chunkType();
        std::uint32_t size = 0;

        if (p != nullptr && p->getChunkSize (type, size) == result::ok)
            lastChunkSize = size;
    }

    // The room is near the last size asked for (a byte short, exact, a little more) or any size.
    std::uint32_t chunkRoom()
    {
        const auto nearLastSize = input.byte() % 2 == 0;
        const auto delta = (std::int32_t) (std::int8_t) input.byte();
        const auto anySize = input.u32() % maximumChunkRoom;

        return nearLastSize ? (std::uint32_t) juce::jlimit<std::int64_t> (0, maximumChunkRoom, (std::int64_t) lastChunkSize + delta)
                            : anySize;
    }

    HostBuffer hostBufferFromInput()
    {
        const auto bytes = input.bytes (input.u16());
        HostBuffer buffer ((std::uint32_t) bytes.size());
        std::copy (bytes.begin(), bytes.end(), buffer.data.get());
        return buffer;
    }

    void askChunk()
    {
        auto* p = parameters();
        const auto type = chunkType();
        HostBuffer buffer (chunkRoom());
        Chunk chunk { type, buffer.size, input.byte() % 16 == 0 ? nullptr : buffer.data.get() };

        if (p != nullptr && p->getChunk (type, chunk) == result::ok)
            FUZZ_CHECK (chunk.size <= buffer.size, "getChunk claims more than the room the host announced");
    }

    void handOverChunk()
    {
        auto* p = parameters();
        const auto type = chunkType();
        const auto buffer = hostBufferFromInput();
        const auto withoutData = input.byte() % 16 == 0;

        if (p != nullptr)
            p->setChunk (type, { type, buffer.size, withoutData ? nullptr : buffer.data.get() });
    }

    void compareChunk()
    {
        auto* p = parameters();
        const auto type = chunkType();
        const auto buffer = hostBufferFromInput();
        bool isEqual = false;

        if (p != nullptr)
            p->compareActiveChunk ({ type, buffer.size, buffer.data.get() }, isEqual);
    }

    //==============================================================================
    void setParameterValue()
    {
        auto* p = parameters();
        const auto* id = parameterId();
        const auto choice = input.byte();
        const auto value = choice < 128 ? hostileValues[choice % hostileValues.size()]
                         : choice < 192 ? input.u16() / 65535.0
                                        : (double) input.anyFloat();
        if (p != nullptr)
            p->setParameterValue (id, value);
    }

    void process()
    {
        auto& slot = instance();
        const auto numSamples = (std::int32_t) (input.u16() % (maximumBlockSize + 1));
        std::vector<MidiPacket> packets (input.byte() % (maximumPacketsPerBlock + 1));

        for (auto& packet : packets)
        {
            packet.timestamp = input.u16();
            packet.length = input.byte() % 6;

            for (auto& b : packet.data)
                b = input.byte();
        }

        if (slot.exists())
            slot.process (std::move (packets), numSamples);
    }

    void resetFieldData()
    {
        auto* p = parameters();
        const auto field = (std::int32_t) (input.byte() % 12) - 1;
        HostBuffer buffer (input.byte() % 17);

        if (p != nullptr)
            p->resetFieldData (field, buffer.size == 0 ? nullptr : buffer.data.get(), buffer.size);
    }

    void askAboutParameters()
    {
        auto* p = parameters();
        const auto index = (std::int32_t) (std::int8_t) input.byte();
        const auto* id = parameterId();

        if (p == nullptr)
            return;

        ParameterInfo info;
        double value = 0.0;
        std::int32_t count = 0;
        std::uint32_t type = 0;

        p->getParameterInfo (index, info);
        p->getParameterValue (id, value);
        p->getNumberOfChanges (count);
        p->getNumberOfChunks (count);
        p->getChunkTypeFromIndex (index, type);
    }

    //==============================================================================
    void checkHostValues() const
    {
        for (const auto& slot : instances)
        {
            auto* p = slot.get();

            if (p == nullptr)
                continue;

            const auto numParameters = p->getNumParameters();
            FUZZ_CHECK (numParameters == 0 || numParameters == 6, "the host sees " + juce::String (numParameters) + " parameters");

            for (std::int32_t i = 0; i < numParameters; ++i)
            {
                ParameterInfo info;
                double value = -1.0;
                FUZZ_CHECK (p->getParameterInfo (i, info) == result::ok, "a parameter has no description");
                FUZZ_CHECK (p->getParameterValue (info.id, value) == result::ok, "a parameter has no value");
                FUZZ_CHECK (value >= 0.0 && value <= 1.0, juce::String (info.id) + " shows the host " + juce::String (value));
            }
        }
    }

    fuzzing::Input& input;
    HeadlessFrame frame;
    std::array<InstanceSlot, 2> instances;
    std::array<std::unique_ptr<EffectGUIInterface>, 2> guis;
    std::uint32_t lastChunkSize = 0;
};
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    fuzzing::initialiseJuce();

    // Windows are made without a display server, as on a build machine.
    unsetenv ("DISPLAY");

    fuzzing::Input input (data, size);
    HostCalls (input).run();
    return 0;
}
