// Feeds every file of a fuzz target's seed corpus to the target once, without libFuzzer, so
// that the seeds run with the ordinary tests. Usage: <replay> <corpus folder>
#include "test_support.h"

#include <cstdint>
#include <cstdio>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<std::string> names = list_directory(argv[1]);
        for (const std::string& name : names) {
            // Named before it runs: a target that finds a fault aborts.
            std::printf("%s\n", name.c_str());
            std::fflush(stdout);
            const std::string input = read_file(std::string(argv[1]) + "/" + name);
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        }
        std::printf("%zu inputs replayed\n", names.size());
        return names.empty() ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
