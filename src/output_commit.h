// Puts the output in place only when it is whole: the output is written to a temporary file
// beside its target, which then takes the target's name in one step.
#pragma once

#include "file_io.h"

// How an output is put in place.
enum class output_kind {
    replace,     // renamed over the target once whole; an earlier output is replaced
    create_new,  // put there once whole, only if the name is still free
    in_place,    // a device or a FIFO, written as it is
};

struct pending_output {
    output_place place;  // the target: its folder, its name there, what is there now
    output_kind kind = output_kind::replace;
    native_handle file{};
    native_string temporary_name;  // empty while the temporary file has no name
    bool on_disk = false;          // a temporary file on a disk, not in memory
    std::uint64_t written = 0;
    std::uint64_t written_out = 0;  // how far writing out has been asked for
};

// Prepares the output `name` for writing, links followed, to replace what is there, or, new,
// with at most the permission bits of the input `input`. Fails when it is a directory, is
// read-only or may not be replaced by this user, is someone else's in a shared folder, is the
// input itself, or its folder does not exist or cannot be written.
bool begin_output(const native_string& name, const opened_input& input, pending_output& output);

// Prepares an output that must not replace anything, with at most the permission bits
// `permissions`: fails, with `taken` set, when the name is already in use (a file, a
// directory, a link), and when it cannot be created.
bool begin_new_output(const native_string& name, std::uint32_t permissions, pending_output& output, bool& taken);

// Writes the next block of the output.
bool write_output(pending_output& output, const char* text, std::size_t size);

// Closes the written output and puts it in place. On failure nothing is left of it, and
// an earlier output stays as it was; `name_taken` when a new output's name was taken while
// it was written.
enum class commit_result { placed, name_taken, failed };
commit_result commit_output(pending_output& output);

// Drops the output: the earlier one stays as it was.
void abandon_output(pending_output& output);
