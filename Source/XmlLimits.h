#pragma once

#include <cstddef>

namespace juce { class XmlElement; }

/** The most elements a document from outside (a host's state, a settings file) may open. */
constexpr int maximumXmlMarkup = 512;

/** The most attributes an element of a saved state may carry; a saved state writes two. */
constexpr int maximumXmlAttributes = 64;

/** The most entity references ('&') and '=' characters a saved state's text may hold; a saved
    state writes no entity and one '=' per attribute. */
constexpr int maximumStateEntities = 64;
constexpr int maximumStateEqualsSigns = 4096;

/** The largest settings file the application reads, and the most entity references in it or
    in one of its values; a settings file holds a few kilobytes and the audio setup's escaped
    XML a few dozen entities. Each entity costs a pass over the value it is read into, so these
    two bound that cost. */
constexpr size_t maximumSettingsBytes = 256 * 1024;
constexpr int maximumSettingsEntities = 1024;

/**
    True when the framework's XML parser can be given this text safely. That parser reads past
    the end of malformed UTF-8, expands a document type's entities recursively without bound,
    loops for ever on a processing instruction inside an element, and recurses once per nested
    element. So the text, up to a first NUL where the parser stops, must be valid UTF-8, declare
    no document type, have no processing instruction but a leading "<?xml" declaration, and
    hold at most maximumXmlMarkup '<' characters: every element starts with one, so their
    count bounds the depth.
*/
bool isSafeForXmlParser (const void* text, size_t numBytes) noexcept;

/**
    True when the framework's XML parser reads this text in time linear in its length. That
    parser appends each entity it expands to the text before it, reading that text again, and
    adds every attribute name to a process-wide sorted pool, shifting the pool for each new
    name. So the text, up to a first NUL, may hold at most the given number of '&' characters,
    and of '=' characters, which every attribute needs.
*/
bool isCheapToParse (const void* text, size_t numBytes, int maximumEntities, int maximumEqualsSigns) noexcept;

/**
    True when no element carries more than maximumXmlAttributes attributes or one attribute
    twice. XML forbids the repeat, and the framework would keep both, apply the first and save
    the last. The bound keeps this check, and the framework's own handling of the attributes
    (each stored by a search of those before it), linear in the document.
*/
bool hasAcceptableAttributes (const juce::XmlElement& element);
