// The writer's own throughput, in input bytes per second, with a sink that keeps nothing.
#include "literal_writer.h"

#include <benchmark/benchmark.h>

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
    for (auto _ : state)
        write_string_declaration(discard, input.data(), input.size());
    benchmark::DoNotOptimize(written);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(write_declaration)->Arg(1 << 10)->Arg(64 << 10)->Arg(16 << 20)->Arg(256 << 20);

}  // namespace

BENCHMARK_MAIN();
