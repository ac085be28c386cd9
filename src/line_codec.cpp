// The portable codec, the tables that every codec shares, and the choice of the codec in
// use: the best the processor has, chosen once.
#include "line_codec_levels.h"

#include <array>
#include <cstring>

namespace {

// Each byte's group "XY," padded to four bytes, so that one four-byte copy writes it; the
// fourth byte is overwritten by whatever follows.
using group_text = std::array<char, 4>;

// Each byte's entry is its high nibble's digit, its low nibble's digit and a comma; for example,
// 0xA7 gives 10 → 'A' and 7 → '7', so "A7,".
constexpr std::array<group_text, 256> make_group_table()
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<group_text, 256> table{};
    for (std::size_t value = 0; value < 256; ++value)
        table[value] = {digits[value >> 4], digits[value & 15], ',', 0};
    return table;
}

constexpr std::array<group_text, 256> group_table = make_group_table();

// Both letter cases map to the same value ('c' and 'C' give 12), and every other byte maps to
// not_hex (16), which no digit reaches, so one lookup both tests and decodes.
constexpr std::array<unsigned char, 256> make_hex_values()
{
    std::array<unsigned char, 256> values{};
    for (std::size_t c = 0; c < 256; ++c)
        values[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
                    : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
                    : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
                                           : not_hex;
    return values;
}

constexpr std::array<unsigned char, 256> hex_values = make_hex_values();

// The byte of the group at `groups`; what is not a hex digit gives a wrong byte.
unsigned char group_value(const unsigned char* groups)
{
    // Only the first two characters are read, and the comma is not checked; for example, "7F"
    // gives (7 << 4) | 15 = 0x7F.
    return static_cast<unsigned char>((hex_values[groups[0]] << 4) | hex_values[groups[1]]);
}

bool decode_groups_portable(const unsigned char* text, unsigned char* bytes)
{
    for (std::size_t i = 0; i < bytes_per_line; ++i) {
        const unsigned char* group = text + group_size * i;
        // A bad group returns false at once, but the bytes of the groups before it have already
        // been written to `bytes`.
        if (hex_values[group[0]] == not_hex || hex_values[group[1]] == not_hex || group[2] != ',')
            return false;
        bytes[i] = group_value(group);
    }
    return true;
}

void decode_full_lines_portable(const unsigned char* groups, std::size_t lines, unsigned char* bytes)
{
    // Nothing is checked here: line n's groups start n × 68 characters after `groups` (1 + 60 + 5
    // + 2), and its bytes start 20 × n after `bytes`.
    for (std::size_t line = 0; line < lines; ++line)
        for (std::size_t i = 0; i < bytes_per_line; ++i)
            bytes[line * bytes_per_line + i] = group_value(groups + line * full_line_length + group_size * i);
}

char* format_full_lines_portable(char* out, const unsigned char* bytes, std::size_t lines)
{
    // Each line is 60 characters of groups plus the 8 characters of `continuation`, 68 in all. The
    // byte that format_groups writes past its end is overwritten by the continuation. No opening
    // quotation mark is written for the first line, because each continuation ends with the mark
    // that opens the next one.
    for (std::size_t line = 0; line < lines; ++line) {
        out = format_groups(out, bytes + line * bytes_per_line, bytes_per_line);
        std::memcpy(out, continuation, sizeof continuation - 1);
        out += sizeof continuation - 1;
    }
    return out;
}

// This processor's features, as the compiler's runtime reads them (with the system's saving
// of the registers).
processor_features this_processor()
{
    // On a processor other than x86-64, every feature stays false, so the portable level is
    // chosen.
    processor_features features;
#if defined(__x86_64__)
    __builtin_cpu_init();
    features.ssse3 = __builtin_cpu_supports("ssse3");
    features.avx2 = __builtin_cpu_supports("avx2");
    features.avx512f = __builtin_cpu_supports("avx512f");
    features.avx512bw = __builtin_cpu_supports("avx512bw");
    features.avx512dq = __builtin_cpu_supports("avx512dq");
    features.avx512vl = __builtin_cpu_supports("avx512vl");
    features.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
    features.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif
    return features;
}

const line_codec* in_use = nullptr;

}  // namespace

extern const line_codec portable_codec = {format_full_lines_portable, decode_full_lines_portable, decode_groups_portable};

codec_level level_for(const processor_features& features)
{
#if defined(__x86_64__)
    if (features.avx512f && features.avx512bw && features.avx512vbmi)
        return codec_level::avx512;
    if (features.ssse3)
        return codec_level::ssse3;
#else
    (void)features;
#endif
    return codec_level::portable;
}

codec_level best_codec_level()
{
    // The static is set on the first call only, so the processor is queried once.
    static const codec_level best = level_for(this_processor());
    return best;
}

const line_codec& codec_at(codec_level level)
{
    // On a build other than x86-64, every level reaches the default and gets the portable codec.
    switch (level) {
#if defined(__x86_64__)
    case codec_level::avx512:
        return avx512_codec;
    case codec_level::ssse3:
        return ssse3_codec;
#endif
    default:
        return portable_codec;
    }
}

const line_codec& codec_in_use()
{
    // The first call without a prior use_codec_level settles on the best level. Later calls reuse
    // that choice until use_codec_level replaces it.
    if (in_use == nullptr)
        in_use = &codec_at(best_codec_level());
    return *in_use;
}

void use_codec_level(codec_level level)
{
    in_use = &codec_at(level);
}

unsigned char hex_value(unsigned char digit)
{
    return hex_values[digit];
}

char* format_groups(char* out, const unsigned char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Four bytes are copied but only three are advanced, so each group's trailing zero is
        // overwritten by the next group's first digit. For example, {0x01, 0xFF} writes "01,FF,"
        // and a zero byte, and returns out + 6.
        std::memcpy(out, group_table[bytes[i]].data(), 4);
        out += group_size;
    }
    return out;
}
