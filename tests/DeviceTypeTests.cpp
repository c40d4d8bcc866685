#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
// The application's Audio/MIDI settings offer these device types; JACK is listed even where no
// JACK server runs, and then has no devices.
TEST (DeviceTypes, LinuxOffersAlsaAndJack)
{
    juce::AudioDeviceManager devices;
    juce::StringArray typeNames;

    for (auto* type : devices.getAvailableDeviceTypes())
        typeNames.add (type->getTypeName());

    EXPECT_EQ (typeNames.joinIntoString (", "), "ALSA, JACK");
}
#endif
