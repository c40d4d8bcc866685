// A MIDI effect that does nothing, built as an LV2 plug-in the way Kestrix is: what remains of a
// block's cost is the framework's LV2 wrapper alone, the floor Kestrix's block is held against.

#include <juce_audio_processors/juce_audio_processors.h>

// Answers the juce::AudioProcessor interface with constants and empty bodies, holding no state of
// its own, so no call depends on an earlier one. The plug-in wrapper obtains an instance from
// createPluginFilter, queries its buses and MIDI abilities, then calls processBlock for each
// block.
class BlankMidiEffect final : public juce::AudioProcessor
{
public:
    // Empty BusesProperties declare no audio buses, which agrees with the layout check below.
    BlankMidiEffect() : AudioProcessor (BusesProperties()) {}

    const juce::String getName() const override                       { return JucePlugin_Name; }
    void prepareToPlay (double, int) override                         {}
    void releaseResources() override                                  {}
    // Events left in the MIDI buffer are also the block's output, so input passes through
    // unchanged.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // A missing main bus counts as 0 channels, so a layout without audio passes, while stereo
        // output (0 in, 2 out) is refused.
        return layouts.getMainInputChannels() == 0 && layouts.getMainOutputChannels() == 0;
    }

    double getTailLengthSeconds() const override                      { return 0.0; }
    bool acceptsMidi() const override                                 { return true; }
    bool producesMidi() const override                                { return true; }
    bool isMidiEffect() const override                                { return true; }

    juce::AudioProcessorEditor* createEditor() override               { return nullptr; }
    bool hasEditor() const override                                   { return false; }

    int getNumPrograms() override                                     { return 1; }
    int getCurrentProgram() override                                  { return 0; }
    void setCurrentProgram (int) override                             {}
    const juce::String getProgramName (int) override                  { return {}; }
    void changeProgramName (int, const juce::String&) override        {}

    void getStateInformation (juce::MemoryBlock&) override            {}
    void setStateInformation (const void*, int) override              {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankMidiEffect)
};

// The caller takes ownership of the returned processor and must delete it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BlankMidiEffect();
}
