// Reads a declaration back into bytes, checking every line's shape on the way.
#pragma once

#include "test_support.h"

#include <string>

struct decoded_declaration {
    byte_vector bytes;
    std::string error;  // empty when the text is a well-formed declaration
};

decoded_declaration decode_declaration(const std::string& text);

// The declaration's length in bytes for an input of `count` bytes.
std::uint64_t declaration_length(std::uint64_t count);
