// The output's way into place: a temporary file in the target's folder, renamed over the
// target, or put there only if the name is free, once whole; or a device written in place.
#include "output_commit.h"

#include <string>

namespace {

// A file renamed over another is written out to disk at the rename by some file systems
// (ext4, btrfs), which takes as long as writing it did. Asked for while the run goes on, in
// steps large enough to cost nothing, it is done by the time of the rename.
constexpr std::uint64_t writing_out_step = std::uint64_t{8} << 20;

constexpr unsigned name_attempts = 100;

// Whether an earlier output is being replaced on a disk: only then is writing out worth asking
// for. A new file is best left to the system.
bool writes_out(const pending_output& output)
{
    return output.on_disk && output.kind == output_kind::replace && output.place.status.kind == file_kind::regular;
}

// Makes a file or a name that no other run uses, beside the target: `make` is tried with
// `.tolpurk-PID-N` while the name is taken, N a number no one can foresee, so that no one can
// take every name a run would try beforehand.
template <typename make_function>
creation with_temporary_name(native_string& name, make_function make)
{
    const native_string stem =
        native_text(".tolpurk-") + native_text(std::to_string(process_number()).c_str()) + native_text("-");
    for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
        name = stem + native_text(std::to_string(unforeseeable_number()).c_str());
        const creation made = make(name);
        if (made != creation::name_taken)
            return made;
    }
    return creation::failed;
}

// The temporary file, with the permission bits `permissions`: unnamed where the file system
// has such files, named otherwise.
bool create_output_file(pending_output& output, std::uint32_t permissions)
{
    output.temporary_name.clear();
    const creation unnamed = create_unnamed_file(output.place.folder, permissions, output.file);
    if (unnamed != creation::unsupported)
        return unnamed == creation::done;
    return with_temporary_name(output.temporary_name, [&output, permissions](const native_string& name) {
               return create_temporary_file(output.place.folder, name, permissions, output.file);
           }) == creation::done;
}

// Holds back stops while it lives.
struct stops_deferred {
    stops_deferred() { defer_stops(); }
    ~stops_deferred() { allow_stops(); }
    stops_deferred(const stops_deferred&) = delete;
    stops_deferred& operator=(const stops_deferred&) = delete;
};

commit_result commit_in_place(pending_output& output)
{
    return close_file(output.file) ? commit_result::placed : commit_result::failed;
}

commit_result commit_new(pending_output& output)
{
    const native_folder& folder = output.place.folder;
    const stops_deferred deferred;
    if (output.temporary_name.empty()) {
        // The unnamed file takes the name itself: linking never replaces anything.
        const creation named = name_unnamed_file(output.file, folder, output.place.name);
        if (named != creation::done) {
            close_file(output.file);
            return named == creation::name_taken ? commit_result::name_taken : commit_result::failed;
        }
        // A file that cannot be closed whole must not stay under the name.
        if (!close_file(output.file)) {
            remove_temporary_file(folder, output.place.name);
            return commit_result::failed;
        }
        forget_temporary_file();
        return commit_result::placed;
    }
    const creation placed = place_new_file(output.file, folder, output.temporary_name, output.place.name);
    if (placed != creation::done) {
        remove_temporary_file(folder, output.temporary_name);
        return placed == creation::name_taken ? commit_result::name_taken : commit_result::failed;
    }
    forget_temporary_file();
    return commit_result::placed;
}

commit_result commit_replacement(pending_output& output)
{
    const native_folder& folder = output.place.folder;
    // Given again once every byte is written: a write by anyone but root clears the setuid
    // and setgid bits.
    if (output.place.status.kind == file_kind::regular && !keep_attributes(output.file, output.place.status)) {
        discard_temporary_file(output.file, folder, output.temporary_name);
        return commit_result::failed;
    }
    // The rest written out before the file gets a name, so that the rename over the earlier
    // output, and the time the temporary name can be seen, are short.
    if (writes_out(output))
        start_writing_out(output.file, output.written_out, output.written - output.written_out);
    const stops_deferred deferred;
    if (output.temporary_name.empty() &&
        with_temporary_name(output.temporary_name, [&output, &folder](const native_string& name) {
            return name_unnamed_file(output.file, folder, name);
        }) != creation::done) {
        close_file(output.file);
        return commit_result::failed;
    }
    if (!close_temporary_file(output.file) || !replace_file(folder, output.temporary_name, output.place.name)) {
        remove_temporary_file(folder, output.temporary_name);
        return commit_result::failed;
    }
    forget_temporary_file();
    return commit_result::placed;
}

}  // namespace

bool begin_output(const native_string& name, const opened_input& input, pending_output& output)
{
    if (!output_name_usable(name) || !find_output(name, output.place))
        return false;
    const file_status& status = output.place.status;
    bool usable = true;
    switch (status.kind) {
    case file_kind::directory:
        usable = false;
        break;
    case file_kind::other:
        output.kind = output_kind::in_place;
        usable = status.trusted && open_in_place(output.place, output.file);
        break;
    case file_kind::regular:
        // Replacing the input would destroy it; replacing a read-only file would defeat its
        // protection; one this user may not replace is refused before any work. The earlier
        // output's owner and bits are the temporary file's from the start, so that a named
        // one is no more open to others than the earlier output was.
        usable = !(status.identity == input.identity) && status.writable && status.replaceable &&
                 create_output_file(output, status.attributes);
        if (usable && !keep_attributes(output.file, status)) {
            discard_temporary_file(output.file, output.place.folder, output.temporary_name);
            usable = false;
        }
        break;
    case file_kind::missing:
        // A declaration of a private file is private: a new output has at most the input's bits.
        usable = create_output_file(output, input.permissions);
        break;
    }
    if (!usable) {
        release_folder(output.place);
        return false;
    }
    output.on_disk = output.kind != output_kind::in_place && lies_on_disk(output.file);
    return true;
}

bool begin_new_output(const native_string& name, std::uint32_t permissions, pending_output& output, bool& taken)
{
    taken = false;
    if (!output_name_usable(name) || !find_new_output(name, output.place))
        return false;
    output.kind = output_kind::create_new;
    taken = output.place.status.kind != file_kind::missing;
    if (taken || !create_output_file(output, permissions)) {
        release_folder(output.place);
        return false;
    }
    output.on_disk = lies_on_disk(output.file);
    return true;
}

bool write_output(pending_output& output, const char* text, std::size_t size)
{
    if (!write_all(output.file, text, size))
        return false;
    output.written += size;
    if (writes_out(output) && output.written - output.written_out >= writing_out_step) {
        start_writing_out(output.file, output.written_out, output.written - output.written_out);
        output.written_out = output.written;
    }
    return true;
}

commit_result commit_output(pending_output& output)
{
    commit_result result = commit_result::failed;
    switch (output.kind) {
    case output_kind::in_place:
        result = commit_in_place(output);
        break;
    case output_kind::create_new:
        result = commit_new(output);
        break;
    case output_kind::replace:
        result = commit_replacement(output);
        break;
    }
    release_folder(output.place);
    return result;
}

void abandon_output(pending_output& output)
{
    if (output.kind == output_kind::in_place)
        close_file(output.file);
    else
        discard_temporary_file(output.file, output.place.folder, output.temporary_name);
    release_folder(output.place);
}
