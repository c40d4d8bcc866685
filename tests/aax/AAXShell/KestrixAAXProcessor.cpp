#include "KestrixAAXProcessor.h"
#include "MidiBufferWriter.h"
#include "PluginProcessor.h"
#include "StrumEngine.h"

#include <algorithm>
#include <functional>
#include <limits>

using namespace kestrix;

using namespace aaxstandin;

namespace kestrix
{
namespace
{
    // The block size the host is assumed to use until it shows a larger one.
    constexpr int initialBlockSize = 1024;

    // Room for as many packets as the engine takes in a block without allocating, each stored
    // with its position and size, so that the callback never grows the buffer.
    constexpr int midiBufferBytes = (int) (StrumEngine::eventsCapacity
                                           * (sizeof (juce::int32) + sizeof (juce::uint16) + sizeof (MidiPacket::data)));

    // A release handed back to the processor is a note-on of velocity 0: the processor's own
    // note-offs are note-offs, and its strummed note-ons have a velocity, so what it lets out
    // of these is told apart from them.
    bool isHandedBackRelease (const juce::MidiMessageMetadata& event) noexcept
    {
        return event.numBytes == 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] == 0;
    }

    constexpr int maximumSteps = 2048;
    constexpr int maximumNameLength = 31;

    template <typename Type>
    Type& fieldAs (ContextFields fields, KestrixAAXProcessor::Field field) noexcept
    {
        return *static_cast<Type*> (fields[field]);
    }
}

std::unique_ptr<juce::AudioProcessor> createProcessorForAAX()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

//==============================================================================
KestrixAAXProcessor::KestrixAAXProcessor()
    : processor (createProcessorForAAX())
{
    for (auto* parameter : processor->getParameters())
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        jassert (hosted != nullptr);  // the host addresses parameters by string ID only
        parameterIds.add (hosted->getParameterID());
        parametersById[hosted->getParameterID().toStdString()] = parameter;
    }

    powerParameter = parametersById.at (ParameterSet::power.id);
    processor->addListener (this);
    midiBuffer.ensureSize (midiBufferBytes);
    releasesBuffer.ensureSize (midiBufferBytes);
}

KestrixAAXProcessor::~KestrixAAXProcessor()
{
    // A host may delete the instance before its windows; their editors must go before the processor.
    for (auto* window : std::exchange (windows, {}))
        window->instanceDeleted();

    processor->removeListener (this);
}

EffectParametersInterface* KestrixAAXProcessor::create()
{
    return new KestrixAAXProcessor();
}

int KestrixAAXProcessor::getParameterIndex (const char* id) const noexcept
{
    return id != nullptr ? parameterIds.indexOf (id) : -1;
}

void KestrixAAXProcessor::addWindow (Window& window)
{
    windows.push_back (&window);
}

void KestrixAAXProcessor::removeWindow (Window& window)
{
    windows.erase (std::remove (windows.begin(), windows.end(), &window), windows.end());
}

//==============================================================================
Result KestrixAAXProcessor::initialize (HostController* hostController)
{
    // Initialising again would register every parameter a second time, under an audio thread
    // that may be looking them up; only an uninitialised instance takes a controller.
    if (getController() != nullptr)
        return result::alreadyInitialised;

    return EffectParameters::initialize (hostController);
}

Result KestrixAAXProcessor::effectInit()
{
    {
        // After an uninitialize the host may still run blocks; they skip while this prepares.
        const juce::ScopedLock lock (processor->getCallbackLock());
        sampleRate = getController()->getSampleRate();
        prepare (juce::jmax (initialBlockSize, lastBlockSize.load()));
    }

    // The parameters stay registered for the instance's life, however often it is initialised.
    if (getParameterManager().size() == 0)
        registerParameters();

    isPrepared = true;
    return result::ok;
}

void KestrixAAXProcessor::registerParameters()
{
    auto& hostParameters = getParameterManager();

    for (auto* parameter : processor->getParameters())
    {
        hostParameters.add (std::make_unique<Parameter> (parameterIds[parameter->getParameterIndex()].toStdString(),
                                                         parameter->getName (maximumNameLength).toStdString(),
                                                         parameter->isBoolean(),
                                                         juce::jmin (parameter->getNumSteps(), maximumSteps),
                                                         (double) parameter->getDefaultValue(),
                                                         parameter->isAutomatable()));
        hostParameters.find (parameterIds[parameter->getParameterIndex()].toRawUTF8())->value = (double) parameter->getValue();
    }

    // The processor offers no bypass of its own, so the host gets one that feeds the context's bypass port.
    hostParameters.add (std::make_unique<Parameter> (hostBypassId, "Master Bypass", true, 2, 0.0, true));
    getPacketDispatcher().registerBooleanPacket (*hostParameters.find (hostBypassId), bypass);
}

