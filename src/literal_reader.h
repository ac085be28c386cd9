// Reading a declaration's literals into the bytes they spell.
#pragma once

#include "declaration_reader.h"
#include "decoded_bytes.h"
#include "declaration_text.h"

// Reads the literal lines that follow a declaration's first line, handing the bytes they spell
// to `out`: `decoded`, `malformed` with the place and what was expected there in `report`, or
// `input_failed` when there was no memory to read them.
reading_result read_literals(declaration_text& text, decoded_bytes& out, reading_report& report);
