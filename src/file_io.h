// The file and console calls the converter needs, one implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
// The Windows command line is Unicode text: names stay wide from wmain to the file calls.
using native_char = wchar_t;
using native_handle = void*;
#else
using native_char = char;
using native_handle = int;
#endif
using native_string = std::basic_string<native_char>;

// Widens an ASCII text to a native string.
native_string native_text(const char* ascii);

// A block of `size` bytes for a whole input, released with std::free; null when memory is
// short. Large blocks ask for huge pages where the system has them: touching a fresh block
// page by page costs far more than reading the file into it.
unsigned char* allocate_input_buffer(std::size_t size);

// Opens an existing regular file for reading and measures it. Fails at once, without
// blocking, for a missing file, a directory, a FIFO, a device or a socket.
bool open_regular_file(const native_string& name, native_handle& file, std::uint64_t& size);

// Reads at most `size` bytes into `into`. Returns the number read, 0 at the end of the
// file, or -1 on an error.
std::int64_t read_some(native_handle file, unsigned char* into, std::size_t size);

// Creates the file, or truncates it when it exists, for writing.
bool create_output_file(const native_string& name, native_handle& file);

// Writes every byte, however many calls it takes.
bool write_all(native_handle file, const char* bytes, std::size_t size);

bool close_file(native_handle file);

// Empties and removes a file that could not be written whole, so that no part of it can
// pass for a complete declaration.
void remove_incomplete_file(const native_string& name);

// Writes one line to standard output, `text`, then `name` and `after` when given, ended as
// the console ends lines, and flushes it. On POSIX it takes no memory, so that it can
// report running out of it.
void print_line(const char* text, const native_char* name = nullptr, const char* after = "");
