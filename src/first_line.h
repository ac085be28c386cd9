// Finding a declaration's first line among the lines of a text: "NAME est une chaîne=..." on
// a line of its own, of fewer than 4,096 bytes.
#pragma once

#include "declaration_text.h"
#include "name_matching.h"

#include <cstdint>
#include <string>

// A declaration's first line as found: its line in the text, its variable as the text holds
// it, and the line just before it, where a comment may name its file ("//" and what follows,
// its line end left out; empty for any other line).
struct first_line_found {
    std::uint64_t line = 0;
    std::string variable;
    std::string comment_before;
};

// Moves past the text's lines up to and past the first that starts a declaration of `wanted`
// (of any variable when `wanted` names none); false when the text ends first, there. Adds to
// `names_compared` the characters of names compared with the wanted one. Where `found` is
// given, says what was found there.
bool find_first_line(declaration_text& text, const wanted_name& wanted, std::uint64_t& names_compared,
                     first_line_found* found = nullptr);
