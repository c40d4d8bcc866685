#include "PluginProcessor.h"
#include "MidiBufferWriter.h"
#include "ParameterSet.h"

using namespace kestrix;

namespace
{
// Room for the most events a block's output holds, each of up to four bytes as short
// messages and hosts' packets are, with the position and size the buffer stores.
constexpr size_t outputBytesCapacity = StrumEngine::outputEventsCapacity * (sizeof (juce::int32) + sizeof (juce::uint16) + 4);
}

//==============================================================================
/** The engine's way to the parameters: the framework's own write, which tells the host.

    Thread: the audio thread, inside a block; it is built with the processor on the message
    thread. Every listener hears of the write on the audio thread itself. */
class PitchStrumProcessor::WheelParameterWriter final : public StrumEngine::ParameterWriter
{
public:
    explicit WheelParameterWriter (juce::AudioProcessorValueTreeState& tree)
        : noteLength (*tree.getParameter (ParameterSet::noteLength.id)),
          plate (*tree.getParameter (ParameterSet::plate.id)),
          noteLengthValue (*tree.getRawParameterValue (ParameterSet::noteLength.id)),
          plateValue (*tree.getRawParameterValue (ParameterSet::plate.id))
    {
    }

    float setNoteLength (float milliseconds) override { return write (noteLength, noteLengthValue, milliseconds); }
    float setPlatePosition (float position) override { return write (plate, plateValue, position); }

private:
    static float write (juce::RangedAudioParameter& parameter, const std::atomic<float>& liveValue, float plainValue)
    {
        // The framework tells the host and every listener from inside this call, on the audio
        // thread. It takes the parameter's listener lock and the parameter tree's listener-list
        // lock; while the editor is open the attached control also posts itself to the message
        // thread (the queue's lock, a write to wake that thread, and the queue's growth when it
        // is full). Hosts and the open editor must hear of the change, so the call stays; the
        // real-time checks of the test programs count what the framework does in it apart.
        parameter.setValueNotifyingHost (parameter.getNormalisableRange().convertTo0to1 (plainValue));
        return liveValue.load();
    }

    juce::RangedAudioParameter& noteLength;
    juce::RangedAudioParameter& plate;
    const std::atomic<float>& noteLengthValue;
    const std::atomic<float>& plateValue;
};

//==============================================================================
juce::uint64 PitchStrumProcessor::systemMilliseconds() noexcept
{
    return static_cast<juce::uint64> (juce::Time::getMillisecondCounterHiRes());
}

PitchStrumProcessor::PitchStrumProcessor (MillisecondClock wallClock)
    : AudioProcessor (BusesProperties()),
      parameters (*this, nullptr, ParameterSet::treeType, ParameterSet::createLayout()),
      wheelWriter (std::make_unique<WheelParameterWriter> (parameters)),
      noteLengthValue (parameters.getRawParameterValue (ParameterSet::noteLength.id)),
      octaveRangeValue (parameters.getRawParameterValue (ParameterSet::octaveRange.id)),
      strumOnlyValue (parameters.getRawParameterValue (ParameterSet::strumOnly.id)),
      plateValue (parameters.getRawParameterValue (ParameterSet::plate.id)),
      bypassValue (parameters.getRawParameterValue (ParameterSet::bypass.id)),
      strumClock (std::move (wallClock))
{
    for (size_t i = 0; i < outputBuffers.size(); ++i)
    {
        outputBuffers[i].ensureSize (outputBytesCapacity);
        reservedStorage[i] = outputBuffers[i].data.begin();
    }
}

PitchStrumProcessor::~PitchStrumProcessor() = default;

//==============================================================================
const juce::String PitchStrumProcessor::getName() const
{
    return JucePlugin_Name;
}

void PitchStrumProcessor::prepareToPlay (double sampleRate, int)
{
    // Shells may prepare on the audio thread, so nothing is reserved here.
    strumClock.prepare (sampleRate);
    engine.reset();
}

void PitchStrumProcessor::releaseResources() {}

