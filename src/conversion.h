// The converter's run: one input file to its declaration in "tolpurk_<name>.txt".
#pragma once

#include "messages.h"

// Converts the file `input_name`, relative to the current directory, into the file
// "tolpurk_" + `input_name` + ".txt". Returns the exit status: 0, or 1 after handing the
// failure's line to `report`.
int convert_file(const native_string& input_name, line_reporter report);