void KestrixAAXProcessor::prepare (int blockSize)
{
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    preparedBlockSize = blockSize;
}

Result KestrixAAXProcessor::resetFieldData (std::int32_t fieldIndex, void* data, std::uint32_t size)
{
    if (fieldIndex == instance && data != nullptr && size == sizeof (this))
    {
        auto* self = this;
        std::memcpy (data, &self, sizeof (self));
        return result::ok;
    }

    if (fieldIndex == preparedFlag && data != nullptr && size == sizeof (std::int32_t))
    {
        const std::int32_t flag = isPrepared.load() ? 1 : 0;
        std::memcpy (data, &flag, sizeof (flag));
        return result::ok;
    }

    return EffectParameters::resetFieldData (fieldIndex, data, size);
}

//==============================================================================
void KestrixAAXProcessor::parameterValueSetByHost (const Parameter& hostParameter)
{
    const auto found = parametersById.find (hostParameter.id);

    if (found == parametersById.end())
        return;  // the host bypass only feeds its packet

    const auto value = (float) hostParameter.value.load();
    found->second->setValue (value);
    found->second->sendValueChangedMessageToListeners (value);
}

void KestrixAAXProcessor::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    const auto* id = parameterIds[index].toRawUTF8();
    const auto* hostParameter = getParameterManager().find (id);

    // A value the host itself just wrote is already known there.
    if (hostParameter != nullptr && ! std::equal_to<float>() ((float) hostParameter->value.load(), newValue))
        publishParameterValue (id, newValue);
}

void KestrixAAXProcessor::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.nonParameterStateChanged)
        ++numNonParameterChanges;
}

void KestrixAAXProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    touchParameter (parameterIds[index].toRawUTF8());
}

void KestrixAAXProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    releaseParameter (parameterIds[index].toRawUTF8());
}

Result KestrixAAXProcessor::getNumberOfChanges (std::int32_t& changes) const
{
    EffectParameters::getNumberOfChanges (changes);

    // A count that hosts only compare for change: it wraps rather than overflows.
    changes = (std::int32_t) ((std::uint32_t) changes + (std::uint32_t) numNonParameterChanges.load());
    return result::ok;
}

void KestrixAAXProcessor::reportAllParameters()
{
    for (auto* parameter : processor->getParameters())
        publishParameterValue (parameterIds[parameter->getParameterIndex()].toRawUTF8(), parameter->getValue());
}

//==============================================================================
void KestrixAAXProcessor::process (const ContextFields* instances, std::int32_t numInstances)
{
    for (std::int32_t i = 0; i < numInstances; ++i)
        if (auto* self = fieldAs<KestrixAAXProcessor*> (instances[i], instance))
            self->processContext (instances[i]);
}

void KestrixAAXProcessor::processContext (ContextFields fields) noexcept
{
    // A block before the first initialize would prepare the processor here, on the audio
    // thread, while the host's thread registers the parameters that it looks up.
    if (! isPrepared.load())
        return;

    const auto numSamples = juce::jmax (0, (int) fieldAs<const std::int32_t> (fields, bufferLength));
    const auto hostBypassed = fieldAs<const std::int32_t> (fields, bypass) != 0;

    // A try-lock keeps the audio thread from ever waiting: while the lock is held elsewhere
    // processing is being suspended, and the block is skipped just as a suspended one is.
    // Its key releases still go out, so that no note hangs; and while merely suspended, with
    // the lock taken, the strummed notes that fall due still end on time.
    const juce::ScopedTryLock lock (processor->getCallbackLock());

    if (! lock.isLocked() || processor->isSuspended())
    {
        if (lock.isLocked())
            sendNoteOffsDue (numSamples, fieldAs<MidiNode> (fields, midiOutput));

        passKeyReleases (fieldAs<MidiNode> (fields, midiInput), fieldAs<MidiNode> (fields, midiOutput), numSamples);
        return;
    }

    if (engineRuns (hostBypassed))
        handBackReleasesSentWhileSkipped (fieldAs<MidiNode> (fields, midiOutput));

    float* noChannels[] = { nullptr };
    juce::AudioBuffer<float> audio (noChannels, 0, numSamples);

    midiBuffer.clear();
    readMidi (fieldAs<MidiNode> (fields, midiInput), numSamples);

    if (numSamples != lastBlockSize.exchange (numSamples))
    {
        processor->setRateAndBufferSizeDetails (sampleRate, numSamples);

        if (numSamples > preparedBlockSize)
            prepare (numSamples);
    }

    if (hostBypassed)
        processor->processBlockBypassed (audio, midiBuffer);
    else
        processor->processBlock (audio, midiBuffer);

    writeMidi (fieldAs<MidiNode> (fields, midiOutput));
}

