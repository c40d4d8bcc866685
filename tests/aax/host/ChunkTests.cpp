/*
 * Tests how the plug-in saves and restores its two kinds of chunk: the controls chunk and the
 * state chunk. Saving takes a size request and then a data request on the same thread; restoring
 * is a single call. Because a restore answers ok even when it ignores the data, the tests judge it
 * by parameter values, by what was published, or by comparing chunks saved before and after.
 * Helpers build state blobs by hand from a marker, a length, the text and a closing zero.
 */
#include "InstanceFixture.h"

#include <algorithm>
#include <thread>

using namespace host;
using aaxstandin::Chunk;
namespace result = aaxstandin::result;

TEST_F (KestrixInstance, CountsTheControlsChunkAndTheStateChunk)
{
    std::int32_t numChunks = 0;
    std::uint32_t type = 0;
    auto& p = instance.parameters();

    EXPECT_EQ (p.getNumberOfChunks (numChunks), result::ok);
    EXPECT_EQ (numChunks, 2);

    EXPECT_EQ (p.getChunkTypeFromIndex (0, type), result::ok);
    EXPECT_EQ (type, controlsChunk);
    EXPECT_EQ (p.getChunkTypeFromIndex (1, type), result::ok);
    EXPECT_EQ (type, juceChunk);

    // Two chunks make 0 and 1 the valid indexes, so 2 is the first one past the end.
    for (const std::int32_t badIndex : { 2, -1, 7 })
        EXPECT_EQ (p.getChunkTypeFromIndex (badIndex, type), result::invalidChunkIndex) << badIndex;
}

TEST_F (KestrixInstance, StateChunkHoldsTheStateBlob)
{
    const auto blob = instance.saveChunk (juceChunk);

    // Four marker bytes, four length bytes and the closing zero make nine, so a larger blob has
    // some text in it.
    ASSERT_GT (blob.size(), 9u);
    EXPECT_EQ (std::vector<std::uint8_t> (blob.begin(), blob.begin() + 4), (std::vector<std::uint8_t> { 0x56, 0x43, 0x32, 0x21 }));
    EXPECT_EQ (blob.back(), 0);
    EXPECT_NE (stateText().find ("<Parameters>"), std::string::npos);
    // Saving must not alter the state, and an unchanged state must give the same bytes; later
    // tests compare whole blobs and rely on this.
    EXPECT_EQ (instance.saveChunk (juceChunk), blob);
}

TEST_F (KestrixInstance, DataWithoutSizeOnThisThreadIsRefused)
{
    std::uint32_t size = 0;
    // The join makes the size available here, while this thread has still made no size request of
    // its own.
    std::thread ([&] { instance.parameters().getChunkSize (juceChunk, size); }).join();
    ASSERT_GT (size, 0u);

    std::vector<std::uint8_t> data (size, 0xee);
    Chunk chunk { juceChunk, size, data.data() };

    EXPECT_EQ (instance.parameters().getChunk (juceChunk, chunk), result::chunkNotPrepared);
    // The fill value is intact, so the refused request wrote nothing into the buffer.
    EXPECT_EQ (data, std::vector<std::uint8_t> (size, 0xee));

    // One size request allows one data request.
    ASSERT_EQ (instance.parameters().getChunkSize (juceChunk, size), result::ok);
    EXPECT_EQ (instance.parameters().getChunk (juceChunk, chunk), result::ok);
    EXPECT_EQ (instance.parameters().getChunk (juceChunk, chunk), result::chunkNotPrepared);
}

TEST_F (KestrixInstance, UnknownChunkTypesAreRefused)
{
    const auto other = aaxstandin::fourCharCode ("abcd");
    std::uint32_t size = 0;
    std::uint8_t byte = 0;
    Chunk chunk { other, 1, &byte };

    EXPECT_EQ (instance.parameters().getChunkSize (other, size), result::invalidChunkType);
    // No size request has succeeded for this type, yet the answer must be about the type and not
    // about the missing preparation.
    EXPECT_EQ (instance.parameters().getChunk (other, chunk), result::invalidChunkType);
    EXPECT_EQ (instance.parameters().setChunk (other, chunk), result::invalidChunkType);
}

