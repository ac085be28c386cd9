// The writer's and the reader's own throughput, from memory to a sink that keeps nothing:
// the writer's in input bytes a second (formatting on one thread, the sink on the other),
// the reader's in bytes of declaration text a second.
#include "declaration_reader.h"
#include "literal_writer.h"
#include "memory_source.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<unsigned char> random_input(std::size_t size)
{
    std::vector<unsigned char> input(size);
    std::mt19937 generator(1);
    for (auto& byte : input)
        byte = static_cast<unsigned char>(generator());
    return input;
}

void write_declaration(benchmark::State& state)
{
    const std::vector<unsigned char> input = random_input(static_cast<std::size_t>(state.range(0)));
    std::size_t written = 0;
    const text_sink discard = [&written](const char* text, std::size_t size) {
        benchmark::DoNotOptimize(text);
        written += size;
        return true;
    };
    for (auto _ : state)
        write_string_declaration(memory_source{input.data(), input.size()}, discard);
    benchmark::DoNotOptimize(written);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(write_declaration)->Arg(1 << 10)->Arg(64 << 10)->Arg(16 << 20)->Arg(256 << 20);

// The argument is the size of the input the declaration was written for.
void read_declaration(benchmark::State& state)
{
    const std::vector<unsigned char> input = random_input(static_cast<std::size_t>(state.range(0)));
    std::string text;
    write_string_declaration(memory_source{input.data(), input.size()}, [&text](const char* block, std::size_t size) {
        text.append(block, size);
        return true;
    });
    const auto* text_bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t decoded = 0;
    const bytes_sink discard = [&decoded](const unsigned char* bytes, std::size_t size) {
        benchmark::DoNotOptimize(bytes);
        decoded += size;
        return true;
    };
    for (auto _ : state) {
        reading_report report;
        if (read_string_declaration(memory_source{text_bytes, text.size()}, "", discard, report) != reading_result::decoded)
            state.SkipWithError("the declaration was refused");
    }
    benchmark::DoNotOptimize(decoded);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(read_declaration)->Arg(64 << 10)->Arg(16 << 20)->Arg(256 << 20);

}  // namespace

BENCHMARK_MAIN();
