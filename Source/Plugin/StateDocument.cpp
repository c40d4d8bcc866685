#include "StateDocument.h"
#include "StrictXml.h"

#include <cstring>
#include <limits>
#include <set>
#include <string_view>

namespace kestrix
{
namespace
{
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };
    const juce::Identifier parameterTag { "PARAM" };

    // Longer than any value saving writes for a parameter (the framework's number text).
    constexpr size_t longestSavedValue = 32;

    // The saved text is weighed for its size, elements, nesting, attributes and names alone:
    // its entities cost nothing of this budget.
    static_assert (stateBudget.escapedCharacters == std::numeric_limits<int>::max()
                   && stateBudget.entityCopyBytes == std::numeric_limits<size_t>::max());

    //==============================================================================
    // The framework's binary form of a document: its magic number, the text's length, the
    // one-line text and a zero byte, all little-endian.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    constexpr size_t headerBytes = 8;

    void wrapInBlob (const juce::XmlElement& document, juce::MemoryBlock& destination)
    {
        juce::MemoryOutputStream out (destination, false);
        out.writeInt ((int) magicXmlNumber);
        out.writeInt (0);
        document.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        const auto textLength = out.getPosition() - (juce::int64) headerBytes;
        out.writeByte (0);

        out.setPosition (4);
        out.writeInt ((int) textLength);
    }

    // The blob's text as the framework unwraps it: more than the header, the magic number and a
    // positive length, cut to the data present; nothing for anything else.
    std::optional<std::string_view> unwrapBlob (const void* data, size_t sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= headerBytes || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
            return std::nullopt;

        const auto* bytes = static_cast<const char*> (data);
        const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (declaredLength <= 0)
            return std::nullopt;

        return std::string_view (bytes + headerBytes, std::min (sizeInBytes - headerBytes, (size_t) declaredLength));
    }

    //==============================================================================
    /**
        What a state weighs once saved, counted on the tree itself as the strict reader counts
        the saved text: its bytes as the framework's writer puts them out, its elements, nesting,
        attributes per element and distinct names. Saving writes a value into each child that
        names a parameter; each such value weighs as the longest a saved value has (or its own,
        if longer), so a save never makes a state heavier and a state taken once is taken again.
        One pass over a tree the strict reader let through, whose values are all text (it refuses
        binary ones); the names it keeps are that tree's and the three saving may add.
    */
    class SavedWeight
    {
    public:
        explicit SavedWeight (const juce::ValueTree& state)
            : bytes (headerBytesOfText())
        {
            add (state, 1, false);
        }

        bool fits (const XmlBudget& budget) const
        {
            return bytes <= budget.bytes && elements <= budget.elements && depth <= budget.depth
                && attributesPerElement <= budget.attributesPerElement && (int) names.size() <= budget.distinctNames;
        }

    private:
        static size_t headerBytesOfText()
        {
            static const auto header = [] {
                const juce::XmlElement empty ("a");
                return empty.toString (juce::XmlElement::TextFormat().singleLine()).getNumBytesAsUTF8()
                     - empty.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).getNumBytesAsUTF8();
            }();

            return header;
        }

        static size_t attributeBytes (const juce::String& name, size_t valueBytes)
        {
            return std::strlen (" =\"\"") + name.getNumBytesAsUTF8() + valueBytes;
        }

        void add (const juce::ValueTree& element, int level, bool savesAValue)
        {
            const auto tag = element.getType().toString();
            auto numAttributes = element.getNumProperties();

            for (int i = 0; i < element.getNumProperties(); ++i)
            {
                const auto name = element.getPropertyName (i);
                const auto valueBytes = writtenValueBytes (element[name].toString());
                bytes += attributeBytes (name.toString(), savesAValue && name == valueAttribute ? std::max (valueBytes, longestSavedValue) : valueBytes);
                names.insert (name.toString());
            }

            if (savesAValue && ! element.hasProperty (valueAttribute))
            {
                bytes += attributeBytes (valueAttribute.toString(), longestSavedValue);
                names.insert (valueAttribute.toString());
                ++numAttributes;
            }

            bytes += element.getNumChildren() == 0 ? std::strlen ("</>") + tag.getNumBytesAsUTF8()
                                                   : std::strlen ("<></>") + 2 * tag.getNumBytesAsUTF8();
            names.insert (tag);
            ++elements;
            depth = std::max (depth, level);
            attributesPerElement = std::max (attributesPerElement, numAttributes);

            for (const auto& child : element)
                add (child, level + 1, level == 1 && ParameterSet::find (child[idAttribute].toString()) != nullptr);
        }

        size_t bytes;
        int elements = 0, depth = 0, attributesPerElement = 0;
        std::set<juce::String> names;
    };
}

//==============================================================================
StateDocument::StateDocument (juce::AudioProcessorValueTreeState& tree, const Parameters& parametersByName)
    : parameters (tree),
      params (parametersByName)
{
}

void StateDocument::save (juce::MemoryBlock& destination) const
{
    auto state = parameters.copyState();
    writeCurrentValues (state);

    if (const auto xml = state.createXml())
        wrapInBlob (*xml, destination);
}

void StateDocument::restore (const void* data, size_t sizeInBytes)
{
    const auto text = unwrapBlob (data, sizeInBytes);

    if (! text.has_value())
        return;

    const auto xml = parseXmlStrictly (text->data(), text->size(), stateBudget);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    sanitiseBoundValues (state);
    appendMissingParameters (state);

    if (SavedWeight (state).fits (stateBudget))
        parameters.replaceState (state);
}

void StateDocument::writeCurrentValues (juce::ValueTree& state) const
{
    // The tree only refreshes values that changed since the last restore, which would save
    // a parameter restored without a value as having none, and so reload it as its default.
    for (auto child : state)
        if (child.hasType (parameterTag))
            if (const auto* definition = ParameterSet::find (child[idAttribute].toString()))
                child.setProperty (valueAttribute, currentValue (*definition), nullptr);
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
        child.setProperty (valueAttribute, accepted.value_or (currentValue (*definition)), nullptr);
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
                                                                { valueAttribute, currentValue (*definition) } }),
                               nullptr);
    }
}

float StateDocument::currentValue (const ParameterSet::Definition& definition) const
{
    return params.of (definition).get();
}
}
