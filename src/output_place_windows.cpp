// The output's way into place on Windows: a temporary file beside the output, marked for
// deletion from its creation until it is whole, then moved into place.
#include "output_place.h"

#include "windows_files.h"
#include "windows_names.h"

#include <windows.h>

namespace {

// WriteFile takes 32-bit sizes; larger requests are split.
constexpr std::size_t largest_write = std::size_t{1} << 30;

// A temporary file is marked for deletion from its creation, so that the system removes it
// however the program ends (Ctrl-C, a closed console, taskkill /f, a crash); the mark is
// cleared only once the file is whole, just before it is closed and moved into place.
bool mark_for_deletion(HANDLE file, bool marked)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = marked ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Splits a path into its folder, empty or ending in a separator, and its last component.
void split_path(const native_string& path, output_place& place)
{
    // "C:x.bin" lies in drive C's current folder.
    const std::size_t separator = path.find_last_of(L"\\/:");
    const std::size_t end = separator == native_string::npos ? 0 : separator + 1;
    place.folder = path.substr(0, end);
    place.name = path.substr(end);
}

// What the file `name` is, and which file, for an output to replace it.
bool status_of(const native_string& name, file_status& status)
{
    const native_string path = long_path(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        status.kind = file_kind::missing;
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    status.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::directory : file_kind::regular;
    status.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    status.replaceable = true;
    status.attributes = attributes;
    if (status.kind != file_kind::regular)
        return true;
    // Opened for no access at all, only to learn which file it is.
    const HANDLE file = ::CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = identity_of(file, status.identity);
    ::CloseHandle(file);
    return known;
}

// The full path `name` leads to, links followed; `name` itself where nothing is there yet.
bool final_path(const native_string& name, native_string& target)
{
    // Opened for no access at all, only to learn the path it leads to.
    target = name;
    const HANDLE file = ::CreateFileW(long_path(name).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    static wchar_t path[longest_path];
    const DWORD length = ::GetFinalPathNameByHandleW(file, path, longest_path, FILE_NAME_NORMALIZED);
    ::CloseHandle(file);
    if (length == 0 || length >= longest_path)
        return false;
    target.assign(path, length);
    return true;
}

bool close_written(written_file& file, bool keep)
{
    file.is_open = false;
    const bool kept = !keep || mark_for_deletion(file.handle, false);
    return ::CloseHandle(file.handle) != 0 && kept;
}

// Moves the closed temporary file over `to`. A file that another program has open, even to
// look at it, cannot be replaced until it is closed: another run of ours learning what the
// name leads to, an editor or a virus scanner. Such a wait is retried for about a second.
bool move_over(const native_string& from, const native_string& to)
{
    for (DWORD attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 20)
            return false;
        ::Sleep(5 * attempt);
    }
}

}  // namespace

bool find_output(const native_string& name, bool follow_last, output_place& place)
{
    // A device (NUL, COM1) or a data stream of another file (a colon anywhere but after a
    // drive letter at the start) is no file of its own.
    if (names_a_data_stream(name) || is_windows_device_name(name))
        return false;
    place.status = file_status{};
    if (!follow_last) {
        split_path(name, place);
        const DWORD attributes = ::GetFileAttributesW(long_path(name).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return ::GetLastError() == ERROR_FILE_NOT_FOUND;
        place.status.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::directory : file_kind::other;
        return true;
    }
    native_string target;
    if (!final_path(name, target))
        return false;
    split_path(target, place);
    return status_of(target, place.status);
}

bool open_in_place(const output_place& place, written_file& file)
{
    // Only a file that is no file on disk is written in place: a name swapped meanwhile for
    // a file on disk is left alone.
    file.handle = ::CreateFileW(long_path(place.folder + place.name).c_str(), GENERIC_WRITE, share_all, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    file.is_open = file.handle != INVALID_HANDLE_VALUE;
    return file.is_open && ::GetFileType(file.handle) != FILE_TYPE_DISK;
}

bool make_temporary_file(const output_place& place, output_kind, std::uint32_t, written_file& file)
{
    const creation made = with_temporary_name(file.temporary_name, [&](const native_string& name) {
        const native_string path = long_path(place.folder + name);
        file.handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, share_all, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.handle == INVALID_HANDLE_VALUE)
            return ::GetLastError() == ERROR_FILE_EXISTS ? creation::name_taken : creation::failed;
        if (!mark_for_deletion(file.handle, true)) {
            ::CloseHandle(file.handle);
            ::DeleteFileW(path.c_str());
            return creation::failed;
        }
        return creation::done;
    });
    file.is_open = made == creation::done;
    if (!file.is_open)
        file.temporary_name.clear();
    return file.is_open;
}

bool keep_attributes(const written_file& file, const file_status& earlier)
{
    // A hidden or system output stays so once replaced. Set on the handle: the name of a
    // file marked for deletion cannot be opened.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = earlier.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return basic.FileAttributes == 0 ||
           ::SetFileInformationByHandle(file.handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool write_all(written_file& file, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const std::size_t request = size < largest_write ? size : largest_write;
        DWORD written = 0;
        if (!::WriteFile(file.handle, bytes, static_cast<DWORD>(request), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
        file.written += written;
    }
    return true;
}

commit_result put_in_place(written_file& file, const output_place& place, output_kind kind)
{
    if (kind == output_kind::in_place)
        return close_written(file, false) ? commit_result::placed : commit_result::failed;
    const native_string from = long_path(place.folder + file.temporary_name);
    const native_string to = long_path(place.folder + place.name);
    if (!close_written(file, true)) {
        ::DeleteFileW(from.c_str());
        return commit_result::failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING, a name taken meanwhile makes the move fail.
    if (kind == output_kind::replace ? move_over(from, to) : ::MoveFileExW(from.c_str(), to.c_str(), 0))
        return commit_result::placed;
    const DWORD error = ::GetLastError();
    ::DeleteFileW(from.c_str());
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? commit_result::name_taken
                                                                       : commit_result::failed;
}

void discard(written_file& file, const output_place&)
{
    // A temporary file is marked for deletion: closing it removes it.
    if (file.is_open)
        close_written(file, false);
}
