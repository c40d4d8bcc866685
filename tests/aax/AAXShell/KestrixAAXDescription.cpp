/*
 * Registers the plug-in with the host as one effect that carries a component for each stem format
 * in the table. describePlugIn starts JUCE and calls describe, which obtains the effect
 * descriptor, has describeEffect fill it and then adds it to the collection. describeEffect in
 * turn has describeComponent lay out the fields, properties and process callback of one format at
 * a time. A refused step throws through check or checkNotNull, which ends the registration at
 * once; describePlugIn logs the exception and returns an error code.
 */
#include "KestrixAAXGUI.h"
#include "KestrixAAXProcessor.h"

#include <stdexcept>

using namespace aaxstandin;

namespace kestrix
{
// The project's category setting names the SDK's MIDI-effect category.
constexpr auto AAX_ePlugInCategory_MIDIEffect = categoryMidiEffect;

namespace
{
    /** A description step that the host refused. */
    struct DescriptionError final : std::runtime_error
    {
        explicit DescriptionError (Result code)
            : std::runtime_error ("AAX error " + std::to_string (code)) {}
    };

    void check (Result result)
    {
        if (result != result::ok)
            throw DescriptionError (result);
    }

    // Hands back the pointer it was given, so a caller can test and dereference it in one
    // expression, as describeEffect does.
    template <typename Pointer>
    Pointer& checkNotNull (Pointer& pointer)
    {
        if (pointer == nullptr)
            throw DescriptionError (result::nullObject);

        return pointer;
    }

    // The position travels with its format instead of following from the row, so moving a row
    // leaves the IDs alone: s70Sdds stands tenth but keeps 12. Two formats sharing a position
    // would get the same IDs.
    struct StemChannelFormat
    {
        std::uint32_t stemFormat;
        int channelFormatPosition;  // its place in the list the plug-in IDs are built from
    };

    // Every stem format, in registration order: a MIDI effect without buses fits them all.
    // clang-format off
    constexpr StemChannelFormat registeredStemFormats[] {
        { stem::mono, 1 },     { stem::stereo, 2 },   { stem::lcr, 3 },      { stem::lcrs, 4 },
        { stem::quad, 5 },     { stem::s50, 6 },      { stem::s51, 7 },      { stem::s60, 8 },
        { stem::s61, 9 },      { stem::s70Sdds, 12 }, { stem::s71Sdds, 13 }, { stem::s70Dts, 10 },
        { stem::s71Dts, 11 },  { stem::s702, 14 },    { stem::s712, 15 },    { stem::ambi1, 16 },
        { stem::ambi2, 17 },   { stem::ambi3, 18 },   { stem::s502, 19 },    { stem::s512, 20 },
        { stem::s504, 21 },    { stem::s514, 22 },    { stem::s704, 23 },    { stem::s714, 24 },
        { stem::s706, 25 },    { stem::s716, 26 },    { stem::s904, 27 },    { stem::s914, 28 },
        { stem::s906, 29 },    { stem::s916, 30 },    { stem::ambi4, 31 },   { stem::ambi5, 32 },
        { stem::ambi6, 33 },   { stem::ambi7, 34 }
    };
    // clang-format on

    std::int32_t pluginTypeId (char kind, int inputPosition, int outputPosition)
    {
        // Positions index these 62 characters from zero, so they must stay within 0 to 61.
        // Position 1 gives 'b', and the table's highest, 34, gives 'I'.
        static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // Packs four characters with the first in the top byte: kind 'c' with both positions 1
        // gives "jcbb", or 0x6a636262. The casts through uint8_t keep a negative char from
        // spreading its sign into the higher bytes.
        const auto id = ((std::uint32_t) 'j' << 24) | ((std::uint32_t) (std::uint8_t) kind << 16)
                      | ((std::uint32_t) (std::uint8_t) alphabet[inputPosition] << 8)
                      | (std::uint32_t) (std::uint8_t) alphabet[outputPosition];
        return (std::int32_t) id;
    }

