// Checks windows_names.h against a table of how Windows reads names, kept apart, on generated names.
#include "windows_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

// How Windows reads a name, from its documented rules for Win32 paths (file naming,
// namespaces, path normalisation). "/" is read as "\" except in the literal \\?\ prefix.
//
// Devices
//  D1  \\.\ (either separator in its three places, so //./ too) is the device namespace:
//      every such path is a device path, whatever follows.
//  D2  \\?\ (backslashes only) hands the rest over unparsed: \\?\X:\... and
//      \\?\UNC\server\share\... are files, a reserved name among them an ordinary file name;
//      anything else is looked up in the same device namespace as \\.\ (both become \??\):
//      \\?\GLOBALROOT\..., \\?\pipe\x, \\?\PhysicalDrive0, \\?\NUL, and so a device path.
//  D3  Every other name (relative, rooted, drive-relative C:x, drive-absolute, UNC) is read
//      by its last component: after the last separator, or after a leading drive "X:" when
//      there is none. Only the last component counts: NUL\x is a file x in a folder NUL.
//      The names are reserved for every file name, on a share too.
//  D4  One trailing colon is dropped (COM1: is COM1, as in "> NUL:"), then trailing spaces
//      and dots.
//  D5  The base is the component up to its first dot, less trailing spaces: NUL.tar.gz,
//      COM1., con .txt, AUX..x all have a reserved base.
//  D6  Reserved bases, ASCII letters in any case: CON PRN AUX NUL CONIN$ CONOUT$, and COM or
//      LPT followed by one of 0-9, the superscripts 1 2 3 (U+00B9 U+00B2 U+00B3), and no
//      other digit or superscript.
//  D7  A last component with a colon inside it (NUL:s, NUL::$DATA) is read differently by
//      different Windows versions: the table makes no claim on it.
// Streams
//  S1  A colon right after an ASCII letter at the very start is a drive: C:x, C:\x, and
//      x:s too (the file s on drive X).
//  S2  So is one right after a letter that follows the \\?\ prefix: \\?\C:\x.
//  S3  Any other colon opens a stream: x.bin:s, x.bin::$DATA (the file's unnamed stream, not
//      a file of that name), :s (a stream of the current folder), sub\C:x, x.bin:.
// Long form
//  L1  A full path shorter than 248 UTF-16 units keeps the name as typed.
//  L2  From 248 on: X:\... becomes \\?\X:\..., \\server\share\... becomes
//      \\?\UNC\server\share\..., and a full path already in the \\?\ form stays as it is.
// A file of its own in a given folder (the last component of a path made for it)
//  F1  It holds no separator and is not . or ..: those lead to other folders.
//  F2  It holds no colon: S1 and S3 make it a drive or a stream.
//  F3  It holds no character below U+0020 and none of * ? " < > |, which Win32 refuses in a
//      name (the wildcards and the redirections).
//  F4  It is no device (D3 to D6).
//  F5  It ends with neither a dot nor a space, which Win32 drops (as D4 does): another name.
//  F6  It is not empty, and at most 255 UTF-16 units, the longest name a folder holds.

