// Kestrix's VST3 plug-in's component state, handed to the framework's wrapper as a host hands it:
// the module loaded with dlopen, its component made by the module's factory, states given through
// IComponent::setState and read back through getState. The wrapper ends every state it writes
// with a trailer of its own (eight zero bytes, its private data, the private data's size as a
// little-endian 64-bit number and "JUCEPrivateData"); crafted trailers must change nothing.

#include "support/StateDocuments.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<char>;

/** A host's stream over bytes in memory: the wrapper reads a state from it and writes one into it. */
class MemoryStream final : public Steinberg::IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (Bytes initialBytes) : bytes (std::move (initialBytes)) {}

    // Answers for the two interfaces the class has, so a caller that asks for a further stream
    // interface is refused and has to make do with plain reads, writes and seeks. An accepted
    // request counts as a new reference, which the caller gives back with release.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** object) override
    {
        if (std::memcmp (wanted, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0
            || std::memcmp (wanted, Steinberg::IBStream_iid, sizeof (Steinberg::TUID)) == 0)
        {
            addRef();
            *object = this;
            return Steinberg::kResultOk;
        }

        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    // The test owns the stream; the count only has to balance.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    // Reaching zero deletes nothing, because setState and getState in the fixture keep their
    // streams as local variables.
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    // A request past the end is cut short and still succeeds, so the caller learns of the end from
    // the count alone: in a 31-byte state at position 23, a read of 20 bytes delivers 8. A
    // negative request reads nothing.
    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        // The subtraction cannot wrap, because read, write and seek all keep the position at or
        // below the size.
        const auto available = bytes.size() - position;
        const auto count = numBytes < 0 ? 0 : std::min ((size_t) numBytes, available);
        std::memcpy (buffer, bytes.data() + position, count);
        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = (Steinberg::int32) count;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        const auto* first = static_cast<const char*> (buffer);
        // The vector grows only by what reaches past its end; bytes already there are overwritten.
        // With 10 bytes held and the position at 8, writing 4 replaces two and makes the size 12.
        bytes.resize (std::max (bytes.size(), position + (size_t) numBytes));
        std::copy (first, first + numBytes, bytes.begin() + (std::ptrdiff_t) position);
        position += (size_t) numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // The plain offset serves as the target when the mode is neither of the two below, which
        // covers seeking from the start. From the end, an offset of -8 in a 31-byte state gives
        // 23.
        auto target = offset;

        if (mode == kIBSeekCur)
            target += (Steinberg::int64) position;
        else if (mode == kIBSeekEnd)
            target += (Steinberg::int64) bytes.size();

        // The end itself is a valid position, where the next write appends. A refused seek leaves
        // both the position and the caller's result untouched.
        if (target < 0 || target > (Steinberg::int64) bytes.size())
            return Steinberg::kInvalidArgument;

        position = (size_t) target;

        if (result != nullptr)
            *result = target;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override
    {
        *result = (Steinberg::int64) position;
        return Steinberg::kResultOk;
    }

    const Bytes& contents() const noexcept { return bytes; }

private:
    Bytes bytes;
    size_t position = 0;
    Steinberg::uint32 references = 1;
};

//==============================================================================
/** The module, opened once for every test, and its factory. */
class Module
{
public:
    Module()
    {
        // RTLD_NOW resolves the module's functions at once, so an unresolved one fails here and
        // not in the middle of a test. RTLD_LOCAL keeps the module's symbols from serving
        // libraries loaded later.
        handle = dlopen (KESTRIX_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*) ();
        auto* entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto* getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));

        // The module must be entered with its library handle before its factory is asked for. If
        // either function is absent or the entry fails, the factory stays null and createComponent
        // returns null.
        if (entry != nullptr && getFactory != nullptr && entry (handle))
            factory = getFactory();
    }

    // The order matters: the factory's code lives in the library, so it is released before the
    // module's exit function runs, and the library is closed last. Components must be gone by then
    // too, which TearDown sees to after each test.
    ~Module()
    {
        if (factory != nullptr)
            factory->release();

        if (handle != nullptr)
        {
            if (auto* exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();

            dlclose (handle);
        }
    }

    /** A new component, initialised as a host does before it hands over a state. */
    Steinberg::Vst::IComponent* createComponent() const
    {
        // Testing the factory in the loop condition turns a module that did not load into a null
        // result. A factory can also list other kinds of class, such as edit controllers, so the
        // first one in the audio effect category is taken.
        for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info;

            if (factory->getClassInfo (i, &info) != Steinberg::kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
                continue;

            void* object = nullptr;

            if (factory->createInstance (info.cid, Steinberg::Vst::IComponent_iid, &object) != Steinberg::kResultOk)
                return nullptr;

            // The reference that createInstance returned passes to the caller, who has to call
            // terminate and then release.
            auto* component = static_cast<Steinberg::Vst::IComponent*> (object);
            component->initialize (nullptr);
            return component;
        }

        return nullptr;
    }

    // dlerror gives its message up once, so a later call may return null although the module never
    // opened. Only a component from createComponent shows that loading worked.
    const char* error() const { return handle == nullptr ? dlerror() : nullptr; }

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};

