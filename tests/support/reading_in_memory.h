// The program's reader run on a text held in memory, as the tests and the fuzz target call it.
#pragma once

#include "declaration_reader.h"
#include "test_support.h"

#include <cstddef>
#include <string>

struct reading_in_memory {
    reading_result result = reading_result::input_failed;
    byte_vector bytes;
    reading_report report;
    std::string expected;  // what a refusal says was expected, the variable's name included
};

// Reads `text` for `variable`, handed over `piece` bytes a call at most, as a pipe or a slow
// file gives fewer bytes than asked.
reading_in_memory read_in_memory(const std::string& text, const std::string& variable = "",
                                 std::size_t piece = std::size_t{1} << 20);
