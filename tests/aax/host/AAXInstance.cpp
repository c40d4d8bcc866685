/*
 * Plays the host for one plug-in instance. The constructor fills a table of pointers to the
 * object's own members and passes the object itself to the plug-in as its controller. A block then
 * runs by refilling those members and calling the process callback, which finds the new input
 * through the same addresses. Parameter and chunk calls go straight to the parameters object, and
 * what the plug-in reports back gathers in the automation record, the published values and the
 * bypass port.
 */
#include "AAXInstance.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace host
{
Instance::Instance (InstanceCalls calls, Start start, End endToUse, double sampleRateToReport)
    : processProc (calls.process),
      effectParameters (calls.createParameters()),
      end (endToUse),
      sampleRate (sampleRateToReport)
{
    // The entry is the address of a null pointer, so the field itself can be read but leads to no
    // channel buffers.
    fields[field::audioInputs] = &noAudio;
    fields[field::audioOutputs] = &noAudio;
    fields[field::bufferLength] = &bufferLength;
    fields[field::bypass] = &bypassPortValue;
    // Cast before the address becomes a void*: whoever reads the field as a MidiNode* needs the
    // address of that base, not of the derived Node.
    fields[field::midiInput] = static_cast<MidiNode*> (&midiIn);
    fields[field::midiOutput] = static_cast<MidiNode*> (&midiOut);

    if (start == Start::initialised && initialize() != result::ok)
        throw std::runtime_error ("the instance did not initialise");

    // The host hands the private data over as it makes the instance's context.
    for (auto i = field::instance; i <= field::sideChain; ++i)
    {
        // Fields 6 to 9 take slots 0 to 3, so preparedFlag, field 7, is slot 1 and uses four of
        // its eight bytes.
        fields[i] = &privateData[i - field::instance];
        effectParameters->resetFieldData (i, fields[i], i == field::preparedFlag ? 4 : 8);
    }

    // A real host's output node never allocates while a block runs either.
    midiOut.posted.reserve (4096);
}

Instance::~Instance()
{
    deleteInstance();
}

void Instance::deleteInstance()
{
    // A subclass may have called this from its own destructor already; the base destructor's call
    // then ends here.
    if (effectParameters == nullptr)
        return;

    if (end == End::uninitialiseFirst)
        effectParameters->uninitialize();

    // Before the MIDI nodes and the automation record go: a plug-in may still talk while it is deleted.
    effectParameters.reset();
}

void Instance::loadBlock (std::vector<MidiPacket> input, std::int32_t numSamples)
{
    midiIn.packets = std::move (input);
    // The stream points into the packet vector, so it is rebuilt after each move.
    midiIn.stream = { (std::uint32_t) midiIn.packets.size(), midiIn.packets.data() };
    midiOut.posted.clear();
    bufferLength = numSamples;
}

void Instance::runBlock()
{
    const ContextFields context = fields;
    processProc (&context, 1);
}

std::vector<MidiPacket> Instance::process (std::vector<MidiPacket> input, std::int32_t numSamples)
{
    return process (std::move (input), numSamples, [] (auto&& run) { run(); });
}

double Instance::value (const std::string& id) const
{
    double v = -1.0;
    effectParameters->getParameterValue (id.c_str(), v);
    return v;
}

void Instance::setValue (const std::string& id, double normalised)
{
    effectParameters->setParameterValue (id.c_str(), normalised);
}

Instance::SavedChunk Instance::saveChunkWithAnswers (std::uint32_t type)
{
    SavedChunk saved;
    saved.sizeAnswer = effectParameters->getChunkSize (type, saved.announcedSize);

    // dataAnswer still holds its initial ok here, so a caller must look at sizeAnswer first.
    if (saved.sizeAnswer != result::ok)
        return saved;

    saved.data.resize (saved.announcedSize);
    Chunk chunk { type, saved.announcedSize, saved.data.data() };
    saved.dataAnswer = effectParameters->getChunk (type, chunk);
    // getChunk reports the size through chunk.size: 100 bytes announced and 90 reported leave 90,
    // and a refusal leaves none.
    saved.data.resize (saved.dataAnswer == result::ok ? chunk.size : 0);
    return saved;
}

std::vector<std::uint8_t> Instance::saveChunk (std::uint32_t type)
{
    auto saved = saveChunkWithAnswers (type);
    return saved.sizeAnswer == result::ok && saved.dataAnswer == result::ok ? std::move (saved.data)
                                                                            : std::vector<std::uint8_t>();
}

Result Instance::restoreChunk (std::uint32_t type, std::vector<std::uint8_t> data)
{
    const Chunk chunk { type, (std::uint32_t) data.size(), data.data() };
    return effectParameters->setChunk (type, chunk);
}

void Instance::postPacket (std::int32_t fieldIndex, const void* data, std::uint32_t size)
{
    if (fieldIndex == field::bypass && size == sizeof (bypassPortValue))
        std::memcpy (&bypassPortValue, data, size);
}

void Instance::parameterValuePublished (const char* id, double value)
{
    automation.push_back (std::string ("value ") + id);
    publishedValues[id] = value;
}

MidiPacket packet (std::uint32_t timestamp, std::vector<std::uint8_t> bytes)
{
    MidiPacket p;
    p.timestamp = timestamp;
    p.length = (std::uint32_t) bytes.size();
    std::copy_n (bytes.begin(), std::min<size_t> (bytes.size(), 4), p.data);
    return p;
}
}