//==============================================================================
constexpr char trailerIdentifier[] = "JUCEPrivateData";

void appendLittleEndian64 (Bytes& bytes, uint64_t value)
{
    // Shifting gives the same bytes on any machine: 0x0000010000000064 becomes 64 00 00 00 00 01
    // 00 00.
    for (int i = 0; i < 8; ++i)
        bytes.push_back ((char) ((value >> (8 * i)) & 0xff));
}

/** A state ending in a trailer: what comes before the size, the size, the identifier. */
Bytes withTrailer (Bytes beforeSize, uint64_t privateDataSize)
{
    appendLittleEndian64 (beforeSize, privateDataSize);
    // strlen leaves out the terminating zero, so 15 characters are appended and the size with its
    // identifier takes 23 bytes.
    beforeSize.insert (beforeSize.end(), trailerIdentifier, trailerIdentifier + std::strlen (trailerIdentifier));
    return beforeSize;
}

/** A trailer that fits, around private data of any form. */
Bytes withPrivateData (const Bytes& processorState, const Bytes& privateData)
{
    auto state = processorState;
    state.insert (state.end(), 8, '\0');
    state.insert (state.end(), privateData.begin(), privateData.end());
    return withTrailer (state, privateData.size());
}

/** The wrapper's own private data: a value tree holding its bypass switch. */
Bytes privateDataWithBypass (bool bypassed)
{
    juce::ValueTree privateData (trailerIdentifier);
    privateData.setProperty ("Bypass", bypassed, nullptr);
    juce::MemoryOutputStream out;
    privateData.writeToStream (out);
    const auto* first = static_cast<const char*> (out.getData());
    return { first, first + out.getDataSize() };
}

/** A value tree's name, then a compressed count of 2^31 - 1: the reader believes every count. */
Bytes privateDataCounting (int numCountsBefore)
{
    // Here sizeof includes the terminating zero, which ends the tree's name: 16 bytes.
    Bytes bytes (trailerIdentifier, trailerIdentifier + sizeof (trailerIdentifier));

    // A zero byte is a compressed count of none. The property count comes before the child count,
    // so one zero moves the huge count from the properties to the children.
    for (int i = 0; i < numCountsBefore; ++i)
        bytes.push_back ('\0');

    // The first byte says that four follow, lowest first: 0x7fffffff. With the name this makes 21
    // bytes, or 22 after one zero count.
    for (const auto byte : { 4, 0xff, 0xff, 0xff, 0x7f })
        bytes.push_back ((char) byte);

    return bytes;
}

Bytes asBytes (const juce::MemoryBlock& block)
{
    const auto* first = static_cast<const char*> (block.getData());
    return { first, first + block.getSize() };
}

const Bytes threeOctaves = asBytes (blobOf ("<Parameters><PARAM id=\"OCTAVE_RANGE\" value=\"3.0\"/>"
                                            "<PARAM id=\"STRUM_ONLY\" value=\"1.0\"/></Parameters>"));

