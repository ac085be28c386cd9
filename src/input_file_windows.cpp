// The input on Windows: a file on disk, never a device, read through the wide API.
#include "input_file.h"

#include "windows_files.h"
#include "windows_names.h"

#include <windows.h>

namespace {

// ReadFile takes 32-bit sizes; larger requests are split.
constexpr std::size_t largest_read = std::size_t{1} << 30;

}  // namespace

input_file::~input_file()
{
    if (is_open)
        ::CloseHandle(handle);
}

bool input_file::open(const native_string& name)
{
    // Opening a device can act on it (a serial port's lines change): the name and the
    // attributes are checked first.
    const native_string path = long_path(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (name.empty() || is_windows_device_name(name) || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    handle = ::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr);
    is_open = handle != INVALID_HANDLE_VALUE;
    // What was opened must still be a file on disk, not a device or a pipe.
    return is_open && ::GetFileType(handle) == FILE_TYPE_DISK && identity_of(handle, identity, &reported_size);
}

std::int64_t input_file::read_some(unsigned char* into, std::size_t size)
{
    const std::size_t request = size < largest_read ? size : largest_read;
    DWORD got = 0;
    if (!::ReadFile(handle, into, static_cast<DWORD>(request), &got, nullptr))
        return -1;
    return got;
}
