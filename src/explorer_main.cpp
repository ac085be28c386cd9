// Plomtrix-explorer: converts, from Explorer, the file whose full path it is given (a file
// dragged onto it, or the right-click entry "Convertir avec Plomtrix") where the file lies,
// as `cd` to its folder then `Plomtrix` with its name would; a failure's line shows in a
// message box. A Windows program without a console.
#include "conversion.h"

#include <new>
#include <windows.h>

namespace {

// The failure's line, as the console program would print it.
wchar_t reported[longest_line];

void keep_line(const char* text, const native_char* name, const char* after)
{
    reported[compose_line(reported, text, name, after)] = L'\0';
}

// Shows the line; where PLOMTRIX_EXPLORER_REPORT names a file, writes it there in UTF-8
// instead, so that a test can read it without a screen.
void show_line()
{
    wchar_t report_file[MAX_PATH];
    const DWORD named = ::GetEnvironmentVariableW(L"PLOMTRIX_EXPLORER_REPORT", report_file, MAX_PATH);
    if (named == 0 || named >= MAX_PATH) {
        ::MessageBoxW(nullptr, reported, L"Plomtrix", MB_OK | MB_ICONERROR);
        return;
    }
    static char bytes[4 * std::size(reported)];
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, reported, -1, bytes, static_cast<int>(sizeof bytes), nullptr, nullptr);
    const HANDLE file = ::CreateFileW(report_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || size <= 1)
        return;
    DWORD written = 0;
    ::WriteFile(file, bytes, static_cast<DWORD>(size - 1), &written, nullptr);
    ::CloseHandle(file);
}

int convert_where_it_lies(const native_string& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    const native_string name = separator == native_string::npos ? path : path.substr(separator + 1);
    if (separator != native_string::npos) {
        // "C:\icon.ico" lies in "C:\", not in "C:", the drive's current folder.
        const native_string folder = path.substr(0, separator == 2 && path[1] == L':' ? 3 : separator);
        if (!::SetCurrentDirectoryW(folder.c_str())) {
            report_file(keep_line, name.c_str(), not_found);
            return 1;
        }
    }
    return convert_file(name, keep_line);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    int status = 1;
    if (arguments == nullptr || count < 2) {
        keep_line(explorer_usage, nullptr, "");
    } else {
        // Running out of memory for the names fails as the console program does.
        try {
            status = convert_where_it_lies(arguments[1]);
        } catch (const std::bad_alloc&) {
            report_file(keep_line, arguments[1], not_found);
        }
    }
    if (status != 0)
        show_line();
    ::LocalFree(arguments);
    return status;
}
