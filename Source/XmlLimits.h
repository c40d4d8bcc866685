#pragma once

#include <cstddef>

namespace juce { class XmlElement; }

/** The most elements a document from outside (a host's state, a settings file) may open. */
constexpr int maximumXmlMarkup = 512;

/** The most attributes an element of a saved state may carry; a saved state writes two. */
constexpr int maximumXmlAttributes = 64;

/** The most characters in a saved state's attribute values that are, or will be written as,
    entity references; a saved state writes none. */
constexpr int maximumStateEntities = 64;

/** The largest settings file the application reads, and the most characters in its attribute
    values that are, or will be written as, entity references; a settings file holds a few
    kilobytes and the audio setup's escaped XML a few dozen entities. */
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
    parser appends each entity in an attribute value to the value read so far, reading it again,
    and adds every attribute name to a process-wide sorted pool, shifting the pool for each new
    name. So no tag may carry more than maximumXmlAttributes attributes, and the attribute values
    may hold at most maximumEntities characters that are entity references ('&') or that the
    framework's writer turns into one (anything outside its plain set: control characters,
    quotes, '<', '>', every byte of a non-ASCII character). Counting the latter too means that
    a document this accepts is still accepted once saved again.
*/
bool isCheapToParse (const void* text, size_t numBytes, int maximumEntities) noexcept;

/**
    True when no element carries more than maximumXmlAttributes attributes or one attribute
    twice. XML forbids the repeat, and the framework would keep both, apply the first and save
    the last. The bound keeps this check, and the framework's own handling of the attributes
    (each stored by a search of those before it), linear in the document.
*/
bool hasAcceptableAttributes (const juce::XmlElement& element);
