// The converter's run: one input file to its declaration in "tolpurk_<name>.txt".
#pragma once

#include "messages.h"
#include "run_steps.h"

// The output's name for the input `input_name`: "tolpurk_" + `input_name` + ".txt".
native_string output_name_of(const native_string& input_name);

// Converts the file `input_name`, relative to the current directory, into its output
// `output_name` (its `output_name_of`); returns what the run came to.
run_outcome convert(const native_string& input_name, const native_string& output_name);

// Converts the file `input_name` into its output. Returns the exit status: 0, or 1 after handing the failure's line
// to `report`.
int convert_file(const native_string& input_name, line_reporter report);

// The way back: the input's name that the output's name `output_name` was made from, in
// any letter case of "tolpurk_" and ".txt" (as Windows reads names). False for a name that no
// input gives.
bool input_name_of(const native_string& output_name, native_string& input_name);
