// The names Windows reads as devices or data streams, and those that cannot be a file of their
// own in a folder, and why, over tables of names.
#include "windows_names.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsNames, DevicesWithOrWithoutAnExtension)
{
    const struct {
        std::wstring name;
        bool device;
    } cases[] = {
        {L"CON", true},           {L"con", true},          {L"NUL", true},
        {L"nul.txt", true},       {L"PRN", true},          {L"AUX.bin", true},
        {L"COM1", true},          {L"com9.bin", true},     {L"LPT1", true},
        {L"lpt0.txt", true},      {L"COM\u00B9", true},    {L"LPT\u00B2.bin", true},
        {L"CONIN$", true},        {L"conout$", true},      {L"NUL .txt", true},
        {L"NUL.", true},          {L"sub\\COM1.bin", true}, {L"sub/aux", true},
        {L"C:NUL", true},         {L"\\\\.\\COM1", true},  {L"\\\\.\\PhysicalDrive0", true},
        {L"//./pipe/x", true},    {L"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {L"CONSOLE", false},      {L"COM", false},         {L"COM10", false},
        {L"LPTX", false},         {L"NULL.txt", false},    {L"icon.ico", false},
        {L"CON\\data.bin", false}, {L"tolpurk_CON.txt", false}, {L"xNUL", false},
        {L"\\\\?\\C:\\data\\icon.ico", false},             {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_windows_device_name(c.name), c.device) << std::string(c.name.begin(), c.name.end());
}

TEST(WindowsNames, AColonIsAStreamUnlessItFollowsADriveLetterAtTheStart)
{
    const struct {
        std::wstring name;
        bool stream;
    } cases[] = {
        {L"tolpurk_C:icon.ico.txt", true},     {L"tolpurk_data.bin:hidden.txt", true},
        {L"tolpurk_C:\\data\\icon.ico.txt", true}, {L"x.bin:s", true},
        {L"C:x.bin:s", true},                  {L"C:\\dir\\x.bin:s", true},
        {L"1:x.bin", true},                    {L"\\\\?\\C:\\x.bin:s", true},
        {L"tolpurk_icon.ico.txt", false},      {L"tolpurk_sub\\icon.ico.txt", false},
        {L"C:x.bin", false},                   {L"C:\\Users\\me\\x.bin", false},
        {L"z:/data/x.bin", false},             {L"\\\\?\\C:\\x.bin", false},
        {L"\\\\server\\share\\x.bin", false}, {L".\\x.bin", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names_a_data_stream(c.name), c.stream) << std::string(c.name.begin(), c.name.end());
}

// Each row expects exactly one fault, so where a name has two the row fixes which one wins.
// "C:evil.bin" reports colon, not path, "..." reports trailing_dot_or_space while "." and ".."
// report path, and "nul" followed by a zero character reports forbidden_character, not device.
// Length 255 passes and 256 is too_long.
TEST(WindowsNames, APastedNameIsAFileOfTheFolderOrSaysWhyNot)
{
    const struct {
        std::wstring name;
        file_name_fault fault;
    } cases[] = {
        {L"icon.ico", file_name_fault::none},
        {L"données de l'été.bin", file_name_fault::none},
        {L" leading space.bin", file_name_fault::none},
        {L".hidden", file_name_fault::none},
        {L"a..b", file_name_fault::none},
        {L"CONSOLE.bin", file_name_fault::none},
        {std::wstring(255, L'x'), file_name_fault::none},
        {L"", file_name_fault::empty},
        {L"..\\evil.bin", file_name_fault::path},
        {L"../evil.bin", file_name_fault::path},
        {L"sub\\x.bin", file_name_fault::path},
        {L"\\\\server\\share\\x", file_name_fault::path},
        {L".", file_name_fault::path},
        {L"..", file_name_fault::path},
        {L"C:evil.bin", file_name_fault::colon},
        {L"x.bin:flux", file_name_fault::colon},
        {L"x.bin::$DATA", file_name_fault::colon},
        {L"a*b", file_name_fault::forbidden_character},
        {L"a?b", file_name_fault::forbidden_character},
        {L"a\"b", file_name_fault::forbidden_character},
        {L"a<b>", file_name_fault::forbidden_character},
        {L"a|b", file_name_fault::forbidden_character},
        {L"tab\there", file_name_fault::forbidden_character},
        {std::wstring(L"nul") + L'\0' + L"x", file_name_fault::forbidden_character},
        {L"CON", file_name_fault::device},
        {L"nul.txt", file_name_fault::device},
        {L"COM1.bin", file_name_fault::device},
        {L"lpt\u00B9", file_name_fault::device},
        {L"AUX .bin", file_name_fault::device},
        {L"evil.bin.", file_name_fault::trailing_dot_or_space},
        {L"evil.bin ", file_name_fault::trailing_dot_or_space},
        {L"...", file_name_fault::trailing_dot_or_space},
        {std::wstring(256, L'x'), file_name_fault::too_long},
    };
    for (const auto& c : cases) {
        const auto check_row = [&] { EXPECT_EQ(file_name_fault_of(c.name), c.fault); };
        // The trace labels any failure inside check_row with the row's name, and it must be in
        // scope before the lambda runs.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        check_row();
    }
}

TEST(WindowsNames, LongPathsTakeTheirLongForm)
{
    // A full path as Windows makes it, of a given length, on a drive or a network share.
    const auto full_path = [](const std::wstring& start, std::size_t length) {
        std::wstring path = start;
        // The loop stops at exactly `length`, so each path's size matches its label. For example,
        // "C:\" (3 characters) grown to 10 becomes "C:\" plus seven 'd's. A backslash lands at
        // every size that is a multiple of 50, which splits the path into folders.
        while (path.size() < length)
            path += path.size() % 50 == 0 ? L'\\' : L'd';
        return path;
    };
    const std::wstring drive_247 = full_path(L"C:\\", 247), drive_248 = full_path(L"C:\\", 248);
    // 259 and 260 sit at the 260-character MAX_PATH limit, and both already take the long form, as
    // 248 does.
    const std::wstring drive_259 = full_path(L"C:\\", 259), drive_260 = full_path(L"C:\\", 260);
    const std::wstring drive_300 = full_path(L"C:\\", 300);
    // The share's expected form drops its two leading backslashes: "\\server\share\d..." becomes
    // "\\?\UNC\server\share\d...".
    const std::wstring share_300 = full_path(L"\\\\server\\share\\", 300);
    const struct {
        const char* what;
        std::wstring name;
        std::wstring full;
        std::wstring expected;
    } cases[] = {
        {"247 characters: kept as typed", L"data.bin", drive_247, L"data.bin"},
        {"248 characters: the long form", drive_248, drive_248, L"\\\\?\\" + drive_248},
        {"259 characters", drive_259, drive_259, L"\\\\?\\" + drive_259},
        {"260 characters", drive_260, drive_260, L"\\\\?\\" + drive_260},
        {"300 characters", drive_300, drive_300, L"\\\\?\\" + drive_300},
        {"a relative name whose full path is long", L"sub\\data.bin", drive_300, L"\\\\?\\" + drive_300},
        {"a network share", share_300, share_300, L"\\\\?\\UNC\\" + share_300.substr(2)},
        {"already in the long form", L"\\\\?\\" + drive_300, drive_300, L"\\\\?\\" + drive_300},
        {"a device path", L"\\\\.\\COM1", drive_300, L"\\\\.\\COM1"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(long_path_form(c.name, c.full) == c.expected) << c.what;
}

}  // namespace
