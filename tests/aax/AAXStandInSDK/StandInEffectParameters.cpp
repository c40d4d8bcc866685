/*
 * Keeps one instance's parameter values and moves them between the host, the processing context
 * and saved chunks. Writes from the host, the plug-in and a restored chunk all go through
 * storeValue, which clamps, stores, counts a change and sends packets through the dispatcher. The
 * controller pointer is set by initialize and cleared by uninitialize; while it is null, values
 * are still stored and counted but nothing is sent. Parameters and routes must be registered by
 * the end of effectInit for initialize to send their starting values.
 */
#include "StandInEffectParameters.h"
#include "StandInLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace aaxstandin
{
// Members are initialised in declaration order, so shortName reads the finished name member and
// not the moved-from argument. It takes the first four characters: "Bypass" gives "Bypa", and a
// shorter name is kept whole.
Parameter::Parameter (std::string idToUse, std::string nameToUse, bool isDiscrete, std::int32_t steps,
                      double defaultNormalised, bool isAutomatable)
    : id (std::move (idToUse)),
      name (std::move (nameToUse)),
      shortName (name.substr (0, 4)),
      discrete (isDiscrete),
      numSteps (steps),
      defaultValue (defaultNormalised),
      automatable (isAutomatable),
      value (defaultNormalised)
{
}

//==============================================================================
void ParameterManager::add (std::unique_ptr<Parameter> parameter)
{
    // Each parameter has its own heap allocation, so its address survives growth of the vector.
    // The dispatcher's routes depend on this, as they hold and compare addresses.
    parameters.push_back (std::move (parameter));
}

Parameter* ParameterManager::find (const char* id) const noexcept
{
    if (id == nullptr)
        return nullptr;

    for (auto& p : parameters)
        if (std::strcmp (p->id.c_str(), id) == 0)
            return p.get();

    return nullptr;
}

//==============================================================================
void PacketDispatcher::registerBooleanPacket (const Parameter& parameter, std::int32_t fieldIndex)
{
    routes.push_back ({ &parameter, fieldIndex });
}

void PacketDispatcher::dispatch (const Parameter& parameter, HostController& controller) const noexcept
{
    for (const auto& route : routes)
    {
        if (route.parameter == &parameter)
        {
            // The field gets an int32_t of 0 or 1, and the threshold counts as on: 0.5 sends 1,
            // 0.49 sends 0.
            const std::int32_t packet = parameter.value.load() >= 0.5 ? 1 : 0;
            controller.postPacket (route.fieldIndex, &packet, sizeof (packet));
        }
    }
}

//==============================================================================
EffectParameters::EffectParameters() { library::objectCreated(); }
EffectParameters::~EffectParameters() { library::objectDeleted(); }

Result EffectParameters::initialize (HostController* hostController)
{
    if (hostController == nullptr)
        return result::nullObject;

    // Stored before effectInit so that an override can already use getController. Parameters and
    // routes registered there are picked up by the loop below.
    controller = hostController;
    const auto initResult = effectInit();

    // The context's ports start out with the registered parameters' defaults.
    for (std::int32_t i = 0; i < manager.size(); ++i)
        dispatcher.dispatch (manager[i], *hostController);

    return initResult;
}

Result EffectParameters::uninitialize()
{
    controller = nullptr;
    return result::ok;
}

Result EffectParameters::resetFieldData (std::int32_t, void* data, std::uint32_t size)
{
    if (data == nullptr)
        return result::nullObject;

    std::memset (data, 0, size);
    return result::ok;
}

//==============================================================================
std::int32_t EffectParameters::getNumParameters() const
{
    return manager.size();
}

Result EffectParameters::getParameterInfo (std::int32_t index, ParameterInfo& info) const
{
    if (index < 0 || index >= manager.size())
        return result::nullObject;

    const auto& p = manager[index];
    // The text pointers refer to the parameter's own const strings, so they stay valid only as
    // long as the parameter does.
    info = { p.id.c_str(), p.name.c_str(), p.shortName.c_str(), p.discrete, p.numSteps, p.defaultValue, p.automatable };
    return result::ok;
}

Result EffectParameters::getParameterValue (const char* id, double& normalisedValue) const
{
    const auto* p = manager.find (id);

    if (p == nullptr)
        return result::nullObject;

    normalisedValue = p->value.load();
    return result::ok;
}

Result EffectParameters::setParameterValue (const char* id, double normalisedValue)
{
    auto* p = manager.find (id);

    if (p == nullptr)
        return result::nullObject;

    // The hook runs only for a real change; for NaN or an equal value it is skipped and the host
    // still gets ok.
    if (storeValue (*p, normalisedValue))
        parameterValueSetByHost (*p);

    return result::ok;
}

Result EffectParameters::getNumberOfChanges (std::int32_t& changes) const
{
    changes = numChanges.load();
    return result::ok;
}

bool EffectParameters::storeValue (Parameter& p, double normalisedValue) noexcept
{
    // No range holds NaN, and clamping lets it through.
    if (std::isnan (normalisedValue))
        return false;

    // With 1.0 already stored, a request for 1.7 clamps to 1.0 and so counts as no change.
    const auto clamped = std::clamp (normalisedValue, 0.0, 1.0);

    // An exact comparison is meant: only a value that really changed counts.
    if (std::equal_to<double>() (p.value.exchange (clamped), clamped))
        return false;

    ++numChanges;

    // The new value must be stored by now, because dispatch loads it from the parameter.
    if (auto* c = controller.load())
        dispatcher.dispatch (p, *c);

    return true;
}

//==============================================================================
void EffectParameters::touchParameter (const char* id) const
{
    if (auto* c = controller.load())
        c->touchParameter (id);
}

void EffectParameters::releaseParameter (const char* id) const
{
    if (auto* c = controller.load())
        c->releaseParameter (id);
}

void EffectParameters::publishParameterValue (const char* id, double normalisedValue)
{
    auto* p = manager.find (id);

    if (p == nullptr)
        return;

    // Calling storeValue directly bypasses parameterValueSetByHost, so the plug-in's own change
    // does not come back to it as a host write. The host is then told the stored, clamped value
    // and not the argument.
    storeValue (*p, normalisedValue);

    // A restore republishes unchanged values too, so the host always hears about it.
    if (auto* c = controller.load())
        c->parameterValuePublished (id, p->value.load());
}

//==============================================================================
// The controls chunk: each parameter as its zero-terminated ID followed by its value as a double.
std::vector<std::uint8_t> EffectParameters::writeControlsChunk() const
{
    std::vector<std::uint8_t> bytes;

    for (std::int32_t i = 0; i < manager.size(); ++i)
    {
        const auto& p = manager[i];
        const auto value = p.value.load();
        // The terminator is copied with the ID, so "ab" takes 3 bytes and its whole record 11 with
        // an 8-byte double in native byte order.
        bytes.insert (bytes.end(), p.id.c_str(), p.id.c_str() + p.id.size() + 1);
        const auto* valueBytes = reinterpret_cast<const std::uint8_t*> (&value);
        bytes.insert (bytes.end(), valueBytes, valueBytes + sizeof (value));
    }

    return bytes;
}

Result EffectParameters::getNumberOfChunks (std::int32_t& numChunks) const
{
    numChunks = 1;
    return result::ok;
}

Result EffectParameters::getChunkTypeFromIndex (std::int32_t index, std::uint32_t& type) const
{
    if (index != 0)
        return result::invalidChunkIndex;

    type = controlsChunkType;
    return result::ok;
}

Result EffectParameters::getChunkSize (std::uint32_t type, std::uint32_t& size)
{
    if (type != controlsChunkType)
        return result::invalidChunkType;

    // Measured by building the chunk. The length depends on the IDs alone, so a value that changes
    // before getChunk does not alter it.
    size = (std::uint32_t) writeControlsChunk().size();
    return result::ok;
}

Result EffectParameters::getChunk (std::uint32_t type, Chunk& chunk)
{
    if (type != controlsChunkType)
        return result::invalidChunkType;

    if (chunk.data == nullptr)
        return result::nullObject;

    const auto bytes = writeControlsChunk();

    if (bytes.size() > chunk.size)
        return result::incorrectChunkSize;

    // An instance with no parameters yet has an empty chunk, and no data pointer to copy from.
    std::copy (bytes.begin(), bytes.end(), static_cast<std::uint8_t*> (chunk.data));
    chunk.type = type;
    chunk.size = (std::uint32_t) bytes.size();
    return result::ok;
}

Result EffectParameters::setChunk (std::uint32_t type, const Chunk& chunk)
{
    if (type != controlsChunkType)
        return result::invalidChunkType;

    const auto* cursor = static_cast<const char*> (chunk.data);
    // Null data gives an empty range, so nothing is applied and the result is ok.
    const auto* end = cursor + (chunk.data != nullptr ? chunk.size : 0);

    while (cursor < end)
    {
        const auto* idEnd = static_cast<const char*> (std::memchr (cursor, 0, (size_t) (end - cursor)));

        // Stops at a record with no terminator or too few bytes for its value; the records before
        // it stay applied.
        if (idEnd == nullptr || end - (idEnd + 1) < (std::ptrdiff_t) sizeof (double))
            break;

        double value = 0.0;
        std::memcpy (&value, idEnd + 1, sizeof (value));
        // The result is not checked, so an unknown ID is skipped. Parameters that the chunk does
        // not mention keep their values.
        setParameterValue (cursor, value);
        cursor = idEnd + 1 + sizeof (value);
    }

    return result::ok;
}

Result EffectParameters::compareActiveChunk (const Chunk& chunk, bool& isEqual) const
{
    if (chunk.type != controlsChunkType)
    {
        isEqual = true;
        return result::ok;
    }

    const auto bytes = writeControlsChunk();
    // This compares bytes, so the records must also come in the order in which the parameters were
    // added.
    isEqual = chunk.data != nullptr && chunk.size == bytes.size()
           && std::equal (bytes.begin(), bytes.end(), static_cast<const std::uint8_t*> (chunk.data));
    return result::ok;
}
}
