// Leaves no named temporary file behind when a signal stops the program. Linux only: on
// Windows the temporary file's deletion mark does it.
#pragma once

#include <cstddef>
#include <string>

// The one guard against signals: holds back every signal that can be held while it lives, the
// two that the C library keeps for itself (32 and 33) included, so that the steps it covers
// run whole and a signal that comes meanwhile acts after them. The first one installs the
// handler that removes a named temporary file. Guards may nest.
struct stops_held {
    stops_held();
    ~stops_held();
    stops_held(const stops_held&) = delete;
    stops_held& operator=(const stops_held&) = delete;
    unsigned long long before;
};

// From now on, a signal that stops the program removes the file `name` in `folder` first.
// Called while stops are held, so that a signal sees the name whole or not at all; `name`
// holds at most `most_name_bytes`.
constexpr std::size_t most_name_bytes = 255;
void remove_on_stops(int folder, const std::string& name);

// The temporary file is in place, or gone: stopping the program no longer removes it.
void forget_temporary_file();
