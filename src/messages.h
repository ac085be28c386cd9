// The lines the programs print, each spelled here once: a usage line, or "file <NAME" and
// what went wrong with that file.
#pragma once

#include "platform.h"

#include <cinttypes>

constexpr char converter_usage[] = "Usage: Plomtrix <filename(in)>";
constexpr char decoder_usage[] = "Usage: Plomtrix-decode <filename(in)> <filename(out)> [variable]";

// What follows "file <NAME": the input cannot be read (or the converter's output made,
// the input named), an output cannot be written, the decoder's output name is taken, and
// where the decoder refuses a text (its line and column; what was expected there follows).
constexpr char not_found[] = "> fichier introuvable !";
constexpr char cannot_write[] = "> ecriture impossible !";
constexpr char already_there[] = "> existe deja !";
constexpr char refusal_place_format[] = "> ligne %" PRIu64 " colonne %" PRIu64 " : ";

// What the decoder expected where it refused a text, after its line and column: where no
// declaration was found, the declaration of the variable asked for, by its name ("nom" when
// none was); otherwise what the literals' grammar wanted there.
constexpr char expected_declaration_before[] = "declaration \"";
constexpr char expected_declaration_after[] = " est une chaine=...\" attendue";
constexpr char any_variable[] = "nom";
constexpr char expected_opening_quote[] = "guillemet ouvrant attendu";
constexpr char expected_closing_quote[] = "guillemet fermant attendu";
constexpr char expected_hex_digit[] = "chiffre hexadecimal attendu";
constexpr char expected_second_hex_digit[] = "second chiffre hexadecimal attendu";
constexpr char expected_comma[] = "virgule attendue";
constexpr char expected_group_after_comma[] = "groupe de deux chiffres attendu apres la virgule";
constexpr char expected_plus_or_line_end[] = "+ ou fin de ligne attendu";
constexpr char expected_dots_after_plus[] = "... attendu apres +";
constexpr char expected_line_end_after_dots[] = "fin de ligne attendue apres ...";

// Receives a program's one line, in the pieces `print_line` takes.
using line_reporter = void (*)(const char* text, const native_char* name, const char* after);

// Hands `report` the line "file <" + `name` + `what`.
inline void report_file(line_reporter report, const native_char* name, const char* what)
{
    report("file <", name, what);
}
