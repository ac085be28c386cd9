// Finding a declaration's first line among the lines of a text: "NAME est une chaîne=..." on
// a line of its own, of fewer than 4,096 bytes.
#pragma once

#include "declaration_text.h"
#include "name_matching.h"

#include <cstdint>

// Moves past the text's lines up to and past the first that starts a declaration of `wanted`
// (of any variable when `wanted` names none); false when the text ends first, there. Adds to
// `names_compared` the characters of names compared with the wanted one.
bool find_first_line(declaration_text& text, const wanted_name& wanted, std::uint64_t& names_compared);
