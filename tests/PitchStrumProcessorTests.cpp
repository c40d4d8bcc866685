/*
 * Checks what the processor reports to a host: its MIDI effect capabilities, its single program,
 * the factory function and the bus layouts it accepts. The layout answer depends on the plugin
 * format, so those tests make their processors through createAs, which sets the format before
 * construction.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace
{
std::unique_ptr<PitchStrumProcessor> createAs (juce::AudioProcessor::WrapperType type)
{
    // The AudioProcessor constructor picks up this type, so it must be set before the object is
    // made.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<PitchStrumProcessor>();
    // Put back so that processors made later do not inherit the format.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
}

TEST (Capabilities, ProcessorAnswersAsAMidiEffect)
{
    PitchStrumProcessor processor;

    EXPECT_EQ (processor.getName(), "Kestrix");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_TRUE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getBusCount (true), 0);
    EXPECT_EQ (processor.getBusCount (false), 0);
    // The plugin has a BYPASS parameter of its own, but does not present it to the host as the
    // host's bypass control.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

TEST (Capabilities, OneUnnamedProgramThatCannotBeChanged)
{
    PitchStrumProcessor processor;

    // Index 5 is beyond the single program, and the current index must stay 0.
    processor.setCurrentProgram (5);
    processor.changeProgramName (0, "Renamed");

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
}

TEST (Capabilities, FactoryMakesAKestrixProcessor)
{
    // createPluginFilter returns a raw pointer that the caller owns.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    EXPECT_NE (dynamic_cast<PitchStrumProcessor*> (processor.get()), nullptr);
}

//==============================================================================
struct LayoutCase
{
    // One bus each way. Standalone accepts a disabled output with either input listed, but an
    // enabled output needs a matching input: stereo to stereo passes, mono to stereo does not.
    juce::AudioChannelSet input, output;
    bool supportedInStandalone;
};

class BusLayout : public ::testing::TestWithParam<LayoutCase>
{};

TEST_P (BusLayout, StandaloneChecksChannelsWhileAaxTakesEverything)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().input);
    layout.outputBuses.add (GetParam().output);

    EXPECT_EQ (createAs (juce::AudioProcessor::wrapperType_Standalone)->isBusesLayoutSupported (layout), GetParam().supportedInStandalone);
    EXPECT_TRUE (createAs (juce::AudioProcessor::wrapperType_AAX)->isBusesLayoutSupported (layout));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Layouts, BusLayout, ::testing::Values (
    LayoutCase { juce::AudioChannelSet::stereo(),     juce::AudioChannelSet::disabled(), true },
    LayoutCase { juce::AudioChannelSet::disabled(),   juce::AudioChannelSet::disabled(), true },
    LayoutCase { juce::AudioChannelSet::stereo(),     juce::AudioChannelSet::stereo(),   true },
    LayoutCase { juce::AudioChannelSet::mono(),       juce::AudioChannelSet::stereo(),   false },
    LayoutCase { juce::AudioChannelSet::disabled(),   juce::AudioChannelSet::stereo(),   false }));
// clang-format on

TEST (BusLayout, OwnLayoutWithNoBusesPasses)
{
    for (auto type : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_AAX })
    {
        auto processor = createAs (type);
        // The processor has no buses, so this layout's bus arrays are empty and the check must not
        // rely on a first bus.
        EXPECT_TRUE (processor->isBusesLayoutSupported (processor->getBusesLayout()));
    }
}