TEST_F (KestrixInstance, RestoreReportsEveryParameterAtOnce)
{
    host::Instance source { kestrixInstanceCalls() };
    source.setValue ("NOTE_LENGTH", 1.0);
    source.setValue ("STRUM_ONLY", 1.0);

    ASSERT_EQ (instance.restoreChunk (juceChunk, source.saveChunk (juceChunk)), result::ok);

    // Only two values were changed in the source; the parameters left at their defaults must be
    // published as well.
    for (const auto* id : { "NOTE_LENGTH", "OCTAVE_RANGE", "STRUM_ONLY", "KESTRIX", "BYPASS" })
    {
        ASSERT_EQ (instance.publishedValues.count (id), 1u) << id;
        EXPECT_EQ (instance.publishedValues[id], source.value (id)) << id;
        EXPECT_EQ (instance.value (id), source.value (id)) << id;
    }

    // MasterBypassID is not reported by a state restore. Its value travels in the controls chunk
    // instead.
    EXPECT_EQ (instance.publishedValues.count ("MasterBypassID"), 0u);
}

TEST_F (KestrixInstance, GarbageRestoreChangesNothingAndStillReports)
{
    const auto before = instance.saveChunk (juceChunk);

    // These bytes do not begin with the state marker. The plug-in still answers ok, so the checks
    // below must show that nothing changed.
    ASSERT_EQ (instance.restoreChunk (juceChunk, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }), result::ok);

    EXPECT_EQ (instance.saveChunk (juceChunk), before);
    EXPECT_EQ (instance.publishedValues.size(), 5u);
}

TEST_F (KestrixInstance, ControlsChunkRoundTripsTheHostValues)
{
    host::Instance source { kestrixInstanceCalls() };
    source.setValue ("KESTRIX", 0.25);
    source.setValue ("MasterBypassID", 1.0);

    ASSERT_EQ (instance.restoreChunk (controlsChunk, source.saveChunk (controlsChunk)), result::ok);

    EXPECT_DOUBLE_EQ (instance.value ("KESTRIX"), 0.25);
    // The restored master bypass has to arrive at the processing context too, which happens
    // through a packet to the host's bypass field.
    EXPECT_EQ (instance.bypassPort(), 1);
}

/** A host chunk of room = size * share + extra bytes, for data of the given size. */
struct ChunkRoomCase
{
    const char* name;
    double share;
    std::int32_t extra;
    aaxstandin::Result expected;

    // For a size of 100 the cases give 0, 50, 99, 100 and 164 bytes. The lower bound of zero keeps
    // a negative result from being converted to an unsigned number.
    std::uint32_t roomFor (std::uint32_t size) const { return (std::uint32_t) std::max (0.0, size * share + extra); }
};

TEST_F (KestrixInstance, DataRequestsCopyOnlyIntoAChunkWithRoomForTheData)
{
    const ChunkRoomCase cases[] {
        { "no room", 0.0, 0, result::incorrectChunkSize },
        { "half the room", 0.5, 0, result::incorrectChunkSize },
        { "one byte short", 1.0, -1, result::incorrectChunkSize },
        { "exactly the room", 1.0, 0, result::ok },
        { "more room", 1.0, 64, result::ok }
    };

    constexpr std::size_t guardBytes = 64;
    auto& p = instance.parameters();

    for (const auto type : { juceChunk, controlsChunk })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (type == juceChunk ? " (state)" : " (controls)"));

            std::uint32_t size = 0;
            // Asked again for each case, because a data request needs a size request of its own.
            ASSERT_EQ (p.getChunkSize (type, size), result::ok);
            const auto room = c.roomFor (size);

            // The room the host announces is all it has; the guard behind it must stay untouched.
            std::vector<std::uint8_t> buffer (room + guardBytes, 0xee);
            Chunk chunk { type, room, buffer.data() };

            EXPECT_EQ (p.getChunk (type, chunk), c.expected);
            const auto numWritten = c.expected == result::ok ? size : 0u;

            // The size field works both ways: it carries the room in and, on success, the number
            // of bytes written out. A refusal leaves it as it was.
            EXPECT_EQ (chunk.size, c.expected == result::ok ? size : room);
            // Everything behind the written bytes must still hold the fill value. With 100 bytes
            // of data and 64 to spare, the buffer has 228 bytes and the last 128 are counted;
            // after a refusal the whole buffer is.
            EXPECT_EQ (std::count (buffer.begin() + numWritten, buffer.end(), 0xee), (std::ptrdiff_t) (buffer.size() - numWritten));
        }
    }
}

