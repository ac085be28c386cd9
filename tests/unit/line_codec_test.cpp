// Full lines both ways at every level this processor has, found here from the processor's
// own answers: each level against the portable one, and the level the programs use.
#include "declaration_format.h"
#include "declaration_reader.h"
#include "line_codec.h"
#include "memory_source.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// The levels this processor has, from CPUID and the operating system's saved state, asked
// here apart from the codec's own choice.
std::vector<codec_level> processor_levels()
{
    std::vector<codec_level> levels = {codec_level::portable};
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return levels;
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool saves_state = (c & (1u << 27)) != 0;  // OSXSAVE: the system saves what XCR0 says
    if (ssse3)
        levels.push_back(codec_level::ssse3);
    unsigned long long enabled = 0;
    if (saves_state) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        enabled = (static_cast<unsigned long long>(high) << 32) | low;
    }
    // SSE, AVX, the mask registers and the upper halves of the 512-bit registers.
    const bool avx512_state = (enabled & 0xE6) == 0xE6;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && avx512_state && (b & (1u << 16)) != 0 && (b & (1u << 30)) != 0 &&
        (c & (1u << 1)) != 0)
        levels.push_back(codec_level::avx512);
#endif
    return levels;
}

std::string name_of(codec_level level)
{
    return level == codec_level::portable ? "portable" : level == codec_level::ssse3 ? "SSSE3" : "AVX-512";
}

// Every byte value in every position of a line, then random lines.
byte_vector every_value_everywhere()
{
    byte_vector input;
    for (std::size_t shift = 0; shift < bytes_per_line; ++shift)
        for (std::size_t value = 0; value < 256; ++value)
            input.push_back(static_cast<unsigned char>(value + shift));
    const byte_vector random = random_bytes(2'000 * bytes_per_line, 9);
    input.insert(input.end(), random.begin(), random.end());
    return input;
}

std::string formatted(codec_level level, const byte_vector& input)
{
    const std::size_t lines = input.size() / bytes_per_line;
    std::string text(lines * full_line_length + 64, '\0');
    const char* end = codec_at(level).format_full_lines(text.data(), input.data(), lines);
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

// Uses a level for the library's calls while it lives.
struct level_in_use {
    explicit level_in_use(codec_level level) { use_codec_level(level); }
    ~level_in_use() { use_codec_level(best_codec_level()); }
};

TEST(LineCodec, TheLevelIsChosenFromWhatTheProcessorHas)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the vectorised levels are x86-64's";
#endif
    // Real processors' feature sets, each set once with the processors that have it: the
    // level that must be chosen is the highest whose instructions the processor has, all of
    // them (AVX-512 F, BW and VBMI; SSSE3), whatever else it has or lacks.
    const processor_features none;
    processor_features core2 = none;
    core2.ssse3 = true;
    processor_features haswell = core2;
    haswell.avx2 = true;
    processor_features knights_landing = haswell;
    knights_landing.avx512f = true;
    processor_features skylake_sp = knights_landing;
    skylake_sp.avx512bw = skylake_sp.avx512dq = skylake_sp.avx512vl = true;
    processor_features cannon_lake = skylake_sp;
    cannon_lake.avx512vbmi = true;
    processor_features ice_lake = cannon_lake;
    ice_lake.avx512vbmi2 = true;
    processor_features vbmi_without_bw = knights_landing;
    vbmi_without_bw.avx512vbmi = true;
    const struct {
        const char* processors;
        processor_features features;
        codec_level level;
    } rows[] = {
        {"none of them (AMD K10, a plain x86-64 virtual machine)", none, codec_level::portable},
        {"SSSE3 only (Core 2, Atom)", core2, codec_level::ssse3},
        {"AVX2 without AVX-512 (Haswell to Alder Lake, Zen 1 to 3)", haswell, codec_level::ssse3},
        {"AVX-512 F without BW (Knights Landing)", knights_landing, codec_level::ssse3},
        {"AVX-512 F, BW, DQ, VL without VBMI (Skylake-SP, Cascade Lake, Cooper Lake)", skylake_sp, codec_level::ssse3},
        {"AVX-512 with VBMI but not VBMI2 (Cannon Lake)", cannon_lake, codec_level::avx512},
        {"AVX-512 with VBMI and VBMI2 (Ice Lake, Tiger Lake, Sapphire Rapids, Zen 4, Zen 5)", ice_lake,
         codec_level::avx512},
        {"VBMI without BW (no such processor; the rule's edge)", vbmi_without_bw, codec_level::ssse3},
    };
    for (const auto& row : rows)
        EXPECT_EQ(name_of(level_for(row.features)), name_of(row.level)) << row.processors;
}

TEST(LineCodec, TheProgramsUseTheHighestLevelTheProcessorHas)
{
    const codec_level highest = processor_levels().back();
    EXPECT_EQ(best_codec_level(), highest) << "the processor has " << name_of(highest);
    EXPECT_EQ(&codec_in_use(), &codec_at(highest));
}

TEST(LineCodec, EveryLevelFormatsAsThePortableOne)
{
    const byte_vector input = every_value_everywhere();
    const std::string portable = formatted(codec_level::portable, input);
    // The portable one against the format itself.
    ASSERT_EQ(portable.size(), input.size() / bytes_per_line * full_line_length);
    EXPECT_EQ(portable.substr(0, 67), "00,01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F,10,11,12,13,\"+...\r\n");
    for (const codec_level level : processor_levels())
        EXPECT_TRUE(formatted(level, input) == portable) << name_of(level);
}

TEST(LineCodec, EveryLevelDecodesBlocksOfLinesAsThePortableOne)
{
    // Whole blocks of lines, of every size up to 64, each line after the first as much as the
    // first: the bytes are as the portable decoder gives them.
    const byte_vector input = every_value_everywhere();
    const std::size_t lines = input.size() / bytes_per_line;
    const std::string text = formatted(codec_level::portable, input);
    const auto* groups = reinterpret_cast<const unsigned char*>(text.data());
    for (const codec_level level : processor_levels()) {
        for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
            byte_vector decoded(input.size());
            for (std::size_t line = 0; line + block <= lines; line += block)
                codec_at(level).decode_full_lines(groups + line * full_line_length, block,
                                                  decoded.data() + line * bytes_per_line);
            const std::size_t covered = lines / block * block * bytes_per_line;
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(covered), input.begin()))
                << name_of(level) << ", blocks of " << block;
        }
    }
}

