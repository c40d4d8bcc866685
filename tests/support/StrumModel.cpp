/*
 * Computes one block's MIDI output from its input events and a clock reading. A block first ends
 * the notes that are due, then either forwards its input or, when switched on, handles the events
 * one by one and evaluates the plate once at the end. Held keys, sounding notes and the last plate
 * zone carry over, so blocks must be fed in order. The open-note counter sorts events by the same
 * classification.
 */
#include "StrumModel.h"

namespace
{
// Every key of every channel; a further key pushes out the oldest.
constexpr size_t mostHeldKeys = 16 * 128;

Event channelOne (int status, int note, int velocity)
{
    return { { (juce::uint8) status, (juce::uint8) note, (juce::uint8) velocity }, 0 };
}

int clampedTruncation (float value, int lowest, int highest)
{
    // NaN is caught first because converting it to int is undefined; it yields the lowest value.
    if (std::isnan (value) || value < (float) lowest)
        return lowest;

    return value > (float) highest ? highest : (int) value;
}
}

// Moves the sounding notes to the owed list, so the next block ends them whatever their off time.
// letThrough is kept, as those keys still need their note-offs.
void StrumModel::prepare()
{
    for (const auto& note : sounding)
        owedNoteOffs.push_back (note.note);

    held.clear();
    sounding.clear();
    lastIndex = -1;
    lastCount = 0;
}

// As a MIDI buffer keeps its events: sorted by position, and after any at the same position.
void StrumModel::add (std::vector<Event>& output, const Event& event) const
{
    auto place = output.begin();

    while (place != output.end() && place->position <= event.position)
        ++place;

    output.insert (place, event);
}

// By the status byte. A note event with its key but no velocity releases the key; any other
// event too short for its status is dropped, system common messages too. System exclusive
// and stray data bytes pass.
StrumModel::Kind StrumModel::kindOf (const Event& event)
{
    const auto& bytes = event.bytes;
    const int status = bytes.empty() ? 0 : bytes[0];
    const int kind = status >> 4;
    const size_t needed = status == 0xf2                                                   ? 3
                        : (status == 0xf1 || status == 0xf3 || kind == 0xc || kind == 0xd) ? 2
                        : kind == 0xf                                                      ? 1
                                                                                           : 3;

    if (bytes.empty())
        return Kind::dropped;

    if (status < 0x80 || status == 0xf0 || status == 0xf7)
        return Kind::other;

    if (bytes.size() < needed)
        return (bytes.size() == 2 && (kind == 0x8 || kind == 0x9)) ? Kind::release : Kind::dropped;

    if (kind == 0x9 && bytes[2] != 0)
        return Kind::press;

    if (kind == 0x8 || kind == 0x9)
        return Kind::release;

    if (kind == 0xf)
        return Kind::other;

    if (kind == 0xb && bytes[1] == 1)
        return Kind::modWheel;

    return kind == 0xe ? Kind::pitchWheel : Kind::other;
}

// Expects a release of at least two bytes. 0x93 60 becomes 0x83 60 0, keeping channel and
// position; a three-byte release, even a note-on with velocity 0, stays as it is.
Event StrumModel::completed (const Event& release)
{
    if (release.bytes.size() >= 3)
        return release;

    return { { (juce::uint8) (0x80 | (release.bytes[0] & 0x0f)), release.bytes[1], 0 }, release.position };
}

std::vector<Event> StrumModel::endNotesDue (juce::uint64 nowMs)
{
    std::vector<Event> output;

    for (auto note : owedNoteOffs)
        add (output, channelOne (0x80, note, 0));

    owedNoteOffs.clear();

    // Runs backwards so that erasing an entry does not shift those still to be visited; notes due
    // together therefore end newest first.
    for (int i = (int) sounding.size() - 1; i >= 0; --i)
    {
        if (sounding[(size_t) i].offTime <= nowMs)
        {
            add (output, channelOne (0x80, sounding[(size_t) i].note, 0));
            sounding.erase (sounding.begin() + i);
        }
    }

    return output;
}

std::vector<Event> StrumModel::process (const std::vector<Event>& input, juce::uint64 nowMs)
{
    if (! (values.bypass >= 0.5f))
        return passThrough (input, nowMs);

    auto output = endNotesDue (nowMs);

    for (const auto& event : input)
        handle (event, output);

    // Runs after all events, so only the block's final keys and wheel position count: a sweep over
    // several zones in one block plays at most one note.
    evaluatePlate (output, nowMs);
    return output;
}

std::vector<Event> StrumModel::processBypassed (const std::vector<Event>& input, juce::uint64 nowMs)
{
    return passThrough (input, nowMs);
}

// Switched off, the keys are not tracked, but every note-on that goes out is counted, and the
// input passes from sample 0 on.
std::vector<Event> StrumModel::passThrough (const std::vector<Event>& input, juce::uint64 nowMs)
{
    auto output = endNotesDue (nowMs);

    for (const auto& event : input)
    {
        const auto kind = kindOf (event);

        // Before sample 0 only the note-offs that a key let through still owes go out.
        if (event.position < 0)
        {
            if (kind == Kind::release && letThrough[{ event.bytes[0] & 0x0f, event.bytes[1] }] > 0)
            {
                --letThrough[{ event.bytes[0] & 0x0f, event.bytes[1] }];
                add (output, completed (event));
            }

            continue;
        }

        if (kind == Kind::press)
            ++letThrough[{ event.bytes[0] & 0x0f, event.bytes[1] }];

        if (kind == Kind::release)
        {
            auto& count = letThrough[{ event.bytes[0] & 0x0f, event.bytes[1] }];
            count = std::max (0, count - 1);
            add (output, completed (event));
        }
        else
        {
            add (output, event);
        }
    }

    return output;
}

