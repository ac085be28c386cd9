// Plomtrix-explorer: what Explorer's right-click entries run, on the files whose full paths
// it is given, each where it lies: converts them, as `cd` to the file's folder then
// `Plomtrix` with its name would (also the files dragged onto it); with /copier, puts their
// declarations on the clipboard instead; with /decoder, gives back the bytes of converter
// outputs beside them; with /coller and a folder, writes there the file of each declaration
// the clipboard's text holds, the way back from an editor. The programs Explorer starts
// together, one per file, gather into one run. When a file fails, one box says what was done,
// then why each failed and what to do; started with no file, it says how to use it. A Windows
// program without a console.
#include "clipboard_windows.h"
#include "conversion.h"
#include "declaration_names.h"
#include "decoding.h"
#include "explorer_box.h"
#include "explorer_gathering.h"
#include "explorer_words.h"
#include "windows_files.h"
#include "windows_names.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// A file that was not done: why, its name, and the other name or the detail the words speak of.
struct failure {
    cause why;
    native_string name;
    std::wstring other;
};

// What a run came to: how many files it was given and did, and why each of the others was not
// (or, after them, why none was copied).
struct run_result {
    std::size_t given = 0;
    std::size_t done = 0;
    std::vector<failure> failures;
};

// The words, with %1 and %2 replaced by `first` and `second`.
std::wstring filled(const wchar_t* words, const std::wstring& first, const std::wstring& second = L"")
{
    std::wstring text;
    for (const wchar_t* at = words; *at != L'\0'; ++at) {
        if (at[0] == L'%' && (at[1] == L'1' || at[1] == L'2')) {
            text += at[1] == L'1' ? first : second;
            ++at;
        } else {
            text += *at;
        }
    }
    return text;
}

const action_words& words_of(action chosen)
{
    const action_words* found = &actions[0];
    for (const action_words& words : actions)
        if (words.what == chosen)
            found = &words;
    return *found;
}

const cause_words& words_of(cause why)
{
    const cause_words* found = &causes[0];
    for (const cause_words& words : causes)
        if (words.what == why)
            found = &words;
    return *found;
}

// The box for a run with failures: what was done, then each failure and its next step.
box failure_box(action chosen, const run_result& result)
{
    const action_words& words = words_of(chosen);
    const std::size_t given = result.given;
    const wchar_t* summary = given <= 1         ? words.one_not_done
                             : result.done == 0 ? words.none_done
                             : result.done == 1 ? words.one_done
                                                : words.some_done;
    box shown{words.title, result.done == 0 ? box_icon::error : box_icon::warning,
              filled(summary, std::to_wstring(result.done), std::to_wstring(given)), L""};
    const std::size_t shown_failures = std::min(result.failures.size(), most_failures_shown);
    for (std::size_t i = 0; i < shown_failures; ++i) {
        const failure& failed = result.failures[i];
        const cause_words& why = words_of(failed.why);
        if (i > 0)
            shown.details += L"\n\n";
        shown.details += filled(why.words, failed.name, failed.other) + L"\n" +
                         filled(why.next_step, failed.name, failed.other);
    }
    const std::size_t others = result.failures.size() - shown_failures;
    if (others > 0)
        shown.details +=
            L"\n\n" + (others == 1 ? std::wstring(one_more_failure) : filled(more_failures, std::to_wstring(others)));
    return shown;
}

// Why the input `name` (in the current folder, or a full path) could not be read. These are the
// words only: the run decided on what it opened, and this looks again, by name, to say why.
cause input_cause(const native_string& name)
{
    if (is_windows_device_name(name))
        return cause::device;
    const native_string path = long_path(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            return cause::access_denied;
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_NETPATH ||
                       error == ERROR_NOT_READY
                   ? cause::missing
                   : cause::read_failed;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return cause::folder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return cause::device;
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_ACCESS_DENIED                                           ? cause::access_denied
               : error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? cause::in_use
                                                                                    : cause::read_failed;
    }
    // It opens now: it failed while it was read.
    ::CloseHandle(file);
    return cause::read_failed;
}

