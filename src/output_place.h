// The platform's part of an output's way into place: where the output goes, the file its bytes
// are written to, and how that file is put there.
#pragma once

#include "platform.h"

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
    std::string access_list;       // POSIX only: a regular file's, as the system keeps it; empty for none
};

// The folder an output is made in. On Linux it is held open, so that every name made,
// replaced or removed there stays there, whatever is renamed or linked meanwhile and however
// long its path; on Windows it is the folder's path, empty or ending in a separator.
#ifdef _WIN32
using held_folder = native_string;
#else
struct held_folder {
    held_folder() = default;
    ~held_folder();
    held_folder(const held_folder&) = delete;
    held_folder& operator=(const held_folder&) = delete;
    int descriptor = -1;
};
#endif

// Where an output goes: the folder that holds it, its name there, and what is there now.
struct output_place {
    held_folder folder;
    native_string name;
    file_status status;
};

// Finds where the output `name` goes, symbolic links followed in every component, the last
// one's too when `follow_last`, as far as they may be: in a folder that anyone may write and
// that has the sticky bit (/tmp), a link is followed only when it belongs to this user or to the
// folder's owner, and run as root, only when it is root's, so that no one else can lead the
// output onto a file of their choosing. On Windows, refuses a name the system would read as
// something other than a file of its own (a device, a data stream). False when the name cannot
// be followed or its folder cannot be opened.
bool find_output(const native_string& name, bool follow_last, output_place& place);

// How an output is put in place.
enum class output_kind {
    replace,     // renamed over the target once whole; an earlier output is replaced
    create_new,  // put there once whole, only if the name is still free
    in_place,    // a device or a FIFO, written as it is
};

// The file an output's bytes are written to: a temporary file beside the target, unnamed where
// the file system has such files, or the device or FIFO written in place.
struct written_file {
    native_handle handle{};
    bool is_open = false;
    native_string temporary_name;  // empty while the temporary file has no name
    bool on_disk = false;          // on a disk, not in memory: large writes pay
    bool writes_out = false;       // asks the system to write it out to disk as it goes
    std::uint64_t written = 0;
    std::uint64_t written_out = 0;
};

// Opens the device or FIFO at `place` for writing in place, without truncating it. Refuses
// what turns out, once opened, to be a regular file or a link: the name was swapped since it
// was looked at.
bool open_in_place(const output_place& place, written_file& file);

// Makes the temporary file of an output of the kind `kind` in `place`'s folder, with the
// permission bits `permissions` (POSIX; less the umask, and within the access list of what it
// replaces), named where it must have a name from the start. Until it is put in place or
// discarded, however the program is stopped, nothing is left of it (on Linux, kill -9 aside
// where it has a name).
bool make_temporary_file(const output_place& place, output_kind kind, std::uint32_t permissions, written_file& file);

// The outcome of making a file or a name that must not exist yet.
enum class creation { done, name_taken, unsupported, failed };

// Gives `name`, beside the output, a name no other run uses, `.tolpurk-PID-N`, N a number no
// one can foresee, so that no one can take it beforehand; `make` is tried with new names while
// the one it was given is taken.
template <typename make_function>
creation with_temporary_name(native_string& name, make_function make)
{
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        name = native_text(".tolpurk-") + native_text(std::to_string(process_number()).c_str()) + native_text("-") +
               native_text(std::to_string(unforeseeable_number()).c_str());
        const creation made = make(name);
        if (made != creation::name_taken)
            return made;
    }
    return creation::failed;
}

// Gives the file the owner, group, permission bits, access list or attributes of the file
// `earlier` it replaces, as far as the system lets the program keep them: special bits (setuid,
// setgid) only with the owner and the group they belonged to; where the access list cannot be
// kept, bits that grant no one more than it did.
bool keep_attributes(const written_file& file, const file_status& earlier);

// Writes every byte, however many calls it takes.
bool write_all(written_file& file, const char* bytes, std::size_t size);

// The outcome of putting a file in place.
enum class commit_result { placed, name_taken, failed };

// Closes the whole file and puts it in place as `kind` says. The steps that give it a name and
// put it in place run whole: a signal that comes meanwhile acts after them. On failure nothing
// of it is left, and what was at the name stays as it was; `name_taken` when a new output's
// name was taken while it was written.
commit_result put_in_place(written_file& file, const output_place& place, output_kind kind);

// Closes the file and removes it, if it is a temporary one.
void discard(written_file& file, const output_place& place);