void StrumModel::handle (const Event& event, std::vector<Event>& output)
{
    const bool keysPass = ! (values.strumOnly >= 0.5f);

    switch (kindOf (event))
    {
        case Kind::press:
        {
            if (held.size() == mostHeldKeys)
                held.erase (held.begin());

            held.push_back ({ event.bytes[1], event.bytes[2] });

            if (keysPass)
            {
                ++letThrough[{ event.bytes[0] & 0x0f, event.bytes[1] }];
                add (output, event);
            }
            break;
        }

        case Kind::release:
        {
            // Held keys carry no channel, so a release on any channel removes the oldest press of
            // that key number.
            for (size_t i = 0; i < held.size(); ++i)
            {
                if (held[i].note == event.bytes[1])
                {
                    held.erase (held.begin() + (long) i);
                    break;
                }
            }

            // A key whose note-on went out gets its note-off, whatever is switched since.
            auto& count = letThrough[{ event.bytes[0] & 0x0f, event.bytes[1] }];
            // Must be read before the count is lowered, or the last owed note-off would be lost
            // while strumOnly is on.
            const bool wentOut = count > 0;
            count = std::max (0, count - 1);

            if (wentOut || keysPass)
                add (output, completed (event));
            break;
        }

        case Kind::modWheel:
            // Integer arithmetic maps 0 to 127 onto 20 to 1500: 64 gives 20 + 94720 / 127 = 765.
            values.noteLength = (float) (20 + event.bytes[2] * 1480 / 127);
            break;

        case Kind::pitchWheel:
            values.plate = (float) (event.bytes[2] * 128 + event.bytes[1]);
            break;

        case Kind::dropped:
            break;

        case Kind::other:
            add (output, event);
            break;
    }
}

void StrumModel::evaluatePlate (std::vector<Event>& output, juce::uint64 nowMs)
{
    const long long count = (long long) held.size();

    if (count == 0)
    {
        lastIndex = -1;
        lastCount = 0;
        return;
    }

    const long long position = clampedTruncation (values.plate, 0, 16383);
    const long long octaves = clampedTruncation (values.octaveRange, 1, 8);
    // Splits the plate's range into zones numbered 0 to count * octaves - 1. With 3 keys and 2
    // octaves, 8192 * 5 / 16383 gives zone 2; the last zone, 5, is reached only at 16383.
    const long long index = position * (count * octaves - 1) / 16383;

    // A changed number of keys renumbers the zones, so the new zone is only recorded; otherwise a
    // press or release alone could sound a note.
    if (count != lastCount)
    {
        lastIndex = (int) index;
        lastCount = (int) count;
        return;
    }

    if (index == lastIndex)
        return;

    // Recorded before the range check, so a zone whose note lies above 127 still counts as
    // visited, and moving back from it can play.
    lastIndex = (int) index;

    // Keys are taken in press order, then repeated an octave higher. For 60, 64, 67, zone 4 picks
    // held[1], 64, and raises it by 12 to 76.
    const auto& source = held[(size_t) (index % count)];
    const long long note = source.note + 12 * (index / count);

    if (note > 127)
        return;

    // Ends an earlier strum of the same note first, so sounding holds at most one entry per note
    // and the old off time cannot cut the new note short.
    for (size_t i = 0; i < sounding.size(); ++i)
    {
        if (sounding[i].note == note)
        {
            add (output, channelOne (0x80, (int) note, 0));
            sounding.erase (sounding.begin() + (long) i);
            break;
        }
    }

    add (output, channelOne (0x90, (int) note, std::min (source.velocity, 127)));

    // The note ends in the first block whose clock reading reaches this time: length 200 at 1000
    // gives 1200.
    const auto length = (juce::uint64) clampedTruncation (values.noteLength, 20, 1500);
    sounding.push_back ({ (int) note, nowMs + length });
}

//==============================================================================
void OpenNotes::take (const std::vector<Event>& events)
{
    for (const auto& event : events)
    {
        const auto kind = StrumModel::kindOf (event);

        if (kind != StrumModel::Kind::press && kind != StrumModel::Kind::release)
            continue;

        auto& count = counts[{ event.bytes[0] & 0x0f, event.bytes[1] }];
        count = kind == StrumModel::Kind::press ? count + 1 : std::max (0, count - 1);
    }
}

std::vector<Event> OpenNotes::releases (int position) const
{
    std::vector<Event> events;

    for (const auto& [key, count] : counts)
        for (int i = 0; i < count; ++i)
            events.push_back (noteOff (key.second, key.first + 1, position));

    return events;
}

std::string OpenNotes::describe() const
{
    std::string text;

    // Released keys stay in the map with a count of zero, so they are filtered out here.
    for (const auto& [key, count] : counts)
        if (count > 0)
            text += " channel " + std::to_string (key.first + 1) + " key " + std::to_string (key.second) + " x" + std::to_string (count);

    return text;
}
