#pragma once

#include "ParameterDefinitions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/**
    The five parameters as the framework holds them, built from their definitions, and what a
    value from outside (a host, a saved state) may become on its way into them.
*/
namespace kestrix::ParameterSet
{
/** What a normalised value from outside may become: nothing when it is not a number (the
    write is ignored), otherwise the value clamped to 0..1, infinities included. Every
    parameter write goes through this, whoever makes it. */
std::optional<float> acceptedNormalisedValue (float normalisedValue) noexcept;

/** What a plain value from outside (a saved state, say) may become: nothing when it is not a
    number, otherwise the value clamped to the parameter's range, infinities included. */
std::optional<float> acceptedPlainValue (const Definition&, double plainValue) noexcept;

/** The number a text from outside (a saved state's value) holds, read as the framework reads
    it; nothing when it holds none a host could have written: NaN, or an exponent of more than
    nine digits, on which the framework's reader overflows. */
std::optional<double> numberIn (const juce::String& text);

/** The definition with this ID, or null. */
const Definition* find (const juce::String& parameterId) noexcept;

/** The five parameters, each ignoring writes that are not numbers. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
}

namespace kestrix
{
//==============================================================================
/**
    One parameter as the code takes it: its definition, the framework's object that every
    write goes through, and the live value that hot paths read.

    Thread: any. The live value is the framework's atomic; a write tells the host and every
    listener on the thread that makes it.
*/
struct ParameterHandle final
{
    ParameterHandle (juce::AudioProcessorValueTreeState& tree, const ParameterSet::Definition& definitionToUse);

    /** The plain value now live. */
    float get() const noexcept { return liveValue.load(); }

    /** Sets a plain value through the parameter's own range, telling the host and every listener. */
    void setNotifyingHost (float plainValue) const;

    const ParameterSet::Definition& definition;
    juce::RangedAudioParameter& object;
    const std::atomic<float>& liveValue;

    JUCE_DECLARE_NON_COPYABLE (ParameterHandle)
};

//==============================================================================
/**
    The five parameters by name, looked up once in the tree that holds them: the processor,
    the editor and the plate take them from here, never by ID.

    Thread: built on the message thread with the processor, then only read; see ParameterHandle.
*/
struct Parameters final
{
    explicit Parameters (juce::AudioProcessorValueTreeState& tree);

    /** The five in the tree's order, which hosts list and states save. */
    std::array<const ParameterHandle*, 5> inOrder() const noexcept;

    /** The one of this definition, which must be one of the five. */
    const ParameterHandle& of (const ParameterSet::Definition& definition) const noexcept;

    const ParameterHandle noteLength, octaveRange, strumOnly, plate, power;

    JUCE_DECLARE_NON_COPYABLE (Parameters)
};
}
