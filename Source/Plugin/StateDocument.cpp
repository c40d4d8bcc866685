#include "StateDocument.h"
#include "ParameterSet.h"
#include "StrictXml.h"

namespace kestrix
{
namespace
{
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };
    const juce::Identifier parameterTag { "PARAM" };

    // Longer than any value saving writes for a parameter (the framework's number text).
    constexpr int longestSavedValue = 32;

    // How long a value is as the framework's writer puts it out, entities and all.
    int writtenLength (const juce::String& value)
    {
        const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
        juce::XmlElement element ("V");
        const auto withoutValue = element.toString (oneLine).length();
        element.setAttribute (valueAttribute, value);
        return element.toString (oneLine).length() - withoutValue;
    }

    // The blob's document, read as the framework unwraps it (more than eight bytes, the magic
    // number, a positive length cut to the data present) but parsed strictly within the state
    // budget; nothing for anything else.
    std::unique_ptr<juce::XmlElement> documentIn (const void* data, size_t sizeInBytes)
    {
        constexpr juce::uint32 magicXmlNumber = 0x21324356;

        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
            return nullptr;

        const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);

        if (declaredLength <= 0)
            return nullptr;

        return parseXmlStrictly (static_cast<const char*> (data) + 8, std::min (sizeInBytes - 8, (size_t) declaredLength), stateBudget);
    }

    void writeBlob (const juce::ValueTree& state, juce::MemoryBlock& destination)
    {
        if (const auto xml = state.createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, destination);
    }

    bool fitsTheBudgetOnceSaved (const juce::ValueTree& state)
    {
        // Saving writes a value into each child that names a parameter. Each such value is weighed
        // here as if it had the longest text a saved value has (or its own, if longer): a save then
        // never makes a state heavier, so a state taken once is taken again once saved.
        const auto longestValue = juce::String::repeatedString ("0", longestSavedValue);
        auto weighed = state.createCopy();

        for (auto child : weighed)
            if (ParameterSet::find (child[idAttribute].toString()) != nullptr
                && (! child.hasProperty (valueAttribute) || writtenLength (child[valueAttribute].toString()) < writtenLength (longestValue)))
                child.setProperty (valueAttribute, longestValue, nullptr);

        juce::MemoryBlock saved;
        writeBlob (weighed, saved);
        return documentIn (saved.getData(), saved.getSize()) != nullptr;
    }
}

//==============================================================================
StateDocument::StateDocument (juce::AudioProcessorValueTreeState& parametersToSave)
    : parameters (parametersToSave)
{
}

void StateDocument::save (juce::MemoryBlock& destination) const
{
    auto state = parameters.copyState();
    writeCurrentValues (state);
    writeBlob (state, destination);
}

void StateDocument::restore (const void* data, size_t sizeInBytes)
{
    const auto xml = documentIn (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    sanitiseBoundValues (state);
    appendMissingParameters (state);

    if (fitsTheBudgetOnceSaved (state))
        parameters.replaceState (state);
}

void StateDocument::writeCurrentValues (juce::ValueTree& state) const
{
    // The tree only refreshes values that changed since the last restore, which would save
    // a parameter restored without a value as having none, and so reload it as its default.
    for (auto child : state)
        if (child.hasType (parameterTag))
            if (const auto* value = parameters.getRawParameterValue (child[idAttribute].toString()))
                child.setProperty (valueAttribute, value->load(), nullptr);
}

void StateDocument::sanitiseBoundValues (juce::ValueTree& state) const
{
    // The tree binds every child whose "id" names a parameter, whatever its tag. A value that is
    // not a number keeps the parameter's current one ("nan" reads as a number that no range
    // clamps); others outside the range are clamped here, as the tree would. Either way the tree
    // is handed a number, so it never reads text the framework's reader cannot.
    for (auto child : state)
    {
        const auto* definition = ParameterSet::find (child[idAttribute].toString());

        if (definition == nullptr || ! child.hasProperty (valueAttribute))
            continue;

        const auto stored = ParameterSet::numberIn (child[valueAttribute].toString());

        if (stored.has_value() && *stored >= definition->minimum && *stored <= definition->maximum)
            continue;

        const auto accepted = stored.has_value() ? ParameterSet::acceptedPlainValue (*definition, *stored) : std::nullopt;
        child.setProperty (valueAttribute, accepted.value_or (currentValue (definition->id)), nullptr);
    }
}

void StateDocument::appendMissingParameters (juce::ValueTree& state) const
{
    // A parameter the document leaves out keeps its value; left to itself the tree would
    // append an empty child and so reset the parameter to its default. Like the tree, add
    // them in ascending order of their IDs.
    auto definitions = ParameterSet::all;
    std::sort (definitions.begin(), definitions.end(), [] (auto* a, auto* b) { return juce::String (a->id) < juce::String (b->id); });

    for (const auto* definition : definitions)
    {
        const auto isThisParameter = [definition] (const juce::ValueTree& child) { return child[idAttribute].toString() == definition->id; };

        if (std::none_of (state.begin(), state.end(), isThisParameter))
            state.appendChild (juce::ValueTree (parameterTag, { { idAttribute, definition->id },
                                                                { valueAttribute, currentValue (definition->id) } }),
                               nullptr);
    }
}

float StateDocument::currentValue (const char* parameterId) const
{
    return parameters.getRawParameterValue (parameterId)->load();
}
}
