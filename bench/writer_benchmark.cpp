// The writer's own throughput, in input bytes per second, from memory to a sink that keeps
// nothing: formatting on one thread, the sink on the other.
#include "literal_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

void write_declaration(benchmark::State& state)
{
    std::vector<unsigned char> input(static_cast<std::size_t>(state.range(0)));
    std::mt19937 generator(1);
    for (auto& byte : input)
        byte = static_cast<unsigned char>(generator());
    std::size_t written = 0;
    const text_sink discard = [&written](const char* text, std::size_t size) {
        benchmark::DoNotOptimize(text);
        written += size;
        return true;
    };
    for (auto _ : state) {
        std::size_t given = 0;
        const byte_source from_memory = [&](unsigned char* chunk, std::size_t size) {
            const std::size_t count = std::min(size, input.size() - given);
            std::memcpy(chunk, input.data() + given, count);
            given += count;
            return static_cast<std::int64_t>(count);
        };
        write_string_declaration(from_memory, discard);
    }
    benchmark::DoNotOptimize(written);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(write_declaration)->Arg(1 << 10)->Arg(64 << 10)->Arg(16 << 20)->Arg(256 << 20);

}  // namespace

BENCHMARK_MAIN();
