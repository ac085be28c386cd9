// The Explorer program's one box: a title, an icon, what was done and, below, each failure
// with its next step; in front of the other windows.
#pragma once

#include <string>

enum class box_icon { error, warning, information };

struct box {
    const wchar_t* title;
    box_icon icon;
    std::wstring summary;  // what was done, in bold at the top
    std::wstring details;  // paragraphs, each ended by an empty line but the last
};

// Shows the box and waits for the user to close it. Where PLOMTRIX_EXPLORER_REPORT names a
// file, adds the box there in UTF-8 instead, so that a test can read, without a screen, what
// each box would show: "TITLE [ICON]" on a line, then the summary and the details, each ended
// by an empty line, ICON being "erreur", "avertissement" or "information".
void show_box(const box& shown);
