#include "ParameterSet.h"

namespace kestrix::ParameterSet
{
namespace
{
    //==============================================================================
    /**
        One of the framework's parameters behind a guard. The framework's parameters store what
        they are given: a host's NaN becomes the value, is saved, is shown and reaches the
        engine. This one ignores writes that are not numbers and clamps the rest, and its range
        turns NaN into the current value, so listeners told of such a write see no change.

        Thread: any. Hosts write it on their own threads, the editor on the message thread, the
        engine on the audio thread; its one changing value is the framework parameter's atomic
        one, so writes and reads need no lock.
    */
    template <typename Inner>
    class FiniteParameter final : public juce::RangedAudioParameter
    {
    public:
        template <typename... InnerArguments>
        explicit FiniteParameter (const Definition& definition, InnerArguments... innerArguments)
            : RangedAudioParameter (juce::ParameterID { definition.id }, definition.name),
              inner (juce::ParameterID { definition.id }, definition.name, innerArguments...),
              range (finiteRange (framework().getNormalisableRange()))
        {
        }

        float getValue() const override { return framework().getValue(); }
        float getDefaultValue() const override { return framework().getDefaultValue(); }
        int getNumSteps() const override { return framework().getNumSteps(); }
        bool isDiscrete() const override { return framework().isDiscrete(); }
        bool isBoolean() const override { return framework().isBoolean(); }
        juce::StringArray getAllValueStrings() const override { return framework().getAllValueStrings(); }

        const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

        void setValue (float newValue) override
        {
            // A toggle holds on or off alone: the framework's keeps a host's fraction, which no
            // saved state gives back.
            if (const auto accepted = acceptedNormalisedValue (newValue))
                framework().setValue (isBoolean() ? (*accepted >= 0.5f ? 1.0f : 0.0f) : *accepted);
        }

        juce::String getText (float normalisedValue, int maximumLength) const override
        {
            return framework().getText (acceptedNormalisedValue (normalisedValue).value_or (getValue()), maximumLength);
        }

        float getValueForText (const juce::String& text) const override
        {
            return acceptedNormalisedValue (framework().getValueForText (text)).value_or (getValue());
        }

    private:
        // The framework's parameters make their overrides private: reach them through the base.
        juce::RangedAudioParameter& framework() noexcept { return inner; }
        const juce::RangedAudioParameter& framework() const noexcept { return inner; }

        float currentPlainValue() const
        {
            return framework().convertFrom0to1 (getValue());
        }

        juce::NormalisableRange<float> finiteRange (const juce::NormalisableRange<float>& own) const
        {
            const auto orCurrent = [this] (float plainValue) { return ! std::isnan (plainValue) ? plainValue : currentPlainValue(); };

            juce::NormalisableRange<float> finite {
                own.start, own.end,
                [own, this] (float, float, float proportion) {
                    return ! std::isnan (proportion) ? own.convertFrom0to1 (proportion) : currentPlainValue();
                },
                [own, orCurrent] (float, float, float plainValue) { return own.convertTo0to1 (orCurrent (plainValue)); },
                [own, orCurrent] (float, float, float plainValue) { return own.snapToLegalValue (orCurrent (plainValue)); }
            };

            finite.interval = own.interval;
            finite.skew = own.skew;
            finite.symmetricSkew = own.symmetricSkew;
            return finite;
        }

        Inner inner;
        const juce::NormalisableRange<float> range;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FiniteParameter)
    };

    std::unique_ptr<juce::RangedAudioParameter> createParameter (const Definition& definition)
    {
        switch (definition.kind)
        {
            case Kind::continuous:
                return std::make_unique<FiniteParameter<juce::AudioParameterFloat>> (definition, definition.minimum, definition.maximum, definition.defaultValue);
            case Kind::integer:
                return std::make_unique<FiniteParameter<juce::AudioParameterInt>> (definition, (int) definition.minimum, (int) definition.maximum, (int) definition.defaultValue);
            case Kind::toggle:
                return std::make_unique<FiniteParameter<juce::AudioParameterBool>> (definition, definition.defaultValue >= 0.5f);
        }

        jassertfalse;
        return {};
    }
}

//==============================================================================
std::optional<float> acceptedNormalisedValue (float normalisedValue) noexcept
{
    if (std::isnan (normalisedValue))
        return std::nullopt;

    return juce::jlimit (0.0f, 1.0f, normalisedValue);
}

std::optional<float> acceptedPlainValue (const Definition& definition, double plainValue) noexcept
{
    if (std::isnan (plainValue))
        return std::nullopt;

    return (float) juce::jlimit ((double) definition.minimum, (double) definition.maximum, plainValue);
}

std::optional<double> numberIn (const juce::String& text)
{
    // One pass: after each 'e', skip its sign and leading zeros and count its digits.
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();

        if (character != 'e' && character != 'E')
            continue;

        while (*c == '+' || *c == '-')
            ++c;

        while (*c == '0')
            ++c;

        int digits = 0;

        for (; c.isDigit(); ++c)
            if (++digits > 9)
                return std::nullopt;
    }

    const auto number = text.getDoubleValue();

    if (std::isnan (number))
        return std::nullopt;

    return number;
}

const Definition* find (const juce::String& parameterId) noexcept
{
    for (const auto* definition : all)
        if (parameterId == definition->id)
            return definition;

    return nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto* definition : all)
        layout.add (createParameter (*definition));

    return layout;
}
}

namespace kestrix
{
//==============================================================================
ParameterHandle::ParameterHandle (juce::AudioProcessorValueTreeState& tree, const ParameterSet::Definition& definitionToUse)
    : definition (definitionToUse),
      object (*tree.getParameter (definition.id)),
      liveValue (*tree.getRawParameterValue (definition.id))
{
}

void ParameterHandle::setNotifyingHost (float plainValue) const
{
    object.setValueNotifyingHost (object.getNormalisableRange().convertTo0to1 (plainValue));
}

//==============================================================================
Parameters::Parameters (juce::AudioProcessorValueTreeState& tree)
    : noteLength (tree, ParameterSet::noteLength),
      octaveRange (tree, ParameterSet::octaveRange),
      strumOnly (tree, ParameterSet::strumOnly),
      plate (tree, ParameterSet::plate),
      power (tree, ParameterSet::power)
{
}

std::array<const ParameterHandle*, 5> Parameters::inOrder() const noexcept
{
    return { &noteLength, &octaveRange, &strumOnly, &plate, &power };
}

const ParameterHandle& Parameters::of (const ParameterSet::Definition& definition) const noexcept
{
    for (const auto* handle : inOrder())
        if (&handle->definition == &definition)
            return *handle;

    jassertfalse;
    return noteLength;
}
}
