#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <vector>

//==============================================================================
/**
    Kestrix's MIDI effect: it holds the chord the player presses, lays it out as a
    row of notes over a few octaves and plays one note each time the plate
    position (the KESTRIX parameter) picks a new place in that row.
*/
class PitchStrumProcessor final : public juce::AudioProcessor
{
public:
    /** Milliseconds on a clock that never wraps. */
    using MillisecondClock = std::function<juce::uint64()>;

    /** The framework's high-resolution millisecond counter, truncated to whole milliseconds. */
    static juce::uint64 systemMilliseconds() noexcept;

    explicit PitchStrumProcessor (MillisecondClock clockToUse = systemMilliseconds);
    ~PitchStrumProcessor() override;

    //==============================================================================
    /** A key the player holds, in the order the keys were pressed. */
    struct HeldNoteInfo
    {
        int noteNumber = 0;
        juce::uint8 velocity = 0;
    };

    /** A strummed note that still owes its note-off. */
    struct ActiveNote
    {
        int noteNumber = 0;
        juce::uint64 offTimeMs = 0;
    };

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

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

    //==============================================================================
    /** The five parameters, their live values and the state that hosts save. */
    juce::AudioProcessorValueTreeState parameters;

    /** Capacities reserved in prepareToPlay so that the audio thread never allocates:
        every key on every channel held at once, and one sounding note per note number.
        Keys pressed beyond the first (a flood never released) push out the oldest. */
    static constexpr size_t heldNotesCapacity = 16 * 128;
    static constexpr size_t activeNotesCapacity = 128;
    static constexpr size_t outputEventsCapacityBytes = 16384;

private:
    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void sendOwedNoteOffs();
    void sendExpiredNoteOffs (juce::uint64 now);
    void addHeldNote (HeldNoteInfo note);
    void handleInputEvent (const juce::MidiMessageMetadata& event);
    void evaluatePlate();
    void startStrummedNote (int noteNumber, juce::uint8 velocity);
    void setParameterFromMidi (juce::RangedAudioParameter& parameter, float plainValue);
    bool passesPlayedKeys() const noexcept;

    void writeCurrentValues (juce::ValueTree& state) const;
    void keepCurrentValuesForNaN (juce::ValueTree& state) const;
    void appendMissingParameters (juce::ValueTree& state) const;

    std::vector<HeldNoteInfo> heldNotes;
    std::vector<ActiveNote> activeNotes;
    std::array<int, activeNotesCapacity> notesOwedOff {};
    size_t numNotesOwedOff = 0;
    int lastNoteIndex = -1;
    int lastHeldCount = 0;

    std::atomic<float>* noteLengthValue = nullptr;
    std::atomic<float>* octaveRangeValue = nullptr;
    std::atomic<float>* strumOnlyValue = nullptr;
    std::atomic<float>* plateValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    juce::RangedAudioParameter* noteLengthParameter = nullptr;
    juce::RangedAudioParameter* plateParameter = nullptr;

    MillisecondClock clock;
    juce::MidiBuffer outputEvents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchStrumProcessor)
};
