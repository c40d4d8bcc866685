#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>
#include <memory>

namespace kestrix
{
/**
    What a document from outside may hold before Kestrix builds an element tree from it. Each
    bound keeps the tree, and the framework's code that walks it (the value tree, the writer,
    the process-wide pool that keeps every tag and attribute name), linear in the document.
*/
struct XmlBudget
{
    size_t bytes;
    int elements;
    int attributesPerElement;
    int distinctNames;
    int depth;

    /** Characters in any one attribute's value that the framework's writer puts out as entity
        references. Only text that the framework's own parser reads again needs this bound:
        that parser re-reads an attribute's value so far for every entity in it, so the bound
        per value keeps its cost within this many times the document's length. */
    int escapedCharacters = std::numeric_limits<int>::max();

    /** Bytes that the framework's parser copies as it reads the document's attribute values
        again: for every entity in a value, the value so far. The total over the document. */
    size_t entityCopyBytes = std::numeric_limits<size_t>::max();
};

/** The largest state document a processor takes; saving adds nine bytes around it. The
    settings file holds the largest such state beside everything else it keeps. */
constexpr size_t maximumStateBytes = 256 * 1024;

constexpr XmlBudget stateBudget { maximumStateBytes, 512, 64, 256, 64 };

/** The bytes the framework's writer puts out for an attribute's value: every character it does
    not write plain as an entity or a character reference. */
size_t writtenValueBytes (const juce::String& value) noexcept;

/** The largest settings file the application reads: room for the largest state in the
    framework's base64 text (four characters for every three bytes) and for the rest. */
constexpr size_t maximumSettingsBytes = 1024 * 1024;

constexpr XmlBudget settingsBudget { maximumSettingsBytes, 512, 64, 256, 64 };

/** A stored value that the framework parses again as XML (the audio setup, and every such value
    as the settings are saved): its entities are what that parser pays for. The bytes it copies
    are a budget for all such values of one settings file together. */
constexpr XmlBudget settingsXmlValueBudget { maximumSettingsBytes, 512, 64, 256, 64, 1024, 8 * 1024 * 1024 };

/**
    Parses text with expat, a strict, linear XML parser, and builds the framework's element
    tree from what it reports, or gives nothing when the text is not well-formed XML or exceeds
    the budget. The text ends at the first zero byte, as the framework reads it. A document
    type (and with it every entity declaration), processing instructions and attributes that
    the framework reads as binary (named "base64:...") are refused; text, comments and CDATA
    between elements are left out, as no document Kestrix reads holds any.

    Every document the framework's writer produces is taken, character references that XML 1.0
    forbids (&#1;, &#65534;, a lone surrogate) included: they are read as the framework reads
    them. An element with a reference past the last code point is left out with all it holds.
    When given, entityCopyBytesUsed receives what the document costs of the budget's
    entityCopyBytes.
*/
std::unique_ptr<juce::XmlElement> parseXmlStrictly (const void* text, size_t numBytes, const XmlBudget& budget,
                                                    size_t* entityCopyBytesUsed = nullptr);

std::unique_ptr<juce::XmlElement> parseXmlStrictly (const juce::String& text, const XmlBudget& budget,
                                                    size_t* entityCopyBytesUsed = nullptr);
}
