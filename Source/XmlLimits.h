#pragma once

#include <cstddef>

/** The most elements a document from outside (a host's state, a settings file) may open. */
constexpr int maximumXmlMarkup = 512;

/**
    True when the text holds few enough '<' characters for the framework's XML parser.
    That parser recurses once per nested element, so a document nested deeply enough
    overflows the stack. Every element starts with a '<', so counting them bounds the
    depth whatever comments, quotes or character data the document hides it in.
*/
bool isWithinXmlMarkupLimit (const void* text, size_t numBytes, int maximumMarkup = maximumXmlMarkup) noexcept;
