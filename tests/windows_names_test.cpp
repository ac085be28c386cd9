// The names Windows reads as devices or data streams, over a table of names.
#include "windows_names.h"

#include <gtest/gtest.h>

namespace {

// Case is ignored, and an extension, a trailing dot or a space before the dot still names a
// device; only the last path component counts, so sub\COM1.bin is a device but CON\data.bin is
// not.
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
    // The failure message narrows each wide character to a char, so only ASCII names print as
    // written.
    for (const auto& c : cases)
        EXPECT_EQ(is_windows_device_name(c.name), c.device) << std::string(c.name.begin(), c.name.end());
}

TEST(WindowsNames, AnyColonInAnOutputNameIsAStream)
{
    // A colon counts even where it would read as a drive letter, while a backslash alone does not.
    EXPECT_TRUE(names_a_data_stream(std::wstring(L"tolpurk_C:icon.ico.txt")));
    EXPECT_TRUE(names_a_data_stream(std::wstring(L"tolpurk_data.bin:hidden.txt")));
    EXPECT_TRUE(names_a_data_stream(std::wstring(L"tolpurk_C:\\data\\icon.ico.txt")));
    EXPECT_FALSE(names_a_data_stream(std::wstring(L"tolpurk_icon.ico.txt")));
    EXPECT_FALSE(names_a_data_stream(std::wstring(L"tolpurk_sub\\icon.ico.txt")));
}

}  // namespace
