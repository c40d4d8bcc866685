#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "RealtimeExemption.h"
#include "XmlLimits.h"

namespace
{
    constexpr auto noteLengthId = "NOTE_LENGTH";
    constexpr auto octaveRangeId = "OCTAVE_RANGE";
    constexpr auto strumOnlyId = "STRUM_ONLY";
    constexpr auto plateId = "KESTRIX";
    constexpr auto bypassId = "BYPASS";

    const juce::Identifier parameterTag { "PARAM" };
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };

    constexpr int plateMaximum = 16383;
    constexpr juce::uint8 noteOnStatus = 0x90;
    constexpr juce::uint8 noteOffStatus = 0x80;

    bool isOn (const std::atomic<float>* value) noexcept
    {
        return value->load() >= 0.5f;
    }

    // Truncates a live value toward zero; a value outside its range (a host that wrote NaN, say)
    // must never reach the index arithmetic.
    juce::int64 truncateWithin (const std::atomic<float>* value, int minimum, int maximum) noexcept
    {
        const auto v = value->load();

        if (! (v >= (float) minimum))
            return minimum;

        if (v >= (float) maximum)
            return maximum;

        return (juce::int64) v;
    }

    // The text that getXmlFromBinary would parse: after a magic number and the text's length.
    bool isSafeStateText (const void* data, int sizeInBytes)
    {
        if (sizeInBytes <= 8)
            return true;

        const auto* bytes = static_cast<const char*> (data);
        const auto declaredLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        return isSafeForXmlParser (bytes + 8, std::min ((size_t) sizeInBytes - 8, declaredLength));
    }

    // XML forbids an attribute twice in one element; the framework would keep both, apply the
    // first and save the last.
    bool hasRepeatedAttribute (const juce::XmlElement& element)
    {
        for (int i = 1; i < element.getNumAttributes(); ++i)
            for (int j = 0; j < i; ++j)
                if (element.getAttributeName (i) == element.getAttributeName (j))
                    return true;

        for (const auto* child : element.getChildIterator())
            if (hasRepeatedAttribute (*child))
                return true;

        return false;
    }

    void addChannelOneEvent (juce::MidiBuffer& buffer, juce::uint8 status, int noteNumber, juce::uint8 velocity)
    {
        const juce::uint8 bytes[] { status, static_cast<juce::uint8> (noteNumber), velocity };
        buffer.addEvent (bytes, (int) sizeof (bytes), 0);
    }
}

//==============================================================================
juce::uint64 PitchStrumProcessor::systemMilliseconds() noexcept
{
    return static_cast<juce::uint64> (juce::Time::getMillisecondCounterHiRes());
}

PitchStrumProcessor::PitchStrumProcessor (MillisecondClock clockToUse)
    : AudioProcessor (BusesProperties()),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      noteLengthValue (parameters.getRawParameterValue (noteLengthId)),
      octaveRangeValue (parameters.getRawParameterValue (octaveRangeId)),
      strumOnlyValue (parameters.getRawParameterValue (strumOnlyId)),
      plateValue (parameters.getRawParameterValue (plateId)),
      bypassValue (parameters.getRawParameterValue (bypassId)),
      noteLengthParameter (parameters.getParameter (noteLengthId)),
      plateParameter (parameters.getParameter (plateId)),
      clock (std::move (clockToUse))
{
}

PitchStrumProcessor::~PitchStrumProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout PitchStrumProcessor::createParameterLayout()
{
    return {
        std::make_unique<juce::AudioParameterFloat> (noteLengthId, "Note Length", 20.0f, 1500.0f, 200.0f),
        std::make_unique<juce::AudioParameterInt> (octaveRangeId, "Octave Range", 1, 8, 6),
        std::make_unique<juce::AudioParameterBool> (strumOnlyId, "Strum Only", false),
        std::make_unique<juce::AudioParameterFloat> (plateId, "Kestrix", 0.0f, (float) plateMaximum, 8192.0f),
        std::make_unique<juce::AudioParameterBool> (bypassId, "Bypass", true)
    };
}

//==============================================================================
const juce::String PitchStrumProcessor::getName() const
{
    return JucePlugin_Name;
}

void PitchStrumProcessor::prepareToPlay (double, int)
{
    // Notes still sounding are forgotten, but the next block still ends them: a note-on
    // without its note-off would hang on every synth downstream.
    for (const auto& note : activeNotes)
        if (numNotesOwedOff < notesOwedOff.size())
            notesOwedOff[numNotesOwedOff++] = note.noteNumber;

    heldNotes.clear();
    activeNotes.clear();
    heldNotes.reserve (heldNotesCapacity);
    activeNotes.reserve (activeNotesCapacity);
    outputEvents.ensureSize (outputEventsCapacityBytes);
    lastNoteIndex = -1;
    lastHeldCount = 0;
}

