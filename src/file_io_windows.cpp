// File and console calls on Windows, through the wide (Unicode) API.
#include "file_io.h"

#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace {

// ReadFile and WriteFile take 32-bit sizes; larger requests are split.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

// Other processes stay free to read, write, rename and delete the files we have open.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

native_string native_text(const char* ascii)
{
    return native_string(ascii, ascii + std::strlen(ascii));
}

unsigned char* allocate_input_buffer(std::size_t size)
{
    // Large pages need a privilege ordinary users lack: plain memory it is.
    return static_cast<unsigned char*>(std::malloc(size));
}

bool open_regular_file(const native_string& name, native_handle& file, std::uint64_t& size)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
    file = ::CreateFileW(name.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Devices (CON, NUL, COM1) and pipes open too: only files on disk are inputs.
    LARGE_INTEGER length{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &length)) {
        ::CloseHandle(file);
        return false;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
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

bool create_output_file(const native_string& name, native_handle& file)
{
    file = ::CreateFileW(name.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE;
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

void remove_incomplete_file(const native_string& name)
{
    // Emptying first also empties the target when the name is a link.
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, share_all, nullptr,
                                      TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    ::DeleteFileW(name.c_str());
}

void print_line(const char* text, const native_char* name, const char* after)
{
    const std::wstring line = native_text(text) + (name != nullptr ? name : L"") +
                              native_text(after) + L"\r\n";
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
        // A console shows Unicode text as it is, whatever its code page.
        ::WriteConsoleW(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    // Redirected output gets the console's code page, as a program reading it expects;
    // characters the code page lacks come out as '?'.
    UINT code_page = ::GetConsoleOutputCP();
    if (code_page == 0)
        code_page = ::GetACP();
    const int wide_size = static_cast<int>(line.size());
    const int size = ::WideCharToMultiByte(code_page, 0, line.data(), wide_size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(code_page, 0, line.data(), wide_size, bytes.data(), size, nullptr, nullptr);
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
