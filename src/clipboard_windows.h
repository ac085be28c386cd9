// Files' declarations on the clipboard as Unicode text, ready to paste: the characters of the
// files the converter writes, from the same writer; several, each under a name of its own.
// And the clipboard's text read back, for the declarations copied in an editor.
#pragma once

#include "input_file.h"

#include <deque>
#include <string>

// The most input copied at once, in MiB. Its text, 17 MiB and 262,147 lines for one file,
// stays below where a code editor stops treating a text as source (VS Code's editor turns
// syntax colouring and folding off past 20 MiB or 300,000 lines); on the clipboard, in
// UTF-16, it takes twice that.
constexpr unsigned clipboard_limit_mib = 5;

// What became of a file to copy.
enum class copy_result {
    copied,
    unreadable,        // it failed while it was read
    too_big_alone,     // it is past the limit by itself
    too_big_together,  // with the files before it, the copy would pass the limit
};

// A file to copy: open for reading (or not, and left out), its name, and what became of it.
struct file_to_copy {
    input_file file;
    bool opened = false;
    native_string name;
    copy_result result = copy_result::copied;
};

// What became of the copy: the declarations placed on the clipboard (or none to place), the
// clipboard kept open by another program, or no memory for the text.
enum class clipboard_outcome { placed, busy, no_memory };

// Puts the declarations of the files opened on the clipboard, one after another in their order.
// A file that cannot be read, or that would take the input copied past the limit, is left out whole,
// and the others are copied. One declaration is the converter's text exactly; of two or more,
// each has its own variable, made from its file's name, and a comment line before it that says
// which file it came from (declaration_names.h). When nothing is placed, the clipboard is left
// as it was.
clipboard_outcome copy_declarations(std::deque<file_to_copy>& files);

// What reading the clipboard's text came to.
enum class clipboard_reading { text, no_text, busy, no_memory };

// Reads the clipboard's Unicode text (which Windows makes, in the clipboard's locale, from the
// single-byte text of a program that puts only that there) up to its first null, as the bytes
// of a UTF-16 text with its byte-order mark, as the decoder reads a text saved in UTF-16.
// Another program may have the clipboard open for a moment: opening it is retried for about a
// second.
clipboard_reading read_clipboard_text(std::string& text);
