// What Windows gives every program: its start, its console line, its process number and its
// randomness; and what its file calls share.
// rand_s, from the system's own source of randomness.
#define _CRT_RAND_S
#include "platform.h"
#include "windows_console.h"
#include "windows_files.h"
#include "windows_names.h"

#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace {

// The longest line: a name of the longest path and the words around it.
constexpr std::size_t longest_line = longest_path + 128;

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

// Puts the line, without its line end, in `line`, which holds `longest_line` characters; returns
// its length.
std::size_t compose_line(wchar_t* line, const char* text, const native_char* name, const char* after)
{
    std::size_t length = append(line, 0, longest_line, text);
    for (; name != nullptr && *name != L'\0' && length + 1 < longest_line; ++name)
        line[length++] = *name;
    return append(line, length, longest_line, after);
}

}  // namespace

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

void prepare_process()
{
    // A drive with no disk in it (a card reader, an ejected stick) fails the call instead of
    // asking the user, in a window, to insert one.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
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
    // Characters the code page lacks come out as '?'.
    const UINT code_page = redirected_line_code_page(::GetConsoleOutputCP(), ::GetACP());
    const int size = ::WideCharToMultiByte(code_page, 0, line, static_cast<int>(length), bytes,
                                           static_cast<int>(sizeof bytes), nullptr, nullptr);
    if (size > 0)
        ::WriteFile(out, bytes, static_cast<DWORD>(size), &written, nullptr);
}

std::uint64_t process_number()
{
    return ::GetCurrentProcessId();
}

std::uint32_t unforeseeable_number()
{
    unsigned int number = 0;
    if (::rand_s(&number) != 0)
        number = ::GetTickCount() ^ static_cast<unsigned int>(::GetCurrentThreadId());
    return number;
}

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

bool identity_of(native_handle file, file_identity& identity, std::uint64_t* size)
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
