#pragma once

#include "MidiBufferWriter.h"
#include "ParameterSet.h"
#include "StateDocument.h"
#include "StrumClock.h"
#include "StrumEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/**
    Kestrix's MIDI effect as hosts see it: the five parameters and their saved state, wired into
    the strum engine. Each block reads one way: the parameters' live values and the host's MIDI
    go into the engine, the parameter changes the wheels asked for are made, and the engine's
    output goes back into the host's buffer.

    Threads: a shell constructs and deletes it and asks for its editor on the message thread.
    processBlock and processBlockBypassed run on the audio thread, and prepareToPlay on either,
    never during a block; takeOwedNoteOffs on the message thread, once the shell has stopped its
    blocks. Saving and restoring come from the host or the shell, normally on the message
    thread (see StateDocument). The threads share nothing but the parameters' live values: the
    audio thread reads them once per block and writes the note length and the plate when the
    wheels move; the editor writes them on the message thread, a host on any thread.
*/
class PitchStrumProcessor final : public juce::AudioProcessor
{
public:
    using MillisecondClock = kestrix::StrumClock::WallClock;

    /** The framework's high-resolution millisecond counter, truncated to whole milliseconds. */
    static juce::uint64 systemMilliseconds() noexcept;

    /** The wall clock counts note lengths while the host plays in real time; while it renders
        offline the samples processed count them (see StrumClock). */
    explicit PitchStrumProcessor (MillisecondClock wallClock = systemMilliseconds);
    ~PitchStrumProcessor() override;

    //==============================================================================
    /** The engine's records of a held key and of a strummed note owing its note-off. */
    using HeldNoteInfo = kestrix::HeldNoteList::Note;
    using ActiveNote = kestrix::StrumEngine::ActiveNote;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Every note-off still owed, for strummed notes and for keys let through, written into
        the buffer at sample 0 in place of what it held, and then forgotten: for a shell about
        to reset or delete the processor without another block. Call it on the message thread
        once no block can run. */
    void takeOwedNoteOffs (juce::MidiBuffer& noteOffs)
    {
        engine.takeOwedNoteOffs (noteOffs);
    }

    //==============================================================================
    /** The five parameters, their live values and the state that hosts save. */
    juce::AudioProcessorValueTreeState parameters;

    /** The same five parameters by name, looked up once: the code takes them from here. */
    const kestrix::Parameters params { parameters };

private:
    //==============================================================================
    void startBlock (const juce::AudioBuffer<float>& audio) noexcept;
    kestrix::StrumEngine::LiveValues readLiveValues() const noexcept;
    void makeParameterChanges();
    void writeOutput (juce::MidiBuffer& midiMessages);

    kestrix::StateDocument stateDocument { parameters, params };
    kestrix::StrumEngine engine;
    kestrix::StrumClock strumClock;
    const kestrix::StrumEngine::MillisecondClock clock { [this] { return strumClock.now(); } };
    kestrix::ReservedMidiOutput blockOutput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchStrumProcessor)
};
