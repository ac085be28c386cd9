// The grammar of a declaration's literals, after its first line: groups of two hex digits and
// their commas across the literals, each literal closed and continued with "+...". Lines
// exactly as the converter writes them are taken a block at a time: decoded, written again and
// compared, every character; every other line a character at a time, which finds the place
// of a fault.
#include "literal_reader.h"

#include "bulk_schedule.h"
#include "line_codec.h"
#include "messages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// How far the byte groups have got, across the literals of the declaration.
enum class group_state { none_yet, after_group, after_comma, one_digit };

struct literal_reader {
    literal_reader(declaration_text& read, decoded_bytes& decoded, reading_report& told)
        : text(read), out(decoded), report(told)
    {
    }

    declaration_text& text;
    decoded_bytes& out;
    reading_report& report;
    // The converter's text for the lines being compared.
    std::unique_ptr<char[]> written{new (std::nothrow) char[bulk_schedule::most_lines * full_line_length + 64]};
    bulk_schedule schedule;
    group_state state = group_state::none_yet;
    unsigned high_digit = 0;
    text_place last_comma;

    bool refuse(const char* expected)
    {
        report.place = text.here();
        report.expected = expected;
        return false;
    }

    void skip_spaces()
    {
        while (is_space(text.peek()))
            text.pass(1);
    }

    bool at_line_end() { return text.peek() == '\n' || (text.peek() == '\r' && text.peek(1) == '\n'); }

    // Full lines exactly as the converter writes them, from the opening quotation mark at
    // hand: decoded, written again and compared, every character (the first quotation mark
    // is the one at hand). Takes the lines that match, up to the first that does not; false
    // when none does.
    bool take_converter_lines()
    {
        if (out.room() < bytes_per_line)
            out.flush();
        text.fill(full_line_length);
        const std::size_t lines =
            std::min({text.available() / full_line_length, schedule.lines, out.room() / bytes_per_line});
        if (lines == 0)
            return false;
        const unsigned char* from = text.next();
        unsigned char* bytes = out.end();
        decode_full_lines(from + 1, lines, bytes);
        format_full_lines(written.get(), bytes, lines);
        report.lines_compared += lines;
        // What is written starts after the first opening quotation mark and ends with the
        // next line's, which is not compared; line by line where the block differs.
        std::size_t good = lines;
        if (std::memcmp(written.get(), from + 1, lines * full_line_length - 1) != 0) {
            for (good = 0; good < lines; ++good) {
                const unsigned char* line = from + good * full_line_length;
                if (line[0] != '"' ||
                    std::memcmp(written.get() + good * full_line_length, line + 1, full_line_length - 1) != 0)
                    break;
            }
        }
        schedule.compared(good == lines);
        if (good == 0)
            return false;
        // The last line's comma: after its 20 groups, from its opening quotation mark.
        last_comma = {text.here().line + good - 1, (good == 1 ? text.here().column : 1) + group_size * bytes_per_line};
        report.lines_in_bulk += good;
        out.add(good * bytes_per_line);
        text.pass_lines(good, good * full_line_length);
        state = group_state::after_comma;
        return true;
    }

    // Whole groups with their commas, as long as they come, straight from the buffer: twenty
    // at a time while they stand as in a full line, then one at a time.
    void take_groups_with_commas()
    {
        constexpr std::size_t line_of_groups = group_size * bytes_per_line;
        while (text.fill(line_of_groups) && out.room() >= bytes_per_line && decode_groups(text.next(), out.end())) {
            out.add(bytes_per_line);
            text.pass(line_of_groups);
            last_comma = text.here();
            --last_comma.column;
            state = group_state::after_comma;
        }
        const unsigned char* from = text.next();
        const std::size_t size = text.available();
        std::size_t at = 0;
        while (at + 3 <= size && from[at + 2] == ',') {
            const unsigned high = hex_value(from[at]);
            const unsigned low = hex_value(from[at + 1]);
            if (high == not_hex || low == not_hex)
                break;
            out.put(static_cast<unsigned char>((high << 4) | low));
            at += 3;
        }
        if (at == 0)
            return;
        text.pass(at);
        last_comma = text.here();
        --last_comma.column;
        state = group_state::after_comma;
    }

    // One literal, from its opening quotation mark to its closing one.
    bool take_literal()
    {
        if (text.peek() != '"')
            return refuse(expected_opening_quote);
        text.pass(1);
        for (;;) {
            if (state == group_state::none_yet || state == group_state::after_comma)
                take_groups_with_commas();
            const int c = text.peek();
            if (c == '"') {
                if (state == group_state::one_digit)
                    return refuse(expected_second_hex_digit);
                text.pass(1);
                return true;
            }
            if (c < 0 || at_line_end())
                return refuse(expected_closing_quote);
            const unsigned value = hex_value(static_cast<unsigned char>(c));
            if (value != not_hex) {
                if (state == group_state::after_group)
                    return refuse(expected_comma);
                if (state == group_state::one_digit) {
                    out.put(static_cast<unsigned char>((high_digit << 4) | value));
                    state = group_state::after_group;
                } else {
                    high_digit = value;
                    state = group_state::one_digit;
                }
            } else if (c == ',' && state == group_state::after_group) {
                state = group_state::after_comma;
                last_comma = text.here();
            } else {
                return refuse(state == group_state::after_group ? expected_comma
                              : state == group_state::one_digit ? expected_second_hex_digit
                                                                : expected_hex_digit);
            }
            text.pass(1);
        }
    }

    // The literal lines, after the declaration's first line.
    bool take_literals()
    {
        for (;;) {
            skip_spaces();
            const bool expecting_group = state == group_state::none_yet || state == group_state::after_comma;
            if (expecting_group && text.peek() == '"') {
                if (schedule.due() && take_converter_lines())
                    continue;
            }
            if (!take_literal())
                return false;
            skip_spaces();
            if (text.peek() != '+') {
                if (text.peek() >= 0 && !at_line_end())
                    return refuse(expected_plus_or_line_end);
                break;
            }
            text.pass(1);
            skip_spaces();
            for (int dot = 0; dot < 3; ++dot) {
                if (text.peek() != '.')
                    return refuse(expected_dots_after_plus);
                text.pass(1);
            }
            skip_spaces();
            if (!at_line_end())
                return refuse(expected_line_end_after_dots);
            text.pass_line_end();
        }
        if (state == group_state::after_comma) {
            report.place = last_comma;
            report.expected = expected_group_after_comma;
            return false;
        }
        return true;
    }
};

}  // namespace

reading_result read_literals(declaration_text& text, decoded_bytes& out, reading_report& report)
{
    literal_reader reader(text, out, report);
    if (reader.written == nullptr)
        return reading_result::input_failed;
    return reader.take_literals() ? reading_result::decoded : reading_result::malformed;
}