void KestrixAAXProcessor::sendNoteOffsDue (int numSamples, MidiNode& output) noexcept
{
    float* noChannels[] = { nullptr };
    juce::AudioBuffer<float> audio (noChannels, 0, numSamples);
    midiBuffer.clear();
    processor->processBlockBypassed (audio, midiBuffer);
    writeMidi (output);
}

void KestrixAAXProcessor::readMidi (const MidiNode& node, int numSamples) noexcept
{
    const auto& incoming = node.getIncoming();
    const auto lastSample = (std::uint32_t) juce::jmax (0, numSamples - 1);
    std::uint32_t earliest = 0;
    MidiBufferWriter writer (midiBuffer);

    // Packets come in time order; one listed after a later one is taken at that later time,
    // so that each packet costs the same whatever the host sends.
    for (std::uint32_t i = 0; i < incoming.numPackets; ++i)
    {
        const auto& packet = incoming.packets[i];
        earliest = juce::jlimit (earliest, lastSample, packet.timestamp);
        PacketBytes message;

        if (const auto numBytes = completeMessage (packet, message); numBytes > 0)
            writer.appendRaw (message.data(), numBytes, (int) earliest);
    }
}

// Running status is a spelling of the wire that packets need not use; a stream that does use
// it must still end its notes, so a packet that starts with a data byte takes the last
// channel status of the stream. System exclusive and system common messages end it.
int KestrixAAXProcessor::completeMessage (const MidiPacket& packet, PacketBytes& message) noexcept
{
    const auto length = (int) juce::jmin (packet.length, (std::uint32_t) sizeof (packet.data));

    if (length == 0)
        return 0;

    const auto first = packet.data[0];

    if (first >= 0x80)
    {
        if (first < 0xf8)
            runningStatus = first < 0xf0 ? first : 0;

        std::memcpy (message.data(), packet.data, (size_t) length);
        return length;
    }

    if (runningStatus == 0)
        return 0;

    const auto numDataBytes = juce::jmin (length, StrumEngine::bytesNeeded (runningStatus) - 1);
    message[0] = runningStatus;
    std::memcpy (message.data() + 1, packet.data, (size_t) numDataBytes);
    return 1 + numDataBytes;
}

void KestrixAAXProcessor::passKeyReleases (const MidiNode& input, MidiNode& output, int numSamples) noexcept
{
    const auto& incoming = input.getIncoming();
    const auto lastSample = (std::uint32_t) juce::jmax (0, numSamples - 1);
    std::uint32_t earliest = 0;

    for (std::uint32_t i = 0; i < incoming.numPackets; ++i)
    {
        const auto& packet = incoming.packets[i];
        earliest = juce::jlimit (earliest, lastSample, packet.timestamp);
        PacketBytes message;
        const auto numBytes = completeMessage (packet, message);

        if (numBytes == 0)
            continue;

        const auto length = juce::jmin (numBytes, StrumEngine::bytesNeeded (message[0]));

        if (StrumEngine::classify (message.data(), length) != StrumEngine::EventKind::keyRelease)
            continue;

        const auto release = StrumEngine::completeKeyRelease ({ message.data(), length, (int) earliest });
        keepReleaseForLater (release.data);
        MidiPacket released;
        released.timestamp = earliest;
        released.length = (std::uint32_t) release.numBytes;
        std::memcpy (released.data, release.data, (size_t) release.numBytes);
        output.postPacket (released);
    }
}

void KestrixAAXProcessor::keepReleaseForLater (const juce::uint8* release) noexcept
{
    const auto key = ((size_t) (release[0] & 0x0f) << 8) | release[1];
    auto& count = releasesWhileSkipped[key];

    if (count == 0)
        keysReleasedWhileSkipped[numKeysReleasedWhileSkipped++] = (juce::uint16) key;

    // A key is held no more often than the chord has room for, so further releases change nothing.
    count = (juce::uint16) juce::jmin ((size_t) count + 1, HeldNoteList::capacity);
}

// Switched off or bypassed, the processor keeps its chord as it is, so releases handed to it then
// would leave their keys in the chord for when it runs again: they wait for a block that runs.
bool KestrixAAXProcessor::engineRuns (bool hostBypassed) const noexcept
{
    return ! hostBypassed && powerParameter->getValue() >= 0.5f;
}

// The processor still holds the keys released in skipped blocks, so they go to it in a block of
// their own before the next one that runs: like releases in any block they change the chord, and
// alone in their block they re-base the plate's place in the row, as releases and presses in one
// block would not. What it lets out of them was sent already; everything else it sends goes out.
void KestrixAAXProcessor::handBackReleasesSentWhileSkipped (MidiNode& output) noexcept
{
    // As many blocks as the releases need, each no larger than a block takes without allocating.
    while (numKeysReleasedWhileSkipped > 0)
        handBackOneBlockOfReleases (output);
}

