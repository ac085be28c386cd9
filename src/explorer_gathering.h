// Files selected together in Explorer, gathered into one run: Explorer starts the program
// once for each file of a selection, and the first to start takes the files of the others.
#pragma once

#include <string>
#include <vector>

// Either hands `files` to the program that is gathering files for the same `action`, waits
// for it to end and returns false, `status` then being its exit status; or returns true with
// the files to run: `files` alone, or the files gathered from every program that joined, in
// the order of their names. Where the programs cannot meet (no shared memory, another
// user's programs), each runs alone.
bool gather_files(const wchar_t* action, std::vector<std::wstring>& files, int& status);