//==============================================================================
class KestrixVST3State : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { module = std::make_unique<Module>(); }
    static void TearDownTestSuite() { module.reset(); }

    // A failed assertion here skips the test body but not TearDown, which is why TearDown checks
    // for a null component. Each test gets a component of its own, so no state carries over
    // between tests.
    void SetUp() override
    {
        ASSERT_EQ (module->error(), nullptr);
        component = module->createComponent();
        ASSERT_NE (component, nullptr);
    }

    void TearDown() override
    {
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Steinberg::tresult setState (const Bytes& bytes)
    {
        MemoryStream stream { bytes };
        return component->setState (&stream);
    }

    Bytes getState()
    {
        MemoryStream stream;
        // ASSERT_EQ cannot be used in a function that returns a value, so a failure is recorded
        // and the bytes written so far are still returned.
        EXPECT_EQ (component->getState (&stream), Steinberg::kResultOk);
        return stream.contents();
    }

    static inline std::unique_ptr<Module> module;
    Steinberg::Vst::IComponent* component = nullptr;
};
}

//==============================================================================
TEST_F (KestrixVST3State, StatesTheWrapperWroteRestoreWithTheirBypass)
{
    const auto defaults = getState();

    // The processor's own state, without a trailer, is what an older host may hand over.
    setState (threeOctaves);
    const auto saved = getState();
    EXPECT_NE (saved, defaults);

    const auto trailerLength = 8 + privateDataWithBypass (false).size() + 8 + std::strlen (trailerIdentifier);
    // Without this check a shorter state would put the end iterator below before the beginning.
    ASSERT_GT (saved.size(), trailerLength);
    const Bytes processorState (saved.begin(), saved.end() - (std::ptrdiff_t) trailerLength);
    const auto ownTrailer = [&] (bool bypassed) { return withPrivateData (processorState, privateDataWithBypass (bypassed)); };
    EXPECT_EQ (saved, ownTrailer (false));

    // The bypass is off after the first restore, so going on and then off again makes each state
    // move the switch.
    for (const auto bypassed : { true, false })
    {
        setState (ownTrailer (bypassed));
        EXPECT_EQ (getState(), ownTrailer (bypassed)) << "bypassed " << bypassed;
    }
}

TEST_F (KestrixVST3State, TrailersThatDoNotFitTheStateChangeNothing)
{
    struct Case
    {
        const char* name;
        Bytes state;
    };
    constexpr auto trailerSize = sizeof (trailerIdentifier) - 1 + 8;
    // Solves for the size that leaves `left` bytes once the trailer, the zero bytes and the
    // private data are taken off, modulo 2^64. For 46 and 4,096 that is 46 - 23 - 8 - 4096 =
    // -4081, stored as 2^64 - 4081.
    const auto sizeLeaving = [] (uint64_t stateSize, uint64_t left) { return stateSize - trailerSize - 8 - left; };
    const Case cases[] {
        { "1 TiB and 100 bytes of private data in 31 bytes", withTrailer (Bytes (8, '\0'), 0x0000010000000064ull) },
        { "private data one byte longer than the state", withTrailer (Bytes (8, '\0'), 1) },
        { "a trailer alone, without the zero bytes", withTrailer ({}, 0) },
        { "a size that leaves 1,000,000 bytes of a 46-byte state", withTrailer (Bytes (23, '\0'), sizeLeaving (46, 1000000)) },
        { "a size that leaves 4,096 bytes of a 46-byte state", withTrailer (Bytes (23, '\0'), sizeLeaving (46, 4096)) },
        { "the largest size", withTrailer (Bytes (8, '\0'), ~uint64_t {}) },
    };

    // Starting away from the defaults lets a state that merely reset the parameters show up as a
    // change.
    setState (threeOctaves);
    const auto before = getState();

    for (const auto& c : cases)
    {
        setState (c.state);
        EXPECT_EQ (getState(), before) << c.name;
    }
}

TEST_F (KestrixVST3State, PrivateDataOfAnyOtherFormChangesNothing)
{
    struct Case
    {
        const char* name;
        Bytes privateData;
    };
    const Case cases[] {
        { "2^31 - 1 properties in 21 bytes", privateDataCounting (0) },
        { "2^31 - 1 children in 22 bytes", privateDataCounting (1) },
        { "nothing", {} },
        { "a tree of another name", Bytes (8, 'x') },
    };

    setState (threeOctaves);
    const auto before = getState();

    for (const auto& c : cases)
    {
        // The processor's part equals what the component already holds, so a difference in the
        // saved state would come from the private data.
        setState (withPrivateData (threeOctaves, c.privateData));
        EXPECT_EQ (getState(), before) << c.name;
    }
}