//==============================================================================
void PitchStrumProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midiMessages)
{
    audio.clear();
    startBlock (audio);

    // Most blocks of a live set bring nothing and find nothing to end or strum: they cost this test.
    if (midiMessages.isEmpty() && engine.isQuiet())
        return;

    engine.process (midiMessages, readLiveValues(), clock, *wheelWriter);
    writeOutput (midiMessages);
}

void PitchStrumProcessor::processBlockBypassed (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midiMessages)
{
    // The host's bypass passes the MIDI through as BYPASS off does, and notes owed still end.
    audio.clear();
    startBlock (audio);
    engine.processBypassed (midiMessages, clock);
    writeOutput (midiMessages);
}

void PitchStrumProcessor::startBlock (const juce::AudioBuffer<float>& audio) noexcept
{
    // A host rendering faster or slower than real time may say so (LV2's freeWheeling port,
    // VST3's offline mode); the note lengths then count the block's samples.
    strumClock.startBlock (isNonRealtime(), audio.getNumSamples());
}

StrumEngine::LiveValues PitchStrumProcessor::readLiveValues() const noexcept
{
    return { noteLengthValue->load(), octaveRangeValue->load(), strumOnlyValue->load(),
             plateValue->load(), bypassValue->load() };
}

void PitchStrumProcessor::writeOutput (juce::MidiBuffer& midiMessages)
{
    const auto& events = engine.output();
    auto& output = spareOutput();

    if (engine.passesInputThrough())
    {
        // Switched off, the host's events stay where they are unless note-offs go before them
        // (or events before sample 0 must go, as the framework's copy from sample 0 drops them).
        const auto startsAtZero = midiMessages.isEmpty() || midiMessages.getFirstEventTime() >= 0;

        if (events.empty() && startsAtZero)
            return;

        MidiBufferWriter writer (output);

        for (const auto& event : events)
            writer.append (event);

        writer.appendFrom (midiMessages, 0);
    }
    else if (events.empty())
    {
        midiMessages.clear();
        return;
    }
    else
    {
        MidiBufferWriter writer (output);

        for (const auto& event : events)
            writer.append (event);
    }

    handOver (output, midiMessages);
}

juce::MidiBuffer& PitchStrumProcessor::spareOutput() noexcept
{
    return hasReservedStorage (outputBuffers[0]) ? outputBuffers[0] : outputBuffers[1];
}

bool PitchStrumProcessor::hasReservedStorage (const juce::MidiBuffer& buffer) const noexcept
{
    return std::find (reservedStorage.begin(), reservedStorage.end(), buffer.data.begin()) != reservedStorage.end();
}

void PitchStrumProcessor::handOver (juce::MidiBuffer& output, juce::MidiBuffer& host) noexcept
{
    // The output goes into the host's storage when that surely has room: it holds the input
    // at least as large, or it is reserved storage the host took earlier. Otherwise the host
    // takes this reserved storage, and keeps it block after block, as hosts reuse their buffer.
    if (output.data.size() <= host.data.size() || hasReservedStorage (host))
    {
        host.data.clearQuick();
        host.data.addArray (output.data.getRawDataPointer(), output.data.size());
        return;
    }

    host.swapWith (output);
}

//==============================================================================
double PitchStrumProcessor::getTailLengthSeconds() const { return 0.0; }
bool PitchStrumProcessor::acceptsMidi() const { return true; }
bool PitchStrumProcessor::producesMidi() const { return true; }
bool PitchStrumProcessor::isMidiEffect() const { return true; }

bool PitchStrumProcessor::hasEditor() const { return true; }

int PitchStrumProcessor::getNumPrograms() { return 1; }
int PitchStrumProcessor::getCurrentProgram() { return 0; }
void PitchStrumProcessor::setCurrentProgram (int) {}
const juce::String PitchStrumProcessor::getProgramName (int) { return {}; }
void PitchStrumProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void PitchStrumProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    stateDocument.save (destData);
}

void PitchStrumProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    stateDocument.restore (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0);
}

//==============================================================================
bool PitchStrumProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // AAX hosts register every stem format for a MIDI effect, so any layout goes there.
    if (wrapperType == wrapperType_AAX)
        return true;

    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (output.isDisabled())
        return true;

    return input == output && ! input.isDisabled();
}
