#pragma once

#include "StandInEffectParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <unordered_map>
#include <vector>

namespace kestrix
{
/** Creates the plug-in's processor, telling it that it runs inside AAX. */
std::unique_ptr<juce::AudioProcessor> createProcessorForAAX();

//==============================================================================
/**
    One AAX instance: owns the processor, mirrors its parameters to the host's parameter
    manager, runs it from the processing callback and keeps its state in the "juce" chunk.

    Threads: process() runs on the host's audio thread and only ever tries the processor's
    callback lock, skipping the block (but letting its key releases out, and handing them to
    the processor before the next block in which its engine runs) when it is held.
    initialize, uninitialize, the chunks and the host's parameter writes come on the host's
    own threads; preparing takes the callback lock, so it never meets a block. Windows come and
    go on the message thread. The processor's listener calls arrive on whichever thread changed
    a parameter, the audio thread included when a wheel moves.
*/
class KestrixAAXProcessor final : public aaxstandin::EffectParameters,
                                  private juce::AudioProcessorListener
{
public:
    KestrixAAXProcessor();
    ~KestrixAAXProcessor() override;

    /** The fields of the processing context, by index. */
    enum Field : std::int32_t
    {
        audioInputs,
        audioOutputs,
        bufferLength,
        bypass,
        midiInput,
        midiOutput,
        instance,
        preparedFlag,
        meterTaps,
        sideChain
    };

    static constexpr auto hostBypassId = "MasterBypassID";
    static constexpr std::uint32_t stateChunkType = aaxstandin::fourCharCode ("juce");

    static aaxstandin::EffectParametersInterface* create();
    static void process (const aaxstandin::ContextFields* instances, std::int32_t numInstances);

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }
    int getParameterIndex (const char* id) const noexcept;

    /** A window that shows this instance: told when the instance goes first, so that it lets
        go of the editor before the processor is deleted. Windows and instances come and go on
        the host's main thread. */
    struct Window
    {
        virtual ~Window() = default;
        virtual void instanceDeleted() = 0;
    };

    void addWindow (Window&);
    void removeWindow (Window&);

    //==============================================================================
    aaxstandin::Result initialize (aaxstandin::HostController*) override;

    aaxstandin::Result resetFieldData (std::int32_t fieldIndex, void* data, std::uint32_t size) override;
    aaxstandin::Result getNumberOfChanges (std::int32_t&) const override;

    aaxstandin::Result getNumberOfChunks (std::int32_t&) const override;
    aaxstandin::Result getChunkTypeFromIndex (std::int32_t index, std::uint32_t& type) const override;
    aaxstandin::Result getChunkSize (std::uint32_t type, std::uint32_t& size) override;
    aaxstandin::Result getChunk (std::uint32_t type, aaxstandin::Chunk&) override;
    aaxstandin::Result setChunk (std::uint32_t type, const aaxstandin::Chunk&) override;

private:
    //==============================================================================
    aaxstandin::Result effectInit() override;
    void parameterValueSetByHost (const aaxstandin::Parameter&) override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    void registerParameters();
    void prepare (int blockSize);
    void processContext (aaxstandin::ContextFields) noexcept;
    void sendNoteOffsDue (int numSamples, aaxstandin::MidiNode& output) noexcept;
    void readMidi (const aaxstandin::MidiNode&, int numSamples) noexcept;
    void writeMidi (aaxstandin::MidiNode&) const noexcept;
    static void post (const juce::MidiMessageMetadata&, aaxstandin::MidiNode&) noexcept;
    void passKeyReleases (const aaxstandin::MidiNode& input, aaxstandin::MidiNode& output, int numSamples) noexcept;
    void keepReleaseForLater (const juce::uint8* release) noexcept;
    bool engineRuns (bool hostBypassed) const noexcept;
    void handBackReleasesSentWhileSkipped (aaxstandin::MidiNode& output) noexcept;
    void handBackOneBlockOfReleases (aaxstandin::MidiNode& output) noexcept;

    using PacketBytes = std::array<juce::uint8, sizeof (aaxstandin::MidiPacket::data)>;
    int completeMessage (const aaxstandin::MidiPacket&, PacketBytes& message) noexcept;
    void reportAllParameters();

    struct ChunkMemoryBlock
    {
        juce::MemoryBlock data;
        bool isValid = false;
    };

    //==============================================================================
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::StringArray parameterIds;
    std::unordered_map<std::string, juce::AudioProcessorParameter*> parametersById;
    const juce::AudioProcessorParameter* powerParameter = nullptr;
    juce::ThreadLocalValue<ChunkMemoryBlock> perThreadChunk;
    juce::MidiBuffer midiBuffer, releasesBuffer;

    // The audio thread's own: the input stream's running status, and the key releases let out
    // while blocks were skipped, counted per channel and key byte, with the list of those keys.
    juce::uint8 runningStatus = 0;
    std::array<juce::uint16, 16 * 256> releasesWhileSkipped {};
    std::array<juce::uint16, 16 * 256> keysReleasedWhileSkipped {};
    size_t numKeysReleasedWhileSkipped = 0;
    double sampleRate = 44100.0;
    std::atomic<int> preparedBlockSize { 0 }, lastBlockSize { 0 };
    std::atomic<bool> isPrepared { false };  // prepared and its parameters registered
    std::atomic<int> numNonParameterChanges { 0 };
    std::vector<Window*> windows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrixAAXProcessor)
};
}
