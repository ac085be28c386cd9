// Reads a string declaration back into the bytes it spells, from a converter's output or
// from any source file that holds one, as it looks after being pasted and re-saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Fills `chunk` with the text's next bytes, as many as it has up to `size`; returns how
// many, 0 at the end, or -1 when the text cannot be read.
using text_source = std::function<std::int64_t(unsigned char* chunk, std::size_t size)>;

// Receives the decoded bytes in order; returns false when they could not be written.
using bytes_sink = std::function<bool(const unsigned char* bytes, std::size_t size)>;

enum class reading_result {
    decoded,
    malformed,  // `error` says where and what was expected there
    input_failed,
    output_failed,
};

// Where the text was refused, counted from 1 in characters, and what was expected there.
struct reading_error {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    const char* expected = "";
};

// Finds the declaration of `variable` (any letter case), or the first declaration when
// `variable` is empty, and hands the bytes it spells to `output`. The text may be in
// Windows-1252, UTF-8 with or without a byte-order mark, or UTF-16 with one. Anything in
// the declaration that is not exactly a declaration is refused: nothing is skipped.
reading_result read_string_declaration(const text_source& input, const std::string& variable,
                                       const bytes_sink& output, reading_error& error);
