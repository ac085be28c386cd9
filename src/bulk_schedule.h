// When the reader takes lines exactly as the converter writes them in bulk, and how many.
#pragma once

#include "declaration_text.h"
#include "line_codec.h"

#include <algorithm>
#include <cstddef>

// The lines the next comparison takes: twice as many after each whole match, the fewest
// after a line that differs; and after such a line, lines taken the other way before the
// next comparison: more after each, half as many after a whole match. Text that is not the
// converter's costs little more so, whatever the pattern of its lines.
struct bulk_schedule {
    static constexpr std::size_t fewest_lines = 8;
    // At most as many as the text's buffer holds.
    static constexpr std::size_t most_lines = declaration_text::capacity / full_line_length;
    static constexpr std::size_t longest_pause = 64;

    // Whether a comparison is due at this line; otherwise the pause goes on by a line.
    bool due()
    {
        if (lines_until_next == 0)
            return true;
        --lines_until_next;
        return false;
    }

    // After a comparison: whether every line it took matched.
    void compared(bool whole_match)
    {
        lines = whole_match ? std::min(2 * lines, most_lines) : fewest_lines;
        pause = whole_match ? pause / 2 : std::min(2 * pause + 1, longest_pause);
        lines_until_next = pause;
    }

    std::size_t lines = fewest_lines;

private:
    std::size_t pause = 0;
    std::size_t lines_until_next = 0;
};