namespace
{
std::vector<std::uint8_t> stateBlob (const std::string& text)
{
    const auto length = (std::uint32_t) text.size();
    std::vector<std::uint8_t> blob { 0x56, 0x43, 0x32, 0x21 };

    // The length goes in lowest byte first and leaves out the closing zero: 300 becomes 0x2c,
    // 0x01, 0, 0.
    for (int shift = 0; shift < 32; shift += 8)
        blob.push_back ((std::uint8_t) (length >> shift));

    blob.insert (blob.end(), text.begin(), text.end());
    blob.push_back (0);
    return blob;
}

/** A state blob around a document of numElements NOTE elements, each with a note of noteBytes
    characters, and NOTE_LENGTH at its longest. */
std::vector<std::uint8_t> largeState (std::size_t numElements, std::size_t noteBytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"NOTE_LENGTH\" value=\"1500.0\"/>";
    // The markup adds 15 characters to each note, so 500 notes of 400 characters come to 207,500
    // bytes, and 1 << 20 notes of 4 to almost 20 million.
    const std::string note = "<NOTE text=\"" + std::string (noteBytes, 'x') + "\"/>";

    for (std::size_t i = 0; i < numElements; ++i)
        text += note;

    return stateBlob (text + "</Parameters>");
}
}

// Large enough that a path growing faster than its input would take seconds; CTest's timeout
// catches that.
TEST_F (KestrixInstance, LargeStateChunksAreRestoredOrRefusedWhole)
{
    const struct
    {
        const char* name;
        std::size_t numElements, noteBytes;
        bool isRestored;
    } cases[] {
        { "one long note", 1, 200 << 10, true },
        { "as many elements as a state may have, each long", 500, 400, true },
        { "a note of megabytes, larger than any state", 1, 8 << 20, false },
        { "far more elements than a state may have", 1 << 20, 4, false }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starting from 0.0 separates the outcomes: a restored document moves the value to 1.0, a
        // refused one leaves it. It also undoes the case before.
        instance.setValue ("NOTE_LENGTH", 0.0);

        ASSERT_EQ (instance.restoreChunk (juceChunk, largeState (c.numElements, c.noteBytes)), result::ok);
        EXPECT_EQ (instance.value ("NOTE_LENGTH"), c.isRestored ? 1.0 : 0.0);
    }
}

TEST_F (KestrixInstance, BinaryAttributesInAStateChunkChangeNothing)
{
    // The framework would size a block from the number before the dot, whatever it is.
    const auto before = instance.saveChunk (juceChunk);

    // The last text puts the binary attribute on a parameter's value, where accepting it could
    // move KESTRIX from its default.
    for (const auto* text : { "<Parameters base64:a=\"-1.\"/>", "<Parameters base64:a=\"200000000.\"/>",
                              "<Parameters><PARAM id=\"KESTRIX\" base64:value=\"9000.AAAA\"/></Parameters>" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (instance.restoreChunk (juceChunk, stateBlob (text)), result::ok);
        EXPECT_EQ (instance.saveChunk (juceChunk), before);
    }
}
