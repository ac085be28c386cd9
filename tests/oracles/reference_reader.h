// A reader of declarations written apart from the program's, plainly, on the whole text at
// once: which declaration a text holds for a variable, the bytes it spells, or where and why
// it is refused. The oracle test and the fuzz target hold the program's reader to it.
#pragma once

#include "test_support.h"

#include <cstdint>
#include <string>

struct reference_reading {
    bool accepted = false;
    byte_vector bytes;
    // Where a refused text went wrong, counted from 1 in characters, and what was expected
    // there, as the decoder's console line says it after "colonne C : ".
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string expected;
};

// `variable` as the decoder takes it: empty for the first declaration, else a name in UTF-8,
// or Windows-1252 where it is not valid UTF-8.
reference_reading reference_read(const std::string& text, const std::string& variable = "");

// Whether two code points are the same letter in any case: equal once the Latin blocks'
// letters are folded.
bool same_letter(char32_t first, char32_t second);

// The Unicode code point a Windows-1252 byte stands for.
char32_t windows_1252_character(unsigned char byte);

// The messages, as the decoder prints them.
namespace refusal {
// For the variable as it was typed, or for any when none was.
inline std::string no_declaration(const std::string& typed)
{
    return "declaration \"" + (typed.empty() ? "nom" : typed) + " est une chaine=...\" attendue";
}
inline const std::string opening_quote = "guillemet ouvrant attendu";
inline const std::string closing_quote = "guillemet fermant attendu";
inline const std::string hex_digit = "chiffre hexadecimal attendu";
inline const std::string second_hex_digit = "second chiffre hexadecimal attendu";
inline const std::string comma = "virgule attendue";
inline const std::string group_after_comma = "groupe de deux chiffres attendu apres la virgule";
inline const std::string plus_or_line_end = "+ ou fin de ligne attendu";
inline const std::string continuation = "... attendu apres +";
inline const std::string line_end_after_continuation = "fin de ligne attendue apres ...";
}  // namespace refusal
