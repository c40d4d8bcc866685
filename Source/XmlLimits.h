#pragma once

#include <cstddef>

/** The most elements a document from outside (a host's state, a settings file) may open. */
constexpr int maximumXmlMarkup = 512;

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
