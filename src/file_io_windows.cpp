// File and console calls on Windows, through the wide (Unicode) API.
#include "file_io.h"
#include "windows_names.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <windows.h>

namespace {

// ReadFile and WriteFile take 32-bit sizes; larger requests are split.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

// Other processes stay free to read, write, rename and delete the files we have open.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool identity_of(HANDLE file, file_identity& identity, std::uint64_t* size = nullptr)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information))
        return false;
    identity.device = information.dwVolumeSerialNumber;
    identity.number = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    if (size != nullptr)
        *size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    return true;
}

// A temporary file is marked for deletion from its creation, so that the system removes it
// however the program ends (Ctrl-C, a closed console, taskkill /f, a crash); the mark is
// cleared only once the file is whole, just before it is closed and moved into place.
bool mark_for_deletion(HANDLE file, bool marked)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = marked ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The name as the file calls take it whatever its length.
native_string long_path(const native_string& name)
{
    const DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return name;
    native_string full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return name;
    full.resize(length);
    return long_path_form(name, full);
}

// Splits a path into its folder, empty or ending in a separator, and its last component.
void split_path(const native_string& path, output_place& place)
{
    // "C:x.bin" lies in drive C's current folder.
    const std::size_t separator = path.find_last_of(L"\\/:");
    const std::size_t end = separator == native_string::npos ? 0 : separator + 1;
    place.folder = path.substr(0, end);
    place.name = path.substr(end);
    place.held = true;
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

// Appends a UTF-8 text to a fixed line, keeping room for a final null: the messages' own
// words, ASCII, or a refusal's, which hold a variable's name. A text goes in whole or not at
// all; the line has room for the names of the longest command line and the words around them.
std::size_t append(wchar_t* line, std::size_t length, std::size_t capacity, const char* text)
{
    const int size = static_cast<int>(std::strlen(text));
    if (size == 0 || length + 1 >= capacity)
        return length;
    const int added = ::MultiByteToWideChar(CP_UTF8, 0, text, size, line + length,
                                            static_cast<int>(capacity - 1 - length));
    return length + static_cast<std::size_t>(added > 0 ? added : 0);
}

}  // namespace

native_string native_text(const char* ascii)
{
    return native_string(ascii, ascii + std::strlen(ascii));
}

void let_writes_fail()
{
}

