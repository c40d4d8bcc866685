/*
 * Builds state documents of a chosen size and moves them in and out of a processor as binary
 * blobs. The well-formed ones start from what JUCE's XML writer makes of a skeleton with an empty
 * note, which is then padded to fill the remaining bytes; the malformed ones are joined by hand.
 * Both restoreState overloads end in the one that can first keep the bytes in a folder.
 */
#include "StateDocuments.h"
#include "ParameterSet.h"

#include <string_view>

using namespace kestrix;

namespace
{
// The size is a lower bound, as whole five-byte entities are added before the end: a 20-byte start
// with 31 asked grows to 35, and a three-byte end makes 38.
std::string withEntitiesUpTo (std::string start, size_t numBytes, const char* end)
{
    while (start.size() < numBytes)
        start += "&amp;";

    return start + end;
}

std::string frameworkText (const juce::String& note)
{
    juce::XmlElement root ("Parameters");

    for (const auto* definition : ParameterSet::all)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", definition->id);
        param->setAttribute ("value", "5.000000000000000000000000000000");
    }

    root.createNewChildElement ("NOTE")->setAttribute ("text", note);
    return root.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}

// The framework's text of a state with a note of the given character (or 'x'), as many as fill
// numBytes and plain ones for the rest.
std::string frameworkTextWithNote (const juce::String& character, size_t numBytes)
{
    // numBytes must be at least the size of the document with an empty note.
    const auto room = (int) (numBytes - frameworkText ({}).size());
    // Measured on written text, so escaping counts: '>' costs 4 bytes. A room of 10 then takes two
    // of them and two 'x'.
    const auto characterBytes = character.isEmpty() ? 1 : (int) frameworkText (character).size() - (int) frameworkText ({}).size();
    const auto note = juce::String::repeatedString (character.isEmpty() ? "x" : character, room / characterBytes);
    return frameworkText (note + juce::String::repeatedString ("x", room % characterBytes));
}

void keepForTheRecord (const void* data, size_t sizeInBytes)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KESTRIX_KEEP_RESTORED_STATES", {});

    if (folder.isEmpty() || data == nullptr)
        return;

    // FNV-1a: the same contents always get the same name.
    juce::uint64 hash = 14695981039346656037ull;

    for (size_t i = 0; i < sizeInBytes; ++i)
        hash = (hash ^ static_cast<const juce::uint8*> (data)[i]) * 1099511628211ull;

    // Padding keeps leading zeros of the hash, so names have 16 digits; repeated contents replace
    // their own file.
    juce::File (folder).getChildFile (juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16)).replaceWithData (data, sizeInBytes);
}
}

juce::MemoryBlock blobOf (const std::string& xmlText)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.size());
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return blob;
}

juce::String textOf (const juce::MemoryBlock& blob)
{
    constexpr size_t headerBytes = 8;

    if (blob.getSize() <= headerBytes)
        return {};

    // Goes by the blob's size, not its length field: 12 bytes less the header and closing zero
    // leave 3 of text.
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + headerBytes, (int) (blob.getSize() - headerBytes - 1));
}

juce::MemoryBlock savedState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
{
    restoreState (processor, blob.getData(), blob.getSize());
}

void restoreState (juce::AudioProcessor& processor, const void* data, size_t sizeInBytes)
{
    // Kept before the restore, so the bytes are on disk even if that crashes.
    keepForTheRecord (data, sizeInBytes);
    processor.setStateInformation (data, (int) sizeInBytes);
}

std::string unknownEntityDocument (size_t numBytes)
{
    return withEntitiesUpTo ("<Parameters a=\"&Z\">;", numBytes, "\"/>");
}

std::string quoteInCommentDocument (size_t numBytes)
{
    return withEntitiesUpTo ("<Parameters <!-- \" --> b=\"", numBytes, "\"/>");
}

std::string stateDocumentOfSize (size_t numBytes)
{
    return frameworkTextWithNote ({}, numBytes);
}

std::string stateDocumentThatSavesAs (size_t numBytes)
{
    // The framework writes '>' as "&gt;", four bytes for the one the document holds. One pass:
    // the framework's replace would cost the square of the text, in every test program's start.
    const auto written = frameworkTextWithNote (">", numBytes);
    const std::string_view entity { "&gt;" };
    std::string document;
    document.reserve (written.size());

    for (size_t i = 0; i < written.size();)
    {
        // Near the end the comparison sees a shorter tail, which can't match, so it never reads
        // past the text.
        const auto isEntity = written.compare (i, entity.size(), entity) == 0;
        document += isEntity ? '>' : written[i];
        i += isEntity ? entity.size() : 1;
    }

    return document;
}
