// The AAX shell's processing callback when another thread holds the processor's callback lock:
// the block is skipped, but no key release it carries may be lost.

#include "KestrixAAXProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace aaxstandin;

namespace
{
    // The bytes are copied without a bounds check, so they must fit in the packet's data array.
    MidiPacket packetOf (std::uint32_t timestamp, std::initializer_list<std::uint8_t> bytes)
    {
        MidiPacket packet;
        packet.timestamp = timestamp;
        packet.length = (std::uint32_t) bytes.size();
        std::copy (bytes.begin(), bytes.end(), packet.data);
        return packet;
    }

    // Only the first length bytes of a packet belong to its message, so the rest of the data array
    // stays out of the comparison.
    std::vector<std::vector<std::uint8_t>> bytesOf (const std::vector<MidiPacket>& packets)
    {
        std::vector<std::vector<std::uint8_t>> result;
        for (const auto& p : packets)
            result.push_back ({ p.data, p.data + p.length });
        return result;
    }

    /** One instance with the context a host would give it. */
    class ShellInstance final : private HostController
    {
    public:
        ShellInstance()
        {
            using Field = KestrixAAXProcessor::Field;
            fields[Field::audioInputs] = &noAudio;
            fields[Field::audioOutputs] = &noAudio;
            fields[Field::bufferLength] = &bufferLength;
            fields[Field::bypass] = &bypass;
            fields[Field::midiInput] = static_cast<MidiNode*> (&midiIn);
            fields[Field::midiOutput] = static_cast<MidiNode*> (&midiOut);

            // The private fields are consecutive indices, and each gets the slot i - instance of
            // privateData. Their memory has to be reset before initialize and the first process
            // call.
            for (int i = Field::instance; i <= Field::sideChain; ++i)
            {
                fields[i] = &privateData[i - Field::instance];
                shell.resetFieldData (i, fields[i], i == Field::preparedFlag ? 4 : 8);
            }

            shell.initialize (this);
        }

        // The input is moved into the node first, because the stream points into that vector and
        // must stay valid during the call. Clearing posted limits the result to this block's
        // packets.
        std::vector<MidiPacket> process (std::vector<MidiPacket> input)
        {
            midiIn.packets = std::move (input);
            midiIn.stream = { (std::uint32_t) midiIn.packets.size(), midiIn.packets.data() };
            midiOut.posted.clear();

            // This copies the table of pointers, not what they point to, so every block works on
            // the same private data.
            const ContextFields context = fields;
            KestrixAAXProcessor::process (&context, 1);
            return midiOut.posted;
        }

        KestrixAAXProcessor shell;

    private:
        double getSampleRate() const override                              { return 48000.0; }
        void postPacket (std::int32_t, const void*, std::uint32_t) override {}
        void touchParameter (const char*) override                         {}
        void releaseParameter (const char*) override                       {}
        void parameterValuePublished (const char*, double) override        {}

        struct Node final : MidiNode
        {
            const MidiStream& getIncoming() const noexcept override        { return stream; }
            Result postPacket (const MidiPacket& p) noexcept override       { posted.push_back (p); return result::ok; }
            std::vector<MidiPacket> packets, posted;
            MidiStream stream;
        };

        // The audio fields hold the address of this null pointer: the fields themselves are set,
        // but there is no audio buffer behind them.
        float* noAudio = nullptr;
        std::int32_t bufferLength = 64, bypass = 0;
        Node midiIn, midiOut;
        std::uint64_t privateData[4] {};
        void* fields[10] {};
    };
}

TEST (AAXShellCallbackLock, ABlockItCannotLockStillLetsItsKeyReleasesOut)
{
    ShellInstance instance;
    // Both keys must be down before the lock is taken, so that the next block has something to
    // release.
    ASSERT_EQ (instance.process ({ packetOf (0, { 0x90, 60, 100 }), packetOf (0, { 0x91, 64, 100 }) }).size(), 2u);

    std::atomic<bool> locked { false }, done { false };
    // The lock needs a thread of its own. JUCE's critical section is re-entrant, so a lock held by
    // the test's own thread would not keep the callback out.
    std::thread holder ([&]
    {
        const juce::ScopedLock lock (instance.shell.getProcessor().getCallbackLock());
        locked = true;
        while (! done) { std::this_thread::yield(); }
    });

    while (! locked) { std::this_thread::yield(); }

    // The call has to return while the lock is still held; a callback that waited for it would
    // hang here. The two-byte packet 0x91 64 has no velocity and must come out as the full
    // note-off 0x81 64 0 at its own timestamp, 6. The controller and the new press are dropped.
    const auto out = instance.process ({ packetOf (3, { 0xb0, 7, 1 }), packetOf (5, { 0x80, 60, 0 }),
                                         packetOf (6, { 0x91, 64 }), packetOf (7, { 0x90, 62, 100 }) });
    // The holder is joined before the checks, since destroying a joinable std::thread ends the
    // program.
    done = true;
    holder.join();

    EXPECT_EQ (bytesOf (out), (std::vector<std::vector<std::uint8_t>> { { 0x80, 60, 0 }, { 0x81, 64, 0 } }));
    EXPECT_EQ (out.size() == 2 ? out[1].timestamp : 0u, 6u);
}
