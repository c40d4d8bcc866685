#include "PluginEditor.h"
#include "PluginProcessor.h"

// The processor's layer lies below the editor's and never sees its headers, so the two meet
// here, in the shared code above both: the framework's entry point and the processor's editor.

//==============================================================================
juce::AudioProcessorEditor* PitchStrumProcessor::createEditor()
{
    return new PitchStrumProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PitchStrumProcessor();
}
