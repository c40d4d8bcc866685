// Runs a fuzz target on stored inputs without libFuzzer, so that any compiler can build it:
// every file in the folders (or the files) named on the command line is passed to
// LLVMFuzzerTestOneInput once, in name order. A failing input aborts the run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

namespace
{
namespace fs = std::filesystem;

// Notes kept beside the inputs are not inputs.
bool isInput (const fs::path& path)
{
    const auto name = path.filename().string();
    return fs::is_regular_file (path) && ! name.empty() && name[0] != '.' && name != "README.md";
}

std::vector<fs::path> inputsIn (const fs::path& path)
{
    std::vector<fs::path> inputs;

    if (fs::is_directory (path))
    {
        for (const auto& entry : fs::directory_iterator (path))
            if (isInput (entry.path()))
                inputs.push_back (entry.path());
    }
    else if (isInput (path))
    {
        inputs.push_back (path);
    }

    std::sort (inputs.begin(), inputs.end());
    return inputs;
}
}

int main (int argc, char** argv)
{
    size_t numReplayed = 0;

    for (int i = 1; i < argc; ++i)
    {
        if (! fs::exists (argv[i]))
        {
            std::fprintf (stderr, "no such file or folder: %s\n", argv[i]);
            return 1;
        }

        for (const auto& path : inputsIn (argv[i]))
        {
            std::ifstream stream (path, std::ios::binary);
            const std::vector<char> bytes { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };

            std::fprintf (stderr, "replaying %s\n", path.string().c_str());
            LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
            ++numReplayed;
        }
    }

    std::printf ("replayed %zu inputs\n", numReplayed);
    return 0;
}
