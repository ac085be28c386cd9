// Writes bytes as the string declaration that carries them in the application's source.
#pragma once

#include "line_codec.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The input is read and formatted a chunk of whole lines at a time, in buffers that are
// reused, so that memory stays the same, and small, whatever the input's size. A large
// input written to a disk goes faster in chunks twice as large; a small one would pay more
// for their fresh pages than it saves.
constexpr std::size_t chunk_bytes = bytes_per_line * 3'276;  // just under 64 KiB
constexpr std::size_t large_chunk_bytes = 2 * chunk_bytes;

// Fills `chunk` with the input's next `size` bytes, or with as many as are left; returns
// how many, or -1 when the input cannot be read.
using byte_source = std::function<std::int64_t(unsigned char* chunk, std::size_t size)>;

// Receives the declaration's text in order, a block at a time; returns false when the
// block could not be written.
using text_sink = std::function<bool(const char* text, std::size_t size)>;

enum class conversion_result {
    converted,
    input_failed,  // the input could not be read, or there was no memory to read it into
    output_failed,
};

// The variable the converter declares, and the rest of the declaration's first line after a
// variable's name. "chaîne" is written with the single byte 0xEE: the file's character set is
// Windows-1252.
constexpr char converter_variable[] = "code_binaire_texte";
constexpr char first_line_after_name[] = " est une cha\xEEne=...\r\n";

// Writes the whole declaration of the input's bytes, from the header line to the closing
// empty line, with CR LF line ends, `chunk` bytes at a time (made a whole number of lines,
// two at least); the variable is `variable`, ASCII.
// Stops at the first failure of either side.
conversion_result write_string_declaration(const byte_source& input, const text_sink& output,
                                           std::size_t chunk = chunk_bytes, const char* variable = converter_variable);

// The text for a chunk: the header and the first literal's opening quote come first, then
// the byte groups of whole lines. `ends_input` says whether the chunk holds the input's last
// byte: its last group then takes no comma and the closing text follows. Every chunk but
// the last holds a whole number of lines. Each returns the end of what it wrote.
char* format_declaration_start(char* out, const char* variable = converter_variable);
char* format_lines(char* out, const unsigned char* bytes, std::size_t count, bool ends_input);

// The text that closes the declaration; its first line is followed by the opening quotation
// mark of its first literal.
constexpr char declaration_end[] = "\"\r\n\r\n";

// The length of the converter's declaration for an input of `size` bytes: its first line and
// the first literal's opening quotation mark, a group for each byte less the last one's comma,
// the continuation after each full line, and its end; an empty input writes the empty literal.
constexpr std::uint64_t declaration_text_length(std::uint64_t size)
{
    constexpr std::uint64_t ends =
        sizeof converter_variable - 1 + sizeof first_line_after_name - 1 + 1 + sizeof declaration_end - 1;
    if (size == 0)
        return ends;
    return ends + group_size * size - 1 + (sizeof continuation - 1) * (size / bytes_per_line);
}

// The most text `format_lines` writes for `count` bytes, plus the start of the converter's
// declaration.
constexpr std::size_t most_text_for(std::size_t count)
{
    return 64 + (count / bytes_per_line + 1) * full_line_length;
}
