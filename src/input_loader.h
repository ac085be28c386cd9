// Reads a whole input file into memory, byte for byte.
#pragma once

#include "file_io.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>

struct input_bytes {
    std::unique_ptr<unsigned char, decltype(&::free)> bytes{nullptr, &::free};
    std::size_t count = 0;
};

// Empty when the file cannot be opened, is not a regular file, does not fit in memory or
// cannot be read. A file that shrinks while it is read gives the bytes it still had.
std::optional<input_bytes> load_input_file(const native_string& name);
