#pragma once

// A stand-in for the parts of Avid's AAX SDK that the Kestrix shell uses, so that the shell
// builds and can be driven by a test host on machines without the SDK. The names are our own;
// the calls and results follow what the shell needs from the SDK.

#include <cstdint>

namespace aaxstandin
{
using Result = std::int32_t;

/** The answers that the shell gives by number. */
namespace result
{
    constexpr Result ok = 0;
    constexpr Result nullObject = -20004;
    constexpr Result invalidChunkIndex = -20006;
    constexpr Result invalidChunkType = -20007;
    constexpr Result incorrectChunkSize = -20008;
    constexpr Result unimplemented = -20009;
    constexpr Result unknownException = -20042;
    constexpr Result alreadyInitialised = -20043;
    constexpr Result chunkNotPrepared = 20700;
}

constexpr std::uint32_t fourCharCode (const char (&c)[5]) noexcept
{
    return (std::uint32_t (std::uint8_t (c[0])) << 24) | (std::uint32_t (std::uint8_t (c[1])) << 16)
         | (std::uint32_t (std::uint8_t (c[2])) << 8) | std::uint32_t (std::uint8_t (c[3]));
}

constexpr std::uint64_t sdkVersion = (std::uint64_t (2) << 32) | (std::uint64_t (9) << 16);

constexpr std::uint32_t categoryMidiEffect = 0x00010000;

//==============================================================================
/** A stem format is its layout index times 65536 plus its channel count. */
constexpr std::uint32_t stemFormat (std::uint32_t layoutIndex, std::uint32_t channels) noexcept
{
    return (layoutIndex << 16) | channels;
}

namespace stem
{
    constexpr auto mono = stemFormat (0, 1), stereo = stemFormat (1, 2), lcr = stemFormat (2, 3);
    constexpr auto lcrs = stemFormat (3, 4), quad = stemFormat (4, 4), s50 = stemFormat (5, 5);
    constexpr auto s51 = stemFormat (6, 6), s60 = stemFormat (7, 6), s61 = stemFormat (8, 7);
    constexpr auto s70Sdds = stemFormat (9, 7), s71Sdds = stemFormat (10, 8), s70Dts = stemFormat (11, 7);
    constexpr auto s71Dts = stemFormat (12, 8), s702 = stemFormat (13, 9), s712 = stemFormat (14, 10);
    constexpr auto ambi1 = stemFormat (15, 4), ambi2 = stemFormat (16, 9), ambi3 = stemFormat (17, 16);
    constexpr auto s502 = stemFormat (18, 7), s512 = stemFormat (19, 8), s504 = stemFormat (20, 9);
    constexpr auto s514 = stemFormat (21, 10), s704 = stemFormat (22, 11), s714 = stemFormat (23, 12);
    constexpr auto s706 = stemFormat (24, 13), s716 = stemFormat (25, 14), s904 = stemFormat (26, 13);
    constexpr auto s914 = stemFormat (27, 14), s906 = stemFormat (28, 15), s916 = stemFormat (29, 16);
    constexpr auto ambi4 = stemFormat (30, 25), ambi5 = stemFormat (31, 36), ambi6 = stemFormat (32, 49);
    constexpr auto ambi7 = stemFormat (33, 64);
}

/** Component properties; the values are the stand-in's own. */
enum class Property : std::uint32_t
{
    manufacturerId = 1,
    productId,
    canBypass,
    inputStemFormat,
    outputStemFormat,
    usesClientGui,
    nativePluginId,
    audioSuitePluginId,
    multiMonoSupport,
    usesTransport
};

enum class MidiNodeKind : std::uint32_t
{
    localInput,
    localOutput
};

//==============================================================================
/** One MIDI event as the host's MIDI nodes carry it. */
struct MidiPacket
{
    std::uint32_t timestamp = 0;
    std::uint32_t length = 0;
    std::uint8_t data[4] {};
};

/** The incoming packets of one block. */
struct MidiStream
{
    std::uint32_t numPackets = 0;
    const MidiPacket* packets = nullptr;
};

/** A MIDI node of the processing context, owned by the host. */
struct MidiNode
{
    virtual ~MidiNode() = default;
    virtual const MidiStream& getIncoming() const noexcept = 0;
    virtual Result postPacket (const MidiPacket&) noexcept = 0;
};

/** The processing context of one instance: one pointer per declared field, by field index.
    Audio buffers are float* const*, the buffer length and data ports point at int32_t, MIDI nodes
    at MidiNode, private data at the host's block of the declared size. */
using ContextFields = void* const*;
using ProcessProc = void (*) (const ContextFields* instances, std::int32_t numInstances);

//==============================================================================
/** Host side: logging and assertions. */
struct HostServices
{
    virtual ~HostServices() = default;
    virtual void log (const char* text) = 0;
    virtual void assertionFailed (const char* text) = 0;
};

/** Host side: what the host can tell about the stem formats it supports. */
struct FeatureInfo
{
    virtual ~FeatureInfo() = default;
    virtual bool supportsStemFormat (std::uint32_t format) const = 0;
};

struct DescriptionHost
{
    virtual ~DescriptionHost() = default;
    virtual const FeatureInfo* getStemFormatFeatures() const = 0;
};

struct PropertyMap
{
    virtual ~PropertyMap() = default;
    virtual Result addProperty (Property, std::int32_t value) = 0;
};

struct ComponentDescriptor
{
    virtual ~ComponentDescriptor() = default;
    virtual Result addAudioInput (std::int32_t fieldIndex) = 0;
    virtual Result addAudioOutput (std::int32_t fieldIndex) = 0;
    virtual Result addBufferLength (std::int32_t fieldIndex) = 0;
    virtual Result addDataInPort (std::int32_t fieldIndex, std::uint32_t size) = 0;
    virtual Result addMidiNode (std::int32_t fieldIndex, MidiNodeKind, const char* name, std::uint32_t channelMask) = 0;
    virtual Result addPrivateData (std::int32_t fieldIndex, std::uint32_t size) = 0;
    virtual PropertyMap* newPropertyMap() = 0;
    virtual Result addProcessProc (ProcessProc, PropertyMap*) = 0;
};

struct EffectParametersInterface;
struct EffectGUIInterface;
using CreateParametersProc = EffectParametersInterface* (*) ();
using CreateGUIProc = EffectGUIInterface* (*) ();

struct EffectDescriptor
{
    virtual ~EffectDescriptor() = default;
    virtual Result addName (const char* name) = 0;
    virtual Result addCategory (std::uint32_t category) = 0;
    virtual Result addParametersProc (CreateParametersProc) = 0;
    virtual Result addGUIProc (CreateGUIProc) = 0;
    virtual ComponentDescriptor* newComponentDescriptor() = 0;
    virtual Result addComponent (ComponentDescriptor*) = 0;
};

struct Collection
{
    virtual ~Collection() = default;
    virtual const DescriptionHost* getDescriptionHost() const = 0;
    virtual EffectDescriptor* newEffectDescriptor() = 0;
    virtual Result addEffect (const char* identifier, EffectDescriptor*) = 0;
    virtual Result setManufacturerName (const char*) = 0;
    virtual Result addPackageName (const char*) = 0;
    virtual Result setPackageVersion (std::uint32_t) = 0;
    virtual const void* getPluginDefinition() const = 0;
};

//==============================================================================
/** Host side: the controller and automation of one instance. */
struct HostController
{
    virtual ~HostController() = default;
    virtual double getSampleRate() const = 0;
    virtual void postPacket (std::int32_t fieldIndex, const void* data, std::uint32_t size) = 0;
    virtual void touchParameter (const char* parameterId) = 0;
    virtual void releaseParameter (const char* parameterId) = 0;
    virtual void parameterValuePublished (const char* parameterId, double normalisedValue) = 0;
};

/** Host side: the frame that holds a plug-in's view. */
struct ViewContainer
{
    virtual ~ViewContainer() = default;
    virtual void* getNativeWindow() const = 0;
    virtual Result setViewSize (float width, float height) = 0;
};

//==============================================================================
/** A settings chunk as the host hands it over: the host owns the data. */
struct Chunk
{
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    void* data = nullptr;
};

/** What the host sees of one parameter. */
struct ParameterInfo
{
    const char* id = nullptr;
    const char* name = nullptr;
    const char* shortName = nullptr;
    bool discrete = false;
    std::int32_t numSteps = 0;
    double defaultValue = 0.0;
    bool automatable = true;
};

/** Plug-in side, as the host calls it: one instance's parameters, state and packets. */
struct EffectParametersInterface
{
    virtual ~EffectParametersInterface() = default;
    virtual Result initialize (HostController*) = 0;
    virtual Result uninitialize() = 0;
    virtual Result resetFieldData (std::int32_t fieldIndex, void* data, std::uint32_t size) = 0;

