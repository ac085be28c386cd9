// The declaration's reader: its first line is found among the text's lines, then its
// literals are read, the lines exactly as the converter writes them a block at a time
// (decoded, written again and compared), every other line a character at a time.
#include "declaration_reader.h"

#include "line_codec.h"
#include "name_matching.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// The longest line in which a declaration's first line is looked for.
constexpr std::size_t longest_header = 4096;
constexpr std::size_t output_capacity = std::size_t{1} << 16;
// The lines one comparison takes: at first a few, at most as many as the text's buffer holds.
constexpr std::size_t fewest_bulk_lines = 8;
constexpr std::size_t most_bulk_lines = declaration_text::capacity / full_line_length;
// The most lines taken the other way before lines are compared again, after comparisons
// that found no line as the converter writes it.
constexpr std::size_t longest_bulk_pause = 64;

bool is_space(int c)
{
    return c == ' ' || c == '\t';
}

bool is_identifier_character(int c, bool first)
{
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 ||
           (!first && c >= '0' && c <= '9');
}

int lower_ascii(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Matches a declaration's first line against the bytes of one line: the variable's name
// (`variable`, when given), "est une chaîne" in any letter case with or without the
// accent, "=", the continuation mark and nothing else. Spaces and tabs may stand between.
struct header_matcher {
    const unsigned char* text;
    std::size_t size;
    std::uint64_t& names_compared;
    std::size_t at = 0;

    int next() const { return at < size ? text[at] : -1; }
    void skip_spaces()
    {
        while (is_space(next()))
            ++at;
    }
    bool spaces_then(const char* word)
    {
        const std::size_t before = at;
        skip_spaces();
        if (at == before)
            return false;
        for (; *word != '\0'; ++word, ++at)
            if (lower_ascii(next()) != *word)
                return false;
        return true;
    }
    // î, Î (Windows-1252 or UTF-8) or a plain i.
    bool i_with_or_without_circumflex()
    {
        const int c = next();
        if (lower_ascii(c) == 'i' || c == 0xEE || c == 0xCE) {
            ++at;
            return true;
        }
        if (c == 0xC3 && at + 1 < size && (text[at + 1] == 0xAE || text[at + 1] == 0x8E)) {
            at += 2;
            return true;
        }
        return false;
    }

    bool matches(const wanted_name& variable)
    {
        skip_spaces();
        const std::size_t name_start = at;
        if (!is_identifier_character(next(), true))
            return false;
        while (is_identifier_character(next(), false))
            ++at;
        if (variable.size > 0 && !is_wanted_name(text + name_start, at - name_start, variable, names_compared))
            return false;
        if (!spaces_then("est") || !spaces_then("une") || !spaces_then("cha") || !i_with_or_without_circumflex())
            return false;
        for (const char* rest = "ne"; *rest != '\0'; ++rest, ++at)
            if (lower_ascii(next()) != *rest)
                return false;
        skip_spaces();
        if (next() != '=')
            return false;
        ++at;
        skip_spaces();
        for (int dot = 0; dot < 3; ++dot, ++at)
            if (next() != '.')
                return false;
        skip_spaces();
        return at == size;
    }
};

// How far the byte groups have got, across the literals of the declaration.
enum class group_state { none_yet, after_group, after_comma, one_digit };

struct declaration_parser {
    declaration_parser(declaration_text& read, const bytes_sink& written_to, reading_report& told)
        : text(read), output(written_to), report(told)
    {
    }

    declaration_text& text;
    const bytes_sink& output;
    reading_report& report;
    std::unique_ptr<unsigned char[]> out{new (std::nothrow) unsigned char[output_capacity]};
    // The converter's text for the lines being compared.
    std::unique_ptr<char[]> written{new (std::nothrow) char[most_bulk_lines * full_line_length + 64]};
    std::size_t out_size = 0;
    bool output_ok = true;
    group_state state = group_state::none_yet;
    unsigned high_digit = 0;
    text_place last_comma;
    // The lines the next comparison takes: twice as many after each whole match, the fewest
    // after a line that differs; and after such a line, lines taken the other way before the
    // next comparison: more after each, half as many after a whole match. Text that is not
    // the converter's costs little more so, whatever the pattern of its lines.
    std::size_t bulk_lines = fewest_bulk_lines;
    std::size_t bulk_pause = 0;
    std::size_t lines_until_bulk = 0;

    bool ready() const { return out != nullptr && written != nullptr; }

    bool refuse(const char* expected)
    {
        report.place = text.here();
        report.expected = expected;
        return false;
    }

    void emit(unsigned char byte)
    {
        out[out_size++] = byte;
        if (out_size == output_capacity)
            flush();
    }

    void flush()
    {
        if (output_ok && out_size > 0 && !output(out.get(), out_size))
            output_ok = false;
        out_size = 0;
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
        if (output_capacity - out_size < bytes_per_line)
            flush();
        text.fill(full_line_length);
        const std::size_t lines = std::min({text.available() / full_line_length, bulk_lines,
                                            (output_capacity - out_size) / bytes_per_line});
        if (lines == 0)
            return false;
        const unsigned char* from = text.next();
        unsigned char* bytes = out.get() + out_size;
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
        bulk_lines = good == lines ? std::min(2 * bulk_lines, most_bulk_lines) : fewest_bulk_lines;
        bulk_pause = good == lines ? bulk_pause / 2 : std::min(2 * bulk_pause + 1, longest_bulk_pause);
        lines_until_bulk = bulk_pause;
        if (good == 0)
            return false;
        // The last line's comma: after its 20 groups, from its opening quotation mark.
        last_comma = {text.here().line + good - 1, (good == 1 ? text.here().column : 1) + 3 * bytes_per_line};
        report.lines_in_bulk += good;
        out_size += good * bytes_per_line;
        if (out_size == output_capacity)
            flush();
        text.pass_lines(good, good * full_line_length);
        state = group_state::after_comma;
        return true;
    }

    // Whole groups with their commas, as long as they come, straight from the buffer: twenty
    // at a time while they stand as in a full line, then one at a time.
    void take_groups_with_commas()
    {
        constexpr std::size_t line_of_groups = 3 * bytes_per_line;
        while (text.fill(line_of_groups) && output_capacity - out_size >= bytes_per_line &&
               decode_groups(text.next(), out.get() + out_size)) {
            out_size += bytes_per_line;
            if (out_size == output_capacity)
                flush();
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
            emit(static_cast<unsigned char>((high << 4) | low));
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
            return refuse("guillemet ouvrant attendu");
        text.pass(1);
        for (;;) {
            if (state == group_state::none_yet || state == group_state::after_comma)
                take_groups_with_commas();
            const int c = text.peek();
            if (c == '"') {
                if (state == group_state::one_digit)
                    return refuse("second chiffre hexadecimal attendu");
                text.pass(1);
                return true;
            }
            if (c < 0 || at_line_end())
                return refuse("guillemet fermant attendu");
            const unsigned value = hex_value(static_cast<unsigned char>(c));
            if (value != not_hex) {
                if (state == group_state::after_group)
                    return refuse("virgule attendue");
                if (state == group_state::one_digit) {
                    emit(static_cast<unsigned char>((high_digit << 4) | value));
                    state = group_state::after_group;
                } else {
                    high_digit = value;
                    state = group_state::one_digit;
                }
            } else if (c == ',' && state == group_state::after_group) {
                state = group_state::after_comma;
                last_comma = text.here();
            } else {
                return refuse(state == group_state::after_group ? "virgule attendue"
                              : state == group_state::one_digit ? "second chiffre hexadecimal attendu"
                                                                : "chiffre hexadecimal attendu");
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
                if (lines_until_bulk > 0)
                    --lines_until_bulk;
                else if (take_converter_lines())
                    continue;
            }
            if (!take_literal())
                return false;
            skip_spaces();
            if (text.peek() != '+') {
                if (text.peek() >= 0 && !at_line_end())
                    return refuse("+ ou fin de ligne attendu");
                break;
            }
            text.pass(1);
            skip_spaces();
            for (int dot = 0; dot < 3; ++dot) {
                if (text.peek() != '.')
                    return refuse("... attendu apres +");
                text.pass(1);
            }
            skip_spaces();
            if (!at_line_end())
                return refuse("fin de ligne attendue apres ...");
            text.pass_line_end();
        }
        if (state == group_state::after_comma) {
            report.place = last_comma;
            report.expected = "groupe de deux chiffres attendu apres la virgule";
            return false;
        }
        return true;
    }
};

}  // namespace

reading_result read_string_declaration(const text_source& input, const std::string& variable,
                                       const bytes_sink& output, reading_report& report)
{
    const wanted_name wanted(variable);
    declaration_text text(input);
    declaration_parser parser(text, output, report);
    if (!text.ready() || !parser.ready())
        return reading_result::input_failed;

    // The declaration's first line, among whatever lines come before it.
    for (;;) {
        if (text.peek() < 0) {
            if (text.failed())
                return reading_result::input_failed;
            report.place = text.here();
            report.expected = "declaration \"nom est une chaine=...\" attendue";
            return reading_result::malformed;
        }
        // Only a line whose end is within reach is a candidate, wherever it falls in the
        // buffer: one of `longest_header` bytes or more never is.
        text.fill(longest_header);
        const unsigned char* line = text.next();
        const std::size_t reach = std::min(text.available(), longest_header);
        const void* line_end = std::memchr(line, '\n', reach);
        std::size_t size = line_end == nullptr ? reach : static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - line);
        // A CR is part of the line end before an LF only.
        if (line_end != nullptr && size > 0 && line[size - 1] == '\r')
            --size;
        header_matcher header{line, size, report.name_characters_compared};
        const bool found = (line_end != nullptr || text.available() < longest_header) && header.matches(wanted);
        text.skip_line();
        if (found)
            break;
    }

    const bool read = parser.take_literals();
    if (text.failed())
        return reading_result::input_failed;
    if (!read)
        return reading_result::malformed;
    parser.flush();
    return parser.output_ok ? reading_result::decoded : reading_result::output_failed;
}
