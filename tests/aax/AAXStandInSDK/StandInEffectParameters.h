#pragma once

#include "StandInAAX.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace aaxstandin
{
/** A host parameter: normalised value with a linear taper. */
struct Parameter
{
    Parameter (std::string idToUse, std::string nameToUse, bool isDiscrete, std::int32_t steps,
               double defaultNormalised, bool isAutomatable);

    const std::string id, name, shortName;
    const bool discrete;
    const std::int32_t numSteps;
    const double defaultValue;
    const bool automatable;
    std::atomic<double> value;
};

/** The parameters of one instance, in the order they were added. */
class ParameterManager
{
public:
    void add (std::unique_ptr<Parameter>);
    Parameter* find (const char* id) const noexcept;
    std::int32_t size() const noexcept { return (std::int32_t) parameters.size(); }
    Parameter& operator[] (std::int32_t index) const { return *parameters[(size_t) index]; }

private:
    std::vector<std::unique_ptr<Parameter>> parameters;
};

/** Sends a parameter's value to a field of the processing context whenever it changes. */
class PacketDispatcher
{
public:
    void registerBooleanPacket (const Parameter&, std::int32_t fieldIndex);
    void dispatch (const Parameter&, HostController&) const noexcept;

private:
    struct Route
    {
        const Parameter* parameter;
        std::int32_t fieldIndex;
    };
    std::vector<Route> routes;
};

//==============================================================================
/** The base of a plug-in's parameters object: the parameter manager, packets and the
    "elck" chunk that holds every host parameter value. */
class EffectParameters : public EffectParametersInterface
{
public:
    EffectParameters();
    ~EffectParameters() override;

    static constexpr std::uint32_t controlsChunkType = fourCharCode ("elck");

    Result initialize (HostController*) override;
    Result uninitialize() override;
    Result resetFieldData (std::int32_t fieldIndex, void* data, std::uint32_t size) override;

    std::int32_t getNumParameters() const override;
    Result getParameterInfo (std::int32_t index, ParameterInfo&) const override;
    Result getParameterValue (const char* id, double&) const override;
    Result setParameterValue (const char* id, double normalisedValue) override;
    Result getNumberOfChanges (std::int32_t&) const override;

    Result getNumberOfChunks (std::int32_t&) const override;
    Result getChunkTypeFromIndex (std::int32_t index, std::uint32_t& type) const override;
    Result getChunkSize (std::uint32_t type, std::uint32_t& size) override;
    Result getChunk (std::uint32_t type, Chunk&) override;
    Result setChunk (std::uint32_t type, const Chunk&) override;
    Result compareActiveChunk (const Chunk&, bool& isEqual) const override;

protected:
    /** Called at the end of initialize, once the controller is known. */
    virtual Result effectInit() { return result::ok; }

    /** Called after the host has written a new value. */
    virtual void parameterValueSetByHost (const Parameter&) {}

    HostController* getController() const noexcept { return controller.load(); }
    ParameterManager& getParameterManager() noexcept { return manager; }
    PacketDispatcher& getPacketDispatcher() noexcept { return dispatcher; }

    /** The plug-in's own changes, passed on to the host's automation. */
    void touchParameter (const char* id) const;
    void releaseParameter (const char* id) const;
    void publishParameterValue (const char* id, double normalisedValue);

private:
    bool storeValue (Parameter&, double) noexcept;
    std::vector<std::uint8_t> writeControlsChunk() const;

    // Read on the audio thread when the plug-in publishes a value, written by the host's.
    std::atomic<HostController*> controller { nullptr };
    ParameterManager manager;
    PacketDispatcher dispatcher;
    std::atomic<std::int32_t> numChanges { 0 };
};
}
