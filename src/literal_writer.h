// Writes bytes as the string declaration that carries them in the application's source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

constexpr std::size_t bytes_per_line = 20;

// The input is read and formatted a chunk of whole lines at a time, so that memory stays
// the same whatever the input's size.
constexpr std::size_t chunk_bytes = bytes_per_line * 13'107;  // just under 256 KiB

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

// Writes the whole declaration of the input's bytes, from the header line to the closing
// empty line, with CR LF line ends. Formats the next chunk while a second thread hands the
// text before it to `output`; an input of one chunk stays on the calling thread. Stops at
// the first failure of either side.
conversion_result write_string_declaration(const byte_source& input, const text_sink& output);

// The text for a chunk: the header and the first literal's opening quote come first, then
// the byte groups of whole lines. `ends_input` says whether the chunk holds the input's last
// byte: its last group then takes no comma and the closing text follows. Every chunk but
// the last holds a whole number of lines. Each returns the end of what it wrote.
char* format_declaration_start(char* out);
char* format_lines(char* out, const unsigned char* bytes, std::size_t count, bool ends_input);

// Full lines, each with its continuation: `format_full_lines` takes the vectorised encoder
// where the processor has one (SSSE3), the portable one otherwise; both give the same bytes.
char* format_full_lines(char* out, const unsigned char* bytes, std::size_t lines);
char* format_full_lines_portable(char* out, const unsigned char* bytes, std::size_t lines);
bool vectorised_encoder_available();

// The most text `format_lines` writes for `count` bytes, plus the start of the declaration.
constexpr std::size_t most_text_for(std::size_t count)
{
    return 64 + (count / bytes_per_line + 1) * 68;
}
