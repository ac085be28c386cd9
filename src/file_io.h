// The file and console calls the programs need, one implementation per platform.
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

// The folder an output is made in. On Linux it is held open, so that every name made,
// replaced or removed there stays there, whatever is renamed or linked meanwhile and however
// long its path; on Windows it is the folder's path, empty or ending in a separator.
#ifdef _WIN32
using native_folder = native_string;
#else
using native_folder = int;
#endif

// Widens an ASCII text to a native string.
native_string native_text(const char* ascii);

// A command-line argument as UTF-8 (on POSIX, as it was given).
std::string utf8_text(const native_char* text);

// Makes a write to a pipe whose reader has gone, or past the file-size limit, fail as a
// write does, instead of ending the program. Called once, when the program starts.
void let_writes_fail();

// What tells two names of one file apart from two files.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const file_identity& other) const
    {
        return device == other.device && number == other.number;
    }
};

// An input open for reading: which file it is, the size it reports (a hint, never a limit: a
// file in /proc says 0 and holds bytes), and its permission bits, the most a new output gets.
struct opened_input {
    native_handle file{};
    file_identity identity;
    std::uint64_t reported_size = 0;
    std::uint32_t permissions = 0666;  // POSIX only
};

// Opens an existing regular file for reading, links followed as `find_output` follows them.
// Refuses, without opening it, a missing file, a directory, a FIFO, a device or a socket.
bool open_regular_file(const native_string& name, opened_input& input);

// Reads at most `size` bytes into `into`. Returns the number read, 0 at the end of the
// file, or -1 on an error.
std::int64_t read_some(native_handle file, unsigned char* into, std::size_t size);

// Writes every byte, however many calls it takes.
bool write_all(native_handle file, const char* bytes, std::size_t size);

bool close_file(native_handle file);

// Whether the file lies on a disk, where large writes cost less per byte and writing its
// bytes out while the run goes on can pay; not in memory (tmpfs), nor where the system has no
// call to ask with.
bool lies_on_disk(native_handle file);

// Asks the system to start writing `size` bytes from `offset` out to disk, without waiting.
void start_writing_out(native_handle file, std::uint64_t offset, std::uint64_t size);

// False for an output name the system would read as something other than a file of its
// own: on Windows a device (NUL, COM1) or a data stream of another file (a colon anywhere
// but after a drive letter at the start).
bool output_name_usable(const native_string& name);

// What an output's name leads to.
enum class file_kind { missing, regular, directory, other };
struct file_status {
    file_kind kind = file_kind::missing;
    bool writable = false;     // false for a read-only file, whoever runs the program
    bool replaceable = false;  // this user may put another file in its place
    bool trusted = true;       // not someone else's in a shared folder (/tmp), whoever runs the program
    file_identity identity;
    std::uint32_t attributes = 0;  // permission bits on POSIX, file attributes on Windows
    std::uint32_t owner = 0;       // POSIX only
    std::uint32_t group = 0;
};

// Where an output goes: the folder that holds it and its name there, and what is there now.
struct output_place {
    native_folder folder{};
    bool held = false;  // the folder is held, to be released
    native_string name;
    file_status status;
};

// Finds where the output `name` goes, symbolic links followed in every component, as far as
// they may be: in a folder that anyone may write and that has the sticky bit (/tmp), a link is
// followed only when it belongs to this user or to the folder's owner, and run as root, only
// when it is root's, so that no one else can lead the output onto a file of their choosing.
// False when the name cannot be followed or its folder cannot be opened; otherwise the folder
// is held until released.
bool find_output(const native_string& name, output_place& place);

// The same without following the last component: for an output that must be new, which
// anything there, a link included, stands in the way of.
bool find_new_output(const native_string& name, output_place& place);

void release_folder(output_place& place);

// Opens an existing file that is not a regular file (a device, a FIFO) for writing in
// place, without truncating it. Refuses what turns out, once opened, to be a regular file or
// a link: the name was swapped since it was inspected.
bool open_in_place(const output_place& place, native_handle& file);

// The outcome of making a file or a name that must not exist yet.
enum class creation { done, name_taken, unsupported, failed };

// Creates a file in `folder` that has no name until it is given one, so that nothing is left
// of it whatever ends the program, with the permission bits `permissions` (POSIX; less the
// umask). `unsupported` where the system or the file system has no such files, or no way to
// name them.
creation create_unnamed_file(const native_folder& folder, std::uint32_t permissions, native_handle& file);

// Creates the file `name` in `folder`, for an output to be put in place later, readable as well
// as writable. Until it is put in place, or removed, stopping the program removes it: on Linux
// any signal that can be caught, on Windows however the program ends.
creation create_temporary_file(const native_folder& folder, const native_string& name, std::uint32_t permissions,
                               native_handle& file);

// Gives a file made by `create_unnamed_file` the name `name` in `folder`, which is then
// removed, as a temporary file's, if the program is stopped before it is put in place.
creation name_unnamed_file(native_handle file, const native_folder& folder, const native_string& name);

// The process number, which keeps the temporary names of two runs apart.
std::uint64_t process_number();

// A number no one can foresee, for a temporary name that no one can take beforehand.
std::uint32_t unforeseeable_number();

// Gives the file the owner, group, permission bits or attributes that `find_output`
// reported for the file it replaces, as far as the system lets the program keep them:
// special bits (setuid, setgid) only with the owner and the group they belonged to.
bool keep_attributes(native_handle file, const file_status& earlier);

// Closes a temporary file whose bytes are all written, so that it stays once put in place.
bool close_temporary_file(native_handle file);

// Puts the temporary file `from` in place of `target`, both in `folder`, replacing it.
bool replace_file(const native_folder& folder, const native_string& from, const native_string& target);

// Closes the whole temporary file `file`, named `from`, and puts it in place as `target`, both
// in `folder`; `target` must not exist: a name taken meanwhile (a file, a directory, a link,
// even one that leads nowhere) is left as it is. On failure the temporary file is still there.
creation place_new_file(native_handle file, const native_folder& folder, const native_string& from,
                        const native_string& target);

// Removes a temporary file, closed or named (`name` empty for an unnamed one).
void discard_temporary_file(native_handle file, const native_folder& folder, const native_string& name);
void remove_temporary_file(const native_folder& folder, const native_string& name);

// The temporary file is in place: stopping the program no longer removes it.
void forget_temporary_file();

// Holds back, until `allow_stops`, every signal that can be held, so that the few steps that
// put a whole output in place run whole: a signal that comes meanwhile acts after them.
// Windows has no such signals: there the temporary file's deletion mark does the work.
void defer_stops();
void allow_stops();

// Writes one line to standard output, `text`, then `name` and `after` when given, ended as
// the console ends lines, at once. Takes no memory, so that it can report running out of it.
void print_line(const char* text, const native_char* name = nullptr, const char* after = "");

#ifdef _WIN32
// The longest path the wide file calls take, and the longest line: a name of that length
// and the words around it.
constexpr std::size_t longest_path = 32'768;
constexpr std::size_t longest_line = longest_path + 128;

// Puts the line `print_line` writes, without its line end, in `line`, which holds
// `longest_line` characters; returns its length.
std::size_t compose_line(wchar_t* line, const char* text, const native_char* name, const char* after);
#endif
