// The standalone application's settings file, read as the application reads it at start:
// opened and cleaned by our code, then "filterState" decoded into the plug-in's state and
// "audioSetup" parsed into the device manager as the framework's plug-in holder does, the
// window placed from "windowX"/"windowY", and the settings saved as at quit.
//
// The input's first byte picks its form: the settings file's bytes as they are, or four
// values separated by zero bytes (filterState, audioSetup, windowX, windowY) stored in a
// settings file the way the framework stores them, which must then read back as the
// framework reads them.

#include "FuzzSupport.h"
#include "StandaloneSettings.h"
#include "StrictXml.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

using namespace kestrix;

namespace
{
/** A sound card that opens with whatever it is asked for and never runs a thread. */
class StandInDevice final : public juce::AudioIODevice
{
public:
    StandInDevice() : AudioIODevice (deviceName, deviceName) {}

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 64, 128, 256, 512, 1024 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        sampleRate = rate;
        bufferSize = size;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callbackToUse) override
    {
        callback = callbackToUse;

        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }

    void stop() override
    {
        if (auto* stopped = std::exchange (callback, nullptr))
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    static constexpr auto deviceName = "Stand-in";

private:
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 48000.0;
    int bufferSize = 512;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class StandInDeviceType final : public juce::AudioIODeviceType
{
public:
    StandInDeviceType() : AudioIODeviceType ("Stand-in type") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { StandInDevice::deviceName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        if (outputName != StandInDevice::deviceName && inputName != StandInDevice::deviceName)
            return nullptr;

        return new StandInDevice();
    }
};

/** The holder's device manager, with the stand-in in place of the machine's sound cards. */
class StandInDeviceManager final : public juce::AudioDeviceManager
{
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new StandInDeviceType());
    }
};

//==============================================================================
/** Two screens side by side, as the window placement sees them. */
const juce::Displays& twoScreens()
{
    static const auto& displays = []() -> const juce::Displays& {
        // The target never talks to a display server: the screens are planted.
        unsetenv ("DISPLAY");
        auto& desktopDisplays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

        juce::Displays::Display main {}, side {};
        main.isMain = true;
        main.totalArea = { 0, 0, 1920, 1080 };
        main.userArea = { 0, 27, 1920, 1053 };
        side.totalArea = side.userArea = { 1920, -200, 1280, 1024 };

        for (auto* display : { &main, &side })
        {
            display->scale = 1.0;
            display->dpi = 96.0;
        }

        desktopDisplays.displays = { main, side };
        return desktopDisplays;
    }();

    return displays;
}

void checkWindowPlacement (const juce::PropertySet& settings, int width, int height)
{
    const auto& displays = twoScreens();
    const auto position = storedWindowPosition ({ 0, 0, width, height }, settings, displays);

    if (! position.has_value())
        return;

    const auto placed = juce::Rectangle<int> (width, height).withPosition (*position);
    auto fitsEveryScreen = true;
    auto isWhollyOnAScreen = false;

    for (const auto& display : displays.displays)
    {
        fitsEveryScreen = fitsEveryScreen && width <= display.userArea.getWidth() && height <= display.userArea.getHeight();
        isWhollyOnAScreen = isWhollyOnAScreen || display.userArea.contains (placed);
    }

    FUZZ_CHECK (isWhollyOnAScreen || ! fitsEveryScreen, "a window that fits the screens is placed off them");
}

//==============================================================================
void restoreFilterState (const juce::PropertySet& settings)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::MemoryBlock data;

    if (data.fromBase64Encoding (settings.getValue ("filterState")) && data.getSize() > 0)
        processor->setStateInformation (data.getData(), (int) data.getSize());

    for (auto* parameter : processor->getParameters())
    {
        const auto value = parameter->getValue();
        FUZZ_CHECK (value >= 0.0f && value <= 1.0f, parameter->getName (64) + " was restored to " + juce::String (value) + ", outside 0 to 1");
    }
}

