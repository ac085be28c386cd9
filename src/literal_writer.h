// Writes bytes as the string declaration that carries them in the application's source.
#pragma once

#include <cstddef>
#include <functional>

constexpr std::size_t bytes_per_line = 20;

// Receives the declaration's text in order, a block at a time; returns false when the
// block could not be written.
using text_sink = std::function<bool(const char* text, std::size_t size)>;

// Writes the whole declaration, from the header line to the closing empty line, with
// CR LF line ends. Returns false as soon as the sink fails.
bool write_string_declaration(const text_sink& output, const unsigned char* bytes,
                              std::size_t count);
