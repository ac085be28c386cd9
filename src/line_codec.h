// A full line of the declaration as the converter writes it, both ways: 20 bytes as the text
// of their groups and the marks that continue the statement, and that text back into bytes;
// vectorised where the processor can.
#pragma once

#include <cstddef>

constexpr std::size_t bytes_per_line = 20;

// A byte's group: two hex digits and a comma.
constexpr std::size_t group_size = 3;

// A full line, from its opening quotation mark through its CR LF: the quotation mark, 20
// groups of two hex digits and a comma, then quotation mark, plus sign, three full stops.
constexpr std::size_t full_line_length = 1 + group_size * bytes_per_line + 5 + 2;

// The text after a full line's groups: it closes the literal, continues the statement on
// the next line and opens that line's literal.
constexpr char continuation[] = "\"+...\r\n\"";

// The instruction sets a codec is written for. Every one gives the same bytes.
enum class codec_level { portable, ssse3, avx512 };

// Full lines both ways, as one instruction set does it:
// - `format_full_lines` writes `lines` full lines of 20 groups, each followed by
//   `continuation`, and returns the end of what it wrote;
// - `decode_full_lines` gives the bytes that the groups of `lines` full lines spell, `groups`
//   being the first line's first group and each line `full_line_length` characters after the
//   one before, if they are exactly as the converter writes them; anything else gives wrong
//   bytes, which writing the lines again and comparing shows;
// - `decode_groups` gives the 20 bytes that `text` spells if its first 60 characters are 20
//   groups as a full line holds them, two hex digits in either letter case and a comma each;
//   false when they are anything else.
struct line_codec {
    char* (*format_full_lines)(char* out, const unsigned char* bytes, std::size_t lines);
    void (*decode_full_lines)(const unsigned char* groups, std::size_t lines, unsigned char* bytes);
    bool (*decode_groups)(const unsigned char* text, unsigned char* bytes);
};

// What a processor offers of the instructions the codecs use, and of those they could be
// mistaken to need: CPUID's bits, as far as the system saves the registers they use.
struct processor_features {
    bool ssse3 = false;
    bool avx2 = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512dq = false;
    bool avx512vl = false;
    bool avx512vbmi = false;
    bool avx512vbmi2 = false;
};

// The best level a processor with `features` runs: the one whose instructions it has, all of
// them and no more (AVX-512 takes F, BW and VBMI's byte permutations; SSSE3 its shuffles).
codec_level level_for(const processor_features& features);

// The best level this processor has, found once.
codec_level best_codec_level();

// The codec of a level, which the processor must have.
const line_codec& codec_at(codec_level level);

// The codec the calls below go through: the best level's, unless `use_codec_level` has chosen
// another (the tests run every level this way; the programs never call it).
const line_codec& codec_in_use();
void use_codec_level(codec_level level);

inline char* format_full_lines(char* out, const unsigned char* bytes, std::size_t lines)
{
    return codec_in_use().format_full_lines(out, bytes, lines);
}

inline void decode_full_lines(const unsigned char* groups, std::size_t lines, unsigned char* bytes)
{
    codec_in_use().decode_full_lines(groups, lines, bytes);
}

inline bool decode_groups(const unsigned char* text, unsigned char* bytes)
{
    return codec_in_use().decode_groups(text, bytes);
}

// Writes `count` byte groups, each with its comma, and returns the end of the last comma.
// Writes one byte more, past that end.
char* format_groups(char* out, const unsigned char* bytes, std::size_t count);

// The value of a hex digit, upper or lower case, or `not_hex`.
constexpr unsigned char not_hex = 16;
unsigned char hex_value(unsigned char digit);