void restoreAudioSetup (const juce::PropertySet& settings)
{
    // A MIDI effect without buses gets no inputs and one output channel from the holder.
    StandInDeviceManager deviceManager;
    const auto savedState = settings.getXmlValue ("audioSetup");
    deviceManager.initialise (0, 1, savedState.get(), true, {}, nullptr);
}

juce::File settingsFolder()
{
    // The framework syncs every file it writes to disk; in memory that costs nothing.
    static const juce::File shared ("/dev/shm");
    static const juce::TemporaryFile folder (shared.isDirectory() ? shared.getChildFile ("kestrix-fuzz")
                                                                  : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                                        .getChildFile ("kestrix-fuzz"));
    return folder.getFile();
}

void writeValues (fuzzing::Input& input, const juce::File& file)
{
    juce::XmlElement document ("PROPERTIES");

    for (const auto* name : { "filterState", "audioSetup", "windowX", "windowY" })
    {
        juce::MemoryOutputStream value;

        while (! input.isEmpty())
        {
            const auto byte = input.byte();

            if (byte == 0)
                break;

            value.writeByte ((char) byte);
        }

        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", name);
        element->setAttribute ("val", value.toString());
    }

    document.writeTo (file);
}

bool holdsACharacterPastTheLastCodePoint (const juce::String& value)
{
    for (auto c = value.getCharPointer(); ! c.isEmpty();)
        if (c.getAndAdvance() > 0x10ffff)
            return true;

    return false;
}

void checkReadBackAsTheFrameworkReadsIt (const juce::File& file, const juce::PropertySet& settings)
{
    // The framework's parser costs the square of a value's entities: only small files are asked.
    if (file.getSize() > 4096)
        return;

    const auto document = juce::parseXML (file);
    FUZZ_CHECK (document != nullptr, "the framework cannot read what its writer wrote");

    for (const auto* element : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = element->getStringAttribute ("name");
        const auto value = element->getStringAttribute ("val");

        // Values taken for XML are rewritten or dropped on purpose.
        if (value.trimStart().startsWithChar ('<'))
            continue;

        if (settings.containsKey (name))
            FUZZ_CHECK (settings.getValue (name) == value, name + " was read back otherwise than the framework reads it");
        else
            FUZZ_CHECK (holdsACharacterPastTheLastCodePoint (value), name + " was dropped though the framework reads it");
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    fuzzing::initialiseJuce();

    const auto file = standaloneSettingsFile (settingsFolder());
    file.getParentDirectory().createDirectory();

    fuzzing::Input input (data, size);
    const auto storesValues = (input.byte() & 1) != 0;
    const auto width = 200 + 4 * input.byte();
    const auto height = 150 + 4 * input.byte();

    if (storesValues)
    {
        writeValues (input, file);
    }
    else
    {
        const auto text = input.rest();
        file.replaceWithData (text.data(), text.size());
    }

    juce::MemoryBlock stored;
    file.loadFileAsData (stored);

    auto settings = openStandaloneSettings (file, {}, [] (const juce::String&) {});

    juce::MemoryBlock afterOpening;
    file.loadFileAsData (afterOpening);
    FUZZ_CHECK (afterOpening == stored, "opening the settings file changed it");

    if (parseXmlStrictly (stored.getData(), stored.getSize(), settingsBudget) == nullptr)
        FUZZ_CHECK (settings->getAllProperties().size() == 0, "a settings file the strict reader refuses was read");

    if (storesValues)
        checkReadBackAsTheFrameworkReadsIt (file, *settings);

    removeUnsafeSettings (*settings);
    restoreAudioSetup (*settings);
    restoreFilterState (*settings);
    checkWindowPlacement (*settings, width, height);

    // As at quit.
    settings->save();
    settings = nullptr;

    // With whatever the save kept aside and its lock.
    file.getParentDirectory().deleteRecursively();
    return 0;
}
