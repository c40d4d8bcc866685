// What the strum model expects of a host's session: the input events (one a line, "sample byte
// byte byte" in time order) on standard input, run through the model in blocks of the given
// length from sample 0 with the clock at each block's start in song time, as a render counts
// it; the output events on standard output, one a line, at their samples in the song.
//
//   KestrixStrumModelExpectation BLOCK_LENGTH SAMPLE_RATE END_SAMPLE

#include "support/StrumModel.h"

#include <iostream>
#include <sstream>
#include <string>

namespace
{
struct PlacedEvent
{
    juce::int64 sample;
    std::vector<juce::uint8> bytes;
};

std::vector<PlacedEvent> readInput (std::istream& in)
{
    std::vector<PlacedEvent> events;
    std::string line;

    while (std::getline (in, line))
    {
        std::istringstream fields (line);
        PlacedEvent event {};
        int byte = 0;

        if (! (fields >> event.sample))
            continue;

        while (fields >> byte)
            event.bytes.push_back ((juce::uint8) byte);

        events.push_back (event);
    }

    return events;
}
}

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::cerr << "usage: KestrixStrumModelExpectation BLOCK_LENGTH SAMPLE_RATE END_SAMPLE\n";
        return 2;
    }

    const auto blockLength = std::stoll (argv[1]);
    const auto sampleRate = std::stoll (argv[2]);
    const auto endSample = std::stoll (argv[3]);

    if (blockLength <= 0 || sampleRate <= 0)
        return 2;

    const auto input = readInput (std::cin);
    StrumModel model;
    model.prepare();
    size_t next = 0;

    for (juce::int64 start = 0; start < endSample; start += blockLength)
    {
        std::vector<Event> block;

        for (; next < input.size() && input[next].sample < start + blockLength; ++next)
            block.push_back ({ input[next].bytes, (int) (input[next].sample - start) });

        for (const auto& event : model.process (block, (juce::uint64) (start * 1000 / sampleRate)))
        {
            std::cout << start + event.position;

            for (const auto byte : event.bytes)
                std::cout << ' ' << (int) byte;

            std::cout << '\n';
        }
    }

    return 0;
}
