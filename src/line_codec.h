// A full line of the declaration as the converter writes it, both ways: 20 bytes as the text
// of their groups and the marks that continue the statement, and that text back into bytes;
// vectorised where the processor can.
#pragma once

#include <cstddef>

constexpr std::size_t bytes_per_line = 20;

// A full line, from its opening quotation mark through its CR LF: the quotation mark, 20
// groups of two hex digits and a comma, then quotation mark, plus sign, three full stops.
constexpr std::size_t full_line_length = 1 + 3 * bytes_per_line + 5 + 2;

// The text after a full line's groups: it closes the literal, continues the statement on
// the next line and opens that line's literal.
constexpr char continuation[] = "\"+...\r\n\"";

// The instruction sets the codec can use; the best this processor has is found once.
enum class codec_level { portable, ssse3, avx512 };
codec_level best_codec_level();

// Writes `count` byte groups, each with its comma, and returns the end of the last comma.
// Writes one byte more, past that end.
char* format_groups(char* out, const unsigned char* bytes, std::size_t count);

// Writes `lines` full lines of 20 groups, each followed by `continuation`, as `level` does
// it (`format_full_lines` at the best level); every level gives the same bytes.
char* format_full_lines(char* out, const unsigned char* bytes, std::size_t lines);
char* format_full_lines_at(codec_level level, char* out, const unsigned char* bytes, std::size_t lines);

// The value of a hex digit, upper or lower case, or `not_hex`.
constexpr unsigned char not_hex = 16;
unsigned char hex_value(unsigned char digit);

// The bytes that the groups of `lines` full lines spell, `groups` being the first line's
// first group and each line `full_line_length` characters after the one before, if they are
// exactly as the converter writes them; anything else gives wrong bytes, which writing the
// lines again and comparing shows. At the best level (`decode_full_lines`) or a given one.
void decode_full_lines(const unsigned char* groups, std::size_t lines, unsigned char* bytes);
void decode_full_lines_at(codec_level level, const unsigned char* groups, std::size_t lines, unsigned char* bytes);

// The 20 bytes that `text` spells if its first 60 characters are 20 groups as a full line
// holds them: two hex digits, in either letter case, and a comma each; false when they are
// anything else. At the best level (`decode_groups`) or a given one.
bool decode_groups(const unsigned char* text, unsigned char* bytes);
bool decode_groups_at(codec_level level, const unsigned char* text, unsigned char* bytes);
