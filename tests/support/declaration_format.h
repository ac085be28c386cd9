// The declaration's format as the tests know it: its header, its length, the writer's text
// for bytes in memory, and a decoder written apart from the writer.
#pragma once

#include "literal_writer.h"
#include "test_support.h"

#include <string>

// The header line, "chaîne" with the single byte 0xEE, and its CR LF.
extern const std::string declaration_header;

// The declaration of the three bytes "ABC", as the example gives it.
std::string abc_declaration();

// The declaration's length in bytes for an input of `count` bytes.
std::uint64_t declaration_length(std::uint64_t count);

// The writer's whole text for `bytes` held in memory, read in chunks of `chunk` bytes.
std::string declaration_of(const byte_vector& bytes, std::size_t chunk = chunk_bytes);

struct decoded_declaration {
    byte_vector bytes;
    std::string error;  // empty when the text is a well-formed declaration
};

decoded_declaration decode_declaration(const std::string& text);