namespace {

const wchar_t superscript_one = 0x00B9;
const wchar_t superscript_two = 0x00B2;
const wchar_t superscript_three = 0x00B3;

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool is_ascii_letter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

std::wstring ascii_upper(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

bool starts_with(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// D1
bool in_dot_device_namespace(const std::wstring& name)
{
    return name.size() >= 4 && is_separator(name[0]) && is_separator(name[1]) && name[2] == L'.' &&
           is_separator(name[3]);
}

const std::wstring literal_prefix = L"\\\\?\\";

// D2: what follows \\?\ names a file only as a drive path or a share.
bool names_a_file_unparsed(const std::wstring& rest)
{
    const bool drive_path = rest.size() >= 3 && is_ascii_letter(rest[0]) && rest[1] == L':' && rest[2] == L'\\';
    return drive_path || starts_with(ascii_upper(rest), L"UNC\\");
}

// D6
bool is_reserved_base(const std::wstring& base)
{
    const std::wstring upper = ascii_upper(base);
    for (const wchar_t* reserved : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (upper == reserved)
            return true;
    if (upper.size() != 4 || !(starts_with(upper, L"COM") || starts_with(upper, L"LPT")))
        return false;
    const wchar_t digit = upper[3];
    return (digit >= L'0' && digit <= L'9') || digit == superscript_one || digit == superscript_two ||
           digit == superscript_three;
}

// Whether Windows reads the name as a device; nothing where the table makes no claim (D7).
std::optional<bool> device_by_rules(const std::wstring& name)
{
    if (in_dot_device_namespace(name))
        return true;
    if (starts_with(name, literal_prefix))
        return !names_a_file_unparsed(name.substr(literal_prefix.size()));
    // D3
    const std::size_t last_separator = name.find_last_of(L"\\/");
    std::size_t start = 0;
    if (last_separator != std::wstring::npos)
        start = last_separator + 1;
    else if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == L':')
        start = 2;
    std::wstring component = name.substr(start);
    // D4
    if (!component.empty() && component.back() == L':')
        component.pop_back();
    if (component.find(L':') != std::wstring::npos)
        return std::nullopt;
    while (!component.empty() && (component.back() == L' ' || component.back() == L'.'))
        component.pop_back();
    // D5
    std::wstring base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    return is_reserved_base(base);
}

// S1 to S3
bool stream_by_rules(const std::wstring& name)
{
    const std::size_t drive_at = starts_with(name, literal_prefix) ? literal_prefix.size() : 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == L':' && !(i == drive_at + 1 && is_ascii_letter(name[drive_at])))
            return true;
    return false;
}

// F1 to F6
bool plain_file_name_by_rules(const std::wstring& name)
{
    if (name.empty() || name.size() > 255 || name == L"." || name == L"..")
        return false;
    for (const wchar_t c : name)
        if (is_separator(c) || c == L':' || c < 0x20 || std::wstring(L"*?\"<>|").find(c) != std::wstring::npos)
            return false;
    return !*device_by_rules(name) && name.back() != L'.' && name.back() != L' ';
}

// L1, L2
std::wstring long_form_by_rules(const std::wstring& name, const std::wstring& full)
{
    if (full.size() < 248)
        return name;
    if (starts_with(full, literal_prefix))
        return full;
    if (starts_with(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return literal_prefix + full;
}

// The name in ASCII, anything else as \uXXXX, for failure messages.
std::string shown(const std::wstring& name)
{
    std::string out;
    for (const wchar_t c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

// The narrow form of a name, one byte a character as in Windows-1252 (whose upper half
// matches these code points), where every character has one.
std::optional<std::string> narrow_form(const std::wstring& name)
{
    std::string narrow;
    for (const wchar_t c : name) {
        if (static_cast<unsigned long>(c) > 0xFF)
            return std::nullopt;
        narrow += static_cast<char>(static_cast<unsigned char>(c));
    }
    return narrow;
}

std::vector<std::wstring> bases()
{
    std::vector<std::wstring> all = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* family : {L"COM", L"LPT"}) {
        for (wchar_t digit = L'0'; digit <= L'9'; ++digit)
            all.push_back(family + std::wstring(1, digit));
        for (const wchar_t digit : {superscript_one, superscript_two, superscript_three})
            all.push_back(family + std::wstring(1, digit));
        // Near misses: no digit, two digits, other superscripts and digits.
        for (const wchar_t* tail : {L"", L"10", L"x", L"1x", L" 1", L"\u2070", L"\u2074", L"\uFF11", L"\u0661"})
            all.push_back(family + std::wstring(tail));
    }
    for (const wchar_t* near_miss : {L"CONSOLE", L"NULL", L"NULx", L"xNUL", L"AU", L"PRNN", L"CONIN", L"CONOUT",
                                     L"CONIN$$", L"CONOUT$x", L"CON$", L" NUL", L"N UL", L"NUL x",
                                     L"\uFF2E\uFF35\uFF2C", L"data", L"x"})
        all.push_back(near_miss);
    return all;
}

std::vector<std::wstring> letter_cases(const std::wstring& base)
{
    std::wstring lower = base;
    std::wstring title = base;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (base[i] >= L'A' && base[i] <= L'Z') {
            lower[i] = static_cast<wchar_t>(base[i] - L'A' + L'a');
            if (i > 0)
                title[i] = lower[i];
        }
    }
    return {base, lower, title};
}

// Every name from a prefix: each base in each letter case, with an extension and an ending.
std::set<std::wstring> names_with_prefix(const std::wstring& prefix)
{
    const std::vector<std::wstring> extensions = {L"",  L".txt",  L".tar.gz", L"..x",
                                                  L".a.b.c", L" .txt", L"  .x",    L". txt"};
    const std::vector<std::wstring> endings = {L"", L" ", L".", L"..", L". .", L"  ", L":", L":s", L"::$DATA"};
    std::set<std::wstring> names;
    for (const std::wstring& base : bases())
        for (const std::wstring& cased : letter_cases(base))
            for (const std::wstring& extension : extensions)
                for (const std::wstring& ending : endings)
                    names.insert(prefix + cased + extension + ending);
    return names;
}

struct name_prefix {
    const char* label;
    std::wstring text;
};

// Its label: CTest reads the listed tests' parameters, and a backslash would join two of them.
std::ostream& operator<<(std::ostream& out, const name_prefix& prefix)
{
    return out << prefix.label;
}

const name_prefix prefixes[] = {
    {"none", L""},
    {"sub_backslash", L"sub\\"},
    {"sub_slash", L"sub/"},
    {"drive_relative", L"C:"},
    {"drive_relative_lower", L"c:"},
    {"drive_absolute", L"C:\\dir\\"},
    {"drive_absolute_slash", L"C:/dir/"},
    {"rooted", L"\\"},
    {"dot", L".\\"},
    {"dot_dot", L"..\\"},
    {"reserved_folder", L"NUL\\"},
    {"unparsed_drive", L"\\\\?\\C:\\"},
    {"unparsed_share", L"\\\\?\\UNC\\server\\share\\"},
    {"share", L"\\\\server\\share\\"},
    {"share_slash", L"//server/share/"},
    {"device_namespace", L"\\\\.\\"},
    {"device_namespace_slash", L"//./"},
    {"globalroot", L"\\\\?\\GLOBALROOT\\Device\\"},
    {"globalroot_lower", L"\\\\?\\globalroot\\"},
    {"object_namespace", L"\\\\?\\"},
    {"colon_in_folder", L"sub\\C:"},
    {"leading_colon", L":"},
};

class WindowsNameRules : public testing::TestWithParam<name_prefix> {};

TEST_P(WindowsNameRules, DevicesAreThoseWindowsReadsAsDevices)
{
    std::vector<std::string> disagreements;
    int compared = 0;
    for (const std::wstring& name : names_with_prefix(GetParam().text)) {
        const std::optional<bool> rule = device_by_rules(name);
        if (!rule)
            continue;
        ++compared;
        const auto check = [&](const char* form, bool header) {
            if (header != *rule)
                disagreements.push_back("\"" + shown(name) + "\" (" + form + "): header says " +
                                        (header ? "device" : "not a device") + ", rules say " +
                                        (*rule ? "device" : "not a device"));
        };
        check("wide", is_windows_device_name(name));
        if (const std::optional<std::string> narrow = narrow_form(name))
            check("narrow", is_windows_device_name(*narrow));
    }
    RecordProperty("names_compared", compared);
    std::string listed;
    for (std::size_t i = 0; i < disagreements.size() && i < 40; ++i)
        listed += disagreements[i] + "\n";
    EXPECT_EQ(disagreements.size(), 0u) << listed;
}

TEST_P(WindowsNameRules, StreamsAreThoseWindowsReadsAsStreams)
{
    std::vector<std::string> disagreements;
    const std::set<std::wstring> names = names_with_prefix(GetParam().text);
    RecordProperty("names_generated", static_cast<int>(names.size()));
    for (const std::wstring& name : names) {
        const bool rule = stream_by_rules(name);
        const auto check = [&](const char* form, bool header) {
            if (header != rule)
                disagreements.push_back("\"" + shown(name) + "\" (" + form + "): header says " +
                                        (header ? "stream" : "no stream") + ", rules say " +
                                        (rule ? "stream" : "no stream"));
        };
        check("wide", names_a_data_stream(name));
        if (const std::optional<std::string> narrow = narrow_form(name))
            check("narrow", names_a_data_stream(*narrow));
    }
    std::string listed;
    for (std::size_t i = 0; i < disagreements.size() && i < 40; ++i)
        listed += disagreements[i] + "\n";
    EXPECT_EQ(disagreements.size(), 0u) << listed;
}

TEST_P(WindowsNameRules, PlainFileNamesAreThoseAFolderHoldsAsGiven)
{
    // Each generated name, and its last component alone, as a pasted name would be given.
    std::vector<std::string> disagreements;
    std::set<std::wstring> names = names_with_prefix(GetParam().text);
    for (const wchar_t* suffix : {L"a*b", L"a?b", L"a\"b", L"a<b", L"a>b", L"a|b", L"a\tb", L"\x1F", L"a\x7F"})
        names.insert(GetParam().text + suffix);
    for (const std::wstring& name : names) {
        const bool rule = plain_file_name_by_rules(name);
        const bool header = file_name_fault_of(name) == file_name_fault::none;
        if (header != rule)
            disagreements.push_back("\"" + shown(name) + "\": header says " + (header ? "a file" : "no file") +
                                    ", rules say " + (rule ? "a file" : "no file"));
    }
    std::string listed;
    for (std::size_t i = 0; i < disagreements.size() && i < 40; ++i)
        listed += disagreements[i] + "\n";
    EXPECT_EQ(disagreements.size(), 0u) << listed;
}

TEST(WindowsPlainFileNames, TheLongestNameAFolderHolds)
{
    for (const std::size_t length : std::vector<std::size_t>{1, 254, 255, 256, 300}) {
        const std::wstring name(length, L'x');
        EXPECT_EQ(file_name_fault_of(name) == file_name_fault::none, plain_file_name_by_rules(name)) << length;
        EXPECT_EQ(plain_file_name_by_rules(name), length <= 255) << length;
    }
}

INSTANTIATE_TEST_SUITE_P(WindowsNamePrefixes, WindowsNameRules, testing::ValuesIn(prefixes),
                         [](const testing::TestParamInfo<name_prefix>& info) { return info.param.label; });

// A full path of the given length under a root, in folders of 50 letters.
std::wstring full_path(const std::wstring& root, std::size_t length, wchar_t letter)
{
    std::wstring full = root;
    while (length - full.size() > 60)
        full += std::wstring(50, letter) + L"\\";
    return full + std::wstring(length - full.size(), letter);
}

TEST(WindowsNameLongForm, FollowsTheRulesAroundTheLimit)
{
    const std::vector<std::wstring> roots = {L"C:\\", L"c:\\", L"\\\\server\\share\\", L"\\\\?\\C:\\",
                                             L"\\\\?\\UNC\\server\\share\\"};
    const std::vector<std::size_t> lengths = {30, 200, 246, 247, 248, 249, 259, 260, 261, 300, 1000, 32000};
    std::vector<std::string> disagreements;
    for (const std::wstring& root : roots)
        for (const std::size_t length : lengths)
            for (const wchar_t letter : {L'a', wchar_t{0x00E9}, wchar_t{0x4E2D}}) {
                const std::wstring full = full_path(root, length, letter);
                EXPECT_EQ(full.size(), length);
                for (const std::wstring& name : {full, std::wstring(L"x.bin"), std::wstring(L"sub\\x.bin")}) {
                    const std::wstring header = long_path_form(name, full);
                    const std::wstring rule = long_form_by_rules(name, full);
                    if (header != rule)
                        disagreements.push_back("name \"" + shown(name) + "\", full \"" + shown(full) +
                                                "\": header gives \"" + shown(header) + "\", rules give \"" +
                                                shown(rule) + "\"");
                }
            }
    std::string listed;
    for (std::size_t i = 0; i < disagreements.size() && i < 10; ++i)
        listed += disagreements[i] + "\n";
    EXPECT_EQ(disagreements.size(), 0u) << listed;
}

// The table's own examples, so that a slip in the rules above shows apart from the header.
TEST(WindowsNameRuleTable, ReadsItsExamplesAsTheTableSays)
{
    for (const wchar_t* device : {L"NUL.tar.gz", L"COM1.", L"con .txt", L"AUX..x", L"sub/lpt9", L"C:NUL",
                                  L"C:\\dir\\Com\u00B2.bin", L"COM0", L"conout$.x", L"NUL. .", L"COM1:",
                                  L"\\\\.\\data.bin", L"//./x", L"\\\\?\\GLOBALROOT\\Device\\Null",
                                  L"\\\\server\\share\\PRN"})
        EXPECT_EQ(device_by_rules(device), std::optional<bool>(true)) << shown(device);
    for (const wchar_t* file : {L"COM10", L"CONSOLE", L"NULL", L"LPT", L"COMx", L"NUL\\x", L"\\\\?\\C:\\NUL",
                                L" NUL", L"COM\u2074", L"COM\uFF11", L"data.bin"})
        EXPECT_EQ(device_by_rules(file), std::optional<bool>(false)) << shown(file);
    EXPECT_EQ(device_by_rules(L"NUL:s"), std::nullopt);

    for (const wchar_t* stream : {L"x.bin:s", L"x.bin::$DATA", L":s", L"sub\\C:x", L"\\\\?\\C:\\x:s", L"C:\\x:s"})
        EXPECT_TRUE(stream_by_rules(stream)) << shown(stream);
    for (const wchar_t* file : {L"C:x", L"x:s", L"C:\\x", L"\\\\?\\C:\\x", L"\\\\server\\share\\x", L"x"})
        EXPECT_FALSE(stream_by_rules(file)) << shown(file);

    EXPECT_EQ(long_form_by_rules(L"x", std::wstring(247, L'a')), L"x");
    EXPECT_EQ(long_form_by_rules(L"x", L"C:\\" + std::wstring(245, L'a')), L"\\\\?\\C:\\" + std::wstring(245, L'a'));
    EXPECT_EQ(long_form_by_rules(L"x", L"\\\\s\\h\\" + std::wstring(242, L'a')),
              L"\\\\?\\UNC\\s\\h\\" + std::wstring(242, L'a'));
}

} // namespace
