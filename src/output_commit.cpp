// The output's way into place: a temporary file in the target's directory, renamed over it.
#include "output_commit.h"

#include <string>

namespace {

// A file renamed over another is written out to disk at the rename by some file systems
// (ext4, btrfs), which takes as long as writing it did. Asked for while the run goes on, in
// steps large enough to cost nothing, it is done by the time of the rename.
constexpr std::uint64_t writing_out_step = std::uint64_t{8} << 20;

constexpr unsigned name_attempts = 100;

bool is_separator(native_char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';  // "C:x.bin" lies in drive C's current directory
#else
    return c == '/';
#endif
}

native_string directory_of(const native_string& name)
{
    std::size_t end = name.size();
    while (end > 0 && !is_separator(name[end - 1]))
        --end;
    return name.substr(0, end);
}

// Makes a file or a name that no other run uses, beside the target: `make` is tried with
// `.tolpurk-PID-N` for N = 0, 1, ... while the name is taken.
template <typename make_function>
creation with_temporary_name(const native_string& directory, native_string& name, make_function make)
{
    const native_string stem = directory + native_text(".tolpurk-") +
                               native_text(std::to_string(process_number()).c_str()) + native_text("-");
    for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
        name = stem + native_text(std::to_string(attempt).c_str());
        const creation made = make(name);
        if (made != creation::name_taken)
            return made;
    }
    return creation::failed;
}

// The temporary file: unnamed where the file system has such files, named otherwise.
bool create_output_file(pending_output& output)
{
    output.temporary_name.clear();
    const creation unnamed = create_unnamed_file(output.directory, output.file);
    if (unnamed != creation::unsupported)
        return unnamed == creation::done;
    return with_temporary_name(output.directory, output.temporary_name, [&output](const native_string& name) {
               return create_temporary_file(name, output.file);
           }) == creation::done;
}

commit_result commit_new_output(pending_output& output)
{
    if (output.temporary_name.empty()) {
        // The unnamed file takes the name itself: linking never replaces anything.
        const creation named = name_unnamed_file(output.file, output.target);
        if (named != creation::done) {
            close_file(output.file);
            return named == creation::name_taken ? commit_result::name_taken : commit_result::failed;
        }
        // A file that cannot be closed whole must not stay under the name.
        if (!close_file(output.file)) {
            remove_temporary_file(output.target);
            return commit_result::failed;
        }
        forget_temporary_file();
        return commit_result::placed;
    }
    if (!close_temporary_file(output.file)) {
        remove_temporary_file(output.temporary_name);
        return commit_result::failed;
    }
    const creation placed = place_new_file(output.temporary_name, output.target);
    if (placed != creation::done) {
        remove_temporary_file(output.temporary_name);
        return placed == creation::name_taken ? commit_result::name_taken : commit_result::failed;
    }
    forget_temporary_file();
    return commit_result::placed;
}

// Holds back stops while it lives.
struct stops_deferred {
    stops_deferred() { defer_stops(); }
    ~stops_deferred() { allow_stops(); }
    stops_deferred(const stops_deferred&) = delete;
    stops_deferred& operator=(const stops_deferred&) = delete;
};

}  // namespace

bool begin_output(const native_string& name, const file_identity& input, pending_output& output)
{
    // A link stays a link: what it leads to is replaced, as an editor saving through it does.
    file_status status;
    if (!output_name_usable(name) || !follow_links(name, output.target) || !inspect_file(output.target, status))
        return false;
    switch (status.kind) {
    case file_kind::directory:
        return false;
    case file_kind::other:
        output.in_place = true;
        return open_in_place(output.target, output.file);
    case file_kind::regular:
        // Replacing the input would destroy it; replacing a read-only file would defeat
        // its protection.
        if (status.identity == input || !status.writable)
            return false;
        break;
    case file_kind::missing:
        break;
    }
    output.directory = directory_of(output.target);
    if (!create_output_file(output))
        return false;
    if (status.kind == file_kind::regular && !keep_attributes(output.file, status)) {
        discard_temporary_file(output.file, output.temporary_name);
        return false;
    }
    output.on_disk = lies_on_disk(output.file);
    // A new file is best left to the system.
    output.writes_out = output.on_disk && status.kind == file_kind::regular;
    return true;
}

bool begin_new_output(const native_string& name, pending_output& output, bool& taken)
{
    taken = false;
    if (!output_name_usable(name) || !name_is_taken(name, taken) || taken)
        return false;
    output.target = name;
    output.directory = directory_of(name);
    output.must_be_new = true;
    return create_output_file(output);
}

bool write_output(pending_output& output, const char* text, std::size_t size)
{
    if (!write_all(output.file, text, size))
        return false;
    output.written += size;
    if (output.writes_out && output.written - output.written_out >= writing_out_step) {
        start_writing_out(output.file, output.written_out, output.written - output.written_out);
        output.written_out = output.written;
    }
    return true;
}

commit_result commit_output(pending_output& output)
{
    if (output.in_place)
        return close_file(output.file) ? commit_result::placed : commit_result::failed;
    const stops_deferred deferred;
    if (output.must_be_new)
        return commit_new_output(output);
    if (output.temporary_name.empty() &&
        with_temporary_name(output.directory, output.temporary_name, [&output](const native_string& name) {
            return name_unnamed_file(output.file, name);
        }) != creation::done) {
        close_file(output.file);
        return commit_result::failed;
    }
    if (!close_temporary_file(output.file) || !replace_file(output.temporary_name, output.target)) {
        remove_temporary_file(output.temporary_name);
        return commit_result::failed;
    }
    forget_temporary_file();
    return commit_result::placed;
}

void abandon_output(pending_output& output)
{
    if (output.in_place)
        close_file(output.file);
    else
        discard_temporary_file(output.file, output.temporary_name);
}
