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
