// What each platform gives every program: its characters, its start, its console line, and
// which file is which.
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

// An ASCII text as a native string.
inline native_string native_text(const char* ascii)
{
    return native_string(ascii, ascii + std::char_traits<char>::length(ascii));
}

// A command-line argument as UTF-8 (on POSIX, as it was given).
std::string utf8_text(const native_char* text);

// Readies the process, once, when it starts: a write that cannot be done (a pipe whose reader
// has gone, a file past its size limit on Linux; a drive with no disk on Windows) fails as a
// write, instead of ending the program or asking the user.
void prepare_process();

// Writes one line to standard output, `text`, then `name` and `after` when given, ended as
// the console ends lines, at once. Takes no memory, so that it can report running out of it.
void print_line(const char* text, const native_char* name = nullptr, const char* after = "");

#ifdef _WIN32
// The longest path the wide file calls take.
constexpr std::size_t longest_path = 32'768;
#endif

// What tells two names of one file apart from two files.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const file_identity& other) const
    {
        return device == other.device && number == other.number;
    }
};

// The process number, which keeps the temporary names of two runs apart.
std::uint64_t process_number();

// A number no one can foresee, for a temporary name that no one can take beforehand.
std::uint32_t unforeseeable_number();
