#include "PluginProcessor.h"
#include "MidiBufferWriter.h"
#include "ParameterSet.h"
#include "PluginEditor.h"
#include "RealtimeExemption.h"
#include "StrictXml.h"

namespace
{
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };
    const juce::Identifier parameterTag { "PARAM" };

    // Room for the most events a block's output holds, each of up to four bytes as short
    // messages and hosts' packets are, with the position and size the buffer stores.
    constexpr size_t outputBytesCapacity = StrumEngine::outputEventsCapacity * (sizeof (juce::int32) + sizeof (juce::uint16) + 4);

    // Longer than any value saving writes for a parameter (the framework's number text).
    constexpr int longestSavedValue = 32;

    // How long a value is as the framework's writer puts it out, entities and all.
    int writtenLength (const juce::String& value)
    {
        const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
        juce::XmlElement element ("V");
        const auto withoutValue = element.toString (oneLine).length();
        element.setAttribute (valueAttribute, value);
        return element.toString (oneLine).length() - withoutValue;
    }
}

//==============================================================================
/** The engine's way to the parameters: the framework's own write, which tells the host. */
class PitchStrumProcessor::WheelParameterWriter final : public StrumEngine::ParameterWriter
{
public:
    explicit WheelParameterWriter (juce::AudioProcessorValueTreeState& tree)
        : noteLength (*tree.getParameter (ParameterSet::noteLength.id)),
          plate (*tree.getParameter (ParameterSet::plate.id)),
          noteLengthValue (*tree.getRawParameterValue (ParameterSet::noteLength.id)),
          plateValue (*tree.getRawParameterValue (ParameterSet::plate.id))
    {
    }

    float setNoteLength (float milliseconds) override       { return write (noteLength, noteLengthValue, milliseconds); }
    float setPlatePosition (float position) override        { return write (plate, plateValue, position); }

private:
    static float write (juce::RangedAudioParameter& parameter, const std::atomic<float>& liveValue, float plainValue)
    {
        // The framework tells the host and every listener from inside this call, on the audio
        // thread. It takes the parameter's listener lock and the parameter tree's listener-list
        // lock; while the editor is open the attached control also posts itself to the message
        // thread (the queue's lock, a write to wake that thread, and the queue's growth when it
        // is full). Hosts and the open editor must hear of the change, so the call stays.
        const ScopedRealtimeExemption frameworkNotification ("parameter change notification");
        parameter.setValueNotifyingHost (parameter.getNormalisableRange().convertTo0to1 (plainValue));
        return liveValue.load();
    }

    juce::RangedAudioParameter& noteLength;
    juce::RangedAudioParameter& plate;
    const std::atomic<float>& noteLengthValue;
    const std::atomic<float>& plateValue;
};

//==============================================================================
juce::uint64 PitchStrumProcessor::systemMilliseconds() noexcept
{
    return static_cast<juce::uint64> (juce::Time::getMillisecondCounterHiRes());
}

PitchStrumProcessor::PitchStrumProcessor (MillisecondClock clockToUse)
    : AudioProcessor (BusesProperties()),
      parameters (*this, nullptr, ParameterSet::treeType, ParameterSet::createLayout()),
      wheelWriter (std::make_unique<WheelParameterWriter> (parameters)),
      noteLengthValue (parameters.getRawParameterValue (ParameterSet::noteLength.id)),
      octaveRangeValue (parameters.getRawParameterValue (ParameterSet::octaveRange.id)),
      strumOnlyValue (parameters.getRawParameterValue (ParameterSet::strumOnly.id)),
      plateValue (parameters.getRawParameterValue (ParameterSet::plate.id)),
      bypassValue (parameters.getRawParameterValue (ParameterSet::bypass.id)),
      clock (std::move (clockToUse))
{
    for (size_t i = 0; i < outputBuffers.size(); ++i)
    {
        outputBuffers[i].ensureSize (outputBytesCapacity);
        reservedStorage[i] = outputBuffers[i].data.begin();
    }
}

PitchStrumProcessor::~PitchStrumProcessor() = default;

//==============================================================================
const juce::String PitchStrumProcessor::getName() const
{
    return JucePlugin_Name;
}

void PitchStrumProcessor::prepareToPlay (double, int)
{
    // Shells may prepare on the audio thread, so nothing is reserved here.
    engine.reset();
}

void PitchStrumProcessor::releaseResources() {}

//==============================================================================
void PitchStrumProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midiMessages)
{
    audio.clear();

    // Most blocks of a live set bring nothing and find nothing to end or strum: they cost this test.
    if (midiMessages.isEmpty() && engine.isQuiet())
        return;

    engine.process (midiMessages, readLiveValues(), clock, *wheelWriter);
    writeOutput (midiMessages);
}

void PitchStrumProcessor::processBlockBypassed (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midiMessages)
{
    // The host's bypass passes the MIDI through as BYPASS off does, and notes owed still end.
    audio.clear();
    engine.processBypassed (midiMessages, clock);
    writeOutput (midiMessages);
}

