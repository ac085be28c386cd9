// The code page a console program's line is written in when its output is redirected on
// Windows: a plain rule, kept apart from the console calls so that it can be tested anywhere.
#pragma once

// The code page for a line written to a file or a pipe: the console's output code page, as a
// program reading it in that console expects (850 in a Western cmd, 65001 after chcp 65001);
// the ANSI code page where the program has no console (0), as a program started without one
// reads text.
constexpr unsigned redirected_line_code_page(unsigned console_output_code_page, unsigned ansi_code_page)
{
    return console_output_code_page != 0 ? console_output_code_page : ansi_code_page;
}
