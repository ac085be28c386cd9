// The output's way into place, owned by one object: it makes the temporary file beside the
// output, writes it, and puts it in place once whole; whatever fails, and when it goes
// without having been put in place, it removes all it made.
#pragma once

#include "input_file.h"
#include "output_place.h"

// Why an output could not be begun.
enum class output_refusal { none, cannot_make, name_taken };

struct output_file {
    output_file() = default;
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // For the converter: the output `name`, links followed, to replace what is there, or, new,
    // with at most the permission bits of `input`. Refuses a directory, a read-only file, one
    // this user may not replace, someone else's in a shared folder, the input itself, and a
    // folder that does not exist or cannot be written.
    bool begin_replacing(const native_string& name, const input_file& input);

    // For the decoder: a new output `name` that must not replace anything (a file, a
    // directory, a link), with at most the permission bits `permissions`.
    output_refusal begin_new(const native_string& name, std::uint32_t permissions);

    // Writes the next block of the output.
    bool write(const char* bytes, std::size_t size);

    // Puts the whole output in place. On failure nothing is left of it, and an earlier output
    // stays as it was.
    commit_result commit();

    output_place place;
    output_kind kind = output_kind::replace;
    written_file file;
};