void PitchStrumProcessor::releaseResources() {}

//==============================================================================
void PitchStrumProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midiMessages)
{
    audio.clear();
    outputEvents.clear();

    sendOwedNoteOffs();
    sendExpiredNoteOffs (clock());

    if (! isOn (bypassValue))
    {
        outputEvents.addEvents (midiMessages, 0, -1, 0);
    }
    else
    {
        for (const auto event : midiMessages)
            handleInputEvent (event);

        evaluatePlate();
    }

    midiMessages.swapWith (outputEvents);
}

void PitchStrumProcessor::sendOwedNoteOffs()
{
    for (size_t i = 0; i < numNotesOwedOff; ++i)
        addChannelOneEvent (outputEvents, noteOffStatus, notesOwedOff[i], 0);

    numNotesOwedOff = 0;
}

void PitchStrumProcessor::sendExpiredNoteOffs (juce::uint64 now)
{
    for (auto i = activeNotes.size(); i-- > 0;)
    {
        if (activeNotes[i].offTimeMs <= now)
        {
            addChannelOneEvent (outputEvents, noteOffStatus, activeNotes[i].noteNumber, 0);
            activeNotes.erase (activeNotes.begin() + (std::ptrdiff_t) i);
        }
    }
}

bool PitchStrumProcessor::passesPlayedKeys() const noexcept
{
    return ! isOn (strumOnlyValue);
}

void PitchStrumProcessor::handleInputEvent (const juce::MidiMessageMetadata& event)
{
    const auto copyToOutput = [&] { outputEvents.addEvent (event.data, event.numBytes, event.samplePosition); };

    // Short events cannot carry a note, controller or wheel position: pass them on untouched.
    if (event.numBytes < 3)
    {
        copyToOutput();
        return;
    }

    const auto kind = event.data[0] >> 4;
    const auto data1 = event.data[1];
    const auto data2 = event.data[2];

    if (kind == 0x9 && data2 != 0)
    {
        addHeldNote ({ data1, data2 });

        if (passesPlayedKeys())
            copyToOutput();
    }
    else if (kind == 0x8 || kind == 0x9)
    {
        const auto held = std::find_if (heldNotes.begin(), heldNotes.end(),
                                        [data1] (const HeldNoteInfo& note) { return note.noteNumber == data1; });

        if (held != heldNotes.end())
            heldNotes.erase (held);

        if (passesPlayedKeys())
            copyToOutput();
    }
    else if (kind == 0xB && data1 == 1)
    {
        setParameterFromMidi (*noteLengthParameter, (float) (data2 * 1480) / 127.0f + 20.0f);
    }
    else if (kind == 0xE)
    {
        setParameterFromMidi (*plateParameter, (float) (data2 * 128 + data1));
    }
    else
    {
        copyToOutput();
    }
}

void PitchStrumProcessor::addHeldNote (HeldNoteInfo note)
{
    // Every key of every channel fits; beyond that only repeated never-released note-ons
    // arrive, and the oldest of them goes so that memory and per-event cost stay bounded.
    if (heldNotes.size() >= heldNotesCapacity)
        heldNotes.erase (heldNotes.begin());

    heldNotes.push_back (note);
}

