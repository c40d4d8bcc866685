#include "PluginProcessor.h"

using namespace kestrix;

namespace
{
// Room for the most events a block's output holds, each of up to four bytes as short
// messages and hosts' packets are, with the position and size the buffer stores.
constexpr size_t outputBytesCapacity = StrumEngine::outputEventsCapacity * (sizeof (juce::int32) + sizeof (juce::uint16) + 4);
}

//==============================================================================
juce::uint64 PitchStrumProcessor::systemMilliseconds() noexcept
{
    return static_cast<juce::uint64> (juce::Time::getMillisecondCounterHiRes());
}

PitchStrumProcessor::PitchStrumProcessor (MillisecondClock wallClock)
    : AudioProcessor (BusesProperties()),
      parameters (*this, nullptr, ParameterSet::treeType, ParameterSet::createLayout()),
      strumClock (std::move (wallClock)),
      blockOutput (outputBytesCapacity)
{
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

    engine.process (midiMessages, readLiveValues(), clock);
    makeParameterChanges();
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
    return { params.noteLength.get(), params.octaveRange.get(), params.strumOnly.get(), params.plate.get(), params.power.get() };
}

void PitchStrumProcessor::makeParameterChanges()
{
    // Each change the wheels asked for, in order, as hosts record a wheel's every step. The
    // framework tells the host and every listener from inside each write, on the audio thread.
    // It takes the parameter's listener lock and the parameter tree's listener-list lock; while
    // the editor is open the attached control also posts itself to the message thread (the
    // queue's lock, a write to wake that thread, and the queue's growth when it is full). Hosts
    // and the open editor must hear of the change, so the call stays; the real-time checks of
    // the test programs count what the framework does in it apart.
    for (const auto& change : engine.parameterChanges())
        params.of (*change.parameter).setNotifyingHost (change.plainValue);
}

void PitchStrumProcessor::writeOutput (juce::MidiBuffer& midiMessages)
{
    // Switched off, the host's events pass through after the engine's note-offs.
    if (engine.passesInputThrough())
        blockOutput.prepend (midiMessages, engine.output());
    else
        blockOutput.replace (midiMessages, engine.output());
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
