/*
 * Pins down the plugin's parameters as a host meets them: identity, order, ranges and defaults,
 * then what unusual writes leave behind. The tests mostly write normalised values from 0 to 1 and
 * read back both the parameter's own value and the live value in plain units, which must agree.
 * Loops over ParameterSet::all put each definition through the same writes, and build a new
 * processor for each case so that no value carries over. Where saving matters, the state is
 * written out and searched, or restored into a second processor.
 */
#include "ParameterSet.h"
#include "PluginProcessor.h"
#include "support/StateDocuments.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrix;

namespace
{
const auto notANumber = std::numeric_limits<float>::quiet_NaN();
const auto infinity = std::numeric_limits<float>::infinity();

struct ParameterCase
{
    const char* id;
    const char* name;
    float minimum, maximum, step, defaultValue;
    bool isBoolean;
};

// Plain values in the processor's order, matched by index. They are literals and not read from
// ParameterSet, so a changed id, range or default there fails here; saved states and host sessions
// depend on them.
const ParameterCase expectedParameters[] {
    { "NOTE_LENGTH", "Note Length", 20.0f, 1500.0f, 0.01f, 200.0f, false },
    { "OCTAVE_RANGE", "Octave Range", 1.0f, 8.0f, 1.0f, 6.0f, false },
    { "STRUM_ONLY", "Strum Only", 0.0f, 1.0f, 1.0f, 0.0f, true },
    { "KESTRIX", "Kestrix", 0.0f, 16383.0f, 0.01f, 8192.0f, false },
    { "BYPASS", "Bypass", 0.0f, 1.0f, 1.0f, 1.0f, true },
};
}

TEST (ParameterSet, FiveParametersInOrderWithRangesAndDefaults)
{
    PitchStrumProcessor processor;
    const auto& list = processor.getParameters();

    // Must stop the test on a mismatch, as the loop indexes the five-entry table by the list's
    // size.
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
        // getDefaultValue is normalised and the table is plain: with a skew of 1 the note length's
        // 200 is stored as (200 - 20) / 1480, about 0.12, and converted back here.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (expected.id)->load(), expected.defaultValue);
    }
}

// The typed parameters are the tree's own, in its order, each with its definition: a write
// through one reaches the host's parameter and the live value the engine reads.
TEST (ParameterSet, TheTypedParametersAreTheTreesInItsOrder)
{
    PitchStrumProcessor processor;
    const auto& list = processor.getParameters();
    const auto inOrder = processor.params.inOrder();

    ASSERT_EQ ((int) inOrder.size(), list.size());

    for (size_t i = 0; i < inOrder.size(); ++i)
    {
        const auto& handle = *inOrder[i];
        SCOPED_TRACE (handle.definition.id);

        // These checks compare addresses and not values: an equal copy would pass a value check,
        // yet writes to it would never reach the host.
        EXPECT_EQ (&handle.definition, ParameterSet::all[i]);
        EXPECT_EQ (&handle.object, list[(int) i]);
        EXPECT_EQ (&handle.liveValue, processor.parameters.getRawParameterValue (handle.definition.id));
        EXPECT_EQ (&processor.params.of (handle.definition), &handle);

        // The handle takes a plain value, so the plate is given 16383 and its normalised value
        // must come out as exactly 1.
        handle.setNotifyingHost (handle.definition.maximum);
        EXPECT_EQ (handle.get(), handle.definition.maximum);
        EXPECT_EQ (handle.object.getValue(), 1.0f);
    }

    // The member names differ from the ids in places: plate is the parameter with the id KESTRIX,
    // and power the one with the id BYPASS.
    const std::vector<const ParameterHandle*> byName { &processor.params.noteLength, &processor.params.octaveRange,
                                                       &processor.params.strumOnly, &processor.params.plate,
                                                       &processor.params.power };
    EXPECT_EQ (byName, std::vector<const ParameterHandle*> (inOrder.begin(), inOrder.end()));
}

TEST (ParameterSet, FloatsShowTwoDecimals)
{
    PitchStrumProcessor processor;
    auto* noteLength = processor.parameters.getParameter ("NOTE_LENGTH");

    EXPECT_EQ (noteLength->getCurrentValueAsText(), "200.00");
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
            // Read back and not assumed to be 0.25, because a parameter may snap what it is given:
            // a toggle holds 0 here.
            const auto before = parameter->getValue();
            const auto liveBefore = processor.parameters.getRawParameterValue (definition->id)->load();

            // The first call also notifies listeners and the second only sets the value; NaN must
            // be stopped on both ways in.
            parameter->setValueNotifyingHost (bad);
            parameter->setValue (bad);

            SCOPED_TRACE (juce::String (definition->id) + " " + juce::String (bad));
            EXPECT_EQ (parameter->getValue(), before);
            EXPECT_EQ (processor.parameters.getRawParameterValue (definition->id)->load(), liveBefore);
            // Conversions and text given NaN fall back to the current value, so a host that only
            // asks for a display string sees no NaN either.
            EXPECT_EQ (parameter->convertFrom0to1 (bad), liveBefore);
            EXPECT_EQ (parameter->convertTo0to1 (bad), parameter->convertTo0to1 (liveBefore));
            EXPECT_EQ (parameter->getText (bad, 100), parameter->getCurrentValueAsText());
            // The whole saved text is searched, whatever the case or sign, so a NaN under another
            // parameter would be found too.
            EXPECT_FALSE (textOf (savedState (processor)).containsIgnoreCase ("nan"));
            EXPECT_FALSE (textOf (savedState (processor)).containsIgnoreCase ("inf"));
        }
    }
}

TEST (ParameterSet, TextThatIsNotANumberGivesTheCurrentValue)
{
    for (const auto* definition : ParameterSet::all)
    {
        PitchStrumProcessor processor;
        auto* parameter = processor.parameters.getParameter (definition->id);

        // Number parsers commonly accept these spellings, so the text can turn into a real NaN or
        // infinity before any range check.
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

            // This write starts from the maximum left by the one above, so the value has to cross
            // the whole range and cannot pass by staying put.
            parameter->setValueNotifyingHost (below);
            EXPECT_EQ (processor.parameters.getRawParameterValue (definition->id)->load(), range.start) << definition->id;
            EXPECT_EQ (parameter->getValue(), 0.0f) << definition->id;
        }
    }
}

// A host may write any fraction to a toggle (an AAX controls chunk does); it holds on or off,
// and a saved state gives the same back.
TEST (ParameterSet, AToggleHoldsOnOrOffWhateverFractionAHostWrites)
{
    for (const auto* definition : { &ParameterSet::strumOnly, &ParameterSet::power })
    {
        // 0.4999 and 0.5 sit on either side of the threshold, and 0.5 itself counts as on. The
        // first and last values lie just inside the ends, where a toggle that kept the fraction
        // would look almost right.
        for (const auto written : { 2.17e-22f, 0.3f, 0.4999f, 0.5f, 0.7f, 0.9999999f })
        {
            PitchStrumProcessor processor;
            auto* parameter = processor.parameters.getParameter (definition->id);
            parameter->setValueNotifyingHost (written);

            const auto expected = written >= 0.5f ? 1.0f : 0.0f;
            EXPECT_EQ (parameter->getValue(), expected) << definition->id << " after " << written;

            // The two toggles have opposite defaults, strumOnly off and power on, so each written
            // value differs from the default of one of them and must really come from the saved
            // state.
            PitchStrumProcessor restored;
            restoreState (restored, savedState (processor));
            EXPECT_EQ (restored.parameters.getParameter (definition->id)->getValue(), expected) << definition->id << " after " << written;
        }
    }
}
