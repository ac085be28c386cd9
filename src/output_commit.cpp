// The output's way into place: a temporary file in the target's directory, renamed over it.
#include "output_commit.h"

namespace {

bool is_separator(native_char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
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
    output.replaces_file = status.kind == file_kind::regular;
    output.directory = directory_of(output.target);
    if (!create_temporary_file(output.directory, output.file, output.temporary_name))
        return false;
    if (status.kind == file_kind::regular &&
        !set_attributes(output.file, output.temporary_name, status.attributes)) {
        discard_temporary_file(output.file, output.temporary_name);
        return false;
    }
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
    return create_temporary_file(output.directory, output.file, output.temporary_name);
}

bool write_output(pending_output& output, const char* text, std::size_t size)
{
    if (!write_all(output.file, text, size))
        return false;
    // A file renamed over another is written out to disk at the rename by some file
    // systems (ext4, btrfs), which takes as long as writing it did. Written out while the
    // run goes on, it costs nothing more; a new file is best left to the system, and so is
    // a file written in one block, which costs less to write out than to ask for it.
    if (output.replaces_file && output.written > 0)
        start_writing_out(output.file, output.written, size);
    output.written += size;
    return true;
}

bool commit_output(pending_output& output)
{
    if (output.in_place)
        return close_file(output.file);
    if (output.must_be_new)
        return put_in_place_as_new(output.file, output.temporary_name, output.target);
    return put_in_place(output.file, output.temporary_name, output.directory, output.target);
}

void abandon_output(pending_output& output)
{
    if (output.in_place)
        close_file(output.file);
    else
        discard_temporary_file(output.file, output.temporary_name);
}