void PitchStrumProcessor::setParameterFromMidi (juce::RangedAudioParameter& parameter, float plainValue)
{
    // The framework tells the host and every listener from inside this call, on the audio thread.
    // It takes the parameter's listener lock and the parameter tree's listener-list lock; while
    // the editor is open the attached control also posts itself to the message thread (the
    // queue's lock, a write to wake that thread, and the queue's growth when it is full).
    // Hosts and the open editor must hear of the change, so the call stays as it is.
    const ScopedRealtimeExemption frameworkNotification ("parameter change notification");
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

void PitchStrumProcessor::evaluatePlate()
{
    const auto count = (juce::int64) heldNotes.size();

    if (count == 0)
    {
        lastNoteIndex = -1;
        lastHeldCount = 0;
        return;
    }

    // 64 bits keep the product exact for any number of held keys.
    const auto position = truncateWithin (plateValue, 0, plateMaximum);
    const auto octaves = truncateWithin (octaveRangeValue, 1, 8);
    const auto index = position * (count * octaves - 1) / plateMaximum;

    if (count != lastHeldCount)
    {
        // A key pressed or released only re-bases the index; it never strums by itself.
        lastNoteIndex = (int) index;
        lastHeldCount = (int) count;
        return;
    }

    if (index == lastNoteIndex)
        return;

    lastNoteIndex = (int) index;

    const auto& source = heldNotes[(size_t) (index % count)];
    const auto noteNumber = (juce::int64) source.noteNumber + 12 * (index / count);

    if (noteNumber > 127)
        return;

    startStrummedNote ((int) noteNumber, source.velocity);
}

void PitchStrumProcessor::startStrummedNote (int noteNumber, juce::uint8 velocity)
{
    const auto sounding = std::find_if (activeNotes.begin(), activeNotes.end(),
                                        [noteNumber] (const ActiveNote& note) { return note.noteNumber == noteNumber; });

    if (sounding != activeNotes.end())
    {
        addChannelOneEvent (outputEvents, noteOffStatus, noteNumber, 0);
        activeNotes.erase (sounding);
    }

    addChannelOneEvent (outputEvents, noteOnStatus, noteNumber, juce::jmin (velocity, (juce::uint8) 127));

    const auto lengthMs = (juce::uint64) truncateWithin (noteLengthValue, 20, 1500);
    activeNotes.push_back ({ noteNumber, clock() + lengthMs });
}

//==============================================================================
double PitchStrumProcessor::getTailLengthSeconds() const { return 0.0; }
bool PitchStrumProcessor::acceptsMidi() const { return true; }
bool PitchStrumProcessor::producesMidi() const { return true; }
bool PitchStrumProcessor::isMidiEffect() const { return true; }

juce::AudioProcessorEditor* PitchStrumProcessor::createEditor()
{
    return new PitchStrumProcessorEditor (*this);
}

bool PitchStrumProcessor::hasEditor() const { return true; }

int PitchStrumProcessor::getNumPrograms() { return 1; }
int PitchStrumProcessor::getCurrentProgram() { return 0; }
void PitchStrumProcessor::setCurrentProgram (int) {}
const juce::String PitchStrumProcessor::getProgramName (int) { return {}; }
void PitchStrumProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void PitchStrumProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    writeCurrentValues (state);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PitchStrumProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! isSafeStateText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()) || hasRepeatedAttribute (*xml))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    keepCurrentValuesForNaN (state);
    appendMissingParameters (state);
    parameters.replaceState (state);
}

void PitchStrumProcessor::writeCurrentValues (juce::ValueTree& state) const
{
    // The tree only refreshes values that changed since the last restore, which would save
    // a parameter restored without a value as having none, and so reload it as its default.
    for (auto child : state)
        if (child.hasType (parameterTag))
            if (const auto* value = parameters.getRawParameterValue (child[idAttribute].toString()))
                child.setProperty (valueAttribute, value->load(), nullptr);
}

void PitchStrumProcessor::keepCurrentValuesForNaN (juce::ValueTree& state) const
{
    // "nan" reads as a number that no range clamps, so the parameter would take it as it is.
    for (auto child : state)
        if (child.hasType (parameterTag) && std::isnan ((double) child[valueAttribute]))
            if (const auto* value = parameters.getRawParameterValue (child[idAttribute].toString()))
                child.setProperty (valueAttribute, value->load(), nullptr);
}

void PitchStrumProcessor::appendMissingParameters (juce::ValueTree& state) const
{
    // A parameter the document leaves out keeps its value; left to itself the tree would
    // append an empty child and so reset the parameter to its default. Like the tree, add
    // them in ascending order of their IDs.
    juce::StringArray ids;

    for (auto* parameter : getParameters())
        ids.add (dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID);

    ids.sort (false);

    for (const auto& id : ids)
    {
        const auto isThisParameter = [&id] (const juce::ValueTree& child) { return child[idAttribute].toString() == id; };

        if (std::none_of (state.begin(), state.end(), isThisParameter))
            state.appendChild (juce::ValueTree (parameterTag, { { idAttribute, id },
                                                                { valueAttribute, parameters.getRawParameterValue (id)->load() } }),
                               nullptr);
    }
}

//==============================================================================
bool PitchStrumProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // AAX hosts register every stem format for a MIDI effect, so any layout goes there.
    if (wrapperType == wrapperType_AAX)
        return true;

    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (output.isDisabled())
        return true;

    return input == output && ! input.isDisabled();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PitchStrumProcessor();
}
