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
        if (std::isnan (value) || value < (float) lowest)
            return lowest;

        return value > (float) highest ? highest : (int) value;
    }
}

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

std::vector<Event> StrumModel::process (const std::vector<Event>& input, juce::uint64 nowMs)
{
    std::vector<Event> output;

    for (auto note : owedNoteOffs)
        add (output, channelOne (0x80, note, 0));

    owedNoteOffs.clear();

    for (int i = (int) sounding.size() - 1; i >= 0; --i)
    {
        if (sounding[(size_t) i].offTime <= nowMs)
        {
            add (output, channelOne (0x80, sounding[(size_t) i].note, 0));
            sounding.erase (sounding.begin() + i);
        }
    }

    if (! (values.bypass >= 0.5f))
    {
        for (const auto& event : input)
            if (event.position >= 0)
                add (output, event);

        return output;
    }

    for (const auto& event : input)
        handle (event, output);

    evaluatePlate (output, nowMs);
    return output;
}

void StrumModel::handle (const Event& event, std::vector<Event>& output)
{
    if (event.bytes.size() < 3)
    {
        add (output, event);
        return;
    }

    const int kind = event.bytes[0] >> 4;
    const int first = event.bytes[1];
    const int second = event.bytes[2];
    const bool keysPass = ! (values.strumOnly >= 0.5f);

    if (kind == 0x9 && second != 0)
    {
        if (held.size() == mostHeldKeys)
            held.erase (held.begin());

        held.push_back ({ first, second });

        if (keysPass)
            add (output, event);
    }
    else if (kind == 0x8 || kind == 0x9)
    {
        for (size_t i = 0; i < held.size(); ++i)
        {
            if (held[i].note == first)
            {
                held.erase (held.begin() + (long) i);
                break;
            }
        }

        if (keysPass)
            add (output, event);
    }
    else if (kind == 0xB && first == 1)
    {
        values.noteLength = (float) (20 + second * 1480 / 127);
    }
    else if (kind == 0xE)
    {
        values.plate = (float) (second * 128 + first);
    }
    else
    {
        add (output, event);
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
    const long long index = position * (count * octaves - 1) / 16383;

    if (count != lastCount)
    {
        lastIndex = (int) index;
        lastCount = (int) count;
        return;
    }

    if (index == lastIndex)
        return;

    lastIndex = (int) index;

    const auto& source = held[(size_t) (index % count)];
    const long long note = source.note + 12 * (index / count);

    if (note > 127)
        return;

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

    const auto length = (juce::uint64) clampedTruncation (values.noteLength, 20, 1500);
    sounding.push_back ({ (int) note, nowMs + length });
}
