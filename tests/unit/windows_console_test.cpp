// The code page of a console program's line written to a file or a pipe on Windows, over a
// table of the places a program runs from. Wine shows no console to a redirected program, so
// the choice itself is held here.
#include "windows_console.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsConsole, ARedirectedLineTakesTheConsolesCodePageElseTheAnsiOne)
{
    const struct {
        const char* where;
        unsigned console_output;  // 0: the program has no console
        unsigned ansi;
        unsigned chosen;
    } cases[] = {
        {"cmd on a Western system, > out.txt", 850, 1252, 850},
        {"cmd after chcp 1252", 1252, 1252, 1252},
        {"cmd after chcp 65001", 65001, 1252, 65001},
        {"PowerShell on a Japanese system, | more", 932, 932, 932},
        {"a Russian console on a Western ANSI code page", 866, 1252, 866},
        {"no console: a program started from Explorer or a service, its output to a file", 0, 1252, 1252},
        {"no console, a Japanese system", 0, 932, 932},
        {"no console, ANSI code page UTF-8 (the beta setting)", 0, 65001, 65001},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redirected_line_code_page(c.console_output, c.ansi), c.chosen) << c.where;
}

}  // namespace