// Each key still owed releases gets an equal share of the block, at least one: so the first block
// releases every key the chord holds, and with the chord changed it re-bases the plate's place
// rather than strumming the old chord. The blocks after it change the chord again or nothing.
void KestrixAAXProcessor::handBackOneBlockOfReleases (MidiNode& output) noexcept
{
    static_assert (StrumEngine::eventsCapacity >= 16 * 256, "every key on every channel gets a share");
    MidiBufferWriter writer (releasesBuffer);
    const auto share = StrumEngine::eventsCapacity / numKeysReleasedWhileSkipped;
    size_t numKeysLeft = 0;

    for (size_t i = 0; i < numKeysReleasedWhileSkipped; ++i)
    {
        const auto key = keysReleasedWhileSkipped[i];
        const juce::uint8 release[] { (juce::uint8) (0x90 | (key >> 8)), (juce::uint8) (key & 0xff), 0 };
        auto& count = releasesWhileSkipped[key];
        const auto n = juce::jmin ((size_t) count, share);

        for (auto left = n; left > 0; --left)
            writer.append (release, (int) sizeof (release), 0);

        count = (juce::uint16) (count - n);

        if (count > 0)
            keysReleasedWhileSkipped[numKeysLeft++] = key;
    }

    numKeysReleasedWhileSkipped = numKeysLeft;

    float* noChannels[] = { nullptr };
    juce::AudioBuffer<float> audio (noChannels, 0, 0);

    processor->processBlock (audio, releasesBuffer);

    for (const auto event : releasesBuffer)
        if (! isHandedBackRelease (event))
            post (event, output);
}

void KestrixAAXProcessor::writeMidi (MidiNode& node) const noexcept
{
    for (const auto event : midiBuffer)
        post (event, node);
}

void KestrixAAXProcessor::post (const juce::MidiMessageMetadata& event, MidiNode& node) noexcept
{
    // System exclusive does not fit a packet; hosts never see it.
    if (event.numBytes > (int) sizeof (MidiPacket::data))
        return;

    MidiPacket packet;
    packet.timestamp = (std::uint32_t) event.samplePosition;
    packet.length = (std::uint32_t) event.numBytes;
    std::memcpy (packet.data, event.data, (size_t) event.numBytes);
    node.postPacket (packet);
}

//==============================================================================
Result KestrixAAXProcessor::getNumberOfChunks (std::int32_t& numChunks) const
{
    EffectParameters::getNumberOfChunks (numChunks);
    ++numChunks;
    return result::ok;
}

Result KestrixAAXProcessor::getChunkTypeFromIndex (std::int32_t index, std::uint32_t& type) const
{
    std::int32_t numControlsChunks = 0;
    EffectParameters::getNumberOfChunks (numControlsChunks);

    if (index == numControlsChunks)
    {
        type = stateChunkType;
        return result::ok;
    }

    if (index != 0)
        return result::invalidChunkIndex;

    return EffectParameters::getChunkTypeFromIndex (index, type);
}

Result KestrixAAXProcessor::getChunkSize (std::uint32_t type, std::uint32_t& size)
{
    if (type != stateChunkType)
        return EffectParameters::getChunkSize (type, size);

    // The host asks for the size and then for the data on the same thread; the block waits here in between.
    auto& chunk = perThreadChunk.get();
    chunk.data.reset();
    processor->getStateInformation (chunk.data);
    chunk.isValid = true;
    size = (std::uint32_t) chunk.data.getSize();
    return result::ok;
}

Result KestrixAAXProcessor::getChunk (std::uint32_t type, Chunk& hostChunk)
{
    if (type != stateChunkType)
        return EffectParameters::getChunk (type, hostChunk);

    auto& chunk = perThreadChunk.get();

    if (! chunk.isValid)
        return result::chunkNotPrepared;

    if (hostChunk.data == nullptr)
        return result::nullObject;

    // The host's chunk holds only the room it announces; the prepared block stays for a retry.
    if (chunk.data.getSize() > hostChunk.size)
        return result::incorrectChunkSize;

    chunk.data.copyTo (hostChunk.data, 0, chunk.data.getSize());
    hostChunk.type = type;
    hostChunk.size = (std::uint32_t) chunk.data.getSize();
    chunk.isValid = false;
    return result::ok;
}

Result KestrixAAXProcessor::setChunk (std::uint32_t type, const Chunk& hostChunk)
{
    if (type != stateChunkType)
        return EffectParameters::setChunk (type, hostChunk);

    // The processor takes the size as an int; no state is anywhere near that large.
    if (hostChunk.data != nullptr && hostChunk.size <= (std::uint32_t) std::numeric_limits<int>::max())
        processor->setStateInformation (hostChunk.data, (int) hostChunk.size);

    // A restore that matched the current values notifies no one, yet the host's controls must show them.
    reportAllParameters();
    return result::ok;
}
}
