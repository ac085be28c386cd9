// Reads the input file, byte for byte, a chunk at a time.
#pragma once

#include "input_file.h"

#include <cstddef>
#include <cstdint>

// Fills `chunk` with the file's next `size` bytes, or with as many as are left before its
// end. Returns the number of bytes read, or -1 when the file cannot be read. The end is
// where reading stops, whatever size the file reports: a file in /proc that says it is
// empty, or one that grows while it is read, gives every byte it holds.
std::int64_t load_input_file(input_file& file, unsigned char* chunk, std::size_t size);
