// How Windows reads names: devices, data streams, the long form of a long path, and the names
// that can be a file of their own in a folder.
// Plain text rules, kept apart from the file calls so that they can be tested anywhere.
#pragma once

#include <string>
#include <type_traits>

// A device: a reserved name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, and COM or LPT
// with a superscript digit, CONIN$, CONOUT$) as the last component, with or without an
// extension, in any letter case, with trailing spaces or dots or one trailing colon (COM1:);
// or a path in the device namespace: \\.\, and \\?\ unless a drive path or a share follows,
// where a reserved name is an ordinary file's.
template <typename text>
bool is_windows_device_name(const std::basic_string<text>& name)
{
    using string = std::basic_string<text>;
    const auto is_separator = [](text c) { return c == '\\' || c == '/'; };
    const auto is_letter = [](text c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Compares in upper case.
    const auto starts_with = [&](const char* prefix, std::size_t at) {
        for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
            text c = at + i < name.size() ? name[at + i] : text{};
            if (c >= 'a' && c <= 'z')
                c = static_cast<text>(c - 'a' + 'A');
            if (c != text(prefix[i]))
                return false;
        }
        return true;
    };
    if (name.size() >= 4 && is_separator(name[0]) && is_separator(name[1]) && name[2] == '.' && is_separator(name[3]))
        return true;
    // \\?\ hands the rest to the system unparsed, backslashes only.
    if (starts_with("\\\\?\\", 0)) {
        const bool drive_path = name.size() >= 7 && is_letter(name[4]) && name[5] == ':' && name[6] == '\\';
        return !drive_path && !starts_with("UNC\\", 4);
    }

    // The last component: after the last separator, or after a drive letter that begins the
    // name; one trailing colon is dropped.
    std::size_t start = name.find_last_of(string{text('\\'), text('/')});
    start = start != string::npos ? start + 1 : name.size() >= 2 && is_letter(name[0]) && name[1] == ':' ? 2 : 0;
    std::size_t end = name.size();
    if (end > start && name[end - 1] == ':')
        --end;
    // The base: up to the first dot, less trailing spaces.
    std::size_t base_end = start;
    while (base_end < end && name[base_end] != '.')
        ++base_end;
    while (base_end > start && name[base_end - 1] == ' ')
        --base_end;
    const std::size_t length = base_end - start;
    if (length == 3) {
        for (const char* device : {"CON", "PRN", "AUX", "NUL"})
            if (starts_with(device, start))
                return true;
    }
    if (length == 4 && (starts_with("COM", start) || starts_with("LPT", start))) {
        const text last = name[start + 3];
        // The superscript digits 1, 2 and 3 count as digits here.
        return (last >= '0' && last <= '9') || last == text(0xB9) || last == text(0xB2) || last == text(0xB3);
    }
    if (length == 6 && starts_with("CONIN$", start))
        return true;
    return length == 7 && starts_with("CONOUT$", start);
}

// An output name that Windows would read as a named data stream of a file: a colon
// anywhere but right after a drive letter at the start ("C:x.bin" and "C:\x.bin" are files
// on drive C, "x.bin:s" a stream of x.bin).
template <typename text>
bool names_a_data_stream(const std::basic_string<text>& name)
{
    std::size_t start = 0;
    if (name.size() >= 4 && name[0] == '\\' && name[1] == '\\' && name[2] == '?' && name[3] == '\\')
        start = 4;
    const auto is_letter = [](text c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() >= start + 2 && is_letter(name[start]) && name[start + 1] == ':')
        start += 2;
    return name.find(text(':'), start) != std::basic_string<text>::npos;
}

// Why a name, taken as the name of a file in a folder, would be something else or nothing.
enum class file_name_fault {
    none,
    empty,
    path,                 // a separator, or "." or "..": a way to another folder
    colon,                // a drive or a data stream
    forbidden_character,  // a control character, or one of * ? " < > |
    device,               // a reserved name, as `is_windows_device_name` reads it
    trailing_dot_or_space,  // Windows would drop it, and name another file
    too_long,             // past 255 UTF-16 units, the longest name a folder holds
};

// What is wrong with `name` (UTF-16) as the name of a new file of its own in a folder, the
// first fault found in the order of the enumeration; `none` for a plain file name.
template <typename text>
file_name_fault file_name_fault_of(const std::basic_string<text>& name)
{
    using string = std::basic_string<text>;
    if (name.empty())
        return file_name_fault::empty;
    if (name.find_first_of(string{text('\\'), text('/')}) != string::npos || name == string(1, text('.')) ||
        name == string(2, text('.')))
        return file_name_fault::path;
    if (name.find(text(':')) != string::npos)
        return file_name_fault::colon;
    for (const text c : name)
        if (static_cast<std::make_unsigned_t<text>>(c) < 0x20 || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            return file_name_fault::forbidden_character;
    if (is_windows_device_name(name))
        return file_name_fault::device;
    if (name.back() == '.' || name.back() == ' ')
        return file_name_fault::trailing_dot_or_space;
    return name.size() > 255 ? file_name_fault::too_long : file_name_fault::none;
}

// The form of a name that the file calls take whatever its length, given its full path (as
// GetFullPathNameW makes it): a full path of 248 characters or more (the limit of a
// directory's) is marked with \\?\, or \\?\UNC\ for a network share, unless it has that
// form already; a shorter one keeps the name as it is, the form every Windows version reads.
inline std::wstring long_path_form(const std::wstring& name, const std::wstring& full)
{
    const auto in_long_form = [](const std::wstring& path) {
        return path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0;
    };
    if (in_long_form(name) || full.size() < 248)
        return name;
    if (in_long_form(full))
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
