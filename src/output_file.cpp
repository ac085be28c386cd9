// The output's way into place, the same on every platform: what may be replaced, and the steps
// in their order. The platform does each step (output_place_*.cpp).
#include "output_file.h"

output_file::~output_file()
{
    if (file.is_open)
        discard(file, place);
}

bool output_file::begin_replacing(const native_string& name, const input_file& input)
{
    if (!find_output(name, true, place))
        return false;
    const file_status& status = place.status;
    switch (status.kind) {
    case file_kind::directory:
        return false;
    case file_kind::other:
        kind = output_kind::in_place;
        return status.trusted && open_in_place(place, file);
    case file_kind::regular:
        // Replacing the input would destroy it; replacing a read-only file would defeat its
        // protection; one this user may not replace is refused before any work. The earlier
        // output's owner and bits are the temporary file's from the start, so that a named one
        // is no more open to others than the earlier output was.
        return !(status.identity == input.identity) && status.writable && status.replaceable &&
               make_temporary_file(place, kind, status.attributes, file) && keep_attributes(file, status);
    case file_kind::missing:
        // A declaration of a private file is private: a new output has at most the input's bits.
        return make_temporary_file(place, kind, input.permissions, file);
    }
    return false;
}

output_refusal output_file::begin_new(const native_string& name, std::uint32_t permissions)
{
    kind = output_kind::create_new;
    if (!find_output(name, false, place))
        return output_refusal::cannot_make;
    if (place.status.kind != file_kind::missing)
        return output_refusal::name_taken;
    return make_temporary_file(place, kind, permissions, file) ? output_refusal::none : output_refusal::cannot_make;
}

bool output_file::write(const char* bytes, std::size_t size)
{
    return write_all(file, bytes, size);
}

commit_result output_file::commit()
{
    // Given again once every byte is written: a write by anyone but root clears the setuid and
    // setgid bits.
    if (kind == output_kind::replace && place.status.kind == file_kind::regular && !keep_attributes(file, place.status))
        return commit_result::failed;
    return put_in_place(file, place, kind);
}
