// The decoder's run: a declaration's text to the bytes it spells, in a new file; and every
// declaration of a text, each to a new file of its own.
#pragma once

#include "declaration_reader.h"
#include "messages.h"
#include "run_steps.h"

#include <functional>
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

// Gives the name of the new file a declaration found in a text of several goes to, told of its
// first line; false to leave the declaration out.
using output_naming = std::function<bool(const first_line_found& found, native_string& output_name)>;
// Told what a declaration given a name came to, and, where its text was refused, where and
// what was expected there.
using declaration_outcome = std::function<void(run_outcome outcome, const reading_report& reading)>;

// Reads every declaration of `text` in turn (`read_every_declaration`) and writes the bytes of
// each to the new file `output_for` names, never over anything there, each put in place once
// whole before the next is read; tells `told` what each came to. A declaration left out, or
// whose file cannot be begun, is read through all the same. Returns `decoded` once the text is
// read through, `malformed` when it holds no declaration (`reading` says where it ended), or
// `input_failed` when there was no memory to read it.
reading_result decode_each(const text_source& text, const output_naming& output_for, const declaration_outcome& told,
                           reading_report& reading);
