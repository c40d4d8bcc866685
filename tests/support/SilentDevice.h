/*
 * Implements juce::AudioIODevice with fixed answers: 48000 Hz, blocks of 256 samples, 32 bits, no
 * channels and no latency. It keeps no state, so opening, starting, stopping or closing it changes
 * nothing that it reports.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** A device that only says what it is: a test calls the player's callback itself. */
class SilentDevice final : public juce::AudioIODevice
{
public:
    SilentDevice() : AudioIODevice ("silent", "test") {}

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    /* The requested channels, rate and block size are ignored; the getters go on reporting 48000
       and 256. */
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    /* Does not keep the callback, nor tell it that a device is about to start. */
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /* The one source for the available, default and current sizes, which therefore agree. */
    static constexpr int blockSize = 256;
};