StrumEngine::LiveValues PitchStrumProcessor::readLiveValues() const noexcept
{
    return { noteLengthValue->load(), octaveRangeValue->load(), strumOnlyValue->load(),
             plateValue->load(), bypassValue->load() };
}

void PitchStrumProcessor::writeOutput (juce::MidiBuffer& midiMessages)
{
    const auto& events = engine.output();
    auto& output = spareOutput();

    if (engine.passesInputThrough())
    {
        // Switched off, the host's events stay where they are unless note-offs go before them
        // (or events before sample 0 must go, as the framework's copy from sample 0 drops them).
        const auto startsAtZero = midiMessages.isEmpty() || midiMessages.getFirstEventTime() >= 0;

        if (events.empty() && startsAtZero)
            return;

        MidiBufferWriter writer (output);

        for (const auto& event : events)
            writer.append (event);

        writer.appendFrom (midiMessages, 0);
    }
    else if (events.empty())
    {
        midiMessages.clear();
        return;
    }
    else
    {
        MidiBufferWriter writer (output);

        for (const auto& event : events)
            writer.append (event);
    }

    handOver (output, midiMessages);
}

juce::MidiBuffer& PitchStrumProcessor::spareOutput() noexcept
{
    return hasReservedStorage (outputBuffers[0]) ? outputBuffers[0] : outputBuffers[1];
}

bool PitchStrumProcessor::hasReservedStorage (const juce::MidiBuffer& buffer) const noexcept
{
    return std::find (reservedStorage.begin(), reservedStorage.end(), buffer.data.begin()) != reservedStorage.end();
}

void PitchStrumProcessor::handOver (juce::MidiBuffer& output, juce::MidiBuffer& host) noexcept
{
    // The output goes into the host's storage when that surely has room: it holds the input
    // at least as large, or it is reserved storage the host took earlier. Otherwise the host
    // takes this reserved storage, and keeps it block after block, as hosts reuse their buffer.
    if (output.data.size() <= host.data.size() || hasReservedStorage (host))
    {
        host.data.clearQuick();
        host.data.addArray (output.data.getRawDataPointer(), output.data.size());
        return;
    }

    host.swapWith (output);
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
    const auto xml = parseStateBlob (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    sanitiseBoundValues (state);
    appendMissingParameters (state);

    if (fitsTheBudgetOnceSaved (state))
        parameters.replaceState (state);
}

bool PitchStrumProcessor::fitsTheBudgetOnceSaved (const juce::ValueTree& state) const
{
    // Saving writes a value into each child that names a parameter. Each such value is weighed
    // here as if it had the longest text a saved value has (or its own, if longer): a save then
    // never makes a state heavier, so a state taken once is taken again once saved.
    const auto longestValue = juce::String::repeatedString ("0", longestSavedValue);
    auto weighed = state.createCopy();

    for (auto child : weighed)
        if (ParameterSet::find (child[idAttribute].toString()) != nullptr
            && (! child.hasProperty (valueAttribute) || writtenLength (child[valueAttribute].toString()) < writtenLength (longestValue)))
            child.setProperty (valueAttribute, longestValue, nullptr);

    juce::MemoryBlock saved;

    if (const auto xml = weighed.createXml())
        copyXmlToBinary (*xml, saved);

    return parseStateBlob (saved.getData(), saved.getSize()) != nullptr;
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

void PitchStrumProcessor::sanitiseBoundValues (juce::ValueTree& state) const
{
    // The tree binds every child whose "id" names a parameter, whatever its tag. A value that is
    // not a number keeps the parameter's current one ("nan" reads as a number that no range
    // clamps); others outside the range are clamped here, as the tree would. Either way the tree
    // is handed a number, so it never reads text the framework's reader cannot.
    for (auto child : state)
    {
        const auto* definition = ParameterSet::find (child[idAttribute].toString());

        if (definition == nullptr || ! child.hasProperty (valueAttribute))
            continue;

        const auto stored = ParameterSet::numberIn (child[valueAttribute].toString());

        if (stored.has_value() && *stored >= definition->minimum && *stored <= definition->maximum)
            continue;

        const auto accepted = stored.has_value() ? ParameterSet::acceptedPlainValue (*definition, *stored) : std::nullopt;
        child.setProperty (valueAttribute, accepted.value_or (parameters.getRawParameterValue (definition->id)->load()), nullptr);
    }
}

void PitchStrumProcessor::appendMissingParameters (juce::ValueTree& state) const
{
    // A parameter the document leaves out keeps its value; left to itself the tree would
    // append an empty child and so reset the parameter to its default. Like the tree, add
    // them in ascending order of their IDs.
    auto definitions = ParameterSet::all;
    std::sort (definitions.begin(), definitions.end(), [] (auto* a, auto* b) { return juce::String (a->id) < juce::String (b->id); });

    for (const auto* definition : definitions)
    {
        const auto isThisParameter = [definition] (const juce::ValueTree& child) { return child[idAttribute].toString() == definition->id; };

        if (std::none_of (state.begin(), state.end(), isThisParameter))
            state.appendChild (juce::ValueTree (parameterTag, { { idAttribute, definition->id },
                                                                { valueAttribute, parameters.getRawParameterValue (definition->id)->load() } }),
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
