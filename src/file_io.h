// The file, console and thread calls the programs need, one implementation per platform.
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

// A command-line argument as UTF-8 (on POSIX, as it was given).
std::string utf8_text(const native_char* text);

// What tells two names of one file apart from two files.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const file_identity& other) const
    {
        return device == other.device && number == other.number;
    }
};

// Opens an existing regular file for reading. Refuses, without opening it, a missing file,
// a directory, a FIFO, a device or a socket.
bool open_regular_file(const native_string& name, native_handle& file, file_identity& identity);

// Reads at most `size` bytes into `into`. Returns the number read, 0 at the end of the
// file, or -1 on an error.
std::int64_t read_some(native_handle file, unsigned char* into, std::size_t size);

// Writes every byte, however many calls it takes.
bool write_all(native_handle file, const char* bytes, std::size_t size);

bool close_file(native_handle file);

// Asks the system to start writing `size` bytes from `offset` out to disk, without waiting
// for it; where the system has no such call, does nothing.
void start_writing_out(native_handle file, std::uint64_t offset, std::size_t size);

// False for an output name the system would read as something other than a file of its
// own: on Windows a device (NUL, COM1) or a data stream of another file (a colon).
bool output_name_usable(const native_string& name);

// What a name leads to, links followed.
enum class file_kind { missing, regular, directory, other };
struct file_status {
    file_kind kind = file_kind::missing;
    bool writable = false;
    file_identity identity;
    std::uint32_t attributes = 0;  // permission bits on POSIX, file attributes on Windows
};
bool inspect_file(const native_string& name, file_status& status);

// The name a chain of symbolic links ends at, or the name itself when it is no link.
bool follow_links(const native_string& name, native_string& target);

// Opens an existing file that is not a regular file (a device, a FIFO) for writing in place.
bool open_in_place(const native_string& name, native_handle& file);

// Creates a file in `directory` (empty, or ending in a separator) for an output to be put in
// place later. Where the system allows, the file has no name until it is given one, so that
// nothing is left behind whatever ends the program; otherwise `name` is set.
bool create_temporary_file(const native_string& directory, native_handle& file, native_string& name);

// Gives the file the permission bits or attributes that `inspect_file` reported.
bool set_attributes(native_handle file, const native_string& name, std::uint32_t attributes);

// Puts a file made by `create_temporary_file` in place of `target`, replacing it, and
// closes it. On failure the file is removed.
bool put_in_place(native_handle file, const native_string& temporary_name,
                  const native_string& directory, const native_string& target);

// The same for a `target` that must not exist: fails, leaving whatever took the name
// meanwhile as it is, when it does.
bool put_in_place_as_new(native_handle file, const native_string& temporary_name, const native_string& target);

// Whether anything has the name: a file, a directory, a link, even one that leads nowhere.
bool name_is_taken(const native_string& name, bool& taken);

// Closes and removes a file made by `create_temporary_file`.
void discard_temporary_file(native_handle file, const native_string& temporary_name);

// Writes one line to standard output, `text`, then `name` and `after` when given, ended as
// the console ends lines, and flushes it. Takes no memory, so that it can report running
// out of it.
void print_line(const char* text, const native_char* name = nullptr, const char* after = "");

// A second thread, and a counting semaphore to hand work between two threads. The handle
// must stay in place until the thread is joined.
struct thread_handle {
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    std::uintptr_t id = 0;
};
// Runs `body(argument)` on a new thread; false when no thread can be had.
bool start_thread(thread_handle& thread, void (*body)(void*), void* argument);
void join_thread(thread_handle& thread);

struct semaphore;
semaphore* make_semaphore(unsigned initial);
void free_semaphore(semaphore* counter);
void wait_semaphore(semaphore* counter);
void post_semaphore(semaphore* counter);
