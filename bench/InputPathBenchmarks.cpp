// The shells' input paths, each at a size n and at 10 n: the time of the larger must be about
// ten times the smaller, never a hundred. Each family has exactly those two arguments, so that
// the performance report can pair them.

#include "KestrixAAXProcessor.h"
#include "ParameterSet.h"
#include "StandaloneSettings.h"

#include <benchmark/benchmark.h>

#include <limits>

using namespace kestrix;

namespace
{
/** A state blob whose document holds the five parameters and a note of numBytes characters.
    Documents are limited in their number of elements far below their length, so length is
    what grows here. */
juce::MemoryBlock stateWithNote (int numBytes)
{
    juce::XmlElement root ("Parameters");

    for (const auto* definition : ParameterSet::all)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", definition->id);
        param->setAttribute ("value", 1.0);
    }

    root.createNewChildElement ("NOTE")->setAttribute ("text", juce::String::repeatedString ("x", numBytes));

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (root, blob);
    return blob;
}

/** A host that only answers the sample rate. */
struct QuietHost final : aaxstandin::HostController
{
    double getSampleRate() const override { return 48000.0; }
    void postPacket (std::int32_t, const void*, std::uint32_t) override {}
    void touchParameter (const char*) override {}
    void releaseParameter (const char*) override {}
    void parameterValuePublished (const char*, double) override {}
};

/** A settings file of the application's own kind in a folder of its own. */
struct SettingsFolder
{
    SettingsFolder()
    {
        folder.getFile().createDirectory();
        options.applicationName = "Kestrix";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFile().getFullPathName();
    }

    ~SettingsFolder() { folder.getFile().deleteRecursively(); }

    juce::TemporaryFile folder;
    // The framework's options for the same file, to write it as the framework does.
    juce::PropertiesFile::Options options;
};

void reportBytes (benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed (state.iterations() * (std::int64_t) bytes);
    state.counters["bytes"] = (double) bytes;
}
}

// A host restoring a session: the state chunk handed to an initialised instance.
static void inputAAXChunk (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto blob = stateWithNote ((int) state.range (0));
    QuietHost host;
    KestrixAAXProcessor instance;
    instance.initialize (&host);

    for (auto _ : state)
    {
        const auto answer = instance.setChunk (KestrixAAXProcessor::stateChunkType,
                                               { KestrixAAXProcessor::stateChunkType, (std::uint32_t) blob.getSize(),
                                                 const_cast<void*> (blob.getData()) });
        benchmark::DoNotOptimize (answer);
    }

    instance.uninitialize();
    reportBytes (state, blob.getSize());
}

// Opens and cleans the settings file as the application does at start, and reports its size.
static void timeOpeningTheSettings (benchmark::State& state, const SettingsFolder& settingsFolder)
{
    for (auto _ : state)
    {
        auto settings = openStandaloneSettings (settingsFolder.options.getDefaultFile(), {}, [] (const juce::String&) {});
        removeUnsafeSettings (*settings);
        benchmark::DoNotOptimize (settings.get());
    }

    reportBytes (state, (size_t) settingsFolder.options.getDefaultFile().getSize());
}

// The application's start: its settings file opened and cleaned as the application does it.
static void inputStandaloneSettingsFile (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    SettingsFolder settingsFolder;
    {
        juce::PropertiesFile file (settingsFolder.options);
        file.setValue ("filterState", stateWithNote ((int) state.range (0)).toBase64Encoding());
        file.setValue ("lastStateFile", "/" + juce::String::repeatedString ("x", (int) state.range (0)));
        file.save();
    }

    timeOpeningTheSettings (state, settingsFolder);
}

// The application's start with a settings file in the framework's binary form, which is left unread.
static void inputBinarySettingsFile (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    SettingsFolder settingsFolder;
    auto binaryOptions = settingsFolder.options;
    binaryOptions.storageFormat = juce::PropertiesFile::storeAsBinary;
    {
        juce::PropertiesFile file (binaryOptions);

        for (int i = 0; i < (int) state.range (0) / 20; ++i)
            file.setValue ("key" + juce::String (i), "value of the key");

        file.save();
    }

    timeOpeningTheSettings (state, settingsFolder);
}

// The stored plug-in state: checked, decoded from its text and restored, as at start.
static void inputFilterState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto storedText = stateWithNote ((int) state.range (0)).toBase64Encoding();
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    for (auto _ : state)
    {
        juce::PropertySet settings;
        settings.setValue ("filterState", storedText);
        removeUnsafeSettings (settings);

        juce::MemoryBlock blob;
        blob.fromBase64Encoding (settings.getValue ("filterState"));
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
    }

    reportBytes (state, (size_t) storedText.getNumBytesAsUTF8());
}

// The stored audio setup at start, 1,024 entities after its text: cleaned, then parsed by the
// framework as the plug-in holder does, which copies the text read so far for every entity.
// Past the budget of bytes that parser copies, as at both sizes here, it is dropped unparsed.
static void inputStoredAudioSetup (benchmark::State& state)
{
    const auto stored = "<DEVICESETUP deviceType=\"" + juce::String::repeatedString ("y", (int) state.range (0))
                      + juce::String::repeatedString ("&amp;", 1024) + "\"/>";

    for (auto _ : state)
    {
        juce::PropertySet settings;
        settings.setValue ("audioSetup", stored);
        removeUnsafeSettings (settings);
        benchmark::DoNotOptimize (settings.getXmlValue ("audioSetup"));
    }

    reportBytes (state, (size_t) stored.getNumBytesAsUTF8());
}

// A host automating the shell's parameters with values of any kind, NaN and infinities among them.
static void inputAAXParameterWrites (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    QuietHost host;
    KestrixAAXProcessor instance;
    instance.initialize (&host);

    const double values[] { 0.25, std::numeric_limits<double>::quiet_NaN(), 7.0, -std::numeric_limits<double>::infinity(), 0.75 };
    const auto numWrites = (size_t) state.range (0);

    for (auto _ : state)
        for (size_t i = 0; i < numWrites; ++i)
            instance.setParameterValue (ParameterSet::all[i % 5]->id, values[(i / 5) % 5]);

    instance.uninitialize();
}

BENCHMARK (inputAAXChunk)->Name ("Input/AAXChunk")->Arg (20000)->Arg (200000)->Unit (benchmark::kMillisecond);
BENCHMARK (inputStandaloneSettingsFile)->Name ("Input/StandaloneSettingsFile")->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (inputBinarySettingsFile)->Name ("Input/BinarySettingsFile")->Arg (24400)->Arg (244000)->Unit (benchmark::kMillisecond);
BENCHMARK (inputStoredAudioSetup)->Name ("Input/StoredAudioSetup")->Arg (50000)->Arg (500000)->Unit (benchmark::kMillisecond);
BENCHMARK (inputFilterState)->Name ("Input/FilterState")->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (inputAAXParameterWrites)->Name ("Input/AAXParameterWrites")->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
