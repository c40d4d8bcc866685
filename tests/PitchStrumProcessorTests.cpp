#include "PluginProcessor.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace
{
    struct ParameterCase
    {
        const char* id;
        const char* name;
        float minimum, maximum, step, defaultValue;
        bool isBoolean;
    };

    const ParameterCase expectedParameters[] {
        { "NOTE_LENGTH",  "Note Length",  20.0f, 1500.0f,  0.01f, 200.0f,  false },
        { "OCTAVE_RANGE", "Octave Range", 1.0f,  8.0f,     1.0f,  6.0f,    false },
        { "STRUM_ONLY",   "Strum Only",   0.0f,  1.0f,     1.0f,  0.0f,    true },
        { "KESTRIX",      "Kestrix",      0.0f,  16383.0f, 0.01f, 8192.0f, false },
        { "BYPASS",       "Bypass",       0.0f,  1.0f,     1.0f,  1.0f,    true },
    };

    std::unique_ptr<PitchStrumProcessor> createAs (juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        auto processor = std::make_unique<PitchStrumProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }
}

TEST (ParameterSet, FiveParametersInOrderWithRangesAndDefaults)
{
    PitchStrumProcessor processor;
    const auto& list = processor.getParameters();

    ASSERT_EQ (list.size(), 5);

    for (int i = 0; i < list.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        SCOPED_TRACE (expected.id);

        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_EQ (parameter->isBoolean(), expected.isBoolean);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.minimum);
        EXPECT_FLOAT_EQ (range.end, expected.maximum);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FLOAT_EQ (range.interval, expected.step);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (expected.id)->load(), expected.defaultValue);
    }
}

TEST (ParameterSet, FloatsShowTwoDecimals)
{
    PitchStrumProcessor processor;
    auto* noteLength = processor.parameters.getParameter ("NOTE_LENGTH");

    EXPECT_EQ (noteLength->getCurrentValueAsText(), "200.00");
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
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

TEST (Capabilities, OneUnnamedProgramThatCannotBeChanged)
{
    PitchStrumProcessor processor;

    processor.setCurrentProgram (5);
    processor.changeProgramName (0, "Renamed");

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
}

TEST (Capabilities, FactoryMakesAKestrixProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    EXPECT_NE (dynamic_cast<PitchStrumProcessor*> (processor.get()), nullptr);
}

//==============================================================================
struct LayoutCase
{
    juce::AudioChannelSet input, output;
    bool supportedInStandalone;
};

class BusLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (BusLayout, StandaloneChecksChannelsWhileAaxTakesEverything)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().input);
    layout.outputBuses.add (GetParam().output);

    EXPECT_EQ (createAs (juce::AudioProcessor::wrapperType_Standalone)->isBusesLayoutSupported (layout), GetParam().supportedInStandalone);
    EXPECT_TRUE (createAs (juce::AudioProcessor::wrapperType_AAX)->isBusesLayoutSupported (layout));
}

INSTANTIATE_TEST_SUITE_P (Layouts, BusLayout, ::testing::Values (
    LayoutCase { juce::AudioChannelSet::stereo(),     juce::AudioChannelSet::disabled(), true },
    LayoutCase { juce::AudioChannelSet::disabled(),   juce::AudioChannelSet::disabled(), true },
    LayoutCase { juce::AudioChannelSet::stereo(),     juce::AudioChannelSet::stereo(),   true },
    LayoutCase { juce::AudioChannelSet::mono(),       juce::AudioChannelSet::stereo(),   false },
    LayoutCase { juce::AudioChannelSet::disabled(),   juce::AudioChannelSet::stereo(),   false }));

TEST (BusLayout, OwnLayoutWithNoBusesPasses)
{
    for (auto type : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_AAX })
    {
        auto processor = createAs (type);
        EXPECT_TRUE (processor->isBusesLayoutSupported (processor->getBusesLayout()));
    }
}
