// The converter's run: one input file to its declaration in "tolpurk_<name>.txt".
#pragma once

#include "file_io.h"

// Receives the one line that reports a failure, in the pieces `print_line` takes.
using line_reporter = void (*)(const char* text, const native_char* name, const char* after);

// Converts the file `input_name`, relative to the current directory, into the file
// "tolpurk_" + `input_name` + ".txt". Returns the exit status: 0, or 1 after handing the
// failure's line to `report`.
int convert_file(const native_string& input_name, line_reporter report);