std::string utf8_text(const native_char* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string converted(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.resize(static_cast<std::size_t>(size) - 1);
    return converted;
}

bool open_regular_file(const native_string& name, native_handle& file, file_identity& identity,
                       std::uint64_t& reported_size)
{
    // Opening a device can act on it (a serial port's lines change): the name and the
    // attributes are checked first.
    const native_string path = long_path(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (name.empty() || is_windows_device_name(name) || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    file = ::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // What was opened must still be a file on disk, not a device or a pipe.
    if (::GetFileType(file) != FILE_TYPE_DISK || !identity_of(file, identity, &reported_size)) {
        ::CloseHandle(file);
        return false;
    }
    return true;
}

std::int64_t read_some(native_handle file, unsigned char* into, std::size_t size)
{
    const std::size_t request = size < largest_transfer ? size : largest_transfer;
    DWORD got = 0;
    if (!::ReadFile(file, into, static_cast<DWORD>(request), &got, nullptr))
        return -1;
    return got;
}

bool write_all(native_handle file, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const std::size_t request = size < largest_transfer ? size : largest_transfer;
        DWORD written = 0;
        if (!::WriteFile(file, bytes, static_cast<DWORD>(request), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool close_file(native_handle file)
{
    return ::CloseHandle(file) != 0;
}

bool lies_on_disk(native_handle)
{
    return false;
}

void start_writing_out(native_handle, std::uint64_t, std::uint64_t)
{
}

bool output_name_usable(const native_string& name)
{
    return !names_a_data_stream(name) && !is_windows_device_name(name);
}

bool find_output(const native_string& name, output_place& place)
{
    // Opened for no access at all, only to learn the full path it leads to, links followed.
    native_string target = name;
    const HANDLE file = ::CreateFileW(long_path(name).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    if (file != INVALID_HANDLE_VALUE) {
        static wchar_t path[longest_path];
        const DWORD length = ::GetFinalPathNameByHandleW(file, path, longest_path, FILE_NAME_NORMALIZED);
        ::CloseHandle(file);
        if (length == 0 || length >= longest_path)
            return false;
        target.assign(path, length);
    }
    split_path(target, place);
    return status_of(target, place.status);
}

bool find_new_output(const native_string& name, output_place& place)
{
    split_path(name, place);
    const DWORD attributes = ::GetFileAttributesW(long_path(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        place.status.kind = file_kind::missing;
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    place.status.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::directory : file_kind::other;
    return true;
}

void release_folder(output_place& place)
{
    place.held = false;
}

bool open_in_place(const output_place& place, native_handle& file)
{
    // Only a file that is no file on disk is written in place: a name swapped meanwhile for
    // a file on disk is left alone.
    file = ::CreateFileW(long_path(place.folder + place.name).c_str(), GENERIC_WRITE, share_all, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (::GetFileType(file) == FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return false;
    }
    return true;
}

creation create_unnamed_file(const native_folder&, native_handle&)
{
    return creation::unsupported;
}

creation create_temporary_file(const native_folder& folder, const native_string& name, native_handle& file)
{
    const native_string path = long_path(folder + name);
    file = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, share_all, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_EXISTS ? creation::name_taken : creation::failed;
    if (!mark_for_deletion(file, true)) {
        ::CloseHandle(file);
        ::DeleteFileW(path.c_str());
        return creation::failed;
    }
    return creation::done;
}

creation name_unnamed_file(native_handle, const native_folder&, const native_string&)
{
    return creation::unsupported;
}

std::uint64_t process_number()
{
    return ::GetCurrentProcessId();
}

bool keep_attributes(native_handle file, const file_status& earlier)
{
    // A hidden or system output stays so once replaced. Set on the handle: the name of a
    // file marked for deletion cannot be opened.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = earlier.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return basic.FileAttributes == 0 ||
           ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool close_temporary_file(native_handle file)
{
    const bool kept = mark_for_deletion(file, false);
    return ::CloseHandle(file) != 0 && kept;
}

bool replace_file(const native_folder& folder, const native_string& from, const native_string& target)
{
    // A file that another program has open, even to look at it, cannot be replaced until it
    // is closed: another run of ours learning what the name leads to, an editor or a virus
    // scanner. Such a wait is retried for about a second.
    const native_string source = long_path(folder + from);
    const native_string to = long_path(folder + target);
    for (DWORD attempt = 1;; ++attempt) {
        if (::MoveFileExW(source.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 20)
            return false;
        ::Sleep(5 * attempt);
    }
}

creation place_new_file(const native_folder& folder, const native_string& from, const native_string& target)
{
    // Without MOVEFILE_REPLACE_EXISTING, a name taken meanwhile makes the move fail.
    if (::MoveFileExW(long_path(folder + from).c_str(), long_path(folder + target).c_str(), 0))
        return creation::done;
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? creation::name_taken : creation::failed;
}

void discard_temporary_file(native_handle file, const native_folder&, const native_string&)
{
    // Marked for deletion: closing it removes it.
    ::CloseHandle(file);
}

void remove_temporary_file(const native_folder& folder, const native_string& name)
{
    ::DeleteFileW(long_path(folder + name).c_str());
}

void forget_temporary_file()
{
}

void defer_stops()
{
}

void allow_stops()
{
}

std::size_t compose_line(wchar_t* line, const char* text, const native_char* name, const char* after)
{
    std::size_t length = append(line, 0, longest_line, text);
    for (; name != nullptr && *name != L'\0' && length + 1 < longest_line; ++name)
        line[length++] = *name;
    return append(line, length, longest_line, after);
}

void print_line(const char* text, const native_char* name, const char* after)
{
    // Fixed storage: the line may report that memory ran out.
    static wchar_t line[longest_line];
    static char bytes[4 * longest_line];
    std::size_t length = compose_line(line, text, name, after);
    length = append(line, length, longest_line, "\r\n");

    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
        // A console shows Unicode text as it is, whatever its code page.
        ::WriteConsoleW(out, line, static_cast<DWORD>(length), &written, nullptr);
        return;
    }
    // Redirected output gets the console's code page, as a program reading it expects;
    // characters the code page lacks come out as '?'.
    UINT code_page = ::GetConsoleOutputCP();
    if (code_page == 0)
        code_page = ::GetACP();
    const int size = ::WideCharToMultiByte(code_page, 0, line, static_cast<int>(length), bytes,
                                           static_cast<int>(sizeof bytes), nullptr, nullptr);
    if (size > 0)
        ::WriteFile(out, bytes, static_cast<DWORD>(size), &written, nullptr);
}
