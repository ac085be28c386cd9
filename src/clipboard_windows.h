// Files' declarations on the clipboard as Unicode text, ready to paste: the characters of the
// files the converter writes, from the same writer.
#pragma once

#include "input_file.h"
#include "messages.h"

#include <cstdint>
#include <deque>

// The most input copied at once, in MiB. Its text, 17 MiB and 262,147 lines for one file,
// stays below where a code editor stops treating a text as source (VS Code's editor turns
// syntax colouring and folding off past 20 MiB or 300,000 lines); on the clipboard, in
// UTF-16, it takes twice that.
constexpr unsigned clipboard_limit_mib = 5;

// A file to copy: open for reading, and its name as the lines give it.
struct file_to_copy {
    input_file file;
    native_string name;
};

// Puts the declarations of `files` on the clipboard, one after another in their order. A file
// that cannot be read, or that would take the input copied past the limit, is left out whole
// and its line handed to `report`; the others are copied. Returns the exit status: 0, or 1
// after a line. When nothing is copied the clipboard is left as it was.
int copy_declarations(std::deque<file_to_copy>& files, line_reporter report);
