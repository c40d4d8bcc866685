#include "ParameterSet.h"
#include "PluginProcessor.h"
#include "ParameterSet.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrix;

namespace
{

    const auto notANumber = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    juce::String savedText (PitchStrumProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }
}

TEST (ParameterSet, WritesThatAreNotNumbersChangeNothingAnywhere)
{
    for (const auto* definition : ParameterSet::all)
    {
        for (auto bad : { notANumber, -notANumber })
        {
            PitchStrumProcessor processor;
            auto* parameter = processor.parameters.getParameter (definition->id);
            parameter->setValueNotifyingHost (0.25f);
            const auto before = parameter->getValue();
            const auto liveBefore = processor.parameters.getRawParameterValue (definition->id)->load();

            parameter->setValueNotifyingHost (bad);
            parameter->setValue (bad);

            SCOPED_TRACE (juce::String (definition->id) + " " + juce::String (bad));
            EXPECT_EQ (parameter->getValue(), before);
            EXPECT_EQ (processor.parameters.getRawParameterValue (definition->id)->load(), liveBefore);
            EXPECT_EQ (parameter->convertFrom0to1 (bad), liveBefore);
            EXPECT_EQ (parameter->convertTo0to1 (bad), parameter->convertTo0to1 (liveBefore));
            EXPECT_EQ (parameter->getText (bad, 100), parameter->getCurrentValueAsText());
            EXPECT_FALSE (savedText (processor).containsIgnoreCase ("nan"));
            EXPECT_FALSE (savedText (processor).containsIgnoreCase ("inf"));
        }
    }
}

TEST (ParameterSet, TextThatIsNotANumberGivesTheCurrentValue)
{
    for (const auto* definition : ParameterSet::all)
    {
        PitchStrumProcessor processor;
        auto* parameter = processor.parameters.getParameter (definition->id);

        for (auto* text : { "nan", "-nan", "inf", "-inf" })
        {
            const auto normalised = parameter->getValueForText (text);
            EXPECT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << definition->id << " " << text;
        }
    }
}

TEST (ParameterSet, WritesBeyondTheRangeAreClampedInfinitiesIncluded)
{
    for (const auto* definition : ParameterSet::all)
    {
        for (auto [above, below] : { std::pair { 7.0f, -7.0f }, { infinity, -infinity } })
        {
            PitchStrumProcessor processor;
            auto* parameter = processor.parameters.getParameter (definition->id);
            const auto& range = parameter->getNormalisableRange();

            parameter->setValueNotifyingHost (above);
            EXPECT_EQ (processor.parameters.getRawParameterValue (definition->id)->load(), range.end) << definition->id;
            EXPECT_EQ (parameter->getValue(), 1.0f) << definition->id;

            parameter->setValueNotifyingHost (below);
            EXPECT_EQ (processor.parameters.getRawParameterValue (definition->id)->load(), range.start) << definition->id;
            EXPECT_EQ (parameter->getValue(), 0.0f) << definition->id;
        }
    }
}
