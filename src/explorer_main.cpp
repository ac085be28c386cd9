// Plomtrix-explorer: what Explorer's right-click entries run, on the files whose full paths
// it is given, each where it lies: converts them, as `cd` to the file's folder then
// `Plomtrix` with its name would (also the files dragged onto it); with /copier, puts their
// declarations on the clipboard instead; with /decoder, gives back the bytes of converter
// outputs beside them. The programs Explorer starts together, one per file, gather into one
// run; the failures' lines show together in one message box. A Windows program without a
// console.
#include "clipboard_windows.h"
#include "conversion.h"
#include "decoding.h"
#include "explorer_gathering.h"

#include <algorithm>
#include <deque>
#include <new>
#include <string>
#include <vector>
#include <windows.h>

namespace {

enum class action { convert, copy, decode };

// The failures' lines, one to a line; the last one alone where memory ran out for them.
std::wstring reported;
wchar_t last_line[longest_line];
bool lines_lost = false;

void keep_line(const char* text, const native_char* name, const char* after)
{
    const std::size_t length = compose_line(last_line, text, name, after);
    last_line[length] = L'\0';
    try {
        if (!reported.empty())
            reported += L'\n';
        reported.append(last_line, length);
    } catch (const std::bad_alloc&) {
        lines_lost = true;
    }
}

// Shows the lines in one message box; where PLOMTRIX_EXPLORER_REPORT names a file, adds them
// there in UTF-8 instead, then an empty line, so that a test can read, without a screen, what
// each box would show.
void show_lines()
{
    const wchar_t* shown = lines_lost ? last_line : reported.c_str();
    wchar_t report_file[MAX_PATH];
    const DWORD named = ::GetEnvironmentVariableW(L"PLOMTRIX_EXPLORER_REPORT", report_file, MAX_PATH);
    if (named == 0 || named >= MAX_PATH) {
        ::MessageBoxW(nullptr, shown, L"Plomtrix", MB_OK | MB_ICONERROR);
        return;
    }
    const std::string bytes = utf8_text(shown) + "\n\n";
    // Shared, so that the boxes of programs that failed to gather would all be there.
    const HANDLE file = ::CreateFileW(report_file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

// A switch, in any letter case, as Windows programs take theirs.
bool is_switch(const wchar_t* argument, const wchar_t* name)
{
    return ::CompareStringOrdinal(argument, -1, name, -1, TRUE) == CSTR_EQUAL;
}

// The full path of a name given relative to the folder the program started in: each file is
// run from its own folder, or handed to another program, where that folder means nothing.
native_string full_path(const wchar_t* name)
{
    const DWORD size = ::GetFullPathNameW(name, 0, nullptr, nullptr);
    if (size == 0)
        return name;
    native_string full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(name, size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return name;
    full.resize(length);
    return full;
}

native_string file_name(const native_string& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == native_string::npos ? path : path.substr(separator + 1);
}

// Makes the file's folder the current one, so that its name alone names it, as in a console
// `cd` there.
bool enter_folder(const native_string& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == native_string::npos)
        return true;
    // "C:\icon.ico" lies in "C:\", not in "C:", the drive's current folder.
    const native_string folder = path.substr(0, separator == 2 && path[1] == L':' ? 3 : separator);
    return ::SetCurrentDirectoryW(folder.c_str()) != 0;
}

int convert_where_it_lies(const native_string& path)
{
    const native_string name = file_name(path);
    if (!enter_folder(path)) {
        report_file(keep_line, name.c_str(), not_found);
        return 1;
    }
    return convert_file(name, keep_line);
}

// The way back: "tolpurk_icon.ico.txt" gives "icon.ico" beside it, never over a file there.
int decode_where_it_lies(const native_string& path)
{
    const native_string name = file_name(path);
    native_string bytes_name;
    if (!input_name_of(name, bytes_name)) {
        report_file(keep_line, name.c_str(), not_a_converter_output);
        return 1;
    }
    if (!enter_folder(path)) {
        report_file(keep_line, name.c_str(), not_found);
        return 1;
    }
    return decode_file(name, bytes_name, std::string(), keep_line);
}

int copy_where_they_lie(const std::vector<native_string>& paths)
{
    int status = 0;
    std::deque<file_to_copy> files;
    for (const native_string& path : paths) {
        file_to_copy& file = files.emplace_back();
        file.name = file_name(path);
        if (!file.file.open(path)) {
            report_file(keep_line, file.name.c_str(), not_found);
            status = 1;
            files.pop_back();
        }
    }
    return std::max(status, copy_declarations(files, keep_line));
}

// Runs the action on every file; a failure stops none of the others.
int run(action chosen, const std::vector<native_string>& paths)
{
    if (chosen == action::copy)
        return copy_where_they_lie(paths);
    int status = 0;
    for (const native_string& path : paths)
        status = std::max(status, chosen == action::convert ? convert_where_it_lies(path) : decode_where_it_lies(path));
    return status;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    action chosen = action::convert;
    const wchar_t* gathering = L"convertir";
    int first = 1;
    if (arguments != nullptr && count > 1 && is_switch(arguments[1], L"/copier")) {
        chosen = action::copy;
        gathering = L"copier";
        first = 2;
    } else if (arguments != nullptr && count > 1 && is_switch(arguments[1], L"/decoder")) {
        chosen = action::decode;
        gathering = L"decoder";
        first = 2;
    }
    int status = 1;
    if (arguments == nullptr || count <= first) {
        keep_line(explorer_usage, nullptr, "");
    } else {
        // Running out of memory for the names fails as the console program does.
        try {
            std::vector<native_string> paths;
            for (int i = first; i < count; ++i)
                paths.push_back(full_path(arguments[i]));
            if (!gather_files(gathering, paths, status)) {
                ::LocalFree(arguments);
                return status;
            }
            status = run(chosen, paths);
        } catch (const std::bad_alloc&) {
            report_file(keep_line, arguments[first], not_found);
            status = 1;
        }
    }
    if (status != 0)
        show_lines();
    ::LocalFree(arguments);
    return status;
}
