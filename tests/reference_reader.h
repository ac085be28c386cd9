// A reader of declarations written apart from the program's, plainly, on the whole text at
// once: whether a text holds a first declaration that must be read, and the bytes it spells.
// The fuzz target holds the program's reader to it.
#pragma once

#include "test_support.h"

#include <string>

struct reference_reading {
    bool accepted = false;
    byte_vector bytes;
};

reference_reading reference_read(const std::string& text);
