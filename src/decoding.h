// The decoder's run: a declaration's text to the bytes it spells, in a new file.
#pragma once

#include "declaration_reader.h"
#include "messages.h"
#include "run_steps.h"

#include <string>

// Reads the declaration of `variable` (the first one when it is empty) from the text file
// `input_name` and writes the bytes it spells to the new file `output_name`. Returns what the
// run came to; where the text is refused, `reading` says where and what was expected there.
run_outcome decode(const native_string& input_name, const native_string& output_name, const std::string& variable,
                   reading_report& reading);

// Decodes as `decode` does. Returns the exit status: 0, or 1 after handing the failure's line
// to `report`.
int decode_file(const native_string& input_name, const native_string& output_name, const std::string& variable,
                line_reporter report);
