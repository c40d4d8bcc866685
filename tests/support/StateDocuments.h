#pragma once

#include <cstddef>
#include <string>

/** A document that the framework's lenient parser read in quadratic time: the value of an
    attribute opened by an unknown entity whose name runs past its closing quote, then entities
    up to the given size in bytes. It is not XML. */
std::string unknownEntityDocument (size_t numBytes);

/** The same cost behind a comment inside a tag whose text holds a quote. Not XML either. */
std::string quoteInCommentDocument (size_t numBytes);

/** The framework's own text of a state that holds every parameter and a note, exactly numBytes
    long. Its values are as long as any value saving writes, so it weighs as much once saved. */
std::string stateDocumentOfSize (size_t numBytes);