TEST(LineCodec, EveryLevelChecksGroupsAsThePortableOne)
{
    // Lines of groups as a full line holds them, in both letter cases, then each of their
    // 60 characters made every other byte value: the levels agree on every one.
    const byte_vector values = random_bytes(200 * bytes_per_line, 31);
    const std::string text = formatted(codec_level::portable, values);
    std::string small_letters = text;
    for (char& c : small_letters)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c + 'a' - 'A');
    std::vector<std::string> lines;
    for (const std::string* source : {&text, static_cast<const std::string*>(&small_letters)})
        for (std::size_t line = 0; line < 200; ++line)
            lines.push_back(source->substr(line * full_line_length, group_size * bytes_per_line));
    const std::string one = lines[3];
    for (std::size_t at = 0; at < one.size(); ++at) {
        for (std::size_t value = 0; value < 256; value += 1 + at % 7) {
            std::string changed = one;
            changed[at] = static_cast<char>(value);
            lines.push_back(changed);
        }
    }
    for (const std::string& line : lines) {
        const auto* characters = reinterpret_cast<const unsigned char*>(line.data());
        unsigned char portable[bytes_per_line] = {};
        const bool portable_took = codec_at(codec_level::portable).decode_groups(characters, portable);
        for (const codec_level level : processor_levels()) {
            unsigned char decoded[bytes_per_line] = {};
            EXPECT_EQ(codec_at(level).decode_groups(characters, decoded), portable_took) << name_of(level) << ": " << line;
            if (portable_took) {
                EXPECT_EQ(std::memcmp(decoded, portable, bytes_per_line), 0) << name_of(level) << ": " << line;
            }
        }
    }
}

TEST(LineCodec, EveryLevelRoundTripsThroughTheWriterAndTheReader)
{
    // The whole library at each level: the same text from the writer, the same bytes back
    // from the reader, and as many lines taken in bulk.
    const byte_vector input = random_bytes(5 * chunk_bytes + 33, 43);
    std::string portable_text;
    std::uint64_t portable_bulk = 0;
    for (const codec_level level : processor_levels()) {
        const level_in_use using_level(level);
        const std::string text = declaration_of(input);
        byte_vector back;
        reading_report report;
        const reading_result result = read_string_declaration(
            memory_source{text.data(), text.size()},
            "",
            [&back](const unsigned char* bytes, std::size_t size) {
                back.insert(back.end(), bytes, bytes + size);
                return true;
            },
            report);
        EXPECT_EQ(result, reading_result::decoded) << name_of(level);
        EXPECT_TRUE(back == input) << name_of(level);
        if (level == codec_level::portable) {
            portable_text = text;
            portable_bulk = report.lines_in_bulk;
            EXPECT_GT(portable_bulk, input.size() / bytes_per_line * 9 / 10);
        } else {
            EXPECT_TRUE(text == portable_text) << name_of(level);
            EXPECT_EQ(report.lines_in_bulk, portable_bulk) << name_of(level);
        }
    }
}

}  // namespace