    virtual std::int32_t getNumParameters() const = 0;
    virtual Result getParameterInfo (std::int32_t index, ParameterInfo&) const = 0;
    virtual Result getParameterValue (const char* id, double& normalisedValue) const = 0;
    virtual Result setParameterValue (const char* id, double normalisedValue) = 0;
    virtual Result getNumberOfChanges (std::int32_t& numChanges) const = 0;

    virtual Result getNumberOfChunks (std::int32_t& numChunks) const = 0;
    virtual Result getChunkTypeFromIndex (std::int32_t index, std::uint32_t& type) const = 0;
    virtual Result getChunkSize (std::uint32_t type, std::uint32_t& size) = 0;
    virtual Result getChunk (std::uint32_t type, Chunk&) = 0;
    virtual Result setChunk (std::uint32_t type, const Chunk&) = 0;
    virtual Result compareActiveChunk (const Chunk&, bool& isEqual) const = 0;
};

/** Plug-in side, as the host calls it: one instance's window. */
struct EffectGUIInterface
{
    virtual ~EffectGUIInterface() = default;
    virtual Result initialize (ViewContainer*, EffectParametersInterface*) = 0;
    virtual Result uninitialize() = 0;
    virtual Result createViewContents() = 0;
    virtual Result attachToNativeWindow() = 0;
    virtual Result detachFromNativeWindow() = 0;
    virtual Result getViewSize (float& width, float& height) const = 0;
    virtual Result setControlHighlight (const char* parameterId, bool highlighted, std::int32_t colour) = 0;
};

//==============================================================================
/** The plug-in's part of ACFRegisterPlugin: fill the host's collection. */
Result describePlugIn (Collection&);

/** The services the host passed to ACFStartup, or nullptr. */
HostServices* getHostServices() noexcept;
}

//==============================================================================
#if defined(_WIN32)
 #define KESTRIX_AAX_EXPORT extern "C" __declspec(dllexport)
#else
 #define KESTRIX_AAX_EXPORT extern "C" __attribute__ ((visibility ("default")))
#endif

/** The seven entry points, as the host looks them up. */
using ACFStartupFn = aaxstandin::Result (*) (aaxstandin::HostServices*);
using ACFRegisterPluginFn = aaxstandin::Result (*) (aaxstandin::Collection*, const void** pluginDefinition);
using ACFRegisterComponentFn = aaxstandin::Result (*) (std::uint32_t index, const void** componentDefinition);
using ACFGetClassFactoryFn = aaxstandin::Result (*) (const void** factory);
using ACFCanUnloadNowFn = aaxstandin::Result (*)();
using ACFShutdownFn = aaxstandin::Result (*)();
using ACFGetSDKVersionFn = aaxstandin::Result (*) (std::uint64_t* version);
