// An input file, open for reading from its start to its end, closed when it goes.
#pragma once

#include "platform.h"

struct input_file {
    input_file() = default;
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // Opens the existing regular file `name`, links followed as an output's are (see
    // `find_output`). Refuses, without opening it, a missing file, a directory, a FIFO, a
    // device or a socket.
    bool open(const native_string& name);

    // Reads at most `size` bytes into `into`. Returns the number read, 0 at the end of the
    // file, or -1 on an error.
    std::int64_t read_some(unsigned char* into, std::size_t size);

    native_handle handle{};
    bool is_open = false;
    file_identity identity;
    // A hint, never a limit: a file in /proc says 0 and holds bytes.
    std::uint64_t reported_size = 0;
    // The most a new output made from it gets (POSIX).
    std::uint32_t permissions = 0666;
};
