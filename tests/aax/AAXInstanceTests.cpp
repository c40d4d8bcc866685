// The test host's side of an instance: it must outlive everything the plug-in says as it goes,
// or the fuzzer that deletes instances without uninitialising them stops checking that moment.

#include "AAXInstance.h"

#include <gtest/gtest.h>

using namespace aaxstandin;

namespace
{
/** A plug-in that tells its host of a gesture's end and posts a packet while it is deleted. */
struct TalkativeOnDeletion final : EffectParametersInterface
{
    ~TalkativeOnDeletion() override
    {
        controller->releaseParameter ("KESTRIX");
        controller->postPacket (host::field::bypass, &bypassOff, sizeof (bypassOff));
    }

    Result initialize (HostController* c) override
    {
        controller = c;
        return result::ok;
    }

    Result uninitialize() override { return result::ok; }
    Result resetFieldData (std::int32_t, void*, std::uint32_t) override { return result::ok; }
    std::int32_t getNumParameters() const override { return 0; }
    Result getParameterInfo (std::int32_t, ParameterInfo&) const override { return result::unimplemented; }
    Result getParameterValue (const char*, double&) const override { return result::unimplemented; }
    Result setParameterValue (const char*, double) override { return result::unimplemented; }
    Result getNumberOfChanges (std::int32_t&) const override { return result::unimplemented; }
    Result getNumberOfChunks (std::int32_t&) const override { return result::unimplemented; }
    Result getChunkTypeFromIndex (std::int32_t, std::uint32_t&) const override { return result::unimplemented; }
    Result getChunkSize (std::uint32_t, std::uint32_t&) override { return result::unimplemented; }
    Result getChunk (std::uint32_t, Chunk&) override { return result::unimplemented; }
    Result setChunk (std::uint32_t, const Chunk&) override { return result::unimplemented; }
    Result compareActiveChunk (const Chunk&, bool&) const override { return result::unimplemented; }

    HostController* controller = nullptr;
    std::int32_t bypassOff = 0;
};

EffectParametersInterface* createTalkative() { return new TalkativeOnDeletion(); }
void processNothing (const ContextFields*, std::int32_t) {}

/** A host that checks what it is told, as the fuzzer's does, writing it down where the test can read it. */
class RecordingInstance final : public host::Instance
{
public:
    explicit RecordingInstance (std::vector<std::string>& recordToUse)
        : host::Instance ({ createTalkative, processNothing }, Start::initialised, End::deleteOnly),
          record (recordToUse)
    {
    }

    ~RecordingInstance() override { deleteInstance(); }

private:
    void releaseParameter (const char* id) override { record.push_back (std::string ("release ") + id); }

    void postPacket (std::int32_t fieldIndex, const void* data, std::uint32_t size) override
    {
        record.push_back ("packet " + std::to_string (fieldIndex));
        host::Instance::postPacket (fieldIndex, data, size);
    }

    std::vector<std::string>& record;
};
}

TEST (AAXTestHost, HearsWhatThePluginSaysWhileItIsDeleted)
{
    std::vector<std::string> record;
    std::make_unique<RecordingInstance> (record).reset();

    EXPECT_EQ (record, (std::vector<std::string> { "release KESTRIX", "packet 3" }));
}
