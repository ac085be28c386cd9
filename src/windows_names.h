// How Windows reads names: devices, data streams, and the long form of a long path.
// Plain text rules, kept apart from the file calls so that they can be tested anywhere.
#pragma once

#include <string>

// A device: a reserved name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, and COM or LPT
// with a superscript digit) as the last component, with or without an extension, in any
// letter case, with trailing spaces or dots; CONIN$ and CONOUT$; or a path in the device
// namespace, \\.\ or \\?\GLOBALROOT.
template <typename text>
bool is_windows_device_name(const std::basic_string<text>& name)
{
    // Compares in upper case, with / read as \.
    const auto starts_with = [&](const char* prefix, std::size_t at = 0) {
        for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
            text c = at + i < name.size() ? name[at + i] : text{};
            if (c >= 'a' && c <= 'z')
                c = static_cast<text>(c - 'a' + 'A');
            if (c == '/')
                c = '\\';
            if (c != text(prefix[i]))
                return false;
        }
        return true;
    };
    if (starts_with("\\\\.\\") || starts_with("\\\\?\\GLOBALROOT"))
        return true;

    std::size_t start = name.find_last_of(std::basic_string<text>{text('\\'), text('/'), text(':')});
    start = start == std::basic_string<text>::npos ? 0 : start + 1;
    // The base: up to the first dot, less trailing spaces.
    std::size_t end = start;
    while (end < name.size() && name[end] != '.')
        ++end;
    while (end > start && name[end - 1] == ' ')
        --end;
    const std::size_t length = end - start;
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

// The form of a name that the file calls take whatever its length, given its full path (as
// GetFullPathNameW makes it): a full path of 248 characters or more (the limit of a
// directory's) is marked with \\?\, or \\?\UNC\ for a network share; a shorter one keeps
// the name as it is, the form every Windows version reads.
inline std::wstring long_path_form(const std::wstring& name, const std::wstring& full)
{
    if (name.compare(0, 4, L"\\\\?\\") == 0 || name.compare(0, 4, L"\\\\.\\") == 0 || full.size() < 248)
        return name;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