// Why the converter's output `output` could not be made: what stands at its name, or else its
// folder, which takes no new file.
cause output_cause(const native_string& output)
{
    const DWORD attributes = ::GetFileAttributesW(long_path(output).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return cause::folder_in_the_way;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return cause::earlier_output_read_only;
    return cause::folder_refuses;
}

// Whether another program holds the earlier output `output` open without letting it be
// replaced.
bool held_by_another_program(const native_string& output)
{
    const HANDLE file = ::CreateFileW(long_path(output).c_str(), DELETE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(file);
    return false;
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

void convert_where_it_lies(const native_string& path, run_result& result)
{
    const native_string name = file_name(path);
    if (!enter_folder(path)) {
        result.failures.push_back({input_cause(path), name, L""});
        return;
    }
    const native_string output = output_name_of(name);
    switch (convert(name, output)) {
    case run_outcome::done:
        ++result.done;
        return;
    case run_outcome::output_unmade:
        result.failures.push_back({output_cause(output), name, output});
        return;
    case run_outcome::write_failed:
        result.failures.push_back(
            {held_by_another_program(output) ? cause::earlier_output_in_use : cause::write_failed, name, output});
        return;
    default:
        result.failures.push_back({input_cause(name), name, L""});
        return;
    }
}

// What the decoder expected where it refused the text, in the box's words.
std::wstring expectation(const reading_report& reading)
{
    std::wstring words = filled(refusal_place_words, std::to_wstring(reading.place.line),
                                std::to_wstring(reading.place.column));
    if (reading.declaration_missing)
        return words + no_declaration_words;
    for (const expectation_words& expected : expectations)
        if (std::strcmp(expected.console, reading.expected) == 0)
            return words + expected.words;
    return words;
}

// The way back: "tolpurk_icon.ico.txt" gives "icon.ico" beside it, never over a file there.
void decode_where_it_lies(const native_string& path, run_result& result)
{
    const native_string name = file_name(path);
    native_string bytes_name;
    if (!input_name_of(name, bytes_name)) {
        result.failures.push_back({cause::not_a_converter_output, name, L""});
        return;
    }
    if (!enter_folder(path)) {
        result.failures.push_back({input_cause(path), name, L""});
        return;
    }
    reading_report reading;
    switch (decode(name, bytes_name, std::string(), reading)) {
    case run_outcome::done:
        ++result.done;
        return;
    case run_outcome::input_unreadable:
        result.failures.push_back({input_cause(name), name, L""});
        return;
    case run_outcome::text_refused:
        result.failures.push_back({cause::text_refused, name, expectation(reading)});
        return;
    case run_outcome::output_taken:
        result.failures.push_back({cause::original_there, name, bytes_name});
        return;
    case run_outcome::output_unmade:
        result.failures.push_back({cause::folder_refuses, name, bytes_name});
        return;
    default:
        result.failures.push_back({cause::write_failed, name, bytes_name});
        return;
    }
}

void copy_where_they_lie(const std::vector<native_string>& paths, run_result& result)
{
    std::deque<file_to_copy> files;
    for (const native_string& path : paths) {
        file_to_copy& file = files.emplace_back();
        file.name = file_name(path);
        file.opened = file.file.open(path);
    }
    const clipboard_outcome outcome = copy_declarations(files);
    const std::wstring limit = filled(clipboard_limit_words, std::to_wstring(clipboard_limit_mib));
    // The failures in the files' order.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const file_to_copy& file = files[i];
        if (!file.opened)
            result.failures.push_back({input_cause(paths[i]), file.name, L""});
        else if (file.result == copy_result::copied)
            result.done += outcome == clipboard_outcome::placed ? 1 : 0;
        else if (file.result == copy_result::unreadable)
            result.failures.push_back({cause::read_failed, file.name, L""});
        else
            result.failures.push_back(
                {file.result == copy_result::too_big_alone ? cause::too_big_alone : cause::too_big_together, file.name,
                 limit});
    }
    if (outcome != clipboard_outcome::placed)
        result.failures.push_back(
            {outcome == clipboard_outcome::busy ? cause::clipboard_busy : cause::no_memory, L"", L""});
}

// The folder a paste goes to, given as Explorer gives it: a folder at a drive's root comes as
// "C:\", whose backslash, before the closing quote, escapes it: "C:"". No Windows name holds a
// quote: a final one is that backslash.
native_string folder_given(const wchar_t* argument)
{
    native_string folder = argument;
    if (!folder.empty() && folder.back() == L'"')
        folder.back() = L'\\';
    return full_path(folder.c_str());
}

const wchar_t* words_of(file_name_fault fault)
{
    for (const name_fault_words& words : name_faults)
        if (words.what == fault)
            return words.words;
    return L"";
}

// Whether two names are one file's, as Windows compares names: in any letter case.
bool same_file_name(const native_string& one, const native_string& other)
{
    return ::CompareStringOrdinal(one.c_str(), -1, other.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The way back from an editor: each declaration of the clipboard's text written to a new file
// in `folder`, under the name its comment line gives, or else its variable's with .bin; never
// over anything there, and never under a name that Windows would read as anything but a file
// of that folder. A declaration refused stops none of the others.
void paste_into(const native_string& folder, run_result& result)
{
    const DWORD attributes = ::GetFileAttributesW(long_path(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        result.failures.push_back({cause::paste_folder_missing, folder, L""});
        return;
    }
    std::string text;
    switch (read_clipboard_text(text)) {
    case clipboard_reading::text:
        break;
    case clipboard_reading::no_text:
        result.failures.push_back({cause::clipboard_no_text, L"", L""});
        return;
    case clipboard_reading::busy:
        result.failures.push_back({cause::clipboard_busy, L"", L""});
        return;
    case clipboard_reading::no_memory:
        result.failures.push_back({cause::no_memory, L"", L""});
        return;
    }
    std::size_t at = 0;
    const text_source source = [&](unsigned char* chunk, std::size_t size) -> std::int64_t {
        const std::size_t count = std::min(size, text.size() - at);
        std::memcpy(chunk, text.data() + at, count);
        at += count;
        return static_cast<std::int64_t>(count);
    };
    const native_string in_folder = folder.back() == L'\\' || folder.back() == L'/' ? folder : folder + L'\\';
    native_string name;  // the file of the declaration being read
    std::vector<native_string> written;
    const output_naming output_for = [&](const first_line_found& found, native_string& output) {
        ++result.given;
        bool from_comment = false;
        name = pasted_file_name<wchar_t>(found.comment_before, found.variable, from_comment);
        const file_name_fault fault = file_name_fault_of(name);
        if (fault != file_name_fault::none) {
            result.failures.push_back(
                {from_comment ? cause::unusable_file_name : cause::unusable_variable_name, name, words_of(fault)});
            return false;
        }
        output = in_folder + name;
        return true;
    };
    const declaration_outcome told = [&](run_outcome outcome, const reading_report& reading) {
        switch (outcome) {
        case run_outcome::done:
            ++result.done;
            written.push_back(name);
            return;
        case run_outcome::output_taken: {
            const bool earlier = std::any_of(written.begin(), written.end(),
                                             [&](const native_string& other) { return same_file_name(other, name); });
            result.failures.push_back({earlier ? cause::same_name_twice : cause::name_taken, name, L""});
            return;
        }
        case run_outcome::text_refused:
            result.failures.push_back({cause::pasted_text_refused, name, expectation(reading)});
            return;
        case run_outcome::output_unmade:
            result.failures.push_back({cause::paste_folder_refuses, name, L""});
            return;
        default:
            result.failures.push_back({cause::paste_write_failed, name, L""});
            return;
        }
    };
    reading_report reading;
    const reading_result read = decode_each(source, output_for, told, reading);
    if (read == reading_result::malformed)
        result.failures.push_back({cause::no_declaration_pasted, L"", L""});
    else if (read == reading_result::input_failed)
        result.failures.push_back({cause::no_memory, L"", L""});
}

// Runs the action on every file; a failure stops none of the others.
run_result run(action chosen, const std::vector<native_string>& paths)
{
    run_result result;
    if (chosen == action::paste) {
        paste_into(paths.front(), result);
        return result;
    }
    result.given = paths.size();
    if (chosen == action::copy) {
        copy_where_they_lie(paths, result);
        return result;
    }
    for (const native_string& path : paths)
        if (chosen == action::convert)
            convert_where_it_lies(path, result);
        else
            decode_where_it_lies(path, result);
    return result;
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
    } else if (arguments != nullptr && count > 1 && is_switch(arguments[1], L"/coller")) {
        chosen = action::paste;
        first = 2;
    }
    int status = 1;
    // Running out of memory for the names or the words says so.
    try {
        if (arguments == nullptr || count <= first) {
            show_box({usage_title, box_icon::information, usage_summary, usage_details});
        } else {
            std::vector<native_string> paths;
            // A paste takes one folder; the programs of a selection of folders each paste alone.
            if (chosen == action::paste)
                paths.push_back(folder_given(arguments[first]));
            else
                for (int i = first; i < count; ++i)
                    paths.push_back(full_path(arguments[i]));
            if (chosen != action::paste && !gather_files(gathering, paths, status)) {
                ::LocalFree(arguments);
                return status;
            }
            const run_result result = run(chosen, paths);
            status = result.failures.empty() ? 0 : 1;
            if (status != 0)
                show_box(failure_box(chosen, result));
        }
    } catch (const std::bad_alloc&) {
        // Words put together in no memory of their own.
        const cause_words& why = words_of(cause::no_memory);
        static wchar_t text[512];
        ::lstrcpynW(text, why.words, 256);
        ::lstrcatW(text, L"\n");
        ::lstrcatW(text, why.next_step);
        ::MessageBoxW(nullptr, text, words_of(chosen).title, MB_OK | MB_SETFOREGROUND | MB_ICONERROR);
        status = 1;
    }
    ::LocalFree(arguments);
    return status;
}
