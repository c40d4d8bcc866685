// Restores each stored input's state blob into a fresh processor, saves it and writes what was
// saved, so that the saved bytes of a whole corpus can be compared before and after a change
// (tools/state-hashes.sh hashes them).
//
//   KestrixStateResave <form> <output folder> <file or folder>...
//
// The form says where an input's blob is, as the fuzz target that stored it hands it on:
//   blob        the input is the blob (StateRestore, VST3State, and the tests' kept states)
//   aax-chunk   the first byte picks the chunk type; a state chunk's data is the rest (AAXChunk)
//   lv2-string  the input is the framework's text form of the blob (LV2StateString)
//   settings    the filterState of a settings file, stored as the fuzz target stores it
//               (StandaloneSettings)
// An input that holds no blob in its form is restored from no data, so every input gives one
// saved state.

#include "PluginProcessor.h"
#include "StateText.h"
#include "StrictXml.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Bytes = std::vector<char>;

Bytes fromTextForm (const juce::String& text)
{
    juce::MemoryBlock blob;

    if (! kestrix::isPlausibleStateText (text) || ! blob.fromBase64Encoding (text))
        return {};

    return { static_cast<const char*> (blob.getData()), static_cast<const char*> (blob.getData()) + blob.getSize() };
}

Bytes fromAAXChunk (const Bytes& input)
{
    // The selector 0 hands the rest of the input on as the state chunk's data.
    if (input.empty() || (unsigned char) input[0] % 4 != 0)
        return {};

    return { input.begin() + 1, input.end() };
}

Bytes fromSettings (const Bytes& input)
{
    // A flag and the window's two sizes come first.
    constexpr size_t headerBytes = 3;

    if (input.size() < headerBytes)
        return {};

    const Bytes rest (input.begin() + headerBytes, input.end());

    // Stored values: filterState is the first, up to a zero byte.
    if ((input[0] & 1) != 0)
        return fromTextForm (juce::String::fromUTF8 (rest.data(), (int) (std::find (rest.begin(), rest.end(), '\0') - rest.begin())));

    // A settings file as it is, read as the application reads it.
    const auto document = kestrix::parseXmlStrictly (rest.data(), rest.size(), kestrix::settingsBudget);

    if (document == nullptr)
        return {};

    for (const auto* value : document->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            return fromTextForm (value->getStringAttribute ("val"));

    return {};
}

Bytes blobIn (const std::string& form, const Bytes& input)
{
    if (form == "aax-chunk")
        return fromAAXChunk (input);

    if (form == "lv2-string")
        return fromTextForm (juce::String::fromUTF8 (input.data(), (int) (std::find (input.begin(), input.end(), '\0') - input.begin())));

    if (form == "settings")
        return fromSettings (input);

    return input;
}

juce::MemoryBlock restoredAndSaved (const Bytes& blob)
{
    PitchStrumProcessor processor;
    processor.setStateInformation (blob.empty() ? nullptr : blob.data(), (int) blob.size());

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saved;
}

std::vector<fs::path> inputsIn (const fs::path& path)
{
    std::vector<fs::path> inputs;
    const auto isInput = [] (const fs::path& p) { return fs::is_regular_file (p) && p.filename() != "README.md" && p.filename().string()[0] != '.'; };

    if (fs::is_directory (path))
    {
        for (const auto& entry : fs::directory_iterator (path))
            if (isInput (entry.path()))
                inputs.push_back (entry.path());
    }
    else if (isInput (path))
    {
        inputs.push_back (path);
    }

    std::sort (inputs.begin(), inputs.end());
    return inputs;
}
}

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s blob|aax-chunk|lv2-string|settings <output folder> <file or folder>...\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const std::string form = argv[1];
    const fs::path output = argv[2];
    fs::create_directories (output);

    for (int i = 3; i < argc; ++i)
    {
        for (const auto& path : inputsIn (argv[i]))
        {
            std::ifstream in (path, std::ios::binary);
            const Bytes input { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
            const auto saved = restoredAndSaved (blobIn (form, input));

            std::ofstream out (output / path.filename(), std::ios::binary);
            out.write (static_cast<const char*> (saved.getData()), (std::streamsize) saved.getSize());
        }
    }

    return 0;
}
