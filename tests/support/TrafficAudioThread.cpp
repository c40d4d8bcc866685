/*
 * Feeds a processor three MIDI events per block from its own thread, pausing briefly between
 * blocks, until the destructor clears the flag and joins.
 */
#include "TrafficAudioThread.h"

// The thread is declared last, so the flag and counter exist before it starts.
TrafficAudioThread::TrafficAudioThread (PitchStrumProcessor& processor)
    : thread ([this, &processor] { run (processor); })
{
}

TrafficAudioThread::~TrafficAudioThread()
{
    running = false;
    thread.join();
}

void TrafficAudioThread::run (PitchStrumProcessor& processor)
{
    juce::AudioBuffer<float> audio (0, 128);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    for (int block = 0; running; ++block)
    {
        midi.clear();
        // Every fifth block releases instead of pressing; keys cycle through 48 to 71.
        const juce::uint8 key[] { (juce::uint8) (block % 5 == 0 ? 0x80 : 0x90), (juce::uint8) (48 + block % 24), 90 };
        const juce::uint8 wheel[] { 0xe0, (juce::uint8) (block % 128), (juce::uint8) ((block * 3) % 128) };
        const juce::uint8 modWheel[] { 0xb0, 1, (juce::uint8) ((block * 7) % 128) };
        midi.addEvent (key, 3, 0);
        midi.addEvent (wheel, 3, 32);
        midi.addEvent (modWheel, 3, 64);

        processor.processBlock (audio, midi);
        ++blocks;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
}
