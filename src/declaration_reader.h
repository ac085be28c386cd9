// Reads a string declaration back into the bytes it spells, from a converter's output or
// from any source file that holds one, as it looks after being pasted and re-saved.
#pragma once

#include "decoded_bytes.h"
#include "declaration_text.h"
#include "first_line.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class reading_result {
    decoded,
    malformed,  // the report says where and what was expected there
    input_failed,
    output_failed,
};

// Where the text was refused, counted from 1 in characters, and what was expected there
// (`expected_words` says it, with the variable's name where no declaration was found); how
// many lines were taken as the converter writes them, checked a block at a time, of how many
// so checked; and how many of the text's name characters were compared with the variable's.
struct reading_report {
    text_place place;
    const char* expected = "";
    bool declaration_missing = false;
    std::uint64_t lines_in_bulk = 0;
    std::uint64_t lines_compared = 0;
    std::uint64_t name_characters_compared = 0;
};

// Finds the declaration of `variable` (in any letter case, accented letters included), or
// the first declaration when `variable` is empty, and hands the bytes it spells to
// `output`. `variable` is UTF-8, or Windows-1252 where it is not valid UTF-8. The text may
// be in Windows-1252, UTF-8 with or without a byte-order mark, or UTF-16 with one. Anything
// in the declaration that is not exactly a declaration is refused: nothing is skipped.
reading_result read_string_declaration(const text_source& input, const std::string& variable,
                                       const bytes_sink& output, reading_report& report);

// What to do with each declaration of a text that holds several, in their order: `begin` is
// told of its first line and says where its bytes go (null: read through, kept nowhere); `end`
// is told what reading it came to: `decoded`, `malformed` with the report of its refusal, or
// `output_failed`.
struct declaration_handlers {
    std::function<const bytes_sink*(const first_line_found&)> begin;
    std::function<void(reading_result, const reading_report&)> end;
};

// Reads every declaration of the text in turn, each as `read_string_declaration` reads one.
// A declaration refused does not stop the others: the next is looked for from the line it
// was refused on, where that line is no literal (it may be the next one's first line), else
// from the line after. Returns `decoded` once the text is read through, `malformed` when it
// holds no declaration (`report` then says where it ended), or `input_failed`.
reading_result read_every_declaration(const text_source& input, const declaration_handlers& handlers,
                                      reading_report& report);

// What a refusal says was expected where the text went wrong: the report's words, or, where
// no declaration was found, the declaration of `variable` exactly as given ("nom" when it is
// empty), however long.
std::string expected_words(const reading_report& report, const std::string& variable);