    void describeComponent (ComponentDescriptor& component, const StemChannelFormat& format)
    {
        using Field = KestrixAAXProcessor::Field;

        check (component.addAudioInput (Field::audioInputs));
        check (component.addAudioOutput (Field::audioOutputs));
        check (component.addBufferLength (Field::bufferLength));
        check (component.addDataInPort (Field::bypass, sizeof (std::int32_t)));
        check (component.addMidiNode (Field::midiInput, MidiNodeKind::localInput, JucePlugin_Name, 0xffff));
        check (component.addMidiNode (Field::midiOutput, MidiNodeKind::localOutput, JucePlugin_Name " Out", 0xffff));
        check (component.addPrivateData (Field::instance, 8));
        check (component.addPrivateData (Field::preparedFlag, sizeof (std::int32_t)));
        check (component.addPrivateData (Field::meterTaps, 8));
        check (component.addPrivateData (Field::sideChain, 8));

        auto* properties = component.newPropertyMap();
        checkNotNull (properties);

        const auto stemFormat = (std::int32_t) format.stemFormat;
        const auto position = format.channelFormatPosition;

        check (properties->addProperty (Property::manufacturerId, JucePlugin_AAXManufacturerCode));
        check (properties->addProperty (Property::productId, JucePlugin_AAXProductId));
        check (properties->addProperty (Property::canBypass, 1));
        check (properties->addProperty (Property::inputStemFormat, stemFormat));
        check (properties->addProperty (Property::outputStemFormat, stemFormat));
        // Input and output share one format, so the same position is passed twice. The kind letter
        // alone separates the two IDs: stereo gets "jccc" here and "jycc" for AudioSuite.
        check (properties->addProperty (Property::nativePluginId, pluginTypeId ('c', position, position)));
        check (properties->addProperty (Property::audioSuitePluginId, pluginTypeId ('y', position, position)));
        check (properties->addProperty (Property::multiMonoSupport, 1));
        check (properties->addProperty (Property::usesTransport, 1));

        check (component.addProcessProc (&KestrixAAXProcessor::process, properties));
    }

    void describeEffect (EffectDescriptor& effect)
    {
        // This processor is created only to be asked for its alternate names.
        const auto processor = createProcessorForAAX();

        juce::StringArray names { JucePlugin_Name };
        names.addArray (processor->getAlternateDisplayNames());
        // Keeps the first of equal names, so the main name stays in front and an alternate that
        // repeats it is not added again. The comparison is case-sensitive: names that differ only
        // in case both stay.
        names.removeDuplicates (false);

        for (const auto& name : names)
            check (effect.addName (name.toRawUTF8()));

        check (effect.addCategory (JucePlugin_AAXCategory));
        check (effect.addParametersProc (&KestrixAAXProcessor::create));
        check (effect.addGUIProc (&KestrixAAXGUI::create));

        for (const auto& format : registeredStemFormats)
        {
            auto* component = effect.newComponentDescriptor();
            describeComponent (*checkNotNull (component), format);
            check (effect.addComponent (component));
        }
    }

    Result describe (Collection& collection)
    {
        // Held while the description is built; the stem formats are registered all the same.
        const auto* host = collection.getDescriptionHost();
        [[maybe_unused]] const auto* features = host != nullptr ? host->getStemFormatFeatures() : nullptr;

        auto* effect = collection.newEffectDescriptor();

        // This failure is returned rather than thrown, so the host receives nullObject itself and
        // nothing is logged.
        if (effect == nullptr)
            return result::nullObject;

        describeEffect (*effect);

        // Comes after describeEffect, so an effect whose description threw halfway is never added
        // to the collection.
        check (collection.addEffect (JUCE_STRINGIFY (JucePlugin_AAXIdentifier), effect));
        check (collection.setManufacturerName (JucePlugin_Manufacturer));
        check (collection.addPackageName (JucePlugin_Desc));
        check (collection.addPackageName (JucePlugin_Name));
        check (collection.setPackageVersion (JucePlugin_VersionCode));
        return result::ok;
    }

    void logToHost (const juce::String& text)
    {
        // Without host services the text is dropped.
        if (auto* services = getHostServices())
            services->log (text.toRawUTF8());
    }
}
}

Result aaxstandin::describePlugIn (Collection& collection)
{
    // Must come before the processor is created in describeEffect. Standing outside the try block,
    // it also lives through the logging in the handlers.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    try
    {
        return kestrix::describe (collection);
    }
    catch (const std::exception& e)
    {
        kestrix::logToHost ("AAXRegisterPlugin exception caught: " + juce::String (e.what()));
    }
    catch (...)
    {
        kestrix::logToHost ("AAXRegisterPlugin exception caught: unknown");
    }

    // Reached only after an exception. The code of the refused step survives only in the logged
    // text; the host gets this general one.
    return result::unknownException;
}
