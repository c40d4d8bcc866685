// The threads of a host meeting on one instance: the audio thread runs block after block with
// pitch-wheel and controller-1 traffic, a host thread automates every parameter, and the message
// thread moves the knobs and the plate, saves and restores the state and opens and closes the
// editor. Built with ThreadSanitizer by the test command, any data race fails the run.

#include "PluginProcessor.h"
#include "ParameterSet.h"
#include "support/MessagePump.h"
#include "support/StateDocuments.h"
#include "support/TrafficAudioThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace kestrix;

namespace
{
void runHostAutomation (PitchStrumProcessor& processor, const std::atomic<bool>& running)
{
    std::mt19937 random (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    while (running)
    {
        for (auto* parameter : processor.getParameters())
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (unit (random));
            parameter->endChangeGesture();
        }

        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
}

/** What a user and a host do on the message thread while the editor is open. */
void workTheEditor (PitchStrumProcessor& processor, juce::AudioProcessorEditor& editor, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    auto& plate = *processor.parameters.getParameter (ParameterSet::plate.id);

    for (auto* child : editor.getChildren())
        if (auto* knob = dynamic_cast<juce::Slider*> (child))
            knob->setValue (knob->proportionOfLengthToValue (unit (random)), juce::sendNotificationSync);

    plate.beginChangeGesture();
    for (int step = 0; step < 8; ++step)
        plate.setValueNotifyingHost ((float) unit (random));
    plate.endChangeGesture();

    restoreState (processor, savedState (processor));
}
}

TEST (Concurrency, AudioHostAndMessageThreadsShareOneInstance)
{
    PitchStrumProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    TrafficAudioThread audioThread (processor);
    std::atomic<bool> running { true };
    std::thread hostThread ([&] { runHostAutomation (processor, running); });

    std::mt19937 random (23);

    for (int round = 0; round < 6; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

        for (int i = 0; i < 10; ++i)
        {
            workTheEditor (processor, *editor, random);
            pumpMessages (5);
        }

        processor.editorBeingDeleted (editor.get());
        editor.reset();
        pumpMessages (5);
    }

    running = false;
    hostThread.join();

    EXPECT_GT (audioThread.getNumBlocks(), 10);
}
