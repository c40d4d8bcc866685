// A MIDI effect that does nothing, with a window of Kestrix's opening size: the yardstick for the
// application's start (tools/blank-app) and, as an LV2 plug-in, for the cost of the framework's
// wrapper around a block (bench/blank).

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{

//==============================================================================
/** A window of Kestrix's opening size that draws nothing but a fill and a line of text. */
class BlankEditor final : public juce::AudioProcessorEditor
{
public:
    explicit BlankEditor (juce::AudioProcessor& owner)
        : AudioProcessorEditor (&owner)
    {
        setSize (672, 384);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        g.setColour (juce::Colours::white);
        g.drawFittedText ("Hello World!", getLocalBounds(), juce::Justification::centred, 1);
    }
};

//==============================================================================
/** A MIDI effect that passes its MIDI through untouched. */
class BlankProcessor final : public juce::AudioProcessor
{
public:
    BlankProcessor() : AudioProcessor (BusesProperties()) {}

    const juce::String getName() const override { return "BlankMidiEffect"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new BlankEditor (*this); }
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BlankProcessor();
}
